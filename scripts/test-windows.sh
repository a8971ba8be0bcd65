#!/usr/bin/env bash
# The real tarn.exe under wine, checked from the Linux side: version,
# self-test, token, a headless server answered by curl with this machine's
# memory total and interface names, and the terminal mode in tmux.
#
#   scripts/test-windows.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(cd "$build" && pwd)/tarn.exe
run=$root/scripts/wine-run.sh
work=$(mktemp -d)
tmux_sock=tarn-win-$$
server_pid=
passed=0
failed=0

cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
    tmux -L "$tmux_sock" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ok() { echo "PASS: $1"; passed=$((passed + 1)); }
bad() { echo "FAIL: $1"; failed=$((failed + 1)); }
check() { # check NAME COMMAND...
    local name=$1
    shift
    if "$@"; then ok "$name"; else bad "$name"; fi
}

# Runs from a scratch folder: tarn.log and the settings stay there.
cd "$work"
export APPDATA='Z:'"$work"'\appdata'

# Every DLL tarn.exe imports is a system one or ships beside it (libgcrypt
# and libgpg-error, which the LGPL lets users replace).
shipped_ok=1
for dll in $(objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    case ${dll,,} in
    libgcrypt-20.dll | libgpg-error-0.dll) [[ -f $(dirname "$exe")/$dll ]] || shipped_ok=0 ;;
    lib*.dll) shipped_ok=0 ;;
    esac
done
check "tarn.exe's own DLLs lie beside it" test "$shipped_ok" = 1
check "tarn.exe uses libgcrypt" grep -q 'libgcrypt-20.dll' <<<"$(objdump -p "$exe")"

version=$("$run" "$exe" --version 2>&1 | tr -d '\r')
check "--version prints the version" grep -qE '^tarn [0-9]+\.[0-9]+\.[0-9]+' <<<"$version"

selftest=$("$run" "$exe" --selftest 2>&1 | tr -d '\r')
check "--selftest passes" grep -qx 'tarn selftest: OK' <<<"$selftest"

token=$("$run" "$exe" --gen-token 2>&1 | tr -d '\r' | sed 's/^token: //')
check "--gen-token prints 32 base64 characters" grep -qxE '[A-Za-z0-9+/]{32}' <<<"$token"
token2=$("$run" "$exe" --gen-token 2>&1 | tr -d '\r' | sed 's/^token: //')
check "two tokens differ" test "$token" != "$token2"

# A free port on 127.0.0.1, chosen by the kernel.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
"$run" "$exe" --headless --listen "$port" --bind 127.0.0.1 -i 0.5 </dev/null >"$work/server.out" 2>&1 &
server_pid=$!
body=
for _ in $(seq 1 150); do
    if body=$(curl -s --max-time 2 "http://127.0.0.1:$port/api") && [[ -n $body ]]; then break; fi
    sleep 0.2
done
check "the headless server answers on 127.0.0.1:$port" test -n "$body"
if [[ -n $body ]]; then
    # Wait for a sample that has interfaces (the first may come before them).
    for _ in $(seq 1 50); do
        grep -q '"net":\[{' <<<"$body" && break
        sleep 0.2
        body=$(curl -s --max-time 2 "http://127.0.0.1:$port/api" || true)
    done
    python3 - "$body" <<'PY' && ok "the document carries this machine's memory total and interfaces" || bad "the document carries this machine's memory total and interfaces"
import json, sys
doc = json.loads(sys.argv[1])
mem = doc["mem"]["total"]
with open("/proc/meminfo") as f:
    kernel = int(next(l for l in f if l.startswith("MemTotal:")).split()[1])
# wine rounds the total down to whole pages.
assert kernel - 1024 < mem <= kernel, (mem, kernel)
names = {i["name"] for i in doc["net"]}
with open("/proc/net/dev") as f:
    host = {l.split(":")[0].strip() for l in f.readlines()[2:]}
assert names, "no interfaces"
assert names <= host - {"lo"}, (names, host)
print("memory", mem, "KiB; interfaces", sorted(names))
PY
    gz=$(curl -s --max-time 5 -H 'Accept-Encoding: gzip' "http://127.0.0.1:$port/api/gz" | gunzip -c 2>/dev/null | head -c 1)
    check "the gzip route answers with a gzip body" test "$gz" = "{"
fi
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=

# The terminal mode in tmux: a frame with the CPU and memory bars, quit on q.
tmux -L "$tmux_sock" new-session -d -x 120 -y 40 \
    "cd '$work' && APPDATA='$APPDATA' '$run' '$exe' -i 0.5; echo \"exit=\$?\" > '$work/exit'; printf 'after-tarn\\n'; sleep 60"
frame=
for _ in $(seq 1 100); do
    frame=$(tmux -L "$tmux_sock" capture-pane -p -t 0 2>/dev/null || true)
    grep -q 'CPU\[' <<<"$frame" && grep -q 'Mem \[' <<<"$frame" && break
    sleep 0.2
done
check "the terminal mode draws CPU[ and Mem [" grep -q 'Mem \[' <<<"$frame"
grep -q 'CPU\[' <<<"$frame" || { echo "--- screen:"; echo "$frame"; }
check "the header labels the load figures as CPU utilisation" grep -qE 'CPU average: [0-9.]+% ' <<<"$frame"
tmux -L "$tmux_sock" send-keys -t 0 q
for _ in $(seq 1 100); do
    [[ -s $work/exit ]] && break
    sleep 0.2
done
check "q ends the terminal mode with status 0" grep -qx 'exit=0' "$work/exit"
# What the shell writes next starts at the cursor it had before tarn, not
# where the last frame left the console's cursor.
after=
for _ in $(seq 1 50); do
    after=$(tmux -L "$tmux_sock" capture-pane -p -t 0 2>/dev/null || true)
    grep -q 'after-tarn' <<<"$after" && break
    sleep 0.2
done
check "the shell goes on at the first column after q" grep -q '^after-tarn' <<<"$after"
grep -q '^after-tarn' <<<"$after" || { echo "--- screen:"; echo "$after"; }

echo "windows: $passed passed, $failed failed"
((failed == 0))
