#!/usr/bin/env bash
# Times the BGEN door on the benchmark study (5,000 persons x 20,000 markers x 2 covariates,
# the set of run_benchmark.sh), written once and untimed by PLINK 2 as UK Biobank ships its
# imputed data: BGEN v1.2, zlib, 8 bits, no sample identifier block, a .sample file.
#
#   bench/run_bgen_benchmark.sh [--runs N] [--build DIR]
#
# Each command runs once to warm up and then N times (default 3) under /usr/bin/time -v; the
# table shows the median wall time and peak resident memory:
#   - tarnwick --bgen FILE --sample-file FILE.sample, every processor, and --threads 1;
#   - plink2 --bgen FILE ref-first --sample FILE.sample --glm (its import counted), every
#     processor and --threads 1;
#   - the floor: reading the file (cat);
#   - tarnwick --threads 1 on the same file with three disease statuses (T2D and two copies
#     of it moved down by one and by two persons) against the run of one status: the time of
#     the passes after the first, which read the variants decoded then.
# The effects of tarnwick and PLINK 2 are compared on the markers both report. Needs cmake,
# a C++ compiler, python3, plink2 and /usr/bin/time.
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
for tool in cmake python3 plink2 /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

data="$here/data/bgen5k"
results="$data/results"
cores=$(nproc)
echo "== Building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$cores" --target tarnwick tarnwick-simulate > /dev/null
tarnwick="$build/tarnwick"

if [ ! -f "$data/ukb.sample" ]; then
  echo "== Simulating 5000 x 20000 and writing it as BGEN v1.2, zlib, 8 bits (not timed)"
  rm -rf "$data"
  "$build/tools/tarnwick-simulate" --persons 5000 --markers 20000 --covariates 2 --seed 1 \
    --out "$data" --vcf > /dev/null
  (cd "$data" &&
     plink2 --vcf sample.vcf.gz dosage=DS --export bgen-1.2 ref-first bits=8 --out full > /dev/null &&
     python3 "$root/tests/data/plink2-bgen/bgen_tools.py" strip-samples full.bgen ukb.bgen &&
     mv full.sample ukb.sample && rm -f full.bgen full.log)
  # PLINK 2's phenotypes and covariates, by the samples' IIDs (FAMID->PID).
  awk 'BEGIN { print "#IID\tPHENO1" } NF > 5 { print $1 "->" $2 "\t" $6 }' "$data/pheno.ped" \
    > "$data/plink.pheno"
  awk 'BEGIN { print "#IID\tC1\tC2" } NF > 5 { print $1 "->" $2 "\t" $7 "\t" $8 }' \
    "$data/pheno.ped" | sed 's/\t-99.999/\tNA/g; s/\tx/\tNA/g' > "$data/plink.covar"
fi
# Three statuses of the same persons: T2D, and T2D moved down by one and by two persons.
if [ ! -f "$data/pheno3.ped" ]; then
  printf 'A T2D\nA T2D_1\nA T2D_2\nC age\nC bmi\n' > "$data/pheno3.dat"
  awk '{ line[NR] = $0; status[NR] = $6 }
       END { for (i = 1; i <= NR; i++) {
               n = split(line[i], f, " "); out = f[1]
               for (k = 2; k <= 6; k++) out = out " " f[k]
               out = out " " status[(i + NR - 2) % NR + 1] " " status[(i + NR - 3) % NR + 1]
               for (k = 7; k <= n; k++) out = out " " f[k]
               print out } }' "$data/pheno.ped" > "$data/pheno3.ped"
fi
mkdir -p "$results"

measure() {
  local label=$1
  shift
  echo "== $label: $*"
  (cd "$data" && "$@" > "$results/$label.out" 2>&1)
  : > "$results/$label.times"
  for ((r = 1; r <= runs; r++)); do
    (cd "$data" && /usr/bin/time -v -o "$results/$label.time" "$@" > "$results/$label.out" 2>&1)
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                                             for (i = 1; i <= n; i++) s = s * 60 + t[i]; wall = s }
                /Maximum resident set size/ { rss = $2 }
                END { print wall, rss }' "$results/$label.time" >> "$results/$label.times"
  done
}

measure tarnwick "$tarnwick" -d pheno.dat -p pheno.ped --bgen ukb.bgen --sample-file ukb.sample
measure tarnwick-1 "$tarnwick" -d pheno.dat -p pheno.ped --bgen ukb.bgen --sample-file ukb.sample \
  --threads 1
measure tarnwick3-1 "$tarnwick" -d pheno3.dat -p pheno3.ped --bgen ukb.bgen \
  --sample-file ukb.sample --threads 1
measure plink2 plink2 --bgen ukb.bgen ref-first --sample ukb.sample --pheno plink.pheno \
  --covar plink.covar --glm no-firth hide-covar cols=+beta --threads "$cores" --out results/plink
measure plink2-1 plink2 --bgen ukb.bgen ref-first --sample ukb.sample --pheno plink.pheno \
  --covar plink.covar --glm no-firth hide-covar cols=+beta --threads 1 --out results/plink1
measure read cat ukb.bgen

python3 - "$results" "$cores" <<'EOF'
import math, statistics, sys
results, cores = sys.argv[1], sys.argv[2]
rows = [("tarnwick", "tarnwick --bgen, %s threads" % cores), ("tarnwick-1", "tarnwick --bgen, 1 thread"),
        ("tarnwick3-1", "tarnwick --bgen, 3 statuses, 1 thread"),
        ("plink2", "PLINK 2 --bgen --glm (import counted), %s threads" % cores),
        ("plink2-1", "PLINK 2 --bgen --glm (import counted), 1 thread"), ("read", "floor: cat of the file")]
print("\n| Command | Wall time | Peak memory |\n|---|---:|---:|")
for label, text in rows:
    times = [line.split() for line in open("%s/%s.times" % (results, label))]
    wall = statistics.median(float(t[0]) for t in times)
    rss = statistics.median(int(t[1]) for t in times) / 1024
    print("| %s | %.2f s | %.0f MB |" % (text, wall, rss))
def median(label):
    return statistics.median(float(line.split()[0]) for line in open("%s/%s.times" % (results, label)))
print("\nthree statuses / one status, 1 thread: %.2f" % (median("tarnwick3-1") / median("tarnwick-1")))

# Effects of the two programs on the markers both report, per copy of the same allele
# (PLINK 2's A1 is the minor allele; tarnwick counts the second one).
ours = {}
for line in open("%s/tarnwick.out" % results):
    f = line.split()
    if len(f) >= 8 and f[0] != "TRAIT" and f[1] != "SAMPLE-SIZE" and f[5] != "NA":
        try:
            ours[f[1]] = (f[2].split(",")[0], float(f[5]), float(f[4]))
        except ValueError:
            pass
compared, off, offQuality = 0, 0, 0
worst = 0.0
for line in open("%s/plink.PHENO1.glm.logistic" % results):
    f = line.rstrip("\n").split("\t")
    if f[0].startswith("#"):
        head = f
        continue
    row = dict(zip(head, f))
    if row["ID"] not in ours or row["BETA"] == "NA" or row["TEST"] != "ADD":
        continue
    counted, beta, rsq = ours[row["ID"]]
    theirs = float(row["BETA"]) * (1 if row["A1"] == counted else -1)
    compared += 1
    # EFFECT1 is printed to three decimals.
    if abs(beta - theirs) > 0.0015:
        off += 1
        if rsq >= 0.05:
            offQuality += 1
            worst = max(worst, abs(beta - theirs))
print("\neffects compared on %d markers: %d differ by more than the printed rounding, %d of them "
      "with Rsq >= 0.05 (largest difference there %.4f)" % (compared, off, offQuality, worst))
EOF
