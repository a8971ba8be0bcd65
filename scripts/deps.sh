#!/usr/bin/env bash
# Dependency check run by `make run` and `make test`.
#
# Finds the tools and libraries tarn needs to build and test. When something
# is missing it installs it with apt-get (as root) or prints the one apt-get
# line to run and stops.
#
#   scripts/deps.sh          the native build and its tests
#   scripts/deps.sh arm64    also the 64-bit ARM cross build, run under
#                            qemu-user (`make test-arm64`): adds Debian's
#                            arm64 architecture and its libraries
#   scripts/deps.sh windows  also the Windows cross build, run under wine
#                            (`make test-windows`)
set -euo pipefail

target=${1:-native}
case $target in
native | arm64 | windows) ;;
*)
    echo "usage: $0 [arm64 | windows]" >&2
    exit 2
    ;;
esac

# ---------------------------------------------------------------------------
# Debian/Ubuntu packages the build and the tests need. Append yours here, one
# per line, with a short note of what needs it.
# ---------------------------------------------------------------------------
TARN_PACKAGES=(
    cmake            # build system (>= 3.25)
    g++              # C++20 compiler (>= 12; clang++ >= 14 also works)
    make
    pkg-config
    libncurses-dev   # ncursesw
    zlib1g-dev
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
    dpkg-dev         # make deb: dpkg-shlibdeps (Depends), dpkg-buildflags
    lintian          # make test-deb checks the package
)

# The cross build for 64-bit ARM (scripts/deps.sh arm64).
TARN_ARM64_PACKAGES=(
    g++-aarch64-linux-gnu
    qemu-user            # runs the arm64 programs (qemu-aarch64)
    libncurses-dev:arm64
    zlib1g-dev:arm64
    libgtest-dev:arm64
    libgmock-dev:arm64
    libssl-dev:arm64     # the crypto tests' cross-check
)

# The Windows cross build (scripts/deps.sh windows).
TARN_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix # mingw-w64 with posix threads (std::thread, std::mutex)
    libz-mingw-w64-dev         # zlib for Windows, linked statically
    wine64                     # runs the Windows tests and tarn.exe
    googletest                 # GoogleTest sources, cross-built with the tests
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

wanted=("${TARN_PACKAGES[@]}")
updated=0
[[ $target == windows ]] && wanted+=("${TARN_WINDOWS_PACKAGES[@]}")
if [[ $target == arm64 ]]; then
    wanted+=("${TARN_ARM64_PACKAGES[@]}")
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
    fi
fi

missing=()
optional=()
if command -v dpkg-query >/dev/null 2>&1; then
    for p in "${wanted[@]}"; do have_pkg "$p" || missing+=("$p"); done
    for p in "${TARN_OPTIONAL_PACKAGES[@]}"; do have_pkg "$p" || optional+=("$p"); done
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
for c in cmake make pkg-config tmux curl python3 promtool prometheus; do need_cmd "$c"; done
if [[ $target == arm64 ]]; then
    for c in aarch64-linux-gnu-g++ qemu-aarch64; do need_cmd "$c"; done
fi
if [[ $target == windows ]]; then
    need_cmd x86_64-w64-mingw32-g++-posix
    command -v wine64 >/dev/null 2>&1 || [[ -x /usr/lib/wine/wine64 ]] || { say "missing: wine64"; fail=1; }
    [[ -f /usr/src/googletest/CMakeLists.txt ]] || { say "missing: GoogleTest sources (googletest)"; fail=1; }
    [[ -f /usr/x86_64-w64-mingw32/lib/libz.a ]] || { say "missing: zlib for mingw-w64"; fail=1; }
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
if [[ -n ${CXX:-} ]]; then
    compiler_ok "$CXX" || { say "CXX=$CXX is not g++ >= 12 or clang++ >= 14"; fail=1; }
elif ! compiler_ok g++ && ! compiler_ok clang++; then
    say "no C++20 compiler: need g++ >= 12 or clang++ >= 14"
    fail=1
fi

if command -v pkg-config >/dev/null 2>&1; then
    for m in ncursesw zlib; do
        pkg-config --exists "$m" || { say "pkg-config cannot find $m"; fail=1; }
    done
fi
# GoogleTest and Google Benchmark ship CMake package files.
for f in GTest/GTestConfig.cmake benchmark/benchmarkConfig.cmake; do
    found=0
    for d in /usr/lib/*/cmake /usr/lib/cmake /usr/local/lib/cmake /usr/local/lib/*/cmake /usr/share/cmake; do
        [[ -e $d/$f ]] && found=1 && break
    done
    ((found)) || { say "not found: ${f%%/*} (CMake package)"; fail=1; }
done

if ((fail)); then
    say "install the packages above (Debian: apt-get install -y ${TARN_PACKAGES[*]})"
    exit 1
fi
