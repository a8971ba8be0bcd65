#!/usr/bin/env bash
# Load benchmark of the API server: wrk (10 s, 8 connections, Connection:
# close) on "/api" and "/api/gz" of a headless tarn while a second tarn
# pushes to it every 250 ms, then the same documents as static files from
# nginx (one worker, loopback) for comparison.
#
#   bench/load_server.sh [path/to/tarn]
#
# Installs wrk and nginx with apt-get when they are missing (needs root).
# Prints requests/s and p99 latency per path for both servers, tarn's rate as
# a ratio of nginx's, the server's RSS before and after, and fails when a
# reply was not 2xx, a socket error occurred, the server died or its RSS grew
# by more than 1 MiB.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tarn=${1:-$here/../build/tarn}
[ -x "$tarn" ] || { echo "load_server: no tarn binary at $tarn (build first)" >&2; exit 1; }

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "load_server: missing ${need[*]}; run: sudo apt-get install -y ${need[*]}" >&2
        exit 1
    fi
    apt-get install -y -qq "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
wait_http() {
    for _ in $(seq 100); do
        curl -s -o /dev/null "$1" && return 0
        sleep 0.05
    done
    echo "load_server: $1 did not answer" >&2
    return 1
}

token=$(head -c 24 /dev/urandom | base64)
port=$(free_port)

# The server: headless, serving on loopback, accepting pushes sealed under the
# shared token (no bearer token on reads, so wrk needs no header).
"$tarn" -d -l "$port" -b 127.0.0.1 --push-token "$token" 2>"$work/server.err" &
server=$!
pids+=("$server")
wait_http "http://127.0.0.1:$port/api"

# The pusher: a second headless tarn pushing to it every 250 ms.
"$tarn" -d --push "http://127.0.0.1:$port/push" --push-token "$token" \
    --push-interval 0.25 2>"$work/pusher.err" &
pids+=("$!")
sleep 1

# The same documents for nginx, taken from tarn itself.
mkdir -p "$work/www"
curl -s "http://127.0.0.1:$port/api" >"$work/www/api.json"
curl -s "http://127.0.0.1:$port/api/gz" >"$work/www/api.json.gz"
# nginx's worker runs as an unprivileged user: let it read the files.
chmod a+rx "$work" "$work/www"
chmod a+r "$work/www/"api.json*
nport=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_timeout 0;
    server {
        listen 127.0.0.1:$nport;
        location = /api { default_type application/json; alias $work/www/api.json; }
        location = /api/gz {
            default_type application/json;
            add_header Content-Encoding gzip;
            alias $work/www/api.json.gz;
        }
    }
}
CONF
"$nginx_bin" -c "$work/nginx.conf" -p "$work" &
pids+=("$!")
wait_http "http://127.0.0.1:$nport/api"
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$nport/api")" = 200 ] ||
    { echo "load_server: nginx does not serve the document" >&2; exit 1; }

rss_before=$(rss_kib "$server")

# wrk summary: "rps p99_ms errors" where errors counts non-2xx replies and
# socket errors.
run_wrk() {
    local out
    out=$(wrk -t2 -c8 -d10s --latency -H "Connection: close" "$1")
    echo "$out" >>"$work/wrk.log"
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
printf '%-8s %-6s %12s %10s %8s\n' path server "requests/s" "p99 ms" errors
printf '%-8s %-6s %12s %10s %8s\n' /api tarn "$t_api_rps" "$t_api_p99" "$t_api_err"
printf '%-8s %-6s %12s %10s %8s\n' /api nginx "$n_api_rps" "$n_api_p99" "$n_api_err"
printf '%-8s %-6s %12s %10s %8s\n' /api/gz tarn "$t_gz_rps" "$t_gz_p99" "$t_gz_err"
printf '%-8s %-6s %12s %10s %8s\n' /api/gz nginx "$n_gz_rps" "$n_gz_p99" "$n_gz_err"
echo "ratio tarn/nginx: /api $(ratio "$t_api_rps" "$n_api_rps"), /api/gz $(ratio "$t_gz_rps" "$n_gz_rps")"
echo "document: $(wc -c <"$work/www/api.json") bytes, gzip $(wc -c <"$work/www/api.json.gz") bytes"
echo "tarn RSS: ${rss_before} KiB before, ${rss_after} KiB after"
push_failures=$(grep -c "push to" "$work/pusher.err" || true)
echo "push failures reported by the pusher: $push_failures"

status=0
if [ "$t_api_err" -ne 0 ] || [ "$t_gz_err" -ne 0 ]; then
    echo "load_server: FAIL: error replies or socket errors from tarn" >&2; status=1
fi
if [ $((rss_after - rss_before)) -gt 1024 ]; then
    echo "load_server: FAIL: RSS grew by $((rss_after - rss_before)) KiB" >&2; status=1
fi
if [ "$push_failures" -ne 0 ]; then
    echo "load_server: FAIL: the pusher reported failures:" >&2; cat "$work/pusher.err" >&2; status=1
fi
awk -v r="$(ratio "$t_api_rps" "$n_api_rps")" -v p="$t_api_p99" 'BEGIN {
    printf "target on /api: ratio >= 0.5 (%s), p99 < 2 ms (%s ms): %s\n", r, p,
        (r >= 0.5 && p < 2 ? "met" : "NOT met") }'
exit $status
