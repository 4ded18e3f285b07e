#!/usr/bin/env bash
# Times tarnwick and PLINK 2 side by side on studies of the shape of a biobank, written once
# and untimed by tarnwick-bench-biobank (bench/MakeBiobank.cpp): BGEN v1.2, 8 bits, zlib, no
# sample identifier block, a .sample file and a .bgi index; a status of about 5% prevalence
# (T2D); age, 10 principal components and an assessment centre of 8 levels.
#
#   bench/run_biobank_benchmark.sh [--runs N] [--build DIR] [--only NAME,NAME...]
#
# The cases (NAME: persons x markers, covariates, threads):
#   s2-1, s11-1, s18-1       50,000 x 1,000, 2 / 11 / 18 covariates, 1 thread
#   s2-N, s11-N, s18-N       the same with every processor
#   l11-N                    200,000 x 1,000, 11 covariates, every processor
#   x11-N                    500,000 x 200, 11 covariates, every processor
# 2 covariates are age and PC1, 11 are age and PC1 .. PC10, 18 add the 7 indicators of the
# centre. tarnwick reads covar.tsv (NA for an unknown centre), PLINK 2 covar_p2.tsv (NONE):
#   tarnwick --bgen all.bgen --sample-file ukb.sample --pheno pheno.psam --pheno-name T2D
#     --covar covar.tsv --covar-name COLUMNS --threads T --out tarnwick
#   plink2 --bgen all.bgen ref-first --sample ukb.sample --pheno pheno.psam --pheno-name T2D
#     --covar covar_p2.tsv --covar-name COLUMNS --covar-variance-standardize
#     --glm no-firth hide-covar cols=+beta,+a1freq --threads T --out plink
# Each command runs once to warm up, then in N interleaved rounds (default 3: each round runs
# every command once, so that a change in the load of a shared machine falls on both tools)
# under /usr/bin/time -v. The table shows the least wall time of the rounds, the peak resident
# memory of that run, the ratio tarnwick / PLINK 2 and the load average when the case's last
# round ended. The effects of the two tools are compared on every marker (|dBETA| / SE).
# Needs cmake, a C++ compiler, python3 (with sqlite3), plink2 and /usr/bin/time; about 2 GB
# of disk under bench/data.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=3
build="$root/build-release"
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    --only) only=$2; shift ;;
    *) echo "usage: $0 [--runs N] [--build DIR] [--only NAME,NAME...]" >&2; exit 2 ;;
  esac
  shift
done
for tool in cmake python3 plink2 /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

cores=$(nproc)
echo "== Building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCHMARKS=ON > /dev/null
cmake --build "$build" -j "$cores" --target tarnwick tarnwick-bench-biobank > /dev/null
tarnwick="$build/tarnwick"

# study PERSONS MARKERS: the folder of the study, written when absent.
study() {
  local dir="$here/data/biobank-$1x$2"
  if [ ! -f "$dir/all.bgen.bgi" ]; then
    echo "== Writing $1 x $2 (not timed)" >&2
    rm -rf "$dir"
    "$build/bench/tarnwick-bench-biobank" --persons "$1" --markers "$2" --out "$dir"
    python3 "$root/tests/data/plink2-bgen/bgen_tools.py" index "$dir/all.bgen"
  fi
  echo "$dir"
}

pcs=PC1,PC2,PC3,PC4,PC5,PC6,PC7,PC8,PC9,PC10
columns() {
  case "$1" in
    2) echo age,PC1 ;;
    11) echo "age,$pcs" ;;
    18) echo "age,$pcs,centre" ;;
  esac
}

# The cases: name, persons, markers, covariates, threads.
cases=()
for threads in 1 N; do
  for covariates in 2 11 18; do
    cases+=("s$covariates-$threads 50000 1000 $covariates $threads")
  done
done
cases+=("l11-N 200000 1000 11 N" "x11-N 500000 200 11 N")
if [ -n "$only" ]; then
  chosen=()
  for c in "${cases[@]}"; do
    case ",$only," in *",${c%% *},"*) chosen+=("$c") ;; esac
  done
  cases=("${chosen[@]}")
fi

results="$here/data/biobank-results"
rm -rf "$results"
mkdir -p "$results"

# run LABEL DIR COMMAND...: one timed run; appends "wall rss" to LABEL.times.
run() {
  local label=$1 dir=$2
  shift 2
  (cd "$dir" && /usr/bin/time -v -o "$results/$label.time" "$@" > "$results/$label.out" 2>&1)
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                                           for (i = 1; i <= n; i++) s = s * 60 + t[i]; wall = s }
              /Maximum resident set size/ { rss = $2 }
              END { print wall, rss }' "$results/$label.time" >> "$results/$label.times"
}

# commands NAME: sets dir, ours and theirs for the case.
commands() {
  local name persons markers covariates threads
  read -r name persons markers covariates threads <<< "$1"
  [ "$threads" = N ] && threads=$cores
  dir=$(study "$persons" "$markers")
  local names
  names=$(columns "$covariates")
  ours=("$tarnwick" --bgen all.bgen --sample-file ukb.sample --pheno pheno.psam --pheno-name T2D
        --covar covar.tsv --covar-name "$names" --threads "$threads" --out "$results/$name")
  theirs=(plink2 --bgen all.bgen ref-first --sample ukb.sample --pheno pheno.psam --pheno-name T2D
          --covar covar_p2.tsv --covar-name "$names" --covar-variance-standardize
          --glm no-firth hide-covar cols=+beta,+a1freq --threads "$threads"
          --out "$results/$name-plink")
}

echo "== Warming up"
for c in "${cases[@]}"; do
  commands "$c"
  name=${c%% *}
  run "$name-warm" "$dir" "${ours[@]}"
  run "$name-plink-warm" "$dir" "${theirs[@]}"
done
for ((r = 1; r <= runs; r++)); do
  echo "== Round $r of $runs"
  for c in "${cases[@]}"; do
    commands "$c"
    name=${c%% *}
    run "$name" "$dir" "${ours[@]}"
    run "$name-plink" "$dir" "${theirs[@]}"
    cut -d' ' -f1-3 /proc/loadavg > "$results/$name.load"
  done
done

python3 - "$results" "$cores" "${cases[@]}" <<'EOF'
import math, sys
results, cores, cases = sys.argv[1], sys.argv[2], sys.argv[3:]

def best(label):
    times = [line.split() for line in open("%s/%s.times" % (results, label))]
    wall, rss = min((float(t[0]), int(t[1])) for t in times)
    return wall, rss / 1024

def table(path):
    rows, head = {}, None
    for line in open(path):
        f = line.rstrip("\n").split("\t")
        if f[0].startswith("#"):
            head = f
            continue
        rows[f[head.index("ID")]] = dict(zip(head, f))
    return rows

print("\n| Study | Covariates | Threads | tarnwick | PLINK 2 | Ratio | Peak memory tarnwick / PLINK 2 | Load | max abs(dBETA) / SE |")
print("|---|---:|---:|---:|---:|---:|---:|---|---:|")
for c in cases:
    name, persons, markers, covariates, threads = c.split()
    ours, ourRss = best(name)
    theirs, theirRss = best(name + "-plink")
    load = open("%s/%s.load" % (results, name)).read().strip()
    worst = 0.0
    mine = table("%s/%s.tsv" % (results, name))
    plink = table("%s/%s-plink.T2D.glm.logistic" % (results, name))
    for marker, row in plink.items():
        if marker not in mine or row["BETA"] == "NA" or mine[marker]["BETA"] == "NA":
            continue
        sign = 1 if row["A1"] == mine[marker]["A1"] else -1
        worst = max(worst, abs(float(mine[marker]["BETA"]) - sign * float(row["BETA"])) / float(row["SE"]))
    print("| %s x %s | %s | %s | %.2f s | %.2f s | %.2f | %.0f MB / %.0f MB | %s | %.1e |" % (
        format(int(persons), ","), format(int(markers), ","), covariates,
        cores if threads == "N" else threads, ours, theirs, ours / theirs, ourRss, theirRss, load, worst))
EOF
