#!/usr/bin/env bash
# The tidy gate on a planted tree: it fails on planted faults, names the
# checks, and passes a clean file.
#   tests/gates/planted.sh REPO_ROOT
set -euo pipefail
root=$1
command -v clang-tidy >/dev/null 2>&1 || exit 77
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Tidy: a use after move and a thread-unsafe strerror, checked with the
# project's .clang-tidy.
mkdir -p "$tmp/tidy/build"
cp "$root/.clang-tidy" "$tmp/tidy/"
cat >"$tmp/tidy/bad.cpp" <<'CPP'
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
std::string reason() { return std::strerror(errno); }
std::size_t moved(std::string s) {
    std::string t = std::move(s);
    return s.size() + t.size();
}
CPP
printf 'int fine(int a) { return a + 1; }\n' >"$tmp/tidy/good.cpp"
cat >"$tmp/tidy/build/compile_commands.json" <<JSON
[{"directory": "$tmp/tidy", "command": "c++ -std=c++20 -c bad.cpp", "file": "$tmp/tidy/bad.cpp"},
 {"directory": "$tmp/tidy", "command": "c++ -std=c++20 -c good.cpp", "file": "$tmp/tidy/good.cpp"}]
JSON
if out=$(bash "$root/scripts/check-tidy.sh" "$tmp/tidy/build" "$tmp/tidy/bad.cpp"); then
    fail "tidy findings not reported"
fi
grep -q 'bugprone-use-after-move' <<<"$out" || fail "use after move not found: $out"
grep -q 'concurrency-mt-unsafe' <<<"$out" || fail "strerror not found: $out"
bash "$root/scripts/check-tidy.sh" "$tmp/tidy/build" "$tmp/tidy/good.cpp" >/dev/null ||
    fail "clean file refused"
echo "planted faults found"
