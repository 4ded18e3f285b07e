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

# BETA, SE and P of the X rows of two tables agree to 1e-6 (relative): the fits of the same
# column space, reached by other steps.
same_x() {
   paste <(xrows "$2") <(xrows "$3") | awk -v what="$1" '
      function far(a, b) { return (a - b) > 1e-6 * (b < 0 ? -b : b) + 1e-12 || (b - a) > 1e-6 * (b < 0 ? -b : b) + 1e-12 }
      { rows++; if ($1 != $5 || $2 == "NA" || far($2, $6) || far($3, $7) || far($4, $8)) { print "FAILED: " what ": " $0; bad = 1 } }
      END { if (rows != 6) { print "FAILED: " what ": " rows " rows of X"; bad = 1 } exit bad }' ||
      failures=$((failures + 1))
   # The report prints them to the same digits.
   cmp -s <(grep -E '^T2D +	rsX' "${2%.tsv}.out") <(grep -E '^T2D +	rsX' "${3%.tsv}.out") ||
      fail "$1: the report's rows of X differ"
}

# SEX in the table, age the only covariate: the program adds its sex term on X.
cut -f 1-4 withsex.txt > status.txt
"$program" --bgen chrx.bgen --sample-file chrx.sample --pheno status.txt --covar age.txt \
   --out age > age.out 2> /dev/null
for coding in 12 01; do
   # The covariate sex beside SEX stands for the sex term.
   "$program" --bgen chrx.bgen --sample-file chrx.sample --pheno status.txt --covar sex$coding.txt \
      --out beside$coding > beside$coding.out 2> beside$coding.err
   same_x "covariate sex ($coding) beside SEX" age.tsv beside$coding.tsv
   # Without SEX in the table (nor in the .sample file), the covariate gives the sexes too.
   "$program" --bgen chrx.bgen --pheno nosex.txt --covar sex$coding.txt --out only$coding \
      > only$coding.out 2> only$coding.err
   same_x "covariate sex ($coding) without SEX" age.tsv only$coding.tsv
done
grep -qxF "tarnwick: the phenotype table nosex.txt has no SEX column; sex is taken from the covariate sex of sex12.txt, coded 1 male, 2 female, 0 unknown: 21 males, 19 females, 0 of unknown sex" \
   only12.err || { fail "no note of the covariate sex (1/2)"; cat only12.err; }
grep -qxF "tarnwick: the phenotype table nosex.txt has no SEX column; sex is taken from the covariate sex of sex01.txt, coded 0 female, 1 male (as UK Biobank's field 31): 21 males, 19 females, 0 of unknown sex" \
   only01.err || { fail "no note of the covariate sex (0/1)"; cat only01.err; }

# Two covariates that are one another up to a factor stop the run before the first row.
awk 'BEGIN { OFS = "\t" } NR == 1 { print $0, "months"; next } { print $0, 12 * $4 }' sex12.txt > months.txt
"$program" --bgen chrx.bgen --sample-file chrx.sample --pheno status.txt --covar months.txt \
   --covar-name age,months > months.out 2> /dev/null
status=$?
[ "$status" -eq 1 ] || fail "collinear covariates: exit status $status"
grep -qxF "Covariates age and months of T2D are collinear (for the persons analysed); leave one out" \
   months.out || { fail "collinear covariates: no message"; tail -n 3 months.out; }
grep -q 'rsX' months.out && fail "collinear covariates: rows were printed"

[ "$failures" -eq 0 ] && echo "bgen-sex: all passed"
exit "$((failures > 0))"
