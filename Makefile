# The two commands of the README: `make run` and `make test` (and `make bench` for the figures).
BUILD      := build
BUILD_TSAN := build-tsan
BUILD_ASAN := build-asan
JOBS       := $(shell nproc 2>/dev/null || echo 2)
BENCH_SECONDS ?= 60
# CI sets WERROR=ON: a warning fails the build.
WERROR ?= OFF
CONFIGURE = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_WERROR=$(WERROR)

.PHONY: run test bench deps build build-tsan build-asan clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-tsan: deps
	@cmake -S . -B $(BUILD_TSAN) $(CONFIGURE) -DVANTOR_TSAN=ON >/dev/null
	@cmake --build $(BUILD_TSAN) -j $(JOBS) --target concurrency_tests

build-asan: deps
	@cmake -S . -B $(BUILD_ASAN) $(CONFIGURE) -DVANTOR_ASAN=ON >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS) --target unit_tests display_tests plot_tests

run: build
	@scripts/run-station $(BUILD)/vantor

test: build build-tsan build-asan
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(BUILD_TSAN) && ctest --output-on-failure --no-tests=error -R Concurrency
	@cd $(BUILD_ASAN) && ctest --output-on-failure --no-tests=error -j $(JOBS)

bench: build
	@bench/run $(BUILD)/vantor $(BUILD)/vantor-plot $(BUILD)/bench/vantor_bench $(BENCH_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD_TSAN) $(BUILD_ASAN)
