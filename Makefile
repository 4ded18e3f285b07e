# Thin wrapper over CMake: `make run` runs the example study, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# ON turns compiler warnings into errors (CI builds with WERROR=ON).
WERROR ?= OFF

.PHONY: all build run test asan-test clean install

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

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD)-asan
