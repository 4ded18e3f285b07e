#!/usr/bin/env bash
# A VCF or BCF study of three disease statuses, whose records are decoded once (the first
# status keeps them, decoded, in a nameless temporary file that the other statuses read):
# the report is that of the dosage files, for one and for four threads, with --extract too,
# and nothing is left in TMPDIR. Where TMPDIR cannot take the file, every status decodes the
# records again, with a note, and the report is the same; the records moved to chromosome X
# (male dosages by ploidy) give the same report both ways. One status and a quantitative trait
# are two passes that share the file.
#   vcf-one-decode.sh PROGRAM SIMULATOR
set -u
program=$1
simulate=$2
. "$(dirname "$0")/common.sh"

"$simulate" --persons 400 --markers 1500 --affections 3 --missing-markers 0.2 --seed 23 \
   --out "$work/study" --vcf --bcf > /dev/null || { echo "FAILED: the simulator"; exit 1; }
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
cd "$work/study" || exit 1
awk 'NR > 1 && NR % 3 == 0 { print $1 }' sample.mlinfo > some.markers
"$program" > dose.out 2> /dev/null
"$program" --extract some.markers > dose-some.out 2> /dev/null
for input in sample.vcf.gz sample.bcf; do
   for threads in 1 4; do
      for list in "" some.markers; do
         what="$input, $threads threads${list:+, --extract}"
         if [ -n "$list" ]; then
            "$program" --vcf "$input" --threads "$threads" --extract "$list" > vcf.out 2> /dev/null
            expected=dose-some.out
         else
            "$program" --vcf "$input" --threads "$threads" > vcf.out 2> /dev/null
            expected=dose.out
         fi
         if ! cmp -s <(report "$expected") <(report vcf.out); then
            echo "FAILED: $what: the report differs from the dosage files'"
            diff <(report "$expected") <(report vcf.out) | head -n 5
            failures=$((failures + 1))
         fi
      done
   done
done
[ -z "$(ls -A "$TMPDIR")" ] || { echo "FAILED: files left in TMPDIR"; failures=$((failures + 1)); }
TMPDIR=$work/missing "$program" --vcf sample.vcf.gz --threads 4 > vcf.out 2> vcf.err
cmp -s <(report dose.out) <(report vcf.out) ||
   { echo "FAILED: without a temporary file the report differs"; failures=$((failures + 1)); }
grep -q 'the decoded records cannot be kept in a temporary file' vcf.err ||
   { echo "FAILED: no note that the temporary file cannot be made"; failures=$((failures + 1)); }
zcat sample.vcf.gz | awk 'BEGIN { OFS = "\t" } /^##contig=<ID=1[,>]/ { print "##contig=<ID=X>"; next }
                          /^#/ { print; next } { $1 = "X"; print }' > x.vcf
for threads in 1 4; do
   "$program" --vcf x.vcf --threads "$threads" > once.out 2> /dev/null
   TMPDIR=$work/missing "$program" --vcf x.vcf --threads "$threads" > again.out 2> /dev/null
   cmp -s <(report once.out) <(report again.out) && grep -q '^CAD' once.out ||
      { echo "FAILED: chromosome X, $threads threads: decoded once and again differ"; failures=$((failures + 1)); }
done
# One status and a quantitative trait make two passes, which share the temporary file too;
# one pass alone keeps nothing.
awk '{ print $0, (NR % 5 == 0) ? "x" : sprintf("%.2f", (NR * 37 % 101) / 10) }' pheno.ped > traits.ped
sed 's/^A CAD$/S CAD/; s/^A ASTHMA$/S ASTHMA/' pheno.dat > one.dat
printf 'T level\n' >> one.dat
"$program" -d one.dat -p traits.ped --quantitative > dose-one.out 2> /dev/null
"$program" -d one.dat -p traits.ped --vcf sample.vcf.gz --quantitative --threads 4 > once.out 2> once.err
TMPDIR=$work/missing "$program" -d one.dat -p traits.ped --vcf sample.vcf.gz --quantitative \
   --threads 4 > again.out 2> again.err
for run in once again; do
   cmp -s <(report dose-one.out) <(report $run.out) && grep -q '^level ' $run.out ||
      { echo "FAILED: one status and a trait ($run): the report differs from the dosage files'"; failures=$((failures + 1)); }
done
grep -q 'the decoded records cannot be kept in a temporary file' once.err &&
   { echo "FAILED: one status and a trait: a note that the temporary file cannot be made"; failures=$((failures + 1)); }
grep -q 'the decoded records cannot be kept in a temporary file' again.err ||
   { echo "FAILED: one status and a trait: no note that the temporary file cannot be made"; failures=$((failures + 1)); }
TMPDIR=$work/missing "$program" -d one.dat -p traits.ped --vcf sample.vcf.gz > again.out 2> again.err
grep -q 'the decoded records cannot be kept in a temporary file' again.err &&
   { echo "FAILED: one pass: a note that the temporary file cannot be made"; failures=$((failures + 1)); }
[ -z "$(ls -A "$TMPDIR")" ] || { echo "FAILED: files left in TMPDIR"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "vcf-one-decode: all passed"
exit "$((failures > 0))"
