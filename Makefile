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
# shown. The results table goes to examples/out/sample.tsv, the report page to
# examples/out/sample.html, and the table's Manhattan and QQ plots
# (examples/out/sample.TRAIT.manhattan.png, .qq.png) are drawn when Debian's Python has
# matplotlib, numpy and scipy.
PLOT_PYTHON ?= /usr/bin/python3

run: build
	mkdir -p examples/out
	cd examples && $(abspath $(BUILD))/tarnwick -g sample.mldose.gz --out out/sample --html > out/report.txt
	@sed -n '/INFORMATION FROM/,$$p' examples/out/report.txt | head -n 13
	@echo "..."
	@echo "The whole report is in examples/out/report.txt, the results table in examples/out/sample.tsv"
	@echo "and the report page in examples/out/sample.html (open it in any browser)"
	@if $(PLOT_PYTHON) -c 'import matplotlib, numpy, scipy' 2> /dev/null; then \
	  $(PLOT_PYTHON) tools/tarnwick-plot examples/out/sample.tsv && \
	  echo "The plots are in examples/out/sample.*.manhattan.png and examples/out/sample.*.qq.png"; \
	else \
	  echo "No plots: $(PLOT_PYTHON) lacks matplotlib, numpy or scipy (Debian packages python3-matplotlib python3-numpy python3-scipy)"; \
	fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan-test:
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Asan -DTARNWICK_WERROR=$(WERROR)
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS)

# The threaded code under ThreadSanitizer: the end-to-end cases with one and three threads,
# the example study with seven, the VCF (one and several files) and BGEN doors with four (and
# the runs of several statuses that decode once, and the VCF marker lists), and the unit
# tests of the threaded pieces.
tsan-test:
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Tsan -DTARNWICK_WERROR=$(WERROR)
	cmake --build $(BUILD)-tsan -j $(JOBS) --target tarnwick tarnwick-simulate DosageFileSourceTest OrderedQueueTest \
		ThreadsTest DriverTest
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R '^e2e-threads[.]|^DosageFileSource|^OrderedQueue|^WorkerPool|^DriverTest|^script[.](vcf-same-as-dosage|pheno-doors|bgen-same-as-dosage|quantitative-runs|vcf-one-decode|bgen-one-decode|vcf-marker-lists|score-runs)$$'

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan
