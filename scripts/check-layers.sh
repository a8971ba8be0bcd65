#!/bin/sh
# Fails when a source file includes a header of a higher layer, or a platform
# header outside a platform folder. The layers, lowest first: base, crypto,
# metrics, gpu, net, ui, app. A file under src/<layer>/ may include
# "<other>/..." only for a layer listed before its own (or its own). The
# build enforces the same through each layer's include root; this check
# names the offending lines. System headers of one platform (POSIX, curses
# and terminfo, Windows) belong in src/<layer>/platform/<os>/ only.
# Usage: scripts/check-layers.sh [source root, default: the src/ beside this script]
src=${1:-$(dirname "$0")/../src}
order="base crypto metrics gpu net ui app"
rank() {
    i=0
    for l in $order; do
        [ "$l" = "$1" ] && { echo $i; return; }
        i=$((i + 1))
    done
    echo -1
}
status=0
for layer in $order; do
    [ -d "$src/$layer" ] || continue
    own=$(rank "$layer")
    out=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' "$src/$layer" \
          --include='*.h' --include='*.cpp' --include='*.in' 2>/dev/null)
    [ -n "$out" ] || continue
    while IFS= read -r line; do
        target=$(printf '%s\n' "$line" | sed -E 's/.*#[[:space:]]*include[[:space:]]*"([a-z]+)\/.*/\1/')
        r=$(rank "$target")
        if [ "$r" -lt 0 ] || [ "$r" -gt "$own" ]; then
            echo "upward include in layer $layer: ${line#"$src"/}"
            status=1
        fi
    done <<EOT
$out
EOT
done
platform='#[[:space:]]*include[[:space:]]*<((unistd|fcntl|dirent|dlfcn|netdb|poll|curses|ncurses[a-z]*|term|termios|locale|windows|winsock2|ws2tcpip|pdh|dxgi|iphlpapi)\.h|(sys|arpa|netinet)/)'
out=$(grep -rnE "$platform" "$src" --include='*.h' --include='*.cpp' 2>/dev/null | grep -v '/platform/')
if [ -n "$out" ]; then
    printf '%s\n' "$out" | while IFS= read -r line; do
        echo "platform header outside a platform folder: ${line#"$src"/}"
    done
    status=1
fi
[ $status -eq 0 ] && echo "layers: no upward includes, platform headers only in platform folders"
exit $status
