#!/usr/bin/env bash
# Score-test runs against full runs, on a simulated study of two disease statuses and a
# quantitative trait with missing dosages, large enough for many blocks of markers:
# --score --pthresh 1 gives the report and the results table of the run without --score
# (also with --quantitative and with --method simplex); --score --spa --pthresh P refits exactly
# the markers whose screened p-value is at or below P (a marker exactly at P included), whose
# rows are then the full run's; the report, the table and the GWAS-SSF files are the same for
# 1, 2 and 7 threads (on the VCF of the same dosages); the GWAS-SSF rows name the test of
# their p-value. With the LOCO offsets of tests/reference/pred (--pred): --pthresh 1 gives the
# rows of the full run with offsets, the offsets change the screened rows, and a trait's
# one-step estimate is the least-squares effect of the full fit with its offsets.
#   score-runs.sh PROGRAM SIMULATOR SOURCE_DIR
set -u
program=$1
simulate=$2
pred=$3/tests/reference/pred
. "$(dirname "$0")/common.sh"

"$simulate" --persons 600 --markers 900 --affections 2 --missing-markers 0.3 --seed 35 --vcf \
   --out "$work/study" > /dev/null || { echo "FAILED: the simulator"; exit 1; }
cd "$work/study" || exit 1
# A trait: the first covariate over 10 plus a spread.
awk '{ print $0, ($7 == "x" ? "x" : sprintf("%.3f", $7 / 10 + (NR % 7) / 5)) }' pheno.ped \
   > trait.ped
mv trait.ped pheno.ped
printf 'T level\n' >> pheno.dat

# --pthresh 1 refits every marker.
for options in "" "--quantitative" "--method simplex"; do
   # shellcheck disable=SC2086
   "$program" --threads 2 $options --out full > full.out 2> /dev/null || fail "the full run $options"
   # shellcheck disable=SC2086
   "$program" --threads 2 $options --score --spa --pthresh 1 --out refit > refit.out 2> /dev/null ||
      fail "the run of --pthresh 1 $options"
   cmp -s <(masked full.out) <(masked refit.out) ||
      fail "--pthresh 1 $options changes the report"
   cmp -s full.tsv refit.tsv || fail "--pthresh 1 $options changes the table"
done

# The screened run, and the threshold at the p-value of one of its markers.
"$program" --threads 2 --quantitative --score --spa --out screened > screened.out 2> /dev/null ||
   fail "the screened run"
"$program" --threads 2 --quantitative --out full > full.out 2> /dev/null || fail "the full run"
awk -F'\t' 'NR > 1 && $12 != "SPA" && $12 != "SCORE" { bad = 1 } END { exit bad }' screened.tsv ||
   fail "a screened row without MODEL SPA or SCORE"
awk -F'\t' '$1 == "level" && $12 != "SCORE" { bad = 1 } END { exit bad }' screened.tsv ||
   fail "a trait row without MODEL SCORE"
# The 20th smallest p-value of T2D, as the table prints it.
edge=$(awk -F'\t' '$1 == "T2D" && $17 != "NA" { print $17 }' screened.tsv | sort -g | sed -n 20p)
[ -n "$edge" ] || fail "no p-values in the screened table"
"$program" --threads 2 --quantitative --score --spa --pthresh "$edge" --out edge > edge.out \
   2> /dev/null || fail "the run with --pthresh $edge"
# Row by row: refitted (the full run's row) exactly where the screened p is at or below the
# threshold.
paste screened.tsv full.tsv edge.tsv |
   awk -F'\t' -v edge="$edge" -v columns=22 '
      NR == 1 { next }
      {
         screened = ""; full = ""; refitted = ""
         for (i = 1; i <= columns; i++) {
            screened = screened FS $i; full = full FS $(i + columns); refitted = refitted FS $(i + 2 * columns)
         }
         low = $17 != "NA" && $17 + 0 <= edge + 0
         if ($1 == "T2D" && $17 == edge) atEdge++
         if ($17 == "NA" || low) { if (refitted != full) { print "not refitted: " $4; bad = 1 } }
         else if (refitted != screened) { print "refitted: " $4; bad = 1 }
      }
      END { if (atEdge < 1) { print "no marker at the edge"; bad = 1 }; exit bad }' ||
   fail "--pthresh $edge does not refit the markers at or below it alone"

# Threads, on the VCF of the same dosages (positions for the GWAS-SSF rows).
for threads in 1 2 7; do
   "$program" --threads $threads --vcf sample.vcf.gz --quantitative --score --spa --pthresh 0.05 \
      --out t$threads --gwas-ssf > t$threads.out 2> /dev/null ||
      fail "the run with $threads threads"
done
for threads in 2 7; do
   cmp -s <(masked t1.out) <(masked t$threads.out) || fail "$threads threads change the report"
   cmp -s t1.tsv t$threads.tsv || fail "$threads threads change the table"
   for f in t1.*.gwas-ssf.tsv; do
      cmp -s "$f" "t$threads${f#t1}" || fail "$threads threads change $f"
   done
done

# GWAS-SSF: the test column last, with the MODEL of the table's row; the notes name the tests.
ssf=t1.T2D.gwas-ssf.tsv
[ -f "$ssf" ] || fail "no GWAS-SSF file for T2D"
head -n 1 "$ssf" | grep -q -P '\tci_upper\ttest$' || fail "no test column in $ssf"
awk -F'\t' 'NR > 1 { seen[$NF]++ } END { exit !(seen["SPA"] > 0 && seen["LOGISTIC"] > 0) }' \
   "$ssf" || fail "$ssf lacks SPA or LOGISTIC rows"
grep -q 'SPA its saddle-point approximation' "$ssf-meta.yaml" ||
   fail "the GWAS-SSF metadata does not name the tests"
grep -q 'at or below 0.05' "$ssf-meta.yaml" || fail "the GWAS-SSF metadata lacks the threshold"

# Offsets.
mkdir "$work/pred" && cd "$work/pred" || exit 1
sed "s#@DIR@#$pred#" "$pred/fit_pred.list" > pred.list
cp "$pred/fit_2.loco.gz" .
inputs="-d $pred/pheno.dat -p $pred/pheno.ped -i $pred/sample.mlinfo -g $pred/sample.mldose"
# shellcheck disable=SC2086
"$program" $inputs --quantitative --pred pred.list --out full > full.out 2> /dev/null ||
   fail "the full run with offsets"
# shellcheck disable=SC2086
"$program" $inputs --quantitative --pred pred.list --score --spa --pthresh 1 --out refit \
   > refit.out 2> /dev/null || fail "the run of --pthresh 1 with offsets"
cmp -s <(masked full.out) <(masked refit.out) || fail "--pthresh 1 with offsets changes the report"
cmp -s full.tsv refit.tsv || fail "--pthresh 1 with offsets changes the table"
# shellcheck disable=SC2086
"$program" $inputs --quantitative --pred pred.list --score --spa --out screened > /dev/null \
   2>&1 || fail "the screened run with offsets"
# shellcheck disable=SC2086
"$program" $inputs --quantitative --score --spa --out plain > /dev/null 2>&1 ||
   fail "the screened run without offsets"
cmp -s screened.tsv plain.tsv && fail "the offsets change no screened row"
paste full.tsv screened.tsv |
   awk -F'\t' -v columns=22 'NR > 1 && $1 == "height" && $13 != "NA" {
         d = $13 - $(13 + columns); if (d < 0) d = -d
         scale = $13 < 0 ? -$13 : $13
         if (d > 1e-9 * (scale > 1 ? scale : 1)) { print $4, $13, $(13 + columns); bad = 1 }
         n++ }
      END { exit bad || n < 5 }' ||
   fail "a trait's one-step estimate with offsets is not the full fit's effect"

exit $((failures > 0))
