# The two commands of the README: `make run` and `make test` (and `make bench` for the figures).
BUILD      := build
BUILD_TSAN := build-tsan
BUILD_ASAN := build-asan
BUILD_DEB  := build-deb
JOBS       := $(shell nproc 2>/dev/null || echo 2)
BENCH_SECONDS ?= 60
# CI sets WERROR=ON: a warning fails the build.
WERROR ?= OFF
CONFIGURE = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_WERROR=$(WERROR)
PROGRAMS  := vantor vantor-plot vantor-export vantor-events vantor-calibrate vantor-collect
# The .debs that `make deb` leaves, the station's, its tools' and the collector's, named by the
# changelog's version.
DEB_FILES = $(foreach package,vantor vantor-tools vantor-collect,$\
            $(BUILD_DEB)/$(package)_$(shell dpkg-parsechangelog -l debian/changelog -S Version)_$(shell dpkg --print-architecture).deb)

# The Debian packages to install (the sets of scripts/install-deps), once for all the targets asked
# for: the station's alone for `make run`, with those of the package build for `make deb`, and
# everything for the tests and the benchmark.
DEPS_SET = $(if $(filter test bench build-tests build-tsan build-asan,$(MAKECMDGOALS)),test,$\
           $(if $(filter deb,$(MAKECMDGOALS)),package,station))

.PHONY: run test bench deps build build-tests build-tsan build-asan deb clean

deps:
	@scripts/install-deps $(DEPS_SET)

# The six programs alone. A build folder that has none yet is made without the tests
# and the benchmark (they need the packages of `make test`); one that `make test` made keeps them.
build: deps
	@cmake -S . -B $(BUILD) $(CONFIGURE) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DVANTOR_TESTS=OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# Everything: the programs, every test and the benchmark.
build-tests: deps
	@cmake -S . -B $(BUILD) $(CONFIGURE) -DVANTOR_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-tsan: deps
	@cmake -S . -B $(BUILD_TSAN) $(CONFIGURE) -DVANTOR_TSAN=ON >/dev/null
	@cmake --build $(BUILD_TSAN) -j $(JOBS) --target concurrency_tests

build-asan: deps
	@cmake -S . -B $(BUILD_ASAN) $(CONFIGURE) -DVANTOR_ASAN=ON >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS) --target unit_tests display_tests plot_tests

# Built from a copy of the work tree (the files git tracks or would track) under build-deb/,
# where dpkg-buildpackage leaves the package beside the copy.
deb: deps
	@rm -rf $(BUILD_DEB) && mkdir -p $(BUILD_DEB)/vantor
	@git ls-files -z --cached --others --exclude-standard \
		| xargs -0 sh -c 'for f; do [ -e "$$f" ] && printf "%s\0" "$$f"; done; true' sh \
		| tar -c --null -T - -f - | tar -x -C $(BUILD_DEB)/vantor -f -
	@cd $(BUILD_DEB)/vantor && VANTOR_WERROR=$(WERROR) DH_QUIET=1 dpkg-buildpackage -us -uc -b -J$(JOBS)
	@echo "the packages: $(DEB_FILES)"

run: build
	@scripts/run-station $(BUILD)/vantor

test: build-tests build-tsan build-asan deb
	@cd $(BUILD) && VANTOR_DEB_DIR=$(abspath $(BUILD_DEB)) ctest --output-on-failure -j $(JOBS)
	@cd $(BUILD_TSAN) && ctest --output-on-failure --no-tests=error -R "Concurrency|InputThread"
	@cd $(BUILD_ASAN) && ctest --output-on-failure --no-tests=error -j $(JOBS)

bench: build-tests
	@bench/run $(BUILD)/vantor $(BUILD)/vantor-plot $(BUILD)/bench/vantor_bench $(BENCH_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD_TSAN) $(BUILD_ASAN) $(BUILD_DEB)
