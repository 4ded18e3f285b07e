#!/usr/bin/env bash
# What the report page (--html) costs: tarnwick with --threads 1 on the 5,000 persons x
# 20,000 markers x 2 covariates set of run_benchmark.sh, with --out and with --out --html,
# in N interleaved rounds (default 5) after one warm-up; prints the median wall times, their
# ratio and the page's size. Then the page of tables of 1,000,000 and 10,000,000 simulated
# markers (tests/scripts/simulated_table.py, one trait) made by tarnwick-report: the time it
# takes and the page's size, and, where chromium is installed, how long headless Chromium
# takes to open each page and run its script, against an empty page (median of 3).
# Not a test: nothing here runs in CI.
#
#   bench/run_html_report.sh [--runs N] [--build DIR] [--no-10m]
#
# Needs: cmake, a C++ compiler, python3 and /usr/bin/time (Debian package time); chromium for
# the opening times.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=5
build="$root/build-release"
big=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    --no-10m) big=0 ;;
    *) echo "usage: $0 [--runs N] [--build DIR] [--no-10m]" >&2; exit 2 ;;
  esac
  shift
done
. "$here/common.sh"
bench_need_time

build=$(realpath -m "$build")
bench_build "$build" -- tarnwick tarnwick-simulate tarnwick-report
tarnwick="$build/tarnwick"

data="$here/data/cc5k"
bench_cc5k "$build" "$data"
out="$here/data/html"
mkdir -p "$out"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# run NAME ARGS...: one timed run in the data folder, its wall time appended to NAME.times.
run() {
  local name=$1; shift
  (cd "$data" && /usr/bin/time -f %e -o "$out/time.txt" "$tarnwick" --threads 1 "$@" > /dev/null 2>&1)
  cat "$out/time.txt" >> "$out/$name.times"
}
rm -f "$out"/*.times
run warm --out "$out/plain"
run warm --out "$out/page" --html
for _ in $(seq "$runs"); do
  run plain --out "$out/plain"
  run page --out "$out/page" --html
done
plain=$(median < "$out/plain.times")
page=$(median < "$out/page.times")
echo "one thread, 5000 x 20000: --out $plain s, --out --html $page s, ratio" \
  "$(awk -v a="$page" -v b="$plain" 'BEGIN { printf "%.3f", a / b }'), page $(stat -c %s "$out/page.html") bytes"
cmp -s "$out/plain.tsv" "$out/page.tsv" || echo "the tables differ"

# open PAGE: median seconds of 3 runs of headless Chromium that open the page and dump its DOM.
open_time() {
  local times=()
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    timeout 300 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$out/chrome" \
      --dump-dom "file://$1" > /dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
  done | median
}
have_chromium=0
command -v chromium > /dev/null && have_chromium=1
if [ $have_chromium -eq 1 ]; then
  printf '<!DOCTYPE html><html><body><p>empty</p></body></html>\n' > "$out/empty.html"
  echo "chromium, an empty page: $(open_time "$out/empty.html") s"
  echo "chromium, the 5000 x 20000 page: $(open_time "$out/page.html") s"
fi

sizes=(1000000)
[ $big -eq 1 ] && sizes+=(10000000)
for n in "${sizes[@]}"; do
  table="$out/sim$n.tsv"
  [ -f "$table" ] || python3 "$root/tests/scripts/simulated_table.py" "$n" "$table" T2D
  /usr/bin/time -f "%e %M" -o "$out/time.txt" "$build/tools/tarnwick-report" --out "$out/sim$n" "$table"
  read -r seconds kb < "$out/time.txt"
  echo "tarnwick-report, $n markers: $seconds s, $((kb / 1024)) MB peak, page $(stat -c %s "$out/sim$n.html") bytes"
  [ $have_chromium -eq 1 ] && echo "chromium, the page of $n markers: $(open_time "$out/sim$n.html") s"
done
