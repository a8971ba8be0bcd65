# The two set-up commands:
#   make run [ARGS="-i 0.5"]   check dependencies, build build/, start tarn
#   make test                  check dependencies, build build/ and build-asan/
#                              (AddressSanitizer + UndefinedBehaviorSanitizer),
#                              run every test in both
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

.PHONY: run test deps build build-asan bench fuzz clean

deps:
	@scripts/deps.sh

# A folder that already has a cache keeps its generator.
define configure
	@if [ ! -f $(1)/CMakeCache.txt ]; then cmake -S . -B $(1) $(GENERATOR) $(CMAKE_FLAGS) $(2); \
	else cmake -S . -B $(1) $(CMAKE_FLAGS) $(2) >/dev/null; fi
endef

build: deps
	$(call configure,build,)
	cmake --build build -j $(JOBS)

build-asan: deps
	$(call configure,build-asan,-DTARN_SANITIZE=ON)
	cmake --build build-asan -j $(JOBS)

run: build
	./build/tarn $(ARGS)

test: build build-asan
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

clean:
	rm -rf build build-asan
