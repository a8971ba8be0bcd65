#!/usr/bin/env bash
# Scrape throughput of /metrics: a headless tarn and Prometheus' node_exporter
# on the same machine in the same run, each hit by wrk (5 s, 4 connections,
# Connection: close) as a scraper asks: with "Accept-Encoding: gzip" and
# without it.
#
#   bench/scrape_throughput.sh [path/to/tarn]
#
# Installs wrk and prometheus-node-exporter with apt-get when they are missing
# (needs root). Prints requests/s, p99 latency and the reply size per server
# and encoding, and tarn's rate as a ratio of node_exporter's; fails when a
# reply was not 2xx or a server died.
source "$(dirname "$0")/lib.sh"
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tarn=${1:-$here/../build/tarn}
[ -x "$tarn" ] || { echo "scrape_throughput: no tarn binary at $tarn (build first)" >&2; exit 1; }

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v prometheus-node-exporter >/dev/null || need+=(prometheus-node-exporter)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "scrape_throughput: missing ${need[*]}; run: sudo apt-get install -y ${need[*]}" >&2
        exit 1
    fi
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

bench_scratch


tport=$(free_port)
"$tarn" -d -l "$tport" -b 127.0.0.1 2>"$scratch/tarn.err" &
tarn_pid=$!
pids+=("$tarn_pid")
nport=$(free_port)
prometheus-node-exporter --web.listen-address="127.0.0.1:$nport" 2>"$scratch/node.err" &
node_pid=$!
pids+=("$node_pid")
wait_http "http://127.0.0.1:$tport/metrics"
wait_http "http://127.0.0.1:$nport/metrics"
sleep 0.5

# "requests/s p99_ms errors" of one wrk run; errors counts non-2xx replies and
# socket errors.
run_wrk() {
    local url=$1
    shift
    local out rps p99 non2xx sock
    out=$(wrk -t2 -c4 -d5s --latency -H "Connection: close" "$@" "$url")
    echo "$out" >>"$scratch/wrk.log"
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}' <<<"$out")
    non2xx=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$out")
    sock=$(awk '/Socket errors:/ {gsub(",",""); print $4+$6+$8+$10}' <<<"$out")
    echo "$rps ${p99:-0} $(( ${non2xx:-0} + ${sock:-0} ))"
}
size_of() { curl -s "$@" | wc -c; }

gz=(-H "Accept-Encoding: gzip")
read -r t_rps t_p99 t_err <<<"$(run_wrk "http://127.0.0.1:$tport/metrics")"
read -r n_rps n_p99 n_err <<<"$(run_wrk "http://127.0.0.1:$nport/metrics")"
read -r tg_rps tg_p99 tg_err <<<"$(run_wrk "http://127.0.0.1:$tport/metrics" "${gz[@]}")"
read -r ng_rps ng_p99 ng_err <<<"$(run_wrk "http://127.0.0.1:$nport/metrics" "${gz[@]}")"
t_size=$(size_of "http://127.0.0.1:$tport/metrics")
n_size=$(size_of "http://127.0.0.1:$nport/metrics")
tg_size=$(size_of "${gz[@]}" "http://127.0.0.1:$tport/metrics")
ng_size=$(size_of "${gz[@]}" "http://127.0.0.1:$nport/metrics")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
printf '%-14s %-6s %12s %10s %10s %8s\n' server body "requests/s" "p99 ms" bytes errors
printf '%-14s %-6s %12s %10s %10s %8s\n' tarn plain "$t_rps" "$t_p99" "$t_size" "$t_err"
printf '%-14s %-6s %12s %10s %10s %8s\n' node_exporter plain "$n_rps" "$n_p99" "$n_size" "$n_err"
printf '%-14s %-6s %12s %10s %10s %8s\n' tarn gzip "$tg_rps" "$tg_p99" "$tg_size" "$tg_err"
printf '%-14s %-6s %12s %10s %10s %8s\n' node_exporter gzip "$ng_rps" "$ng_p99" "$ng_size" "$ng_err"
echo "ratio tarn/node_exporter: plain $(ratio "$t_rps" "$n_rps"), gzip $(ratio "$tg_rps" "$ng_rps")"
echo "series: tarn $(curl -s "http://127.0.0.1:$tport/metrics" | grep -vc '^#'), node_exporter $(curl -s "http://127.0.0.1:$nport/metrics" | grep -vc '^#')"

status=0
if [ $((t_err + tg_err)) -ne 0 ]; then
    echo "scrape_throughput: FAIL: error replies or socket errors from tarn" >&2; status=1
fi
kill -0 "$tarn_pid" 2>/dev/null || { echo "scrape_throughput: FAIL: tarn died" >&2; status=1; }
exit $status
