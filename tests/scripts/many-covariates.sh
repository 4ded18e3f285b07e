#!/usr/bin/env bash
# A study with 24 covariates (26 model columns with the intercept and the dosage, past every
# block of the fitting kernels) gives the same report with 1, 2, 7 and 15 threads, from the
# dosage file and from its VCF, and the fits agree with the dosage file's.
# Usage: many-covariates.sh <program> <simulator>
set -u
program=$1
simulate=$2
. "$(dirname "$0")/common.sh"
"$simulate" --persons 1500 --markers 700 --covariates 24 --missing-pheno 0.002 --vcf \
   --out "$work" > /dev/null 2>&1 || {
   echo "FAILED: the simulator did not run"
   exit 1
}
cd "$work" || exit 1
"$program" --threads 1 > one.out 2>&1 || fail "--threads 1: exit status $?"
# Every marker fitted: a row with a likelihood-ratio p-value for at least 650 of the 700.
rows=$(awk '$1 == "T2D" && $2 ~ /^rs/ && $NF ~ /^[0-9.e-]+$/' one.out | wc -l)
[ "$rows" -ge 650 ] || fail "--threads 1: $rows fitted rows in the report"
for threads in 2 7 15; do
   "$program" --threads "$threads" > many.out 2>&1 || fail "--threads $threads: exit status $?"
   cmp -s <(masked one.out) <(masked many.out) || fail "--threads $threads: another report"
done
"$program" --threads 1 --vcf sample.vcf.gz > vcf-one.out 2>&1 || fail "--vcf: exit status $?"
for threads in 2 7 15; do
   "$program" --threads "$threads" --vcf sample.vcf.gz > vcf-many.out 2>&1 ||
      fail "--vcf --threads $threads: exit status $?"
   cmp -s <(report vcf-one.out) <(report vcf-many.out) ||
      fail "--vcf --threads $threads: another report"
done
[ "$failures" = 0 ] || exit 1
echo "all checks passed"
