#!/bin/sh
# Runs the layer check on planted trees: one with upward includes that must
# be reported (and fail), one with only downward includes that must pass.
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$tmp/bad/metrics/platform/linux" "$tmp/bad/ui" "$tmp/bad/base"
printf '#include "base/log.h"\n#include "app/diag.h"\n' > "$tmp/bad/metrics/platform/linux/meminfo.cpp"
printf '#include "metrics/model.h"\n  #  include "app/globals.h"\n' > "$tmp/bad/ui/render.cpp"
printf '#include "crypto/random.h"\n' > "$tmp/bad/base/log.h"
mkdir -p "$tmp/bad/net/platform/linux"
printf '#include <sys/socket.h>\n#include <poll.h>\n' > "$tmp/bad/net/platform/linux/sockets.cpp"
printf '#include <string>\n#include <sys/socket.h>\n' > "$tmp/bad/net/server.cpp"
out=$(sh "$check" "$tmp/bad") && fail "planted upward includes passed"
for want in "layer metrics: metrics/platform/linux/meminfo.cpp:2" "layer ui: ui/render.cpp:2" \
            "layer base: base/log.h:1" "platform header outside a platform folder: net/server.cpp:2"; do
    printf '%s\n' "$out" | grep -qF "$want" || fail "not reported: $want (got: $out)"
done
[ "$(printf '%s\n' "$out" | grep -c 'upward include')" -eq 3 ] || fail "downward includes reported: $out"
printf '%s\n' "$out" | grep -q 'net/platform/linux' && fail "platform folder reported: $out"

mkdir -p "$tmp/good/app" "$tmp/good/net"
printf '#include "ui/render.h"\n#include "base/log.h"\n#include "app/keys.h"\n' > "$tmp/good/app/main.cpp"
printf '#include "crypto/seal.h"\n#include "metrics/model.h"\n' > "$tmp/good/net/gzip.h"
mkdir -p "$tmp/good/ui/platform/linux"
printf '#include <curses.h>\n#include "ui/terminal.h"\n' > "$tmp/good/ui/platform/linux/terminal.cpp"
sh "$check" "$tmp/good" >/dev/null || fail "downward includes refused"
echo "ok"
