#!/usr/bin/env bash
# Dependency check run by the make targets.
#
# Finds the tools and libraries a target needs. When something is missing it
# installs it with apt-get (as root) or prints the one apt-get line to run and
# stops.
#
#   scripts/deps.sh run       building and running the program (`make run`):
#                             compiler, cmake, libtinfo, zlib, libgcrypt
#   scripts/deps.sh [test]    also every tool the tests use (`make test`)
#   scripts/deps.sh arm64     the tests, plus the 64-bit ARM cross build run
#                             under qemu-user (`make test-arm64`): adds
#                             Debian's arm64 architecture and its libraries
#   scripts/deps.sh windows   the Windows cross build of tarn.exe alone
#                             (`make windows`)
#   scripts/deps.sh test-windows  also wine and the GoogleTest sources
#                             (`make test-windows`)
#   scripts/deps.sh --dry-run GROUP  print the packages GROUP would install
#                             on this machine (one apt-get line, or nothing
#                             when all are there) and change nothing
set -euo pipefail

dry=0
if [[ ${1:-} == --dry-run ]]; then
    dry=1
    shift
fi
target=${1:-test}
[[ $target == native ]] && target=test
case $target in
run | test | arm64 | windows | test-windows | --bench) ;;
*)
    echo "usage: $0 [--dry-run] [run | test | arm64 | windows | test-windows]" >&2
    exit 2
    ;;
esac

# ---------------------------------------------------------------------------
# Debian/Ubuntu packages the build and the tests need. Append yours here, one
# per line, with a short note of what needs it.
# ---------------------------------------------------------------------------
TARN_RUN_PACKAGES=(
    cmake            # build system (>= 3.25)
    g++              # C++20 compiler (>= 12; clang++ >= 14 also works)
    make
    pkg-config
    libncurses-dev   # libtinfo and term.h: the terminal's terminfo entry
    zlib1g-dev
    libgcrypt20-dev  # hashing, sealing and random numbers
    lld              # links the program with its code in run order (cmake/layout.cmake)
)

# What the tests add (scripts/deps.sh test).
TARN_TEST_PACKAGES=(
    libgtest-dev     # GoogleTest
    libgmock-dev     # GoogleMock
    libbenchmark-dev # Google Benchmark (bench/)
    tmux             # end-to-end tests drive the real program in tmux
    curl             # end-to-end tests of the HTTP API
    python3          # end-to-end test helpers
    locales          # JSON tests build a decimal-comma locale with localedef
    libssl-dev       # OpenSSL libcrypto: independent cross-check in the crypto tests only
    python3-cryptography # independent ChaCha20-Poly1305 for the push protocol tests
    prometheus       # tests only: promtool checks /metrics, a real server scrapes tarn
    bash-completion  # the completion test drives tarn's bash completion
    zsh              # the zsh completion is loaded and checked
    systemd          # systemd-analyze: the agent's unit is verified offline
    man-db           # ... which also looks up the manual page the unit names
    python3-seccomp  # the agent test runs tarn under the unit's system-call filter
    clang-format     # make test: no formatting drift in tracked C++ files
    clang-tidy       # make test: bug-finding checks on changed files
    dpkg-dev         # make deb: dpkg-shlibdeps (Depends), dpkg-buildflags
    lintian          # make test-deb checks the package
)

# The cross build for 64-bit ARM (scripts/deps.sh arm64).
TARN_ARM64_PACKAGES=(
    g++-aarch64-linux-gnu
    qemu-user            # runs the arm64 programs (qemu-aarch64)
    libncurses-dev:arm64
    zlib1g-dev:arm64
    libgcrypt20:arm64    # libgcrypt; its headers: see cross_dev_headers below
    libgtest-dev:arm64
    libgmock-dev:arm64
    libssl-dev:arm64     # the crypto tests' cross-check
)

# The Windows cross build of tarn.exe (scripts/deps.sh windows).
TARN_WINDOWS_PACKAGES=(
    cmake
    make
    g++-mingw-w64-x86-64-posix # mingw-w64 with posix threads (std::thread, std::mutex)
    libz-mingw-w64-dev         # zlib for Windows, linked statically
    libgcrypt-mingw-w64-dev    # libgcrypt and libgpg-error DLLs, shipped beside tarn.exe
)

# What its tests add (scripts/deps.sh test-windows).
TARN_WINDOWS_TEST_PACKAGES=(
    wine64                     # runs the Windows tests and tarn.exe
    googletest                 # GoogleTest sources, cross-built with the tests
    tmux                       # tarn.exe's console drawn in tmux
    curl                       # reads tarn.exe's API server
    python3
)

# Installed when possible but not required: the build falls back to the
# default CMake generator without ninja.
TARN_OPTIONAL_PACKAGES=(
    ninja-build
    clang            # libFuzzer targets (make fuzz)
    prometheus-node-exporter # bench/scrape_throughput.sh measures it beside tarn
)

# Comparison baselines of the whole-program benchmarks (bench/*.sh); never
# needed by the build or the tests. `scripts/deps.sh --bench [PKG...]` installs
# the named ones (default: all) as root, or prints the apt-get line and fails.
TARN_BENCH_PACKAGES=(
    htop             # measure_program.sh: CPU and memory next to htop -d 3
    nginx            # load_server.sh: the same documents served by nginx
    wrk              # load_server.sh: the load generator
)

say() { printf 'deps: %s\n' "$*" >&2; }

if [[ ${1:-} == --bench ]]; then
    shift
    wanted=("$@")
    ((${#wanted[@]})) || wanted=("${TARN_BENCH_PACKAGES[@]}")
    absent=()
    for p in "${wanted[@]}"; do
        command -v "$p" >/dev/null 2>&1 || [[ -x /usr/sbin/$p ]] || absent+=("$p")
    done
    ((${#absent[@]} == 0)) && exit 0
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
        say "installing benchmark baselines: ${absent[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
            --no-install-recommends "${absent[@]}" >/dev/null && exit 0
    fi
    say "benchmark baselines missing: ${absent[*]}; install them with:"
    printf '    sudo apt-get install -y %s\n' "${absent[*]}" >&2
    exit 1
fi

have_pkg() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Other package installs may run at the same time: wait for the lock.
apt_get() { apt-get -o DPkg::Lock::Timeout=900 "$@"; }
is_root() { [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; }

case $target in
run) wanted=("${TARN_RUN_PACKAGES[@]}") ;;
test) wanted=("${TARN_RUN_PACKAGES[@]}" "${TARN_TEST_PACKAGES[@]}") ;;
arm64) wanted=("${TARN_RUN_PACKAGES[@]}" "${TARN_TEST_PACKAGES[@]}" "${TARN_ARM64_PACKAGES[@]}") ;;
windows) wanted=("${TARN_WINDOWS_PACKAGES[@]}") ;;
test-windows) wanted=("${TARN_WINDOWS_PACKAGES[@]}" "${TARN_WINDOWS_TEST_PACKAGES[@]}") ;;
esac
# The optional tools serve the tests only.
wanted_optional=()
[[ $target == test || $target == arm64 ]] && wanted_optional=("${TARN_OPTIONAL_PACKAGES[@]}")

missing=()
optional=()
if command -v dpkg-query >/dev/null 2>&1; then
    for p in "${wanted[@]}"; do have_pkg "$p" || missing+=("$p"); done
    for p in "${wanted_optional[@]}"; do have_pkg "$p" || optional+=("$p"); done
else
    missing=("${wanted[@]}")
fi

# A dry run says what this machine lacks and stops: the apt-get line of the
# packages that would be installed, none when all are there.
if ((dry)); then
    ((${#missing[@]} == 0)) || printf 'apt-get install -y --no-install-recommends %s\n' "${missing[*]}"
    ((${#optional[@]} == 0)) || printf 'optional: %s\n' "${optional[*]}"
    [[ $target == arm64 ]] && ! dpkg --print-foreign-architectures 2>/dev/null | grep -qx arm64 &&
        echo 'dpkg --add-architecture arm64'
    exit 0
fi

updated=0
if [[ $target == arm64 ]]; then
    # The arm64 libraries come from Debian's arm64 archive.
    if command -v dpkg >/dev/null 2>&1 && ! dpkg --print-foreign-architectures | grep -qx arm64; then
        if is_root; then
            say "adding the arm64 architecture"
            dpkg --add-architecture arm64
            apt_get update -q
            updated=1
        else
            say "the arm64 build needs Debian's arm64 packages:"
            printf '    sudo dpkg --add-architecture arm64 && sudo apt-get update\n' >&2
            exit 1
        fi
        missing=()
        for p in "${wanted[@]}"; do have_pkg "$p" || missing+=("$p"); done
    fi
fi

if ((${#missing[@]} + ${#optional[@]} > 0)); then
    if is_root; then
        say "installing: ${missing[*]} ${optional[*]}"
        export DEBIAN_FRONTEND=noninteractive
        ((updated)) || apt_get update -q
        apt_get install -y -q --no-install-recommends "${missing[@]}"
        if ((${#optional[@]} > 0)); then
            apt_get install -y -q --no-install-recommends "${optional[@]}" ||
                say "optional packages not installed: ${optional[*]}"
        fi
    elif ((${#missing[@]} > 0)); then
        say "missing packages: ${missing[*]}"
        say "install them with:"
        all=("${missing[@]}" "${optional[@]}")
        printf '    sudo apt-get install -y %s\n' "${all[*]}" >&2
        exit 1
    fi
fi

# Functional checks: these catch a machine without dpkg, or tools too old.
fail=0
need_cmd() {
    if ! command -v "$1" >/dev/null 2>&1; then
        say "missing command: $1"
        fail=1
    fi
}
need_cmd cmake
need_cmd make
native=0
[[ $target == run || $target == test || $target == arm64 ]] && native=1
tests=0
[[ $target == test || $target == arm64 ]] && tests=1
((native)) && need_cmd pkg-config
if ((tests)); then
    for c in tmux curl python3 promtool prometheus; do need_cmd "$c"; done
fi
if [[ $target == arm64 ]]; then
    for c in aarch64-linux-gnu-g++ qemu-aarch64; do need_cmd "$c"; done
fi
if [[ $target == windows || $target == test-windows ]]; then
    need_cmd x86_64-w64-mingw32-g++-posix
    [[ -f /usr/x86_64-w64-mingw32/lib/libz.a ]] || { say "missing: zlib for mingw-w64"; fail=1; }
    [[ -f /usr/x86_64-w64-mingw32/bin/libgcrypt-20.dll ]] || { say "missing: libgcrypt for mingw-w64"; fail=1; }
fi
if [[ $target == test-windows ]]; then
    command -v wine64 >/dev/null 2>&1 || [[ -x /usr/lib/wine/wine64 ]] || { say "missing: wine64"; fail=1; }
    [[ -f /usr/src/googletest/CMakeLists.txt ]] || { say "missing: GoogleTest sources (googletest)"; fail=1; }
fi

# Debian's libgcrypt20-dev and libgpg-error-dev exist for one architecture
# at a time, and the native build needs the host's. The arm64 build takes
# their headers from the arm64 packages' archives, unpacked (not installed)
# into build-arm64/cross-dev; the library itself is the installed
# libgcrypt20:arm64.
cross_dev_headers() {
    local dest=$1 arch=$2 p tmp
    [[ -f $dest/usr/include/gcrypt.h && -f $dest/usr/include/$arch-linux-gnu/gpg-error.h ]] && return 0
    tmp=$(mktemp -d)
    for p in libgcrypt20-dev libgpg-error-dev; do
        if ! (cd "$tmp" && apt-get download -q "$p:${arch/aarch64/arm64}" >/dev/null 2>&1); then
            say "could not download $p:${arch/aarch64/arm64} (apt-get download)"
            rm -rf "$tmp"
            return 1
        fi
    done
    mkdir -p "$dest"
    for p in "$tmp"/*.deb; do dpkg-deb -x "$p" "$dest"; done
    rm -rf "$tmp"
}
if [[ $target == arm64 ]]; then
    cross_dev_headers "$(cd "$(dirname "$0")/.." && pwd)/build-arm64/cross-dev" aarch64 || fail=1
fi

# cmake >= 3.25
if command -v cmake >/dev/null 2>&1; then
    v=$(cmake --version | sed -n '1s/[^0-9]*\([0-9][0-9.]*\).*/\1/p')
    IFS=. read -r maj min _ <<<"$v"
    if ((maj < 3 || (maj == 3 && min < 25))); then
        say "cmake $v is too old (need >= 3.25)"
        fail=1
    fi
fi

# A C++20 compiler: the one in CXX, else g++ >= 12, else clang++ >= 14.
compiler_ok() {
    local cxx=$1 ver maj
    command -v "$cxx" >/dev/null 2>&1 || return 1
    ver=$("$cxx" -dumpversion 2>/dev/null) || return 1
    maj=${ver%%.*}
    case "$("$cxx" --version 2>/dev/null | head -n1)" in
    *clang*) ((maj >= 14)) ;;
    *) ((maj >= 12)) ;;
    esac
}
if ((native)); then
    if [[ -n ${CXX:-} ]]; then
        compiler_ok "$CXX" || { say "CXX=$CXX is not g++ >= 12 or clang++ >= 14"; fail=1; }
    elif ! compiler_ok g++ && ! compiler_ok clang++; then
        say "no C++20 compiler: need g++ >= 12 or clang++ >= 14"
        fail=1
    fi
fi

if ((native)) && command -v pkg-config >/dev/null 2>&1; then
    for m in tinfo zlib libgcrypt; do
        pkg-config --exists "$m" || { say "pkg-config cannot find $m"; fail=1; }
    done
fi
# GoogleTest and Google Benchmark ship CMake package files.
if ((tests)); then
    for f in GTest/GTestConfig.cmake benchmark/benchmarkConfig.cmake; do
        found=0
        for d in /usr/lib/*/cmake /usr/lib/cmake /usr/local/lib/cmake /usr/local/lib/*/cmake /usr/share/cmake; do
            [[ -e $d/$f ]] && found=1 && break
        done
        ((found)) || { say "not found: ${f%%/*} (CMake package)"; fail=1; }
    done
fi

if ((fail)); then
    say "install the packages above (Debian: apt-get install -y ${wanted[*]})"
    exit 1
fi
