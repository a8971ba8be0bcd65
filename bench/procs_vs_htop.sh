#!/usr/bin/env bash
# Cost of the process panel beside htop, at a known number of processes.
#
# The script enters a new pid namespace (with its own /proc) so that both
# programs see exactly the processes it starts: N sleeps of its own, the tmux
# server and shells, and the measured programs. In the same run, on the same
# two CPUs (taskset), side by side in tmux at 140x45, each at a 1 s period:
#   - tarn -i 1 with the process panel shown (read once a second),
#   - tarn -i 1 with the panel hidden (proc_panel = off: the table is not read),
#   - htop at its 1 s delay (-d 10).
# After a warm-up it reads utime+stime from /proc/PID/stat over the window
# and the peak resident set (VmHWM) at its end.
#
#   bench/procs_vs_htop.sh [BUILD_DIR] [SECONDS] [COUNTS]   (build 30 "400 2000")
#
# PROCS_BENCH_CPUS sets the CPUs (default 0,1); PROCS_BENCH_BASELINE=DIR adds
# the tarn of that folder (an older build, say) with the panel shown, in the
# same run.
#
# Targets: tarn with the panel shown at most 1/4 of htop's CPU time; with the
# panel hidden, no process table read (its cost is the panel-less cost);
# tarn's peak RSS at 2000 processes no larger than htop's.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-30}
counts=${3:-400 2000}
tarn="$build/tarn"
[[ -x "$tarn" ]] || { echo "procs_vs_htop: $tarn not built" >&2; exit 1; }
baseline=""
if [[ -n ${PROCS_BENCH_BASELINE:-} ]]; then
    baseline="$(cd "$PROCS_BENCH_BASELINE" && pwd)/tarn"
    [[ -x "$baseline" ]] || { echo "procs_vs_htop: $baseline not built" >&2; exit 1; }
fi
command -v htop >/dev/null || { echo "procs_vs_htop: skipped, htop is not installed" >&2; exit 0; }
command -v tmux >/dev/null || { echo "procs_vs_htop: tmux is needed" >&2; exit 1; }

# Re-run inside a pid namespace of our own (needs root or user namespaces).
if [[ ${PROCS_BENCH_INSIDE:-} != 1 ]]; then
    exec unshare --pid --fork --mount-proc env PROCS_BENCH_INSIDE=1 \
        PROCS_BENCH_BASELINE="${baseline%/tarn}" "$0" "$build" "$seconds" "$counts"
fi

hz=$(getconf CLK_TCK)
cpus=${PROCS_BENCH_CPUS:-0,1}
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
reads() { awk '/^syscr:/ { print $2 }' "/proc/$1/io"; }

for n in $counts; do
    scratch=$(mktemp -d)
    sock="procs-bench-$$-$n"
    sleepers=()
    cleanup() {
        tmux -L "$sock" kill-server 2>/dev/null || true
        for p in "${sleepers[@]}"; do kill "$p" 2>/dev/null || true; done
        wait 2>/dev/null || true
        rm -rf "$scratch"
    }
    trap cleanup EXIT
    # The sleeps, the tmux server and its shells, and the three (or four)
    # programs.
    for ((i = 0; i < n - 12; i++)); do
        sleep 100000 &
        sleepers+=("$!")
    done
    mkdir -p "$scratch/shown/tarn" "$scratch/hidden/tarn" "$scratch/base/tarn"
    : >"$scratch/shown/tarn/tarn.conf"
    : >"$scratch/base/tarn/tarn.conf"
    echo "proc_panel = off" >"$scratch/hidden/tarn/tarn.conf"
    printf 'set -g status off\nset -g default-terminal screen-256color\n' >"$scratch/tmux.conf"
    envc="env -i PATH=/usr/bin:/bin HOME=$scratch TERM=screen-256color LANG=C.UTF-8"
    taskset -c "$cpus" tmux -L "$sock" -f "$scratch/tmux.conf" new-session -d -s shown -x 140 -y 45 \
        "exec $envc XDG_CONFIG_HOME=$scratch/shown XDG_STATE_HOME=$scratch/state $tarn -i 1"
    tmux -L "$sock" new-session -d -s hidden -x 140 -y 45 \
        "exec $envc XDG_CONFIG_HOME=$scratch/hidden XDG_STATE_HOME=$scratch/state $tarn -i 1"
    tmux -L "$sock" new-session -d -s htop -x 140 -y 45 "exec $envc htop -d 10"
    names=(shown hidden htop)
    if [[ -n $baseline ]]; then
        tmux -L "$sock" new-session -d -s base -x 140 -y 45 \
            "exec $envc XDG_CONFIG_HOME=$scratch/base XDG_STATE_HOME=$scratch/state $baseline -i 1"
        names+=(base)
    fi
    pid_of() { tmux -L "$sock" display-message -p -t "$1" '#{pane_pid}'; }
    sleep 3
    total=$(ls -d /proc/[0-9]* | wc -l)
    declare -A pid t0 t1 r0 r1
    for s in "${names[@]}"; do
        pid[$s]=$(pid_of "$s")
        t0[$s]=$(cpu_ticks "${pid[$s]}")
        r0[$s]=$(reads "${pid[$s]}")
    done
    sleep "$seconds"
    for s in "${names[@]}"; do
        t1[$s]=$(cpu_ticks "${pid[$s]}")
        r1[$s]=$(reads "${pid[$s]}")
    done
    echo "== $total processes in the namespace, CPUs $cpus, window $seconds s, 140x45"
    printf '%-26s %10s %10s %10s\n' program "CPU-s/min" "peak MB" "reads/s"
    for s in "${names[@]}"; do
        label=$s
        [[ $s == shown ]] && label="tarn, panel shown"
        [[ $s == hidden ]] && label="tarn, panel hidden"
        [[ $s == htop ]] && label="htop -d 10"
        [[ $s == base ]] && label="baseline, panel shown"
        awk -v n="$label" -v hz="$hz" -v w="$seconds" -v a="${t0[$s]}" -v b="${t1[$s]}" \
            -v h="$(hwm_kb "${pid[$s]}")" -v ra="${r0[$s]}" -v rb="${r1[$s]}" 'BEGIN {
            printf "%-26s %10.3f %10.2f %10.1f\n", n, (b - a) / hz * 60 / w, h / 1024, (rb - ra) / w }'
    done
    awk -v t="$((t1[shown] - t0[shown]))" -v h="$((t1[htop] - t0[htop]))" \
        -v th="$(hwm_kb "${pid[shown]}")" -v hh="$(hwm_kb "${pid[htop]}")" 'BEGIN {
        f = (t > 0 ? h / t : 999)
        printf "htop / tarn (panel shown) CPU: %.1fx (target >= 4x): %s\n", f, (f >= 4 ? "met" : "NOT met")
        printf "tarn peak RSS %.2f MB, htop %.2f MB (target at 2000: tarn <= htop): %s\n", th / 1024, hh / 1024, (th <= hh ? "met" : "not met")
    }'
    if ! tmux -L "$sock" capture-pane -p -t shown | grep -q '^Proc  by'; then
        echo "procs_vs_htop: the panel was not on the screen" >&2
    fi
    cleanup
    trap - EXIT
done
