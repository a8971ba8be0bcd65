#!/usr/bin/env bash
# Smoke test of an installed tarn. Usage: smoke.sh BUILD_DIR [EMULATOR...]
# A cross build passes the emulator that runs the installed program.
set -euo pipefail

build=$(cd "$1" && pwd)
shift
emulator=("$@")
work=$(mktemp -d)
sock="tarn-smoke-$$"
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
    tmux -L "$sock" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "smoke: FAIL: $*" >&2
    exit 1
}

# Keep the user's settings, themes and logs out of it.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state TMPDIR=$work
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
cd "$work"

# The install command the README shows.
cmake --install "$build" --strip --prefix "$work/prefix" >/dev/null
installed=$work/prefix/bin/tarn
[[ -x $installed ]] || fail "no installed binary"
if command -v readelf >/dev/null 2>&1 && readelf -S "$installed" 2>/dev/null | grep '\.debug_info' >/dev/null; then
    fail "installed binary still carries debugging information"
fi
tarn() { "${emulator[@]}" "$installed" "$@"; }
[[ -f $work/prefix/share/man/man1/tarn.1 ]] || fail "no installed manual page"
[[ -f $work/prefix/share/tarn/prometheus/tarn-alerts.yml ]] || fail "no installed alerting rules"
for f in share/bash-completion/completions/tarn share/zsh/site-functions/_tarn; do
    [[ -f $work/prefix/$f ]] || fail "no $f"
done
if command -v man >/dev/null 2>&1; then
    man -l "$work/prefix/share/man/man1/tarn.1" 2>/dev/null | grep -q 'tarn - system, GPU, disk and network monitor' ||
        fail "manual page does not render"
fi

[[ $(tarn --version) == "tarn 0.10.2" ]] || fail "--version"
tarn --help | head -1 | grep -qx 'tarn 0.10.2 - system, GPU, disk and network monitor' || fail "--help"
[[ $(tarn --selftest) == "tarn selftest: OK" ]] || fail "--selftest"

# Headless server on a free loopback port.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"${emulator[@]}" "$installed" -d -l "$port" -b 127.0.0.1 2>"$work/server.err" &
server_pid=$!
# The server answers from its start; the first sample follows a moment later.
host=$(hostname)
check_doc='
import json, sys
doc = json.load(open(sys.argv[2]))
assert doc["tarn"] == "0.10.2", doc["tarn"]
assert doc["host"] == sys.argv[1], doc["host"]
assert doc["mem"]["total"] > 0
'
ok=
for _ in $(seq 1 100); do
    if curl -sf -o "$work/api.json" "http://127.0.0.1:$port/api" 2>/dev/null &&
        python3 -c "$check_doc" "$host" "$work/api.json" 2>/dev/null; then
        ok=1
        break
    fi
    sleep 0.1
done
[[ -n $ok ]] || fail "headless server on port $port: $(head -c 300 "$work/api.json" 2>/dev/null)"
kill -INT "$server_pid"
wait "$server_pid" || fail "headless server exit status $?"
server_pid=

# Terminal run in tmux at 80x24.
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 24 \
    "TERM=xterm-256color $(printf '%q ' "${emulator[@]}" "$installed"); echo \$? > '$work/status'"
frame=
for _ in $(seq 1 100); do
    frame=$(tmux -L "$sock" capture-pane -p 2>/dev/null || true)
    grep -q "tarn@$host" <<<"$frame" && break
    sleep 0.1
done
grep -q "tarn@$host" <<<"$frame" || fail "no frame with the host name: $frame"
tmux -L "$sock" send-keys q
for _ in $(seq 1 100); do
    [[ -s $work/status ]] && break
    sleep 0.1
done
[[ $(cat "$work/status" 2>/dev/null) == 0 ]] || fail "terminal run did not quit with status 0"

echo "smoke: installed tarn OK"
