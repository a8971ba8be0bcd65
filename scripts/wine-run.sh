#!/usr/bin/env bash
# Runs a Windows program under wine with the project's own prefix, so test
# runs never touch a user's ~/.wine. The prefix is created once (wineboot,
# 5-8 s) and a persistent wineserver keeps later starts at a few ms.
#
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]   run one program
#   scripts/wine-run.sh --start                 create the prefix, start the server
#   scripts/wine-run.sh --stop                  stop the server (wineserver -k)
#
# TARN_WINEPREFIX overrides the prefix folder (default: build-windows/wine).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${TARN_WINEPREFIX:-$root/build-windows/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No display: wine's console and services run without X.
unset DISPLAY
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

find_tool() {
    local t
    for t in "$@"; do
        if command -v "$t" >/dev/null 2>&1; then command -v "$t"; return 0; fi
        [[ -x /usr/lib/wine/$t ]] && { echo "/usr/lib/wine/$t"; return 0; }
    done
    echo "wine-run: $1 not found (install wine64)" >&2
    return 1
}
wine=$(find_tool wine64 wine)
wineserver=$(find_tool wineserver64 wineserver)

start_server() {
    mkdir -p "$WINEPREFIX"
    # Output detached: a wine service holding the caller's pipe open makes
    # ctest wait for it after every test.
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
        # The registry reaches system.reg when that server ends.
        "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    fi
    "$wineserver" -p </dev/null >/dev/null 2>&1 || true
    # The first program of a server starts wine's services, which keep the
    # standard handles they inherit: start them here, detached, so that no
    # test's output pipe stays open behind it.
    "$wine" wineboot </dev/null >/dev/null 2>&1 || true
}

case ${1:-} in
--start) start_server ;;
--stop) "$wineserver" -k </dev/null >/dev/null 2>&1 || true ;;
"") echo "usage: $0 PROGRAM.exe [ARGS...] | --start | --stop" >&2; exit 2 ;;
*)
    [[ -f $WINEPREFIX/system.reg ]] || start_server
    exec "$wine" "$@"
    ;;
esac
