#!/usr/bin/env bash
# Fails when a tracked C++ file is not as clang-format (with the checked-in
# .clang-format) would write it, and names the files and the first lines.
# Fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
# (or `git clang-format` for the lines a change touches).
#
#   scripts/check-format.sh [REPO]   default: the checkout holding this script
# Exit status 77 (a skipped test) without clang-format or outside a git checkout.
set -euo pipefail
repo=${1:-$(dirname "$0")/..}
cd "$repo"
command -v clang-format >/dev/null 2>&1 || { echo "check-format: clang-format not installed"; exit 77; }
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "check-format: not a git checkout"; exit 77; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cc' '*.hpp')
existing=()
for f in "${files[@]}"; do [[ -f $f ]] && existing+=("$f"); done
report=$(clang-format --dry-run "${existing[@]}" 2>&1 | grep 'warning:' || true)
if [[ -n $report ]]; then
    mapfile -t bad < <(sed 's/:[0-9]*:[0-9]*: warning:.*//' <<<"$report" | sort -u)
    echo "check-format: ${#bad[@]} of ${#existing[@]} files are not clang-formatted:"
    for f in "${bad[@]}"; do
        echo "  $f"
        grep -F "$f:" <<<"$report" | head -n 3 | sed 's/^/    /'
    done
    echo "fix: clang-format -i FILE..., or git clang-format for changed lines"
    exit 1
fi
echo "check-format: ${#existing[@]} files formatted"
