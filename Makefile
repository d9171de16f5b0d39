# Two build trees: build/release (optimised; libraries, tools, demo,
# benchmarks; its tests only for test-release) and build/asan
# (AddressSanitizer + UndefinedBehaviorSanitizer; the tests).
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all deps release asan demo test test-release bench format clean target arm test-arm

all: release

deps:
	@scripts/install-deps.sh

build/release/build.ninja:
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_TESTS_IN_ALL=OFF

build/asan/build.ninja:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=ON

release: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)

asan: deps build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)

# The main job: render sample symbols and decode them.
demo: release
	scripts/demo.sh build/release

# Every test, under the sanitizers; the optimised libraries, tools and
# benchmarks must compile too (the tests are built once, in build/asan).
# The optimised tree is configured and built alongside, at the lowest
# priority (nice 19): it takes only the cores that the sanitizer tree's
# build and the tests leave idle (links, test discovery, waits on a
# library, the last long tests), instead of a minute of its own between
# them. Its output goes to build/release.log, shown when it fails. The
# target ends when both trees are built and the tests have run, and fails
# when either build or any test fails.
# A tree without test timings of its own (a clean clone) takes the known
# slow tests' from scripts/test-costs.txt, so ctest -j starts them first
# and the run does not end waiting on one long test.
test: deps build/asan/build.ninja
	@costs=build/asan/Testing/Temporary/CTestCostData.txt; [ -s $$costs ] || \
	  { mkdir -p $$(dirname $$costs) && cp scripts/test-costs.txt $$costs; }
	@nice -n 19 sh -c '$(MAKE) --no-print-directory build/release/build.ninja && \
	  cmake --build build/release -j $(JOBS)' >build/release.log 2>&1 & rel=$$!; \
	status=0; \
	cmake --build build/asan -j $(JOBS) && \
	  (cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)) || status=1; \
	if wait $$rel; then echo "optimised tree built (build/release.log)"; \
	else cat build/release.log; echo "optimised tree: build failed" >&2; status=1; fi; \
	exit $$status

test-release: release
	cmake --build build/release -j $(JOBS) --target kx_tests
	cd build/release && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The firmware image for the reader's own chip (arm-none-eabi): prints its
# section sizes and the heap left in 16 MB of RAM.
target: deps
	JOBS=$(JOBS) scripts/arm.sh target

# The decoder and its tests for 32-bit ARM Linux user space (build/arm).
arm: deps
	JOBS=$(JOBS) scripts/arm.sh build

# The decoder tests under qemu-arm, then kxdecode under qemu-arm against the
# host build on rendered images. ARM_CTEST_ARGS narrows the tests.
test-arm: deps release
	JOBS=$(JOBS) scripts/arm.sh test

bench: release
	build/release/bench/kxbench --benchmark_time_unit=ms
	build/release/bench/reader/kxreader_bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
