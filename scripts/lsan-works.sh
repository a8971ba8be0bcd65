#!/usr/bin/env bash
# Prints 1 when LeakSanitizer can run on this machine, else 0. LeakSanitizer
# stops the world with ptrace, which some containers forbid; there it dies
# with a fatal error instead of reporting, so the sanitizer build must run
# with detect_leaks=0.
set -u
cxx=${CXX:-}
if [[ -z $cxx ]]; then
    if command -v g++ >/dev/null 2>&1; then cxx=g++; else cxx=clang++; fi
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '#include <cstdlib>\nvoid *volatile p;\nint main() { p = std::malloc(7); p = nullptr; return 0; }\n' >"$dir/leak.cpp"
if "$cxx" -fsanitize=address -g -o "$dir/leak" "$dir/leak.cpp" 2>/dev/null &&
    ASAN_OPTIONS=detect_leaks=1 "$dir/leak" 2>&1 | grep -q 'detected memory leaks'; then
    echo 1
else
    echo 0
fi
