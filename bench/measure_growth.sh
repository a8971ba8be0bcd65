#!/usr/bin/env bash
# Sampling cost where the machine has a lot of what tarn lists, each case in
# a namespace of its own (needs root: unshare):
#
# 1. 1024 network interfaces (512 veth pairs in a new network namespace):
#    one sampling cycle (bench_sampler's BM_SysMonitorUpdate) against the
#    floor that only reads the same files (BM_ReadFloor), in the same run.
# 2. A mount table that changes 4 times a second (a tmpfs mounted and
#    unmounted in turn, beside 200 others, in a new mount namespace): the
#    CPU time over the window of a headless agent sampling at its default
#    period (it pushes once an hour, so that it samples whether or not a
#    client asks), beside htop -d 3 in a terminal (tmux, 120x40) in the
#    same namespace, seeing the same churn.
#
#   bench/measure_growth.sh [BUILD_DIR] [SECONDS]     (defaults: build 30)
#
# Every measured process runs pinned to the CPUs of MEASURE_CPUS (default
# 4-5); CPU time is the threads' time on a processor (schedstat, ns).
# MEASURE_BASELINE=DIR measures the build in that folder beside, in the
# same namespaces and window. Targets: the cycle with 1024 interfaces at most
# 1.3x the floor; the agent under mount churn at most htop's CPU time.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-30}
export MEASURE_CPUS=${MEASURE_CPUS:-4-5}
builds=("$build")
[[ -n ${MEASURE_BASELINE:-} ]] && builds+=("$(cd "$MEASURE_BASELINE" && pwd)")
for b in "${builds[@]}"; do
    [[ -x $b/tarn && -x $b/bench/bench_sampler ]] ||
        { echo "measure: $b needs tarn and bench/bench_sampler (cmake --build $b --target tarn bench_sampler)" >&2; exit 1; }
done
unshare -n -m true 2>/dev/null || { echo "measure: skipped, unshare is not allowed here" >&2; exit 0; }

# ---------------------------------------------------------- interfaces --
unshare -n bash -s "${builds[@]}" <<'EOF'
set -euo pipefail
for i in $(seq 0 511); do echo "link add va$i type veth peer name vb$i"; done | ip -batch -
echo "== 1024 interfaces: one cycle against the floor ($(($(wc -l </proc/net/dev) - 2)) in /proc/net/dev)"
for b in "$@"; do
    out=$(taskset -c "$MEASURE_CPUS" "$b/bench/bench_sampler" --benchmark_filter='BM_SysMonitorUpdate$|BM_ReadFloor' \
        --benchmark_min_time=1 2>/dev/null)
    awk -v b="$b" '/^BM_SysMonitorUpdate / { c = $4 } /^BM_ReadFloor / { f = $4 }
        END { printf "%-40s cycle %8.0f us  floor %8.0f us  ratio %.2f (target <= 1.3): %s\n",
              b, c, f, c / f, (c / f <= 1.3 ? "met" : "NOT met") }' <<<"$out"
done
EOF

# -------------------------------------------------------- mount churn --
unshare -m --propagation private bash -s "$seconds" "${builds[@]}" <<'EOF'
set -euo pipefail
seconds=$1
shift
scratch=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    umount -R "$scratch/m" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/m"
mount -t tmpfs none "$scratch/m"
for i in $(seq 200); do mkdir "$scratch/m/$i" && mount -t tmpfs none "$scratch/m/$i"; done
mkdir "$scratch/m/churn"
( while :; do mount -t tmpfs none "$scratch/m/churn"; sleep 0.25; umount "$scratch/m/churn"; sleep 0.25; done ) &
churn=$!
pids+=("$churn")
token=$(head -c 24 /dev/urandom | base64)
for b in "$@"; do
    (cd "$scratch" && exec env -i PATH=/usr/bin:/bin HOME="$scratch" XDG_CONFIG_HOME="$scratch/c$RANDOM" \
        taskset -c "$MEASURE_CPUS" "$b/tarn" -d --push http://127.0.0.1:9/push --push-token "$token" \
        --push-interval 3600 2>/dev/null) &
    pids+=("$!")
done
# htop in a terminal of its own (a private tmux server), seeing the same churn.
sock="tarn-growth-$$"
printf 'set -g status off\n' >"$scratch/tmux.conf"
tmux -L "$sock" -f "$scratch/tmux.conf" new-session -d -s htop -x 120 -y 40 \
    "exec env -i PATH=/usr/bin:/bin HOME=$scratch TERM=screen-256color taskset -c $MEASURE_CPUS htop -d 3"
htop_pid=$(tmux -L "$sock" display-message -p -t htop '#{pane_pid}')
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; cleanup' EXIT
sleep 3
# ns on a processor, all threads.
ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
measured=("${pids[@]:1}" "$htop_pid")
declare -A t0
for p in "${measured[@]}"; do t0[$p]=$(ns "$p"); done
sleep "$seconds"
echo "== a mount table changing 4 times a second ($(wc -l </proc/self/mounts) mounts), over ${seconds} s, CPUs $MEASURE_CPUS"
names=("$@" "htop -d 3")
cpu=()
for i in "${!measured[@]}"; do
    p=${measured[$i]}
    cpu[$i]=$(awk -v a="${t0[$p]}" -v e="$(ns "$p")" -v s="$seconds" 'BEGIN { printf "%.4f", (e - a) / 1e9 * 60 / s }')
    printf '%-40s %s CPU-s/min\n' "${names[$i]}" "${cpu[$i]}"
done
awk -v t="${cpu[0]}" -v h="${cpu[$((${#measured[@]} - 1))]}" 'BEGIN {
    printf "agent / htop %.2f (target <= 1): %s\n", (h > 0 ? t / h : 99), (t <= h ? "met" : "NOT met") }'
tmux -L "$sock" kill-server 2>/dev/null || true
EOF
