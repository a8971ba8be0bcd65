#!/usr/bin/env bash
# Cost of a serve-only agent (`tarn -d -l PORT`, nothing else) that nobody
# polls, and of one that a client polls every period, side by side in one
# window. With MEASURE_BASELINE=DIR the tarn of that folder (an older build)
# runs beside each, under the same load.
#
#   bench/serve_on_demand.sh [BUILD_DIR] [SECONDS]   (defaults: build 60)
#
# CPUS (default 0-1) is the CPU set every agent and the poller are pinned to.
# The poller asks /api of each polled agent every PERIOD seconds (default
# 0.25, also the agents' -i) and counts the answers whose "time" moved on.
# After a warm-up longer than the agents' idle bound the script reads the
# CPU time of every agent over the window, to the nanosecond from the
# scheduler's account of each thread (/proc/PID/task/*/schedstat; clock
# ticks would show an idle agent as 0), and the context switches.
#
# Target: an agent nobody polls at most 0.02 CPU-s per minute.
source "$(dirname "$0")/lib.sh"
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-60}
cpus=${CPUS:-0-1}
period=${PERIOD:-0.25}
warmup=8
tarn="$build/tarn"
[[ -x "$tarn" ]] || { echo "serve_on_demand: $tarn not built" >&2; exit 1; }
baseline=""
if [[ -n ${MEASURE_BASELINE:-} ]]; then
    baseline="$(cd "$MEASURE_BASELINE" && pwd)/tarn"
    [[ -x "$baseline" ]] || { echo "serve_on_demand: $baseline not built" >&2; exit 1; }
fi

bench_scratch
mkdir -p "$scratch/config"
env_common=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch" XDG_CONFIG_HOME="$scratch/config"
    XDG_STATE_HOME="$scratch/state" LANG=C.UTF-8)

# start NAME BINARY: a serve-only agent; sets port_NAME and pid_NAME.
declare -A port pid
start() {
    local p
    p=$(free_port)
    (cd "$scratch" && exec taskset -c "$cpus" "${env_common[@]}" "$2" -d -l "$p" -b 127.0.0.1 \
        -i "$period" 2>"$scratch/$1.err") &
    pid[$1]=$!
    port[$1]=$p
    pids+=("$!")
}
# Waits for the "serving" line rather than asking: asking is polling.
wait_serving() {
    for _ in $(seq 200); do
        grep -q "serving on" "$scratch/$1.err" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "serve_on_demand: $1 did not start: $(cat "$scratch/$1.err")" >&2
    return 1
}

names=(idle polled)
start idle "$tarn"
start polled "$tarn"
if [[ -n $baseline ]]; then
    names+=(idle_base polled_base)
    start idle_base "$baseline"
    start polled_base "$baseline"
fi
for n in "${names[@]}"; do wait_serving "$n"; done

# The poller: every period one GET /api to each polled agent; prints, per
# port, the answers and how many carried a new "time" (whole seconds).
polled_ports=("${port[polled]}")
[[ -n $baseline ]] && polled_ports+=("${port[polled_base]}")
taskset -c "$cpus" python3 - "$period" "$((warmup + seconds + 2))" "${polled_ports[@]}" \
    >"$scratch/poller.out" <<'EOF' &
import json, socket, sys, time
period, total, ports = float(sys.argv[1]), float(sys.argv[2]), [int(p) for p in sys.argv[3:]]
stats = {p: [0, 0, None, 0.0] for p in ports}  # answers, new times, last time, worst rtt
end = time.monotonic() + total
nxt = time.monotonic()
while time.monotonic() < end:
    for p in ports:
        t0 = time.monotonic()
        s = socket.create_connection(("127.0.0.1", p))
        s.sendall(b"GET /api HTTP/1.1\r\nConnection: close\r\n\r\n")
        data = b""
        while True:
            b = s.recv(65536)
            if not b:
                break
            data += b
        s.close()
        st = stats[p]
        st[3] = max(st[3], time.monotonic() - t0)
        body = data.split(b"\r\n\r\n", 1)[1]
        t = json.loads(body)["time"]
        st[0] += 1
        if t != st[2]:
            st[1] += 1
        st[2] = t
    nxt += period
    time.sleep(max(0.0, nxt - time.monotonic()))
for p in ports:
    a, n, _, w = stats[p]
    print(p, a, n, "%.1f" % (w * 1000))
EOF
poller=$!
pids+=("$poller")

# Nanoseconds on a CPU, every thread of the process together.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print s + 0 }'; }
declare -A t0 t1 w0 w1
sleep "$warmup"
for n in "${names[@]}"; do t0[$n]=$(cpu_ns "${pid[$n]}"); w0[$n]=$(switches "${pid[$n]}"); done
start_s=$(date +%s.%N)
sleep "$seconds"
for n in "${names[@]}"; do t1[$n]=$(cpu_ns "${pid[$n]}"); w1[$n]=$(switches "${pid[$n]}"); done
end_s=$(date +%s.%N)
win=$(awk -v s="$start_s" -v e="$end_s" 'BEGIN { printf "%.3f", e - s }')
wait "$poller" || true

echo "== serve-only agents, -i $period, pinned to CPUs $cpus (window ${win} s)"
printf '%-26s %10s %12s\n' agent "CPU-s/min" "wake-ups/s"
label() {
    case $1 in
    idle) echo "nobody polls" ;;
    polled) echo "polled every ${period}s" ;;
    idle_base) echo "nobody polls (baseline)" ;;
    polled_base) echo "polled (baseline)" ;;
    esac
}
for n in "${names[@]}"; do
    awk -v n="$(label "$n")" -v win="$win" -v a="${t0[$n]}" -v b="${t1[$n]}" \
        -v wa="${w0[$n]}" -v wb="${w1[$n]}" \
        'BEGIN { printf "%-26s %10.4f %12.1f\n", n, (b - a) / 1e9 * 60 / win, (wb - wa) / win }'
done
while read -r p answers fresh worst; do
    who=polled
    [[ -n $baseline && $p == "${port[polled_base]}" ]] && who=polled_base
    echo "$(label "$who"): $answers answers, $fresh with a new time (whole seconds), slowest ${worst} ms"
done <"$scratch/poller.out"
idle_cpu=$(awk -v win="$win" -v a="${t0[idle]}" -v b="${t1[idle]}" 'BEGIN { printf "%.4f", (b - a) / 1e9 * 60 / win }')
awk -v c="$idle_cpu" 'BEGIN { printf "unpolled agent <= 0.02 CPU-s/min: %s\n", (c <= 0.02 ? "met" : "NOT met") }'
for n in "${names[@]}"; do
    kill -0 "${pid[$n]}" 2>/dev/null || { echo "serve_on_demand: FAIL: $n died" >&2; exit 1; }
done
