# Two build trees: build/release (optimised; tools, demo, benchmarks) and
# build/asan (AddressSanitizer + UndefinedBehaviorSanitizer; the tests).
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all deps release asan demo test test-release bench format clean

all: release

deps:
	@scripts/install-deps.sh

build/release/build.ninja:
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release

build/asan/build.ninja:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=ON

release: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)

asan: deps build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)

# The main job: render sample symbols and decode them.
demo: release
	scripts/demo.sh build/release

# Every test, under the sanitizers; the optimised build must compile too.
test: asan release
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

test-release: release
	cd build/release && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: release
	build/release/bench/kxbench --benchmark_time_unit=ms
	build/release/bench/reader/kxreader_bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
