#!/usr/bin/env bash
# Times score-test screening (--score --spa) next to the full run and PLINK 2's --glm on the
# biobank-shape study of bench/run_biobank_benchmark.sh (tarnwick-bench-biobank: BGEN v1.2,
# 8 bits, zlib, a .sample file and a .bgi index; T2D of about 5% prevalence; age, PC1 .. PC10
# and an assessment centre of 8 levels, 18 covariates in all), 50,000 persons x 1,000 markers:
#   tarnwick --bgen all.bgen --sample-file ukb.sample --pheno pheno.psam --pheno-name T2D
#     --covar covar.tsv --covar-name age,PC1..PC10,centre --threads T [--score --spa]
#   plink2 --bgen all.bgen ref-first --sample ukb.sample --pheno pheno.psam --pheno-name T2D
#     --covar covar_p2.tsv --covar-name ... --covar-variance-standardize
#     --glm no-firth hide-covar cols=+beta,+a1freq --threads T
# on one thread and on every processor. Each command runs once to warm up, then in N
# interleaved rounds (default 3: each round runs every command once, so that a change in the
# load of a shared machine falls on all of them) under /usr/bin/time -v; the table shows the
# least wall time, its user time and peak resident memory, the ratio to PLINK 2 of the same
# threads and the load average when the round ended.
#
#   bench/run_score_benchmark.sh [--runs N] [--build DIR] [--persons N] [--markers M]
# (JOBS=N: build with N jobs; every processor by default)
#
# Needs cmake, a C++ compiler, python3, plink2 and /usr/bin/time; about 100 MB of disk under
# bench/data.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=3
build="$root/build-release"
persons=50000
markers=1000
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    --persons) persons=$2; shift ;;
    --markers) markers=$2; shift ;;
    *) echo "usage: $0 [--runs N] [--build DIR] [--persons N] [--markers M]" >&2; exit 2 ;;
  esac
  shift
done
for tool in cmake python3 plink2 /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

cores=$(nproc)
echo "== Building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCHMARKS=ON > /dev/null
cmake --build "$build" -j "${JOBS:-$cores}" --target tarnwick tarnwick-bench-biobank > /dev/null
tarnwick="$build/tarnwick"

dir="$here/data/biobank-${persons}x$markers"
if [ ! -f "$dir/all.bgen.bgi" ]; then
  echo "== Writing $persons x $markers (not timed)"
  rm -rf "$dir"
  "$build/bench/tarnwick-bench-biobank" --persons "$persons" --markers "$markers" --out "$dir"
  python3 "$root/tests/data/plink2-bgen/bgen_tools.py" index "$dir/all.bgen"
fi
results="$here/data/score-results"
rm -rf "$results"
mkdir -p "$results"
columns=age,PC1,PC2,PC3,PC4,PC5,PC6,PC7,PC8,PC9,PC10,centre

# run LABEL COMMAND...: one timed run; appends "wall user rss" to LABEL.times.
run() {
  local label=$1
  shift
  (cd "$dir" && /usr/bin/time -v -o "$results/$label.time" "$@" > "$results/$label.out" 2>&1)
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                                           for (i = 1; i <= n; i++) s = s * 60 + t[i]; wall = s }
              /User time/ { user = $2 }
              /Maximum resident set size/ { rss = $2 }
              END { print wall, user, rss }' "$results/$label.time" >> "$results/$label.times"
}

# command LABEL THREADS: the command of a label.
command_of() {
  local threads=$2
  case "$1" in
    score-*) echo "$tarnwick --bgen all.bgen --sample-file ukb.sample --pheno pheno.psam" \
                  "--pheno-name T2D --covar covar.tsv --covar-name $columns --threads $threads" \
                  "--score --spa --out $results/$1" ;;
    full-*) echo "$tarnwick --bgen all.bgen --sample-file ukb.sample --pheno pheno.psam" \
                 "--pheno-name T2D --covar covar.tsv --covar-name $columns --threads $threads" \
                 "--out $results/$1" ;;
    plink-*) echo "plink2 --bgen all.bgen ref-first --sample ukb.sample --pheno pheno.psam" \
                  "--pheno-name T2D --covar covar_p2.tsv --covar-name $columns" \
                  "--covar-variance-standardize --glm no-firth hide-covar cols=+beta,+a1freq" \
                  "--threads $threads --out $results/$1" ;;
  esac
}

labels=()
for threads in 1 "$cores"; do
  for tool in score full plink; do
    labels+=("$tool-$threads")
  done
done
echo "== Warming up"
for label in "${labels[@]}"; do
  # shellcheck disable=SC2046
  run "$label-warm" $(command_of "$label" "${label##*-}")
done
for ((r = 1; r <= runs; r++)); do
  echo "== Round $r of $runs"
  for label in "${labels[@]}"; do
    # shellcheck disable=SC2046
    run "$label" $(command_of "$label" "${label##*-}")
  done
  cut -d' ' -f1-3 /proc/loadavg > "$results/round$r.load"
done

python3 - "$results" "$runs" "${labels[@]}" <<'EOF'
import sys
results, runs, labels = sys.argv[1], int(sys.argv[2]), sys.argv[3:]

def best(label):
    times = [tuple(map(float, line.split())) for line in open("%s/%s.times" % (results, label))]
    wall, user, rss = min(times)
    return wall, user, rss / 1024

loads = [open("%s/round%d.load" % (results, r)).read().strip() for r in range(1, runs + 1)]
print("| run | threads | wall s | user s | peak MB | / PLINK 2 |")
print("|---|---|---|---|---|---|")
for label in labels:
    tool, threads = label.rsplit("-", 1)
    wall, user, rss = best(label)
    plink = best("plink-" + threads)[0]
    print("| %s | %s | %.2f | %.2f | %.0f | %.3f |" % (tool, threads, wall, user, rss, wall / plink))
print("load average after the rounds: " + "; ".join(loads))
EOF
