#!/usr/bin/env bash
# Sampling cost where the machine has a lot of what tarn lists, each case in
# a namespace of its own (needs root: unshare):
#
# 1. 1024 network interfaces (512 veth pairs in a new network namespace):
#    one sampling cycle (bench_sampler's BM_SysMonitorUpdate) against the
#    floor that only reads the same files (BM_ReadFloor), in the same run.
# 2. A mount table that changes 4 times a second (a tmpfs mounted and
#    unmounted in turn, beside 200 others, in a new mount namespace): the
#    CPU time of a serve-only agent `tarn -d -l` over the window.
#
#   bench/measure_growth.sh [BUILD_DIR] [SECONDS]     (defaults: build 30)
#
# MEASURE_BASELINE=DIR measures the build in that folder beside, in the
# same namespaces and window. Targets: the cycle with 1024 interfaces at most
# 1.3x the floor.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-30}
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
    out=$("$b/bench/bench_sampler" --benchmark_filter='BM_SysMonitorUpdate$|BM_ReadFloor' \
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
for b in "$@"; do
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    (cd "$scratch" && exec env -i PATH=/usr/bin:/bin HOME="$scratch" XDG_CONFIG_HOME="$scratch/c$port" \
        "$b/tarn" -d -l "$port" -b 127.0.0.1 2>/dev/null) &
    pids+=("$!")
done
sleep 3
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
declare -A t0
for p in "${pids[@]:1}"; do t0[$p]=$(ticks "$p"); done
sleep "$seconds"
hz=$(getconf CLK_TCK)
echo "== a mount table changing 4 times a second ($(wc -l </proc/self/mounts) mounts), serve-only agent over ${seconds} s"
i=0
for p in "${pids[@]:1}"; do
    awk -v b="${*:$((i + 1)):1}" -v a="${t0[$p]}" -v e="$(ticks "$p")" -v hz="$hz" -v s="$seconds" \
        'BEGIN { printf "%-40s %.3f CPU-s/min\n", b, (e - a) / hz * 60 / s }'
    i=$((i + 1))
done
EOF
