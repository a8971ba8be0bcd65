#!/usr/bin/env bash
# A fleet of real agents on one relay, all on loopback: the relay
# (`tarn -d` serving with a push token) and N headless agents pushing to it
# every INTERVAL seconds, each under its own name (--name, or its own UTS
# namespace when the binary has no --name and the script runs as root).
#
#   bench/fleet_agents.sh [TARN] [N] [SECONDS] [INTERVAL]    (defaults:
#                         build/tarn 100 20 1)
#
# After the agents have all been seen (and a few seconds more), the script
# reads over a window of SECONDS: the relay's CPU time and minor page faults
# (/proc/PID/stat), its resident set (VmRSS, VmHWM), the agents' CPU time
# summed, the pushes the relay counted (the "pushes" members of /api/fleet,
# where the relay has them), the hosts seen fresh at the end, the sockets in
# TIME-WAIT and the connections established on the relay's port, and the
# size and latency of /metrics and /api/hosts (five reads each, at the end
# of the window so that they do not count in the CPU per push).
source "$(dirname "$0")/lib.sh"
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tarn=$(realpath "${1:-$here/build/tarn}")
n=${2:-100}
seconds=${3:-20}
interval=${4:-1}
token=fleet-agents-token

[[ -x "$tarn" ]] || { echo "fleet_agents: $tarn is not a program" >&2; exit 1; }
for tool in curl ss; do
    command -v $tool >/dev/null || { echo "fleet_agents: $tool is needed" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

bench_scratch /tmp/tarn-fleet-agents-XXXXXX

port=$(free_port)
mkdir -p "$scratch/config" "$scratch/relay"
XDG_CONFIG_HOME=$scratch/config XDG_STATE_HOME=$scratch/relay \
    "$tarn" -d -l "$port" -b 127.0.0.1 --push-token "$token" -i 1 2>"$scratch/relay.err" &
relay=$!
pids+=("$relay")
for _ in $(seq 100); do
    grep -q "serving on" "$scratch/relay.err" 2>/dev/null && break
    sleep 0.05
done

if "$tarn" --help 2>&1 | grep -q -- "--name"; then
    naming=option
elif [[ $(id -u) -eq 0 ]] && command -v unshare >/dev/null; then
    naming=namespace
else
    echo "fleet_agents: $tarn has no --name and namespaces need root" >&2
    exit 1
fi
url=http://127.0.0.1:$port/push
agents=()
for i in $(seq -f "%05g" 1 "$n"); do
    mkdir -p "$scratch/agent-$i"
    if [[ $naming == option ]]; then
        XDG_CONFIG_HOME=$scratch/config XDG_STATE_HOME=$scratch/agent-$i \
            "$tarn" -d --push "$url" --push-token "$token" -i "$interval" --name "agent-$i" \
            2>/dev/null &
    else
        XDG_CONFIG_HOME=$scratch/config XDG_STATE_HOME=$scratch/agent-$i \
            unshare -u sh -c 'hostname "$1"; shift; exec "$@"' sh "agent-$i" \
            "$tarn" -d --push "$url" --push-token "$token" -i "$interval" 2>/dev/null &
    fi
    agents+=($!)
    pids+=($!)
done

get() { curl -s --max-time 10 "http://127.0.0.1:$port$1"; }
seen() { get /api/hosts | { grep -o '"host":"agent-' || true; } | wc -l; }
for _ in $(seq 200); do
    [[ $(seen) -ge $n ]] && break
    sleep 0.1
done
sleep 3

# utime+stime (ticks) and minor faults of one process.
stat_of() { awk '{ sub(/.*\) /, ""); print $12 + $13, $8 }' "/proc/$1/stat"; }
agents_ticks() {
    local sum=0 p t
    for p in "${agents[@]}"; do
        # An agent in a namespace runs as the child of its unshare.
        for t in "$p" $(cat "/proc/$p/task/$p/children" 2>/dev/null); do
            [[ -r /proc/$t/stat ]] && sum=$((sum + $(stat_of "$t" | cut -d' ' -f1)))
        done
    done
    echo "$sum"
}
pushes() { get /api/fleet | { grep -o '"pushes":[0-9]*' || true; } | awk -F: '{ s += $2 } END { print s + 0 }'; }

read -r relay0 faults0 < <(stat_of "$relay")
agents0=$(agents_ticks)
pushes0=$(pushes)
start=$(date +%s.%N)
sleep "$seconds"
read -r relay1 faults1 < <(stat_of "$relay")
agents1=$(agents_ticks)
pushes1=$(pushes)
elapsed=$(echo "$(date +%s.%N) - $start" | bc -l)
timewait=$(ss -tan state time-wait "( sport = :$port or dport = :$port )" | tail -n +2 | wc -l)
established=$(ss -tan state established "( sport = :$port )" | tail -n +2 | wc -l)
fresh=$(get /api/hosts | { grep -o '"age":[0-9.e+-]*' || true; } |
    awk -F: -v lim="$(echo "2 * $interval" | bc -l)" '$2 < lim { c++ } END { print c + 0 }')
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$relay/status")
hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$relay/status")

timed() {
    local path=$1 i out best=999 worst=0 size=0
    for i in 1 2 3 4 5; do
        out=$(curl -s -o /dev/null --max-time 30 -w '%{size_download} %{time_total}' \
            "http://127.0.0.1:$port$path")
        size=${out% *}
        best=$(echo "t=${out#* }; if (t < $best) t else $best" | bc -l)
        worst=$(echo "t=${out#* }; if (t > $worst) t else $worst" | bc -l)
    done
    printf '%s %d bytes, %.1f-%.1f ms\n' "$path" "$size" "$(echo "$best * 1000" | bc -l)" \
        "$(echo "$worst * 1000" | bc -l)"
}

hz=$(getconf CLK_TCK)
expected=$(echo "$n / $interval * $elapsed" | bc -l)
delivered=$((pushes1 - pushes0))
relay_s=$(echo "($relay1 - $relay0) / $hz" | bc -l)
echo "tarn: $tarn ($naming names)"
printf 'agents %d every %s s, window %.1f s\n' "$n" "$interval" "$elapsed"
if [[ $pushes1 -gt 0 ]]; then
    printf 'pushes delivered %d of %.0f expected (%.1f/s)\n' "$delivered" "$expected" \
        "$(echo "$delivered / $elapsed" | bc -l)"
    per=$delivered
else
    printf 'pushes delivered: not counted by this relay; %.0f expected\n' "$expected"
    per=$(printf '%.0f' "$expected")
fi
printf 'hosts fresh at the end (age < %s s): %d of %d\n' "$(echo "2 * $interval" | bc -l)" \
    "$fresh" "$n"
printf 'relay CPU %.2f s: %.1f us per push, %.2f CPU-s/min; %.2f minor faults per push\n' \
    "$relay_s" "$(echo "$relay_s * 1000000 / $per" | bc -l)" \
    "$(echo "$relay_s * 60 / $elapsed" | bc -l)" "$(echo "($faults1 - $faults0) / $per" | bc -l)"
printf 'agents CPU %.3f CPU-s/min each\n' \
    "$(echo "($agents1 - $agents0) / $hz * 60 / $elapsed / $n" | bc -l)"
printf 'relay RSS %.1f MiB (peak %.1f MiB)\n' "$(echo "$rss / 1024" | bc -l)" \
    "$(echo "$hwm / 1024" | bc -l)"
echo "sockets on the relay's port: $established established, $timewait in TIME-WAIT"
timed /metrics
timed /api/hosts
