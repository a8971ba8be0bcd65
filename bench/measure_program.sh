#!/usr/bin/env bash
# Whole-program cost of tarn on this machine, next to htop in the same run.
#
# Both run side by side in tmux (120x40, no input): tarn at its default
# period, htop with "-d 3". After a warm-up, the script reads utime+stime
# (and, separately, the waited-for children's cutime+cstime) from
# /proc/PID/stat over the measuring window, and the peak resident set
# (VmHWM) from /proc/PID/status at its end.
#
#   bench/measure_program.sh [BUILD_DIR] [SECONDS]     (defaults: build 60)
#
# MEASURE_EXTRA_ENV adds variables to both programs' environment.
#
# Targets: at most 0.1 CPU-s per minute for tarn, peak RSS no larger than
# htop's. htop is installed with apt-get when missing (needs root).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-60}
warmup=3
tarn="$build/tarn"

[[ -x "$tarn" ]] || { echo "measure: $tarn not built (cmake --build $build)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "measure: tmux is needed" >&2; exit 1; }
if ! command -v htop >/dev/null; then
    if [[ $(id -u) -eq 0 ]]; then
        echo "measure: installing htop" >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y htop >/dev/null ||
            { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y htop >/dev/null; }
    else
        echo "measure: htop missing; run: sudo apt-get install -y htop" >&2
        exit 1
    fi
fi

sock="tarn-measure-$$"
scratch=$(mktemp -d)
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

printf 'set -g status off\nset -g default-terminal screen-256color\n' >"$scratch/tmux.conf"
env_common="env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=$scratch XDG_CONFIG_HOME=$scratch/config TERM=screen-256color LANG=C.UTF-8 ${MEASURE_EXTRA_ENV:-}"
mkdir -p "$scratch/config"
tmux -L "$sock" -f "$scratch/tmux.conf" new-session -d -s tarn -x 120 -y 40 -c "$scratch" \
    "exec $env_common $tarn"
tmux -L "$sock" new-session -d -s htop -x 120 -y 40 -c "$scratch" "exec $env_common htop -d 3"

pid_of() { tmux -L "$sock" display-message -p -t "$1" '#{pane_pid}'; }
tarn_pid=$(pid_of tarn)
htop_pid=$(pid_of htop)

# utime+stime and cutime+cstime in clock ticks (fields 14-17 of stat; the
# command name in field 2 may hold blanks, so count from after its ")").
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13, $14 + $15 }' "/proc/$1/stat"; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

sleep "$warmup"
for p in "$tarn_pid" "$htop_pid"; do
    [[ -r /proc/$p/stat ]] || { echo "measure: process $p ended early" >&2; exit 1; }
done
read -r t0 tc0 < <(cpu_ticks "$tarn_pid")
read -r h0 hc0 < <(cpu_ticks "$htop_pid")
start=$(date +%s.%N)
sleep "$seconds"
read -r t1 tc1 < <(cpu_ticks "$tarn_pid")
read -r h1 hc1 < <(cpu_ticks "$htop_pid")
end=$(date +%s.%N)
tarn_hwm=$(hwm_kb "$tarn_pid")
htop_hwm=$(hwm_kb "$htop_pid")

# tarn must still end cleanly on "q".
tmux -L "$sock" send-keys -t tarn q
gone() { [[ ! -d /proc/$tarn_pid ]] || grep -q "^State:.*Z" "/proc/$tarn_pid/status" 2>/dev/null; }
for _ in $(seq 100); do gone && break; sleep 0.1; done
quit_ok=yes
if ! gone; then
    quit_ok=no
    tmux -L "$sock" capture-pane -p -t tarn >&2 || true
    grep -E '^State' "/proc/$tarn_pid/status" >&2 || true
fi

hz=$(getconf CLK_TCK)
awk -v hz="$hz" -v t0="$t0" -v t1="$t1" -v tc0="$tc0" -v tc1="$tc1" \
    -v h0="$h0" -v h1="$h1" -v hc0="$hc0" -v hc1="$hc1" -v s="$start" -v e="$end" \
    -v th="$tarn_hwm" -v hh="$htop_hwm" -v q="$quit_ok" 'BEGIN {
    win = e - s
    tcpu = (t1 - t0) / hz * 60 / win; tch = (tc1 - tc0) / hz * 60 / win
    hcpu = (h1 - h0) / hz * 60 / win; hch = (hc1 - hc0) / hz * 60 / win
    printf "window %.1f s, clock tick %d Hz\n", win, hz
    printf "%-8s %16s %18s %14s\n", "program", "CPU-s per minute", "children CPU-s/min", "peak RSS (MB)"
    printf "%-8s %16.3f %18.3f %14.2f\n", "tarn", tcpu, tch, th / 1024
    printf "%-8s %16.3f %18.3f %14.2f\n", "htop -d3", hcpu, hch, hh / 1024
    printf "tarn CPU <= 0.1 CPU-s/min: %s\n", tcpu <= 0.1 ? "yes" : "NO"
    printf "tarn peak RSS <= htop: %s\n", th <= hh ? "yes" : "NO"
    printf "tarn quit on q: %s\n", q
}'
