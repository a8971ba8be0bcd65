#!/usr/bin/env bash
# clang-tidy's bug-finding checks (.clang-tidy) on the C++ sources a change
# touches; any finding fails. Run by `make test` on the normal build.
#
#   scripts/check-tidy.sh BUILD_DIR [FILE...]
#
# Files: those given; else all tracked sources when TARN_TIDY_ALL=1; else
# those changed (committed or not) since the merge-base with main, or, when
# HEAD is main itself (CI on a fresh clone), those of the last commit. A
# changed header brings in the source file of the same name. Only files of
# BUILD_DIR's compile_commands.json are checked (the other platform's files
# are not). TIDY_JOBS sets the parallelism (default 4).
# Exit status 77 (a skipped test) without clang-tidy or outside a git checkout.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [FILE...]}" && pwd)
shift
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-tidy >/dev/null 2>&1 || { echo "check-tidy: clang-tidy not installed"; exit 77; }
db=$build/compile_commands.json
[[ -f $db ]] || { echo "check-tidy: no $db (configure the build first)"; exit 1; }

if (($#)); then
    candidates=("$@")
else
    git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "check-tidy: not a git checkout"; exit 77; }
    if [[ ${TARN_TIDY_ALL:-0} == 1 ]]; then
        mapfile -t candidates < <(git ls-files -- '*.cpp')
    else
        head=$(git rev-parse HEAD)
        base=$(git merge-base HEAD main 2>/dev/null || git merge-base HEAD origin/main 2>/dev/null || true)
        if [[ -z $base || $base == "$head" ]] && git diff --quiet HEAD; then
            base=$(git rev-parse -q --verify HEAD~1 || true)
        fi
        candidates=()
        if [[ -n $base ]]; then
            mapfile -t candidates < <(
                {
                    git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h'
                    git ls-files --others --exclude-standard -- '*.cpp'
                } | sed 's/\.h$/.cpp/' | sort -u)
        fi
    fi
fi

files=()
for f in "${candidates[@]}"; do
    [[ $f == /* ]] || f=$root/$f
    [[ -f $f ]] && grep -qF "\"file\": \"$f\"" "$db" && files+=("$f")
done
if ((${#files[@]} == 0)); then
    echo "check-tidy: no changed source files to check"
    exit 0
fi
echo "check-tidy: ${#files[@]} files"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
printf '%s\0' "${files[@]}" |
    xargs -0 -P "${TIDY_JOBS:-4}" -n 2 clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
        >"$out" 2>/dev/null || status=1
if ((status)); then
    grep -E 'error:|warning:' -A 3 "$out" | sed "s|$root/||" || true
    echo "check-tidy: findings above (fix them, or NOLINT(check) with the reason)"
    exit 1
fi
echo "check-tidy: no findings"
