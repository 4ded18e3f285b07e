#!/usr/bin/env bash
# Measures what one chunk job of the Snakemake workflow needs on a biobank's BGEN file, at
# sizes that a workstation holds, so that the resources of a larger chunk can be scaled from
# them: for each number of persons, a simulated study of MARKERS markers, two disease
# statuses and four covariates, written once and untimed by PLINK 2 as UK Biobank ships its
# imputed data (BGEN v1.2, zlib, 8 bits, no sample identifier block, a .sample file), with
# the phenotypes as a .psam and a covariate table; then the chunk's command, as the workflow
# runs it with gwas_ssf: true, under /usr/bin/time -v:
#   tarnwick --pheno study.psam --covar covariates.txt --bgen ukb.bgen --sample-file ukb.sample
#            --gwas-ssf --threads THREADS --out chunk
#
#   bench/run_chunk_resources.sh [--persons "10000 40000"] [--markers 4000] [--threads 4]
#                                [--build DIR]
#
# Prints per size the wall time, the peak resident memory, the time per marker and per
# million person-markers, and the size of the BGEN file. Needs cmake, a C++ compiler, plink2
# and /usr/bin/time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
persons="10000 40000"
markers=4000
threads=4
build="$root/build-release"
while [ $# -gt 0 ]; do
  case "$1" in
    --persons) persons=$2; shift ;;
    --markers) markers=$2; shift ;;
    --threads) threads=$2; shift ;;
    --build) build=$2; shift ;;
    *) echo "usage: $0 [--persons \"N ...\"] [--markers N] [--threads N] [--build DIR]" >&2
       exit 2 ;;
  esac
  shift
done
for tool in cmake plink2 /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

echo "== Building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$threads" --target tarnwick tarnwick-simulate > /dev/null
tarnwick="$build/tarnwick"

echo
echo "| Persons | Markers | BGEN file | Wall time | Peak memory | Per marker | Per 10^6 person-markers |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
for n in $persons; do
  data="$here/data/chunk-$n-$markers"
  if [ ! -f "$data/ukb.sample" ]; then
    rm -rf "$data"
    "$build/tools/tarnwick-simulate" --persons "$n" --markers "$markers" --covariates 4 \
      --affections 2 --seed 1 --out "$data" --vcf > /dev/null
    (cd "$data" &&
       plink2 --vcf sample.vcf.gz dosage=DS --id-delim '>' --export bgen-1.2 ref-first bits=8 \
         --out full > /dev/null &&
       python3 "$root/tests/data/plink2-bgen/bgen_tools.py" strip-samples full.bgen ukb.bgen &&
       mv full.sample ukb.sample && rm -f full.bgen full.log sample.vcf.gz sample.vcf.gz.tbi \
         sample.mldose sample.mldose.gz)
    # The pedigree file's persons (FAMID PID ... T2D T2D2 age bmi pc1 pc2) as tables; PLINK 2
    # split the samples' names FAMID->PID at '>', leaving the '-' on the FID.
    awk 'BEGIN { OFS = "\t"; print "#FID", "IID", "SEX", "A1", "A2" }
         NF > 5 { s1 = $6 == 0 ? "NA" : $6; s2 = $7 == 0 ? "NA" : $7
                  print $1 "-", $2, $5, s1, s2 }' "$data/pheno.ped" > "$data/study.psam"
    awk 'BEGIN { OFS = "\t"; print "FID", "IID", "age", "bmi", "pc1", "pc2" }
         NF > 5 { print $1 "-", $2, $8, $9, $10, $11 }' "$data/pheno.ped" |
      sed 's/\t-99.999/\tNA/g; s/\tx/\tNA/g' > "$data/covariates.txt"
  fi
  (cd "$data" && /usr/bin/time -v -o time.txt "$tarnwick" --pheno study.psam \
     --covar covariates.txt --bgen ukb.bgen --sample-file ukb.sample --gwas-ssf \
     --threads "$threads" --out chunk > chunk.out 2> chunk.err)
  grep -q "^   $markers markers will be analyzed" "$data/chunk.out" ||
    { echo "$0: the run of $n persons did not analyse $markers markers" >&2; exit 1; }
  awk -F': ' -v n="$n" -v m="$markers" -v bytes="$(stat -c %s "$data/ukb.bgen")" '
    /Elapsed \(wall clock\)/ { k = split($2, t, ":"); s = 0
                               for (i = 1; i <= k; i++) s = s * 60 + t[i]; wall = s }
    /Maximum resident set size/ { rss = $2 }
    END { printf "| %d | %d | %.0f MB | %.1f s | %.0f MB | %.2f ms | %.3f s |\n", n, m,
                 bytes / 1048576, wall, rss / 1024, 1000 * wall / m, wall / (n * m / 1e6) }' \
    "$data/time.txt"
done
echo
echo "threads: $threads; load average before the last run: $(cut -d' ' -f1-3 /proc/loadavg)"
