#!/usr/bin/env bash
# What the headless agent costs, beside its floor, in the same windows:
#
# 1. sampling: a headless tarn that samples at its default period and pushes
#    once an hour (so only sampling runs), beside sampling_floor, a program
#    that makes the same system calls at the same period and parses nothing.
# 2. push: a headless tarn pushing every 0.25 s to a relay (a headless tarn
#    serving on loopback, run from a copy of the binary so that it shares no
#    code pages with the programs measured beside it, which would keep their
#    code warm in the caches; RELAY=PATH takes another build's tarn for it).
#
# Every process runs pinned to the CPUs of MEASURE_CPUS (default 4-5). Each
# part runs REPEAT windows (default 3) of SECONDS (default 60). Per window:
# the CPU time in CPU-s per minute (the time on a processor of each thread,
# in ns, from /proc/PID/task/*/schedstat: the clock ticks of /proc/PID/stat
# are too coarse for a process that runs 1 ms a second), and the
# machine's load over the window (the 1-minute load average at its end and
# the share of all CPUs busy during it, from /proc/stat), since the machine
# may be busy.
#
#   bench/measure_sampling.sh [BUILD_DIR] [SECONDS]     (defaults: build 60)
#
# MEASURE_BASELINE=DIR runs the tarn of that folder (an older build) beside
# in the same windows; MEASURE_ONLY=sampling or push runs one part.
# Targets: sampling at most 1.15x the floor and 0.07 CPU-s/min; the pushing
# agent at most 0.12 CPU-s/min.
source "$(dirname "$0")/lib.sh"
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-60}
repeat=${REPEAT:-3}
cpus=${MEASURE_CPUS:-4-5}
only=${MEASURE_ONLY:-}
tarn="$build/tarn"
floor="$build/bench/sampling_floor"
relay=${RELAY:-}
baseline=""
[[ -n ${MEASURE_BASELINE:-} ]] && baseline="$(cd "$MEASURE_BASELINE" && pwd)/tarn"
for b in "$tarn" "$floor" ${relay:+"$relay"} ${baseline:+"$baseline"}; do
    [[ -x $b ]] || { echo "measure: $b not built (cmake --build DIR --target tarn sampling_floor)" >&2; exit 1; }
done

bench_scratch
if [[ -z $relay ]]; then
    relay="$scratch/relay-tarn"
    cp "$tarn" "$relay"
fi

# ns on a processor, all threads.
ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
busy_idle() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9, $5 + $6; exit }' /proc/stat; }
# start NAME CMD...: runs CMD pinned, in its own config folder; sets $started.
start() {
    local name=$1
    shift
    mkdir -p "$scratch/$name"
    (cd "$scratch/$name" && exec env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch/$name" \
        XDG_CONFIG_HOME="$scratch/$name" LANG=C.UTF-8 taskset -c "$cpus" "$@" 2>"$scratch/$name.err") &
    started=$!
    pids+=("$started")
}

token=$(head -c 24 /dev/urandom | base64)
relay_port=$(free_port)
start relay "$relay" -d -l "$relay_port" -b 127.0.0.1 --push-token "$token"
relay_pid=$started
wait_http "http://127.0.0.1:$relay_port/api"
push_url="http://127.0.0.1:$relay_port/push"

# window NAME=PID...: one measuring window over the given processes; prints
# one line per process, then the load line. Sets cpu[NAME].
declare -A cpu
window() {
    local -A t0
    local spec name pid
    for spec in "$@"; do t0[$spec]=$(ticks "${spec#*=}"); done
    read -r b0 i0 < <(busy_idle)
    local s0 e0
    s0=$(date +%s.%N)
    sleep "$seconds"
    e0=$(date +%s.%N)
    read -r b1 i1 < <(busy_idle)
    for spec in "$@"; do
        name=${spec%%=*}
        pid=${spec#*=}
        [[ -d /proc/$pid ]] || { echo "measure: $name ended early" >&2; cat "$scratch/$name.err" >&2; exit 1; }
        cpu[$name]=$(awk -v a="${t0[$spec]}" -v b="$(ticks "$pid")" -v s="$s0" -v e="$e0" \
            'BEGIN { printf "%.4f", (b - a) / 1e9 * 60 / (e - s) }')
        printf '  %-28s %8s CPU-s/min\n' "$name" "${cpu[$name]}"
    done
    awk -v b0="$b0" -v b1="$b1" -v i0="$i0" -v i1="$i1" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
        -v n="$(nproc)" 'BEGIN { printf "  machine: load %s on %d CPUs, %.0f%% of all CPUs busy\n",
        l, n, 100 * (b1 - b0) / ((b1 - b0) + (i1 - i0)) }'
}

echo "== tarn $("$tarn" -V 2>/dev/null | head -1) ($build), pinned to CPUs $cpus, ${repeat}x ${seconds} s"
[[ -n $baseline ]] && echo "   baseline: $baseline"
echo "   relay: $relay"

# ---------------------------------------------------------------- sampling --
if [[ -z $only || $only == sampling ]]; then
    start floor "$floor" 250
    floor_pid=$started
    start sampler "$tarn" -d --push "$push_url" --push-token "$token" --push-interval 3600
    procs=("floor=$floor_pid" "tarn=$started")
    if [[ -n $baseline ]]; then
        start base-sampler "$baseline" -d --push "$push_url" --push-token "$token" --push-interval 3600
        procs+=("baseline=$started")
    fi
    sleep 3
    echo "== sampling at 4 Hz (pushing once an hour) beside the floor program"
    ratios=()
    for r in $(seq "$repeat"); do
        echo " window $r"
        window "${procs[@]}"
        ratio=$(awk -v t="${cpu[tarn]}" -v f="${cpu[floor]}" 'BEGIN { printf "%.2f", (f > 0 ? t / f : 99) }')
        line="  tarn / floor ${ratio}"
        [[ -n $baseline ]] && line+="; baseline / floor $(awk -v t="${cpu[baseline]}" -v f="${cpu[floor]}" \
            'BEGIN { printf "%.2f", (f > 0 ? t / f : 99) }')"
        echo "$line"
        ratios+=("$ratio ${cpu[tarn]}")
    done
    printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1; c[NR] = $2 } END { m = int((NR + 1) / 2)
        printf "sampling (median window): %.2fx the floor (target <= 1.15): %s; %.4f CPU-s/min (target <= 0.07): %s\n",
            r[m], (r[m] <= 1.15 ? "met" : "NOT met"), c[m], (c[m] <= 0.07 ? "met" : "NOT met") }'
    for p in "${procs[@]}"; do kill "${p#*=}" 2>/dev/null || true; done
fi

# -------------------------------------------------------------------- push --
if [[ -z $only || $only == push ]]; then
    start pusher "$tarn" -d --push "$push_url" --push-token "$token"
    procs=("tarn --push=$started")
    if [[ -n $baseline ]]; then
        start base-pusher "$baseline" -d --push "$push_url" --push-token "$token"
        procs+=("baseline --push=$started")
    fi
    procs+=("relay=$relay_pid")
    sleep 3
    echo "== pushing every 0.25 s to the relay"
    results=()
    for r in $(seq "$repeat"); do
        echo " window $r"
        window "${procs[@]}"
        results+=("${cpu[tarn --push]}")
    done
    printf '%s\n' "${results[@]}" | sort -n | awk '{ c[NR] = $1 } END { m = int((NR + 1) / 2)
        printf "pushing agent (median window): %.4f CPU-s/min (target <= 0.12): %s\n", c[m],
            (c[m] <= 0.12 ? "met" : "NOT met") }'
    for name in pusher base-pusher; do
        [[ -f $scratch/$name.err ]] || continue
        n=$(grep -c 'push to' "$scratch/$name.err" || true)
        echo "push failures reported by $name: $n"
    done
fi
