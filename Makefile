# Thin wrapper over CMake: `make run` runs the example study, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# ON turns compiler warnings into errors (CI builds with WERROR=ON).
WERROR ?= OFF

.PHONY: all build run test asan-test tsan-test clean install

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# The whole report goes to examples/out/report.txt; the table header and its first rows are
# shown.
run: build
	mkdir -p examples/out
	cd examples && $(abspath $(BUILD))/tarnwick -g sample.mldose.gz > out/report.txt
	@sed -n '/INFORMATION FROM/,$$p' examples/out/report.txt | head -n 13
	@echo "..."
	@echo "The whole report is in examples/out/report.txt"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan-test:
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Asan -DTARNWICK_WERROR=$(WERROR)
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS)

# The threaded code under ThreadSanitizer: the end-to-end cases with one and three threads,
# the example study with seven, and the unit tests of the threaded pieces.
tsan-test:
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Tsan
	cmake --build $(BUILD)-tsan -j $(JOBS) --target tarnwick DosageFileSourceTest OrderedQueueTest
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R '^e2e-threads[.]|^DosageFileSource|^OrderedQueue'

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan
