#!/usr/bin/env bash
# Whole-program cost of tarn on this machine.
#
# 1. Terminal mode next to htop in the same run: both side by side in tmux
#    (120x40, no input), tarn at its default period, htop with "-d 3".
# 2. The headless agent: `tarn -d` serving on loopback and pushing every
#    period to a local sink (a second headless tarn that accepts the pushes);
#    only the agent is measured. Then the time from SIGINT to its exit.
#    Beside it, in the same window, a serving agent that does not push and
#    that nobody polls after the first request: it samples on demand, so its
#    row is the cost of an idle serve-only agent (bench/measure_sampling.sh
#    measures sampling alone, bench/serve_on_demand.sh a polled agent).
#
# After a warm-up the script reads utime+stime (and the waited-for children's
# cutime+cstime) from /proc/PID/stat over the measuring window, the context
# switches (voluntary + involuntary, summed over /proc/PID/task/*/status:
# every time one of the process's threads went to sleep or was put off the
# processor), the read and write system calls (/proc/PID/io: in terminal mode
# the writes per second over the frames per second is the writes per frame),
# and the peak resident set (VmHWM) at its end.
#
#   bench/measure_program.sh [BUILD_DIR] [SECONDS]     (defaults: build 60)
#
# BUILD_DIR is any folder that holds a tarn binary. MEASURE_EXTRA_ENV adds
# variables to the programs' environment; MEASURE_ONLY=terminal or agent runs
# one part. MEASURE_BASELINE=DIR runs the tarn binary of that folder (an
# older build, say) beside each measured tarn in the same window, so a change
# is measured before and after under the same load.
#
# Targets: terminal mode at least 18x below htop's CPU time and peak RSS no
# larger than htop's; the agent at most 0.05 CPU-s per minute and 10 wake-ups
# per second over all threads, and gone within 100 ms of SIGINT.
source "$(dirname "$0")/lib.sh"
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-60}
only=${MEASURE_ONLY:-}
warmup=3
tarn="$build/tarn"
baseline=""
if [[ -n ${MEASURE_BASELINE:-} ]]; then
    baseline="$(cd "$MEASURE_BASELINE" && pwd)/tarn"
    [[ -x "$baseline" ]] || { echo "measure: $baseline not built" >&2; exit 1; }
fi

[[ -x "$tarn" ]] || { echo "measure: $tarn not built (cmake --build $build)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "measure: tmux is needed" >&2; exit 1; }
command -v htop >/dev/null || "$here/scripts/deps.sh" --bench htop ||
    { echo "measure: skipped, htop is not installed" >&2; exit 0; }

sock="tarn-measure-$$"
scratch=$(mktemp -d)
agent_pids=()
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    for p in "${agent_pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${agent_pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/config"
env_common=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch" XDG_CONFIG_HOME="$scratch/config"
    TERM=screen-256color LANG=C.UTF-8 ${MEASURE_EXTRA_ENV:-})

# utime+stime and cutime+cstime in clock ticks (fields 14-17 of stat; the
# command name in field 2 may hold blanks, so count from after its ")").
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13, $14 + $15 }' "/proc/$1/stat"; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# Context switches of every thread the process has now.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print s + 0 }'; }
threads() { ls /proc/"$1"/task | wc -l; }
# read and write system calls so far (all threads, the ended ones included).
io_calls() { awk '/^syscr:/ { r = $2 } /^syscw:/ { w = $2 } END { print r + 0, w + 0 }' "/proc/$1/io" 2>/dev/null || echo "0 0"; }
alive() { [[ -d /proc/$1 ]] && ! grep -q "^State:.*Z" "/proc/$1/status" 2>/dev/null; }
hz=$(getconf CLK_TCK)

# measure NAME PID... : one line "name cpu_ticks child_ticks switches" per pid
# at the start, then the same at the end, then the report.
declare -A t0 tc0 w0 t1 tc1 w1 hwm nthr r0 r1 x0 x1
sample_start() {
    for p in "$@"; do
        read -r t0[$p] tc0[$p] < <(cpu_ticks "$p")
        w0[$p]=$(switches "$p")
        read -r r0[$p] x0[$p] < <(io_calls "$p")
    done
}
sample_end() {
    for p in "$@"; do
        read -r t1[$p] tc1[$p] < <(cpu_ticks "$p")
        w1[$p]=$(switches "$p")
        read -r r1[$p] x1[$p] < <(io_calls "$p")
        hwm[$p]=$(hwm_kb "$p")
        nthr[$p]=$(threads "$p")
    done
}
header() { printf '%-22s %10s %12s %12s %10s %8s %9s %9s\n' program "CPU-s/min" "child s/min" "wake-ups/s" "peak MB" threads "reads/s" "writes/s"; }
report() { # name pid window
    awk -v n="$1" -v hz="$hz" -v win="$3" -v a="${t0[$2]}" -v b="${t1[$2]}" -v ca="${tc0[$2]}" \
        -v cb="${tc1[$2]}" -v wa="${w0[$2]}" -v wb="${w1[$2]}" -v h="${hwm[$2]}" -v th="${nthr[$2]}" \
        -v ra="${r0[$2]}" -v rb="${r1[$2]}" -v xa="${x0[$2]}" -v xb="${x1[$2]}" 'BEGIN {
        printf "%-22s %10.3f %12.3f %12.1f %10.2f %8d %9.1f %9.1f\n", n, (b - a) / hz * 60 / win,
            (cb - ca) / hz * 60 / win, (wb - wa) / win, h / 1024, th, (rb - ra) / win, (xb - xa) / win }'
}
cpu_min() { awk -v hz="$hz" -v win="$2" -v a="${t0[$1]}" -v b="${t1[$1]}" 'BEGIN { printf "%.4f", (b - a) / hz * 60 / win }'; }
wake_s() { awk -v win="$2" -v a="${w0[$1]}" -v b="${w1[$1]}" 'BEGIN { printf "%.1f", (b - a) / win }'; }
window() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }
status=0

# ---------------------------------------------------------------- terminal --
if [[ -z $only || $only == terminal ]]; then
    printf 'set -g status off\nset -g default-terminal screen-256color\n' >"$scratch/tmux.conf"
    tmux -L "$sock" -f "$scratch/tmux.conf" new-session -d -s tarn -x 120 -y 40 -c "$scratch" \
        "exec ${env_common[*]} $tarn"
    tmux -L "$sock" new-session -d -s htop -x 120 -y 40 -c "$scratch" "exec ${env_common[*]} htop -d 3"
    pid_of() { tmux -L "$sock" display-message -p -t "$1" '#{pane_pid}'; }
    tarn_pid=$(pid_of tarn)
    htop_pid=$(pid_of htop)
    pids=("$tarn_pid" "$htop_pid")
    if [[ -n $baseline ]]; then
        # Its own configuration folder: the two must not share saved settings.
        mkdir -p "$scratch/base-config"
        tmux -L "$sock" new-session -d -s base -x 120 -y 40 -c "$scratch" \
            "exec ${env_common[*]} XDG_CONFIG_HOME=$scratch/base-config $baseline"
        base_pid=$(pid_of base)
        pids+=("$base_pid")
    fi

    sleep "$warmup"
    for p in "${pids[@]}"; do
        alive "$p" || { echo "measure: process $p ended early" >&2; exit 1; }
    done
    sample_start "${pids[@]}"
    start=$(date +%s.%N)
    sleep "$seconds"
    sample_end "${pids[@]}"
    end=$(date +%s.%N)
    win=$(window "$start" "$end")

    # tarn must still end cleanly on "q".
    tmux -L "$sock" send-keys -t tarn q
    for _ in $(seq 100); do alive "$tarn_pid" || break; sleep 0.1; done
    quit_ok=yes
    if alive "$tarn_pid"; then
        quit_ok=no
        tmux -L "$sock" capture-pane -p -t tarn >&2 || true
    fi
    tmux -L "$sock" kill-server 2>/dev/null || true

    echo "== terminal mode beside htop -d 3 (window ${win} s, clock tick ${hz} Hz)"
    header
    report "tarn" "$tarn_pid" "$win"
    report "htop -d 3" "$htop_pid" "$win"
    [[ -n $baseline ]] && report "tarn (baseline)" "$base_pid" "$win"
    tc=$(cpu_min "$tarn_pid" "$win")
    hc=$(cpu_min "$htop_pid" "$win")
    awk -v t="$tc" -v h="$hc" -v th="${hwm[$tarn_pid]}" -v hh="${hwm[$htop_pid]}" -v q="$quit_ok" 'BEGIN {
        f = (t > 0 ? h / t : 999)
        printf "htop / tarn CPU: %.1fx (target >= 18x): %s\n", f, (f >= 18 ? "met" : "NOT met")
        printf "tarn peak RSS <= htop: %s\n", (th <= hh ? "met" : "NOT met")
        printf "tarn quit on q: %s\n", q
    }'
    [[ $quit_ok == yes ]] || status=1
fi

# ------------------------------------------------------------------- agent --
if [[ -z $only || $only == agent ]]; then
    token=$(head -c 24 /dev/urandom | base64)
    sink_port=$(free_port)
    agent_port=$(free_port)
    (cd "$scratch" && exec "${env_common[@]}" "$tarn" -d -l "$sink_port" -b 127.0.0.1 \
        --push-token "$token" 2>"$scratch/sink.err") &
    agent_pids+=("$!")
    wait_http "http://127.0.0.1:$sink_port/api"
    (cd "$scratch" && exec "${env_common[@]}" "$tarn" -d -l "$agent_port" -b 127.0.0.1 \
        --push "http://127.0.0.1:$sink_port/push" --push-token "$token" 2>"$scratch/agent.err") &
    agent=$!
    agent_pids+=("$agent")
    wait_http "http://127.0.0.1:$agent_port/api"
    serve_port=$(free_port)
    (cd "$scratch" && exec "${env_common[@]}" "$tarn" -d -l "$serve_port" -b 127.0.0.1 \
        2>"$scratch/serve.err") &
    serve_only=$!
    agent_pids+=("$serve_only")
    wait_http "http://127.0.0.1:$serve_port/api"
    measured=("$agent" "$serve_only")
    if [[ -n $baseline ]]; then
        base_push_port=$(free_port)
        (cd "$scratch" && exec "${env_common[@]}" "$baseline" -d -l "$base_push_port" -b 127.0.0.1 \
            --push "http://127.0.0.1:$sink_port/push" --push-token "$token" \
            2>"$scratch/base-agent.err") &
        base_agent=$!
        agent_pids+=("$base_agent")
        base_serve_port=$(free_port)
        (cd "$scratch" && exec "${env_common[@]}" "$baseline" -d -l "$base_serve_port" -b 127.0.0.1 \
            2>"$scratch/base-serve.err") &
        base_serve=$!
        agent_pids+=("$base_serve")
        wait_http "http://127.0.0.1:$base_push_port/api"
        wait_http "http://127.0.0.1:$base_serve_port/api"
        measured+=("$base_agent" "$base_serve")
    fi

    sleep "$warmup"
    alive "$agent" || { echo "measure: the agent ended early" >&2; cat "$scratch/agent.err" >&2; exit 1; }
    sink_time0=$(curl -s "http://127.0.0.1:$sink_port/api" | python3 -c 'import json,sys; print(json.load(sys.stdin)["time"])')
    sample_start "${measured[@]}"
    start=$(date +%s.%N)
    sleep "$seconds"
    sample_end "${measured[@]}"
    end=$(date +%s.%N)
    win=$(window "$start" "$end")
    sink_time1=$(curl -s "http://127.0.0.1:$sink_port/api" | python3 -c 'import json,sys; print(json.load(sys.stdin)["time"])')

    # Quit latency: SIGINT, then poll for the exit every millisecond.
    t_sig=$(date +%s%N)
    kill -INT "$agent"
    for _ in $(seq 3000); do alive "$agent" || break; sleep 0.001; done
    t_gone=$(date +%s%N)
    quit_ms=$(( (t_gone - t_sig) / 1000000 ))
    alive "$agent" && quit_ms=">3000"

    echo "== headless agent: serving on loopback and pushing every period to a local sink (window ${win} s)"
    header
    report "tarn -d -l --push" "$agent" "$win"
    report "tarn -d -l (unpolled)" "$serve_only" "$win"
    if [[ -n $baseline ]]; then
        report "baseline --push" "$base_agent" "$win"
        report "baseline (unpolled)" "$base_serve" "$win"
    fi
    echo "pushes arrived at the sink: $([[ $sink_time1 != "$sink_time0" ]] && echo yes || echo NO)"
    echo "push failures reported: $(grep -c 'push to' "$scratch/agent.err" || true)"
    echo "exit after SIGINT: ${quit_ms} ms (target <= 100 ms)"
    ac=$(cpu_min "$agent" "$win")
    aw=$(wake_s "$agent" "$win")
    awk -v c="$ac" -v w="$aw" 'BEGIN {
        printf "agent CPU <= 0.05 CPU-s/min: %s; wake-ups <= 10/s: %s\n",
            (c <= 0.05 ? "met" : "NOT met"), (w <= 10 ? "met" : "NOT met") }'
fi
exit $status
