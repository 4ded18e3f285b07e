#!/usr/bin/env bash
# A quantitative trait against a disease status of the same size: tarnwick on one simulated
# set (5,000 persons x 20,000 markers x 2 covariates, the set of run_benchmark.sh) with its
# disease status, and on the same set with the status turned into a quantitative trait of the
# same persons (--quantitative; unknown statuses become missing values, so both fits have the
# same persons and the same rows of missing dosages). Both with --threads 1 and with every
# processor, once to warm up and then N times (default 5); prints the median wall time of
# each, the ratio trait / status, and checks that the sample-size lines name the same persons.
# Not a test: nothing here runs in CI.
#
#   bench/run_trait_vs_status.sh [--runs N] [--build DIR]
#
# Needs: cmake, a C++ compiler, awk and /usr/bin/time (Debian package time).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=5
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
trait="$here/data/cc5k-trait"
bench_cc5k "$build" "$status"
mkdir -p "$trait"
# The status column (the sixth) becomes a trait: the status plus a deterministic spread,
# missing where the status is unknown.
sed 's/^A /T /' "$status/pheno.dat" > "$trait/pheno.dat"
awk 'BEGIN { srand(7) } {
       if ($6 == 0) $6 = "NA"; else $6 = sprintf("%.4f", $6 + rand() + rand() + rand());
       print }' "$status/pheno.ped" > "$trait/pheno.ped"
ln -sf "$status/sample.mlinfo" "$trait/sample.mlinfo"
ln -sf "$status/sample.mldose" "$trait/sample.mldose"

# Median wall time of `runs` runs after one warm-up, in seconds.
timed() {
  local folder=$1; shift
  local times=()
  (cd "$folder" && "$tarnwick" "$@" > /dev/null 2>&1)
  for _ in $(seq "$runs"); do
    local t
    (cd "$folder" && /usr/bin/time -f %e -o "$trait/time.txt" "$tarnwick" "$@" > /dev/null 2>&1)
    times+=("$(tail -n 1 "$trait/time.txt")")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

statusPersons=$(cd "$status" && "$tarnwick" --threads 1 2> /dev/null |
                awk -F'\t' '$2 == "SAMPLE-SIZE" { split($3, c, " "); split($4, d, " "); print c[1] + d[1] }')
traitPersons=$(cd "$trait" && "$tarnwick" --threads 1 --quantitative 2> /dev/null |
               awk -F'\t' '$2 == "SAMPLE-SIZE" { split($3, c, " "); print c[1] }')
echo "persons: status $statusPersons, trait $traitPersons"
[ "$statusPersons" = "$traitPersons" ] || { echo "$0: the two runs analyse different persons" >&2; exit 1; }

printf '%-10s %14s %14s %8s\n' threads "status (s)" "trait (s)" ratio
for threads in 1 0; do
  s=$(timed "$status" --threads "$threads")
  t=$(timed "$trait" --threads "$threads" --quantitative)
  label=$threads
  [ "$threads" = 0 ] && label="all ($(nproc))"
  printf '%-10s %14s %14s %8.2f\n' "$label" "$s" "$t" "$(awk -v t="$t" -v s="$s" 'BEGIN { print t / s }')"
done
