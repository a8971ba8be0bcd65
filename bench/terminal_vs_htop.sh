#!/usr/bin/env bash
# Terminal mode beside htop, each alone in a pid namespace of its own.
#
# Every measured program runs in tmux at 120x40 inside `unshare -fp
# --mount-proc`, so it sees only its own namespace: a shell (the
# namespace's first process), SLEEPERS sleeps and itself. Both conditions
# run in the same window, all programs at once, pinned to the same CPUs:
#   - tarn at its default period, default settings (process panel shown),
#   - optionally a second tarn binary (BASELINE, an older build, say),
#   - htop at its 0.3 s delay (-d 3).
# After a warm-up the script reads the CPU time of the program's threads
# (/proc/PID/task/*/schedstat) over the window and the peak resident set (VmHWM) at its end. Nothing types into
# the panes.
#
#   bench/terminal_vs_htop.sh [BUILD_DIR] [SECONDS] [SLEEPERS...]
#       (defaults: build 60 "0 500")
#
# TERMINAL_BENCH_BASELINE=DIR measures the tarn of that folder beside it;
# TERMINAL_BENCH_CPUS sets the CPUs (default 2,3); TERMINAL_BENCH_MAPS=1
# adds each program's resident set by mapping (/proc/PID/smaps, kB) at the
# window's end.
#
# Targets: with no sleepers tarn at most 1/2 of htop's CPU time, with 500 at
# most 1/25; tarn's peak RSS no larger than htop's in both.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-60}
shift $(($# > 2 ? 2 : $#))
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(0 500)
cpus=${TERMINAL_BENCH_CPUS:-2,3}
warmup=5
tarn="$build/tarn"
[[ -x "$tarn" ]] || { echo "terminal_vs_htop: $tarn not built" >&2; exit 1; }
baseline=""
if [[ -n ${TERMINAL_BENCH_BASELINE:-} ]]; then
    baseline="$(cd "$TERMINAL_BENCH_BASELINE" && pwd)/tarn"
    [[ -x "$baseline" ]] || { echo "terminal_vs_htop: $baseline not built" >&2; exit 1; }
fi
command -v htop >/dev/null || { echo "terminal_vs_htop: skipped, htop is not installed" >&2; exit 0; }
command -v tmux >/dev/null || { echo "terminal_vs_htop: tmux is needed" >&2; exit 1; }
command -v unshare >/dev/null || { echo "terminal_vs_htop: unshare is needed" >&2; exit 1; }

sock="terminal-bench-$$"
scratch=$(mktemp -d)
cleanup() {
    # Each pane's unshare kills its namespace's first process when it ends,
    # which ends every process of that namespace.
    tmux -L "$sock" kill-server 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# CPU time in ns over the process's threads (the scheduler's own count,
# finer than the clock ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# Resident kB per mapped file (anonymous ones by their kind), largest first.
rss_by_mapping() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anon]"; sub(/.*\//, "", name) }
         /^Rss:/ { kb[name] += $2 }
         END { for (n in kb) if (kb[n] > 0) printf "%d %s\n", kb[n], n }' "/proc/$1/smaps" |
        sort -rn | awk '{ printf " %s %d", $2, $1 } END { print "" }'
}
# The first descendant of $1 whose command name is $2 (breadth first).
find_desc() {
    local queue=("$1") p c
    while [[ ${#queue[@]} -gt 0 ]]; do
        p=${queue[0]}
        queue=("${queue[@]:1}")
        if [[ $(cat "/proc/$p/comm" 2>/dev/null) == "$2" && $p != "$1" ]]; then
            echo "$p"
            return 0
        fi
        for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do queue+=("$c"); done
    done
    return 1
}

printf 'set -g status off\nset -g default-terminal screen-256color\n' >"$scratch/tmux.conf"
tmux -L "$sock" -f "$scratch/tmux.conf" start-server \; set -g exit-empty off

# name|command name|program line
runs=()
for n in "${counts[@]}"; do
    runs+=("tarn-$n|tarn|$tarn")
    [[ -n $baseline ]] && runs+=("base-$n|tarn|$baseline")
    runs+=("htop-$n|htop|htop -d 3")
done

for r in "${runs[@]}"; do
    IFS='|' read -r name comm prog <<<"$r"
    n=${name##*-}
    mkdir -p "$scratch/$name/cfg" "$scratch/$name/state"
    # The namespace's first process starts the sleeps, runs the program and
    # waits for it.
    inner="for ((i = 0; i < $n; i++)); do sleep 100000 & done; $prog"
    env_line="env -i PATH=/usr/bin:/bin HOME=$scratch/$name TERM=screen-256color LANG=C.UTF-8"
    env_line+=" XDG_CONFIG_HOME=$scratch/$name/cfg XDG_STATE_HOME=$scratch/$name/state"
    tmux -L "$sock" new-session -d -s "$name" -x 120 -y 40 \
        "exec $env_line taskset -c $cpus unshare -fp --mount-proc --kill-child bash -c '$inner'"
done

sleep "$warmup"
declare -A pid t0 t1
for r in "${runs[@]}"; do
    IFS='|' read -r name comm prog <<<"$r"
    pane=$(tmux -L "$sock" display-message -p -t "$name" '#{pane_pid}')
    pid[$name]=$(find_desc "$pane" "$comm") || { echo "terminal_vs_htop: $name not running" >&2; exit 1; }
    t0[$name]=$(cpu_ns "${pid[$name]}")
done
sleep "$seconds"
for r in "${runs[@]}"; do
    IFS='|' read -r name comm prog <<<"$r"
    t1[$name]=$(cpu_ns "${pid[$name]}")
done

echo "== 120x40, CPUs $cpus, window $seconds s, each program alone in a pid namespace"
printf '%-32s %10s %10s %8s\n' program "CPU-s/min" "peak MB" procs
for r in "${runs[@]}"; do
    IFS='|' read -r name comm prog <<<"$r"
    n=${name##*-}
    seen=$(find "/proc/${pid[$name]}/root/proc" -maxdepth 1 -name '[0-9]*' 2>/dev/null | wc -l)
    label="$name: ${prog#"${prog%/*/*/*}/"}"
    [[ $comm == htop ]] && label="$name: htop -d 3"
    awk -v l="$label" -v w="$seconds" -v a="${t0[$name]}" -v b="${t1[$name]}" \
        -v h="$(hwm_kb "${pid[$name]}")" -v s="$seen" 'BEGIN {
        printf "%-32s %10.3f %10.2f %8d\n", l, (b - a) / 1e9 * 60 / w, h / 1024, s }'
done
if [[ -n ${TERMINAL_BENCH_MAPS:-} ]]; then
    echo "== resident kB by mapping"
    for r in "${runs[@]}"; do
        IFS='|' read -r name comm prog <<<"$r"
        echo "$name:$(rss_by_mapping "${pid[$name]}")"
    done
fi
for n in "${counts[@]}"; do
    want=$([[ $n -ge 100 ]] && echo 25 || echo 2)
    for t in tarn base; do
        [[ $t == base && -z $baseline ]] && continue
        awk -v who="$t" -v n="$n" -v want="$want" -v t="$((t1[$t-$n] - t0[$t-$n]))" \
            -v h="$((t1[htop-$n] - t0[htop-$n]))" -v th="$(hwm_kb "${pid[$t-$n]}")" \
            -v hh="$(hwm_kb "${pid[htop-$n]}")" 'BEGIN {
            f = (t > 0 ? h / t : 999)
            printf "%s, %d sleepers: htop/tarn CPU %.1fx (target >= %dx) %s; RSS %.2f vs %.2f MB %s\n",
                who, n, f, want, (f >= want ? "met" : "NOT met"), th / 1024, hh / 1024,
                (th <= hh ? "met" : "NOT met") }'
    done
done
