#!/usr/bin/env bash
# Writes cmake/tarn.order: the functions a terminal run of tarn executes, in
# the order the program holds them now. The linker (lld's
# --symbol-ordering-file, cmake/layout.cmake) puts them together at the
# start of the code, so that the pages a terminal run touches, and the
# kernel's fault-around windows around each of them, stay few; code that
# only the network roles and rarer screens run stays out of its resident
# set until used.
#
#   scripts/order-file.sh [BUILD_DIR] [SECONDS]   (defaults: build 20)
#
# The program runs under valgrind's callgrind (which lists every executed
# instruction) in tmux at 120x40, in a pid namespace of its own, once alone
# and once beside 500 sleeping processes, with default settings. Run it
# again after changes that move much code; names that no longer exist are
# ignored by the linker, functions that are new land after the list.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-20}
tarn="$build/tarn"
[[ -x "$tarn" ]] || { echo "order-file: $tarn not built" >&2; exit 1; }
for c in valgrind tmux unshare nm python3; do
    command -v "$c" >/dev/null || { echo "order-file: $c is needed" >&2; exit 1; }
done

sock="order-file-$$"
scratch=$(mktemp -d)
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
printf 'set -g status off\nset -g default-terminal screen-256color\n' >"$scratch/tmux.conf"
tmux -L "$sock" -f "$scratch/tmux.conf" start-server \; set -g exit-empty off

for n in 0 500; do
    mkdir -p "$scratch/$n/cfg" "$scratch/$n/state"
    inner="for ((i = 0; i < $n; i++)); do sleep 100000 & done;"
    inner+=" valgrind -q --tool=callgrind --dump-instr=yes --callgrind-out-file=$scratch/cg.$n $tarn"
    tmux -L "$sock" new-session -d -s "run$n" -x 120 -y 40 \
        "exec env -i PATH=/usr/bin:/bin HOME=$scratch/$n TERM=screen-256color LANG=C.UTF-8 \
XDG_CONFIG_HOME=$scratch/$n/cfg XDG_STATE_HOME=$scratch/$n/state \
unshare -fp --mount-proc --kill-child bash -c '$inner'"
done
sleep "$seconds"
for n in 0 500; do tmux -L "$sock" send-keys -t "run$n" q; done
for ((i = 0; i < 60; i++)); do
    [[ -s $scratch/cg.0 && -s $scratch/cg.500 ]] && ! pgrep -f "callgrind-out-file=$scratch" >/dev/null && break
    sleep 1
done

nm --defined-only -S "$tarn" >"$scratch/syms"
python3 - "$tarn" "$scratch/syms" "$scratch"/cg.0 "$scratch"/cg.500 >"$here/cmake/tarn.order.new" <<'PY'
import bisect, re, sys

program, symfile, profiles = sys.argv[1], sys.argv[2], sys.argv[3:]
syms = []
for line in open(symfile):
    f = line.split()
    if len(f) == 4 and f[2] in "tTwW":
        syms.append((int(f[0], 16), int(f[1], 16), f[3]))
syms.sort()
starts = [s[0] for s in syms]
hit = set()
# Callgrind's positions: absolute (0x...), relative (+n, -n) or the same
# (*); the object whose costs follow is named by ob=(id) name lines.
header = re.compile(r"^(c?ob)=\((\d+)\)(?: (.*))?$")
for path in profiles:
    objects, current, addr, calls = {}, False, 0, False
    for line in open(path):
        m = header.match(line)
        if m:
            kind, key, name = m.groups()
            if name:
                objects[key] = name
            if kind == "ob":
                current = objects.get(key) == program
            continue
        if not line or line[0] not in "0123456789+-*":
            continue
        tok = line.split()[0]
        if tok.startswith("0x"):
            addr = int(tok, 16)
        elif tok[0] in "+-":
            step = int(tok[1:], 16) if tok[1:].startswith("0x") else int(tok[1:])
            addr += step if tok[0] == "+" else -step
        elif tok != "*":
            continue
        if current:
            i = bisect.bisect_right(starts, addr) - 1
            if i >= 0 and addr < syms[i][0] + syms[i][1]:
                hit.add(i)
print("\n".join(syms[i][2] for i in sorted(hit)))
PY
n=$(wc -l <"$here/cmake/tarn.order.new")
[[ $n -gt 100 ]] || { echo "order-file: only $n functions seen" >&2; rm -f "$here/cmake/tarn.order.new"; exit 1; }
mv "$here/cmake/tarn.order.new" "$here/cmake/tarn.order"
echo "order-file: $n functions in cmake/tarn.order"
