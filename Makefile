# The two commands of the README: `make run` and `make test` (and `make bench` for the figures).
BUILD      := build
BUILD_TSAN := build-tsan
JOBS       := $(shell nproc 2>/dev/null || echo 2)
BENCH_SECONDS ?= 60

.PHONY: run test bench deps build build-tsan clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-tsan: deps
	@cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_TSAN=ON >/dev/null
	@cmake --build $(BUILD_TSAN) -j $(JOBS) --target concurrency_tests

run: build
	@scripts/run-station $(BUILD)/vantor

test: build build-tsan
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(BUILD_TSAN) && ctest --output-on-failure --no-tests=error -R Concurrency

bench: build
	@bench/run $(BUILD)/vantor $(BUILD)/vantor-plot $(BUILD)/bench/vantor_bench $(BENCH_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD_TSAN)
