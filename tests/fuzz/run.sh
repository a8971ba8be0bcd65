#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer (ASan + UBSan) in
# build-fuzz/ and runs each for a bounded time.
#   FUZZ_SECONDS  seconds per target (default 30)
#   FUZZ_JOBS     build parallelism (default 6)
# Corpora grow in build-fuzz/corpus/<target>/; crashing inputs are written to
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-6}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ not found (apt-get install -y clang)" >&2
    exit 1
fi
generator=()
command -v ninja >/dev/null 2>&1 && [[ ! -f build-fuzz/CMakeCache.txt ]] && generator=(-G Ninja)
CC=clang CXX=clang++ cmake -S . -B build-fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARN_SANITIZE=ON -DTARN_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz -j "$jobs"

mkdir -p build-fuzz/artifacts
status=0
for bin in build-fuzz/tests/fuzz/fuzz_*; do
    [[ -x $bin && -f $bin ]] || continue
    name=$(basename "$bin")
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    seeds=()
    [[ -d tests/fuzz/corpus/${name#fuzz_} ]] && seeds=("tests/fuzz/corpus/${name#fuzz_}")
    echo "== $name for ${seconds}s"
    if ! "$bin" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
        -artifact_prefix=build-fuzz/artifacts/"$name"- "$corpus" "${seeds[@]}" 2>build-fuzz/"$name".log; then
        echo "$name: FAILED (see build-fuzz/$name.log and build-fuzz/artifacts/)"
        tail -n 30 build-fuzz/"$name".log
        status=1
    else
        grep -E "stat::number_of_executed_units" build-fuzz/"$name".log || true
    fi
done
exit $status
