#!/usr/bin/env bash
# LOCO offsets (--pred) against the run without: tarnwick on the simulated set of
# run_benchmark.sh (5,000 persons x 20,000 markers x 2 covariates, one disease status) with
# its markers renamed CHR:POS over chromosomes 1-22 in order, once without offsets and once with a
# LOCO file of random values for every chromosome; both with --threads 1 and with every
# processor, once to warm up and then N times (default 3); prints the median wall time of
# each and the ratio with / without. Not a test: nothing here runs in CI.
#
#   bench/run_pred_benchmark.sh [--runs N] [--build DIR]
#
# Needs: cmake, a C++ compiler, awk and /usr/bin/time (Debian package time).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=3
build="$root/build-release"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    *) echo "usage: $0 [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done
. "$here/common.sh"
bench_need_time

build=$(realpath -m "$build")
bench_build "$build" -- tarnwick tarnwick-simulate
tarnwick="$build/tarnwick"

status="$here/data/cc5k"
pred="$here/data/cc5k-pred"
bench_cc5k "$build" "$status"
mkdir -p "$pred"
cp "$status/pheno.dat" "$status/pheno.ped" "$pred/"
ln -sf "$status/sample.mldose" "$pred/sample.mldose"
# The markers in 22 runs of equal length, chromosomes 1 to 22 as a genome's files hold them,
# named CHR:NUMBER; the LOCO file of every person.
markers=$(($(wc -l < "$status/sample.mlinfo") - 1))
awk -v m="$markers" 'NR == 1 { print; next } { $1 = (int((NR - 2) * 22 / m) + 1) ":" substr($1, 3); print }' \
  OFS='\t' "$status/sample.mlinfo" > "$pred/sample.mlinfo"
awk 'BEGIN { srand(36) }
     { id[NR] = $1 "_" $2 }
     END {
       line = "FID_IID"; for (i = 1; i <= NR; i++) line = line " " id[i]; print line
       for (c = 1; c <= 22; c++) {
         line = c; for (i = 1; i <= NR; i++) line = line " " sprintf("%.5f", rand() - 0.5); print line
       }
     }' "$status/pheno.ped" > "$pred/fit_1.loco"
awk '/^A / { print $2, "fit_1.loco" }' "$status/pheno.dat" > "$pred/fit_pred.list"

# Median wall time of `runs` runs after one warm-up, in seconds.
timed() {
  local times=()
  (cd "$pred" && "$tarnwick" "$@" > /dev/null 2>&1)
  for _ in $(seq "$runs"); do
    (cd "$pred" && /usr/bin/time -f %e -o "$pred/time.txt" "$tarnwick" "$@" > /dev/null 2>&1)
    times+=("$(tail -n 1 "$pred/time.txt")")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

printf '%-10s %16s %16s %8s\n' threads "without (s)" "--pred (s)" ratio
for threads in 1 0; do
  a=$(timed --threads "$threads")
  b=$(timed --threads "$threads" --pred fit_pred.list)
  label=$threads
  [ "$threads" = 0 ] && label="all ($(nproc))"
  printf '%-10s %16s %16s %8.2f\n' "$label" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }')"
done
