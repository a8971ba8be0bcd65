#!/usr/bin/env bash
# /metrics with gzip against /api/gz on one headless serving tarn: wrk (4
# connections, Connection: close, 5 s) on each in turns, ROUNDS times, the
# agent pinned to one CPU and wrk to another (CPUS, default "0 1").
#
#   bench/metrics_vs_api.sh [BUILD_DIR] [ROUNDS]   (defaults: build 3)
#
# With MEASURE_BASELINE=DIR the tarn of that folder is measured the same way
# in the same run, in alternate turns. Prints requests/s per path and round
# and the median ratio /metrics : /api/gz. Target: at least 0.8.
source "$(dirname "$0")/lib.sh"
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-3}
read -r cpu_agent cpu_wrk <<<"${CPUS:-0 1}"
command -v wrk >/dev/null || { echo "metrics_vs_api: wrk is needed" >&2; exit 1; }
bins=("$build/tarn")
labels=(tarn)
if [[ -n ${MEASURE_BASELINE:-} ]]; then
    bins+=("$(cd "$MEASURE_BASELINE" && pwd)/tarn")
    labels+=(baseline)
fi
for b in "${bins[@]}"; do [[ -x $b ]] || { echo "metrics_vs_api: $b not built" >&2; exit 1; }; done

bench_scratch
ports=()
for i in "${!bins[@]}"; do
    p=$(free_port)
    (cd "$scratch" && exec taskset -c "$cpu_agent" env -i PATH=/usr/bin:/bin HOME="$scratch" \
        XDG_CONFIG_HOME="$scratch/c$i" XDG_STATE_HOME="$scratch/s$i" "${bins[$i]}" -d -l "$p" \
        -b 127.0.0.1 2>"$scratch/agent$i.err") &
    pids+=("$!")
    ports+=("$p")
done
for p in "${ports[@]}"; do
    for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$p/api" && break; sleep 0.05; done
done

rps() { # url
    local out
    out=$(taskset -c "$cpu_wrk" wrk -t1 -c4 -d5s -H "Connection: close" -H "Accept-Encoding: gzip" "$1")
    if grep -q "Non-2xx\|Socket errors" <<<"$out"; then echo "metrics_vs_api: errors from $1" >&2; fi
    awk '/^Requests\/sec:/ { print $2 }' <<<"$out"
}
printf '%-9s %5s %12s %12s %7s\n' tarn round "/api/gz" "/metrics gz" ratio
declare -A ratios
for r in $(seq "$rounds"); do
    for i in "${!bins[@]}"; do
        a=$(rps "http://127.0.0.1:${ports[$i]}/api/gz")
        m=$(rps "http://127.0.0.1:${ports[$i]}/metrics")
        q=$(awk -v a="$a" -v m="$m" 'BEGIN { printf "%.2f", (a > 0 ? m / a : 0) }')
        ratios[$i]+="$q "
        printf '%-9s %5d %12.0f %12.0f %7s\n' "${labels[$i]}" "$r" "$a" "$m" "$q"
    done
done
for i in "${!bins[@]}"; do
    med=$(tr ' ' '\n' <<<"${ratios[$i]}" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    gzsize=$(curl -s -H "Accept-Encoding: gzip" "http://127.0.0.1:${ports[$i]}/metrics" | wc -c)
    apisize=$(curl -s "http://127.0.0.1:${ports[$i]}/api/gz" | wc -c)
    echo "${labels[$i]}: median /metrics gz : /api/gz = $med (target >= 0.8); bodies $gzsize and $apisize bytes"
done
