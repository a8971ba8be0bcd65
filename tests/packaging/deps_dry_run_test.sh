#!/usr/bin/env bash
# What `make run` installs and builds on a fresh machine, without the
# network: scripts/deps.sh --dry-run on a machine where no package is
# installed (a dpkg-query that knows none), and `make -n run` in a fresh
# clone, whose build folder is configured without GoogleTest and Google
# Benchmark. Usage: deps_dry_run_test.sh SOURCE_DIR
set -uo pipefail

src=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/dpkg"
chmod +x "$work/bin/dpkg-query" "$work/bin/dpkg"

# The packages of one group, one a line, sorted.
would_install() {
    PATH=$work/bin:$PATH "$src/scripts/deps.sh" --dry-run "$1" |
        sed -n 's/^apt-get install -y --no-install-recommends //p' | tr ' ' '\n' | sort
}
run_set=$(would_install run)
test_set=$(would_install test)

for p in g++ cmake make pkg-config libncurses-dev zlib1g-dev libgcrypt20-dev; do
    grep -qxF "$p" <<<"$run_set" || fail "make run does not install $p"
done
# Nothing that only the tests use.
for p in libgtest-dev libgmock-dev libbenchmark-dev googletest tmux curl python3 prometheus lintian \
    zsh systemd man-db python3-cryptography python3-seccomp libssl-dev dpkg-dev bash-completion \
    locales clang ninja-build wine64; do
    grep -qxF "$p" <<<"$run_set" && fail "make run installs the test-only $p"
done
[[ $(wc -l <<<"$run_set") -le 8 ]] || fail "make run installs more than building and running need: $run_set"
# The test command installs what make run does, and the tests' tools.
missing=$(comm -23 <(echo "$run_set") <(echo "$test_set"))
[[ -z $missing ]] || fail "make test lacks packages of make run: $missing"
for p in libgtest-dev tmux lintian; do
    grep -qxF "$p" <<<"$test_set" || fail "make test does not install $p"
done
win_set=$(would_install windows)
for p in wine64 googletest libgtest-dev; do
    grep -qxF "$p" <<<"$win_set" && fail "make windows installs the test-only $p"
done
grep -qxF wine64 <<<"$(would_install test-windows)" || fail "make test-windows does not install wine64"

# A fresh clone: make run checks only the run group and builds only tarn.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    git clone -q "$src" "$work/clone" || fail "git clone failed"
    # The working tree's Makefile and deps.sh, committed or not.
    cp "$src/Makefile" "$work/clone/Makefile"
    cp "$src/scripts/deps.sh" "$work/clone/scripts/deps.sh"
    plan=$(make -C "$work/clone" -n run 2>&1)
    grep -q 'scripts/deps.sh run$' <<<"$plan" || fail "make run does not check the run group: $plan"
    grep -q 'scripts/deps.sh test' <<<"$plan" && fail "make run checks the test group"
    grep -q -- '-DTARN_BUILD_TESTS=OFF' <<<"$plan" || fail "make run configures the tests in a new build folder"
    grep -q -- '--build build .*--target tarn$' <<<"$plan" || fail "make run builds more than tarn: $plan"
    # Configuring that build folder needs neither GoogleTest nor Google Benchmark.
    if ! out=$(cmake -S "$work/clone" -B "$work/clone/build" -DTARN_BUILD_TESTS=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON 2>&1); then
        fail "the program's build folder does not configure without the test libraries: $out"
    fi
    wplan=$(make -C "$work/clone" -n windows 2>&1)
    grep -q 'scripts/deps.sh windows$' <<<"$wplan" || fail "make windows does not check the windows group"
    grep -q -- '--build build-windows .*--target tarn$' <<<"$wplan" || fail "make windows builds more than tarn.exe"
else
    echo "not a git checkout: the fresh-clone part is skipped"
fi

((failed == 0)) && echo "deps dry run: OK"
exit $failed
