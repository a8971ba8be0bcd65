#!/usr/bin/env bash
# The format gate on a planted repository: it fails on a drifting file,
# names it and not the formatted one, and passes once the file is formatted.
#   tests/gates/format_planted.sh REPO_ROOT
set -euo pipefail
root=$1
command -v clang-format >/dev/null 2>&1 || exit 77
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

git init -q "$tmp/fmt"
cp "$root/.clang-format" "$tmp/fmt/"
printf 'int good() {\n    return 1;\n}\n' >"$tmp/fmt/good.cpp"
printf 'int  bad( ) { return 2 ; }\n' >"$tmp/fmt/bad.cpp"
git -C "$tmp/fmt" add . >/dev/null
if out=$(bash "$root/scripts/check-format.sh" "$tmp/fmt"); then fail "format drift not found"; fi
grep -q '^  bad.cpp$' <<<"$out" || fail "drifting file not named: $out"
grep -q 'good.cpp' <<<"$out" && fail "formatted file named: $out"
clang-format -i "$tmp/fmt/bad.cpp"
bash "$root/scripts/check-format.sh" "$tmp/fmt" >/dev/null || fail "formatted tree refused"
echo "planted drift found"
