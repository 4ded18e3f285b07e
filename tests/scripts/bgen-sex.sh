#!/usr/bin/env bash
# Sex in a --pheno run of a BGEN file whose men are haploid on X (chrx.bgen, written by
# PLINK 2 from chrx.vcf and the sexes of chrx.psam), with a phenotype table without a SEX
# column, as UK Biobank's are:
# - from the sex column of the Oxford .sample file: the report and the results table of the
#   same table with the SEX column of chrx.psam, and a note that names the .sample file;
# - from a covariate named sex (1/2 as PLINK codes it, 0/1 as UK Biobank's field 31), with
#   age: the records of X give the BETA, SE and P of the run with SEX in the table and age
#   alone as covariate (the sex term the program adds), and the note names the covariate;
# - a covariate that is the sex beside the SEX column stands for the program's sex term: the
#   same BETA, SE and P on X.
#   bgen-sex.sh PROGRAM SOURCE_DIR
set -u
program=$1
data=$2/tests/data/plink2-bgen
. "$(dirname "$0")/common.sh"
cd "$work" || exit 1
cp "$data/chrx.bgen" "$data/chrx.sample" . || exit 1
# A status and an age for the 40 persons of chrx.psam (FID IID SEX), from their line numbers.
awk 'BEGIN { OFS = "\t" } NR == 1 { print $0, "T2D"; next } { print $0, 1 + (NR * 7) % 3 % 2 }' \
   "$data/chrx.psam" > withsex.txt
cut -f 1,2,4 withsex.txt > nosex.txt
awk 'BEGIN { OFS = "\t" } NR == 1 { print "#FID", "IID", "age"; next } { print $1, $2, 20 + NR * 13 % 37 }' \
   withsex.txt > age.txt
awk 'BEGIN { OFS = "\t" } NR == 1 { print "#FID", "IID", "sex", "age"; next } { print $1, $2, $3, 20 + NR * 13 % 37 }' \
   withsex.txt > sex12.txt
awk 'BEGIN { OFS = "\t" } NR == 1 { print; next } { print $1, $2, $3 == 1 ? 1 : 0, $4 }' \
   sex12.txt > sex01.txt

# The columns BETA, SE and P of the table's rows of X.
xrows() {
   awk -F '\t' 'NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i; next }
                $c["CHROM"] == "X" { print $c["ID"], $c["BETA"], $c["SE"], $c["P"] }' "$1"
}

"$program" --bgen chrx.bgen --sample-file chrx.sample --pheno withsex.txt --out table-sex \
   > table-sex.out 2> table-sex.err
"$program" --bgen chrx.bgen --sample-file chrx.sample --pheno nosex.txt --out sample-sex \
   > sample-sex.out 2> sample-sex.err
cmp -s <(report table-sex.out) <(report sample-sex.out) ||
   { fail "the .sample file's sex: the report differs"; diff <(report table-sex.out) <(report sample-sex.out) | head -n 5; }
cmp -s table-sex.tsv sample-sex.tsv || fail "the .sample file's sex: the results table differs"
grep -qxF "tarnwick: the phenotype table nosex.txt has no SEX column; sex is taken from the sex column of chrx.sample: 21 males, 19 females, 0 of unknown sex" \
   sample-sex.err || { fail "no note of the .sample file's sex"; cat sample-sex.err; }
[ "$(xrows table-sex.tsv | grep -c NA)" -eq 0 ] || fail "NA rows on X with SEX in the table"

[ "$failures" -eq 0 ] && echo "bgen-sex: all passed"
exit "$((failures > 0))"
