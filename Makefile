# The two set-up commands, then the checks CI adds:
#   make run [ARGS="-i 0.5"]   check what building and running need, build
#                              build/tarn alone, start it
#   make install [PREFIX=DIR]  install what make run built (default /usr/local)
#   make test                  check what the tests need too, build build/ and
#                              build-asan/ (AddressSanitizer +
#                              UndefinedBehaviorSanitizer) and the benchmarks,
#                              run every test in both, and the clang-format
#                              and clang-tidy gates
#   make test-arm64            cross-build for 64-bit ARM Linux, run every
#                              test under qemu-user
#   make deb                   build the Debian package build-deb/tarn_*.deb
#   make test-deb              build it and check it (lintian, contents)
#   make windows               cross-build build-windows/tarn.exe alone (mingw-w64)
#   make test-windows          cross-build it with its tests, run them and
#                              the real tarn.exe under wine
# JOBS sets the build parallelism (default: the number of CPUs, at most 6).

JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 6 ] && n=6; echo $$n)
CTEST_JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_WERROR=ON

# Sanitizer findings end the test with a failure. Leak checking is on where
# LeakSanitizer can run (scripts/lsan-works.sh).
ASAN_BASE := halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
UBSAN_OPTS := halt_on_error=1:print_stacktrace=1
LSAN_OPTS := suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0

.PHONY: run install test deps deps-run build build-asan build-tarn bench fuzz clean deb \
	test-deb test-arm64 windows test-windows

deps:
	@scripts/deps.sh test

deps-run:
	@scripts/deps.sh run

# A folder that already has a cache keeps its generator.
define configure
	@if [ ! -f $(1)/CMakeCache.txt ]; then cmake -S . -B $(1) $(GENERATOR) $(CMAKE_FLAGS) $(2); \
	else cmake -S . -B $(1) $(CMAKE_FLAGS) $(2) >/dev/null; fi
endef

build: deps
	$(call configure,build,-DTARN_BUILD_TESTS=ON)
	cmake --build build -j $(JOBS)

# The program alone. A new build folder leaves the tests out (GoogleTest is
# not needed to run tarn); one that make test configured keeps them.
build-tarn: deps-run
	@if [ ! -f build/CMakeCache.txt ]; then cmake -S . -B build $(GENERATOR) $(CMAKE_FLAGS) -DTARN_BUILD_TESTS=OFF; \
	else cmake -S . -B build $(CMAKE_FLAGS) >/dev/null; fi
	cmake --build build -j $(JOBS) --target tarn

build-asan: deps
	$(call configure,build-asan,-DTARN_SANITIZE=ON)
	cmake --build build-asan -j $(JOBS)

run: build-tarn
	./build/tarn $(ARGS)

# Installs what make run built, stripped: PREFIX/bin/tarn, the manual page,
# the completions and the agent's service files. Run as root it only builds
# what is out of date, so a `sudo make install` after make run does not take
# the build folder over.
PREFIX ?= /usr/local
install:
	@[ -f build/CMakeCache.txt ] || $(MAKE) --no-print-directory build-tarn
	cmake --build build -j $(JOBS) --target tarn
	cmake --install build --strip --prefix $(PREFIX)

# The benchmarks are compiled (not run) with the normal build, so that they
# keep building.
test: build build-asan bench
	@status=0; lsan=$$(scripts/lsan-works.sh); \
	echo "== tests: normal build"; \
	ctest --test-dir build --output-on-failure -j $(CTEST_JOBS) || status=1; \
	echo "== tests: sanitizer build (detect_leaks=$$lsan)"; \
	ASAN_OPTIONS=$(ASAN_BASE):detect_leaks=$$lsan UBSAN_OPTIONS=$(UBSAN_OPTS) LSAN_OPTIONS=$(LSAN_OPTS) ctest --test-dir build-asan --output-on-failure -j $(CTEST_JOBS) || status=1; \
	if [ $$status -ne 0 ]; then echo "make test: FAILED"; else echo "make test: all tests passed"; fi; \
	exit $$status

bench: build
	cmake --build build --target bench -j $(JOBS)

# libFuzzer targets (clang), each run for FUZZ_SECONDS seconds (default 30).
fuzz: deps
	FUZZ_JOBS=$(JOBS) tests/fuzz/run.sh

# The 64-bit ARM Linux cross build in build-arm64/ (cmake/aarch64-linux-gnu.cmake),
# its whole test suite run under qemu-user.
test-arm64:
	@scripts/deps.sh arm64
	$(call configure,build-arm64,-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
	cmake --build build-arm64 -j $(JOBS)
	@echo "== tests: arm64 build under qemu-user"
	ctest --test-dir build-arm64 --output-on-failure -j $(CTEST_JOBS)

# The Debian package, built in build-deb/ with Debian's hardening flags and
# the install rules of CMakeLists.txt: build-deb/tarn_VERSION_ARCH.deb.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all
deb: deps
	@rm -rf build-deb
	$(DEB_FLAGS) CXXFLAGS="$$($(DEB_FLAGS) dpkg-buildflags --get CPPFLAGS) $$($(DEB_FLAGS) dpkg-buildflags --get CXXFLAGS)" \
	LDFLAGS="$$($(DEB_FLAGS) dpkg-buildflags --get LDFLAGS)" \
	cmake -S . -B build-deb $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_WERROR=ON \
	    -DTARN_BUILD_TESTS=OFF -DTARN_DEBIAN_LAYOUT=ON -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build-deb -j $(JOBS)
	cd build-deb && cpack -G DEB
	@ls build-deb/*.deb

test-deb: deb
	tests/packaging/deb_check.sh build-deb/tarn_*.deb

# The Windows build in build-windows/ (cmake/mingw-w64-x86_64.cmake):
# tarn.exe with the libgcrypt DLLs beside it, optimised as the Linux build but without debug
# information (a smaller file, a faster link).
WINDOWS_FLAGS := -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
# `make windows` builds tarn.exe alone; `make test-windows` its tests too.
WINDOWS_CONFIGURE = -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(WINDOWS_FLAGS)
windows:
	@scripts/deps.sh windows
	@if [ ! -f build-windows/CMakeCache.txt ]; then \
	cmake -S . -B build-windows $(GENERATOR) $(CMAKE_FLAGS) $(WINDOWS_CONFIGURE) -DTARN_BUILD_TESTS=OFF; \
	else cmake -S . -B build-windows $(CMAKE_FLAGS) $(WINDOWS_CONFIGURE) >/dev/null; fi
	cmake --build build-windows -j $(JOBS) --target tarn

# Its tests under wine (a prefix of its own in build-windows/wine, one
# persistent wineserver for the run), then tarn.exe itself from the outside.
# The tests run one at a time: wine 8.0's wineserver crashes in
# get_system_handles (libgcrypt's entropy gatherer asks for the handle
# list) while other test processes start and end, and every test then
# running hangs. One at a time takes about 30 s. A test that still hangs
# is run again after its timeout instead of failing the run.
test-windows:
	@scripts/deps.sh test-windows
	$(call configure,build-windows,$(WINDOWS_CONFIGURE) -DTARN_BUILD_TESTS=ON)
	cmake --build build-windows -j $(JOBS)
	@scripts/wine-run.sh --start
	@status=0; echo "== tests: Windows build under wine"; \
	ctest --test-dir build-windows --output-on-failure -j 1 --repeat after-timeout:3 || status=1; \
	echo "== tarn.exe under wine"; \
	scripts/test-windows.sh build-windows || status=1; \
	scripts/wine-run.sh --stop; \
	if [ $$status -ne 0 ]; then echo "make test-windows: FAILED"; else echo "make test-windows: all tests passed"; fi; \
	exit $$status

clean:
	rm -rf build build-asan build-deb build-arm64 build-windows
