#!/usr/bin/env bash
# Load benchmark of the API server: wrk (10 s, 8 connections, Connection:
# close) on "/api" and "/api/gz" of a headless tarn while a second tarn
# pushes to it every 250 ms, then the same documents as static files from
# nginx (one worker, loopback) for comparison.
#
#   bench/load_server.sh [path/to/tarn]
#
# Then the slow-client phase: 1, 16 and 64 slow clients (trickling a request
# head one byte a second, or connected and silent; bench/slow_clients.py)
# stay attached while wrk measures "/api" again, on tarn and on nginx.
#
# wrk and nginx come from scripts/deps.sh --bench (installed as root, else
# the benchmark is skipped with a message). LOAD_SECONDS sets the length of
# each wrk run (default 10; 5 in the slow-client phase).
# Prints requests/s and p99 latency per path for both servers, tarn's rate as
# a ratio of nginx's, the server's RSS before and after, and fails when a
# reply was not 2xx, a socket error occurred, the server died or its RSS grew
# by more than 1 MiB.
source "$(dirname "$0")/lib.sh"
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tarn=${1:-$here/../build/tarn}
[ -x "$tarn" ] || { echo "load_server: no tarn binary at $tarn (build first)" >&2; exit 1; }
"$here/../scripts/deps.sh" --bench wrk nginx ||
    { echo "load_server: skipped, wrk and nginx are not installed" >&2; exit 0; }
secs=${LOAD_SECONDS:-10}
slow_secs=$(( secs > 5 ? 5 : secs ))
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

bench_scratch

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

token=$(head -c 24 /dev/urandom | base64)
port=$(free_port)

# The server: headless, serving on loopback, accepting pushes sealed under the
# shared token (no bearer token on reads, so wrk needs no header).
"$tarn" -d -l "$port" -b 127.0.0.1 --push-token "$token" 2>"$scratch/server.err" &
server=$!
pids+=("$server")
wait_http "http://127.0.0.1:$port/api"

# The pusher: a second headless tarn pushing to it every 250 ms.
"$tarn" -d --push "http://127.0.0.1:$port/push" --push-token "$token" \
    --push-interval 0.25 2>"$scratch/pusher.err" &
pids+=("$!")
sleep 1

# The same documents for nginx, taken from tarn itself.
mkdir -p "$scratch/www"
curl -s "http://127.0.0.1:$port/api" >"$scratch/www/api.json"
curl -s "http://127.0.0.1:$port/api/gz" >"$scratch/www/api.json.gz"
# nginx's worker runs as an unprivileged user: let it read the files.
chmod a+rx "$scratch" "$scratch/www"
chmod a+r "$scratch/www/"api.json*
nport=$(free_port)
cat >"$scratch/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $scratch/nginx.pid;
error_log $scratch/nginx.err;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_timeout 0;
    server {
        listen 127.0.0.1:$nport;
        location = /api { default_type application/json; alias $scratch/www/api.json; }
        location = /api/gz {
            default_type application/json;
            add_header Content-Encoding gzip;
            alias $scratch/www/api.json.gz;
        }
    }
}
CONF
"$nginx_bin" -c "$scratch/nginx.conf" -p "$scratch" &
pids+=("$!")
wait_http "http://127.0.0.1:$nport/api"
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$nport/api")" = 200 ] ||
    { echo "load_server: nginx does not serve the document" >&2; exit 1; }

rss_before=$(rss_kib "$server")

# wrk summary: "rps p99_ms errors" where errors counts non-2xx replies and
# socket errors.
run_wrk() {
    local out
    # A server that accepts no connection at all makes wrk give up.
    out=$(wrk -t2 -c8 -d"${2:-$secs}"s --latency -H "Connection: close" "$1" 2>&1) ||
        { echo "0 inf unreachable"; return; }
    echo "$out" >>"$scratch/wrk.log"
    local rps p99 non2xx sock
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}' <<<"$out")
    non2xx=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$out")
    sock=$(awk '/Socket errors:/ {gsub(",",""); print $4+$6+$8+$10}' <<<"$out")
    echo "$rps ${p99:-0} $(( ${non2xx:-0} + ${sock:-0} ))"
}

read -r t_api_rps t_api_p99 t_api_err <<<"$(run_wrk "http://127.0.0.1:$port/api")"
read -r t_gz_rps t_gz_p99 t_gz_err <<<"$(run_wrk "http://127.0.0.1:$port/api/gz")"
kill -0 "$server" 2>/dev/null || { echo "load_server: tarn server died" >&2; exit 1; }
rss_after=$(rss_kib "$server")
read -r n_api_rps n_api_p99 n_api_err <<<"$(run_wrk "http://127.0.0.1:$nport/api")"
read -r n_gz_rps n_gz_p99 n_gz_err <<<"$(run_wrk "http://127.0.0.1:$nport/api/gz")"

# Slow clients attached to one server while wrk measures it.
slow_run() { # url port count mode -> "rps p99 errors"
    python3 "$here/slow_clients.py" "$2" "$3" "$4" >"$scratch/slow.out" &
    local slow=$!
    pids+=("$slow")
    sleep 1
    local r
    r=$(run_wrk "$1" "$slow_secs")
    kill "$slow" 2>/dev/null || true
    wait "$slow" 2>/dev/null || true
    echo "$r"
}
slow_rows=()
slow_fail=0
for n in 1 16 64; do
    for mode in trickle silent; do
        read -r a b c <<<"$(slow_run "http://127.0.0.1:$port/api" "$port" "$n" "$mode")"
        read -r d e f <<<"$(slow_run "http://127.0.0.1:$nport/api" "$nport" "$n" "$mode")"
        slow_rows+=("$(printf '%-4s %-8s %12s %10s %8s %12s %10s %8s' "$n" "$mode" "$a" "$b" "$c" "$d" "$e" "$f")")
        if [ "$n" -eq 64 ]; then
            [ "$c" = 0 ] && awk -v p="$b" 'BEGIN { exit !(p < 50) }' || slow_fail=1
        fi
    done
done
kill -0 "$server" 2>/dev/null || { echo "load_server: tarn server died" >&2; exit 1; }
rss_slow=$(rss_kib "$server")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
printf '%-8s %-6s %12s %10s %8s\n' path server "requests/s" "p99 ms" errors
printf '%-8s %-6s %12s %10s %8s\n' /api tarn "$t_api_rps" "$t_api_p99" "$t_api_err"
printf '%-8s %-6s %12s %10s %8s\n' /api nginx "$n_api_rps" "$n_api_p99" "$n_api_err"
printf '%-8s %-6s %12s %10s %8s\n' /api/gz tarn "$t_gz_rps" "$t_gz_p99" "$t_gz_err"
printf '%-8s %-6s %12s %10s %8s\n' /api/gz nginx "$n_gz_rps" "$n_gz_p99" "$n_gz_err"
echo "ratio tarn/nginx: /api $(ratio "$t_api_rps" "$n_api_rps"), /api/gz $(ratio "$t_gz_rps" "$n_gz_rps")"
echo "tarn /api/gz / tarn /api: $(ratio "$t_gz_rps" "$t_api_rps")"
echo "document: $(wc -c <"$scratch/www/api.json") bytes, gzip $(wc -c <"$scratch/www/api.json.gz") bytes"
echo
echo "/api with slow clients attached (wrk ${slow_secs} s each):"
printf '%-4s %-8s %12s %10s %8s %12s %10s %8s\n' slow mode "tarn req/s" "p99 ms" errors "nginx req/s" "p99 ms" errors
for row in "${slow_rows[@]}"; do echo "$row"; done
echo
echo "tarn RSS: ${rss_before} KiB before, ${rss_after} KiB after the plain runs, ${rss_slow} KiB after the slow-client runs"
push_failures=$(grep -c "push to" "$scratch/pusher.err" || true)
echo "push failures reported by the pusher: $push_failures"

status=0
if [ "$t_api_err" -ne 0 ] || [ "$t_gz_err" -ne 0 ]; then
    echo "load_server: FAIL: error replies or socket errors from tarn" >&2; status=1
fi
if [ $((rss_after - rss_before)) -gt 1024 ]; then
    echo "load_server: FAIL: RSS grew by $((rss_after - rss_before)) KiB" >&2; status=1
fi
if [ "$push_failures" -ne 0 ]; then
    echo "load_server: FAIL: the pusher reported failures:" >&2; cat "$scratch/pusher.err" >&2; status=1
fi
awk -v r="$(ratio "$t_api_rps" "$n_api_rps")" -v g="$(ratio "$t_gz_rps" "$t_api_rps")" -v s="$slow_fail" 'BEGIN {
    printf "target: /api >= nginx (%s): %s\n", r, (r >= 1 ? "met" : "NOT met")
    printf "target: /api/gz >= 0.8 x /api (%s): %s\n", g, (g >= 0.8 ? "met" : "NOT met")
    printf "target: with 64 slow clients p99 < 50 ms and no errors: %s\n", (s == 0 ? "met" : "NOT met") }'
exit $status
