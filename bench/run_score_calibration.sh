#!/usr/bin/env bash
# The calibration of the score tests on a null study: 5,000 unrelated persons with 1% cases,
# 20,000 markers of minor-allele frequency 0.001 to 0.01 as hard calls, no associated marker
# (tarnwick-simulate). Counts the p-values at or below 1e-2 and 1e-3 (200 and 20 expected)
# of --score --spa, of --score (the normal p-value) and of the Wald test of the default run,
# and the markers each tested.
#
#   bench/run_score_calibration.sh [--build DIR] [--seed S]
#
# (JOBS=N: build with N jobs; every processor by default.) Needs cmake and a C++ compiler;
# about 700 MB of disk under bench/data.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-release"
seed=35
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift ;;
    --seed) seed=$2; shift ;;
    *) echo "usage: $0 [--build DIR] [--seed S]" >&2; exit 2 ;;
  esac
  shift
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target tarnwick tarnwick-simulate > /dev/null

dir="$here/data/score-calibration-$seed"
rm -rf "$dir"
"$build/tools/tarnwick-simulate" --persons 5000 --markers 20000 --families 0 --causal 0 \
  --prevalence 0.01 --missing-markers 0 --missing-pheno 0 --no-dosage 0 --extra 0 \
  --maf-min 0.001 --maf-max 0.01 --quality 1 --seed "$seed" --out "$dir" > /dev/null
cd "$dir"
"$build/tarnwick" --score --spa --out spa > /dev/null 2>&1
"$build/tarnwick" --score --out score > /dev/null 2>&1
"$build/tarnwick" --out wald > /dev/null 2>&1
echo "cases: $(awk '$6 == 2' pheno.ped | wc -l) of $(wc -l < pheno.ped) persons"
echo "| test | p <= 1e-2 | p <= 1e-3 | markers tested |"
echo "|---|---|---|---|"
for run in spa score wald; do
  awk -F'\t' -v run="$run" '
    NR > 1 && $17 != "NA" { n++; a += ($17 <= 1e-2); b += ($17 <= 1e-3) }
    END { printf "| %s | %d | %d | %d |\n", run, a, b, n }' "$run.tsv"
done
