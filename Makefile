# Thin wrapper over CMake: `make run` runs the example study, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build run test asan-test tsan-test clean install

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd examples && ../$(BUILD)/tarnwick -g sample.mldose.gz

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan-test:
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Asan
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
