#!/usr/bin/env bash
# Runs with quantitative traits against runs without: on a simulated study of two disease
# statuses with two quantitative traits added (one derived from a covariate and a marker's
# dosage, one with many missing values), large enough for many blocks of markers, with missing
# dosages, --quantitative leaves every line of the disease sections as it is and adds the
# trait sections after them; the report and the results table are the same for 1 and 7
# threads, with and without --verboseSampleSize and --frequency; --method simplex and --firth
# change the disease rows only: the trait rows are those of the default run.
#   quantitative-runs.sh PROGRAM SIMULATOR
set -u
program=$1
simulate=$2
. "$(dirname "$0")/common.sh"

# The rows of the traits and the trait messages of a report.
traitRows() {
   grep -E '^(level|sparse) |^Quantitative Trait' "$1"
}

"$simulate" --persons 400 --markers 700 --affections 2 --missing-markers 0.3 --seed 11 \
   --out "$work/study" > /dev/null || { echo "FAILED: the simulator"; exit 1; }
cd "$work/study" || exit 1
# Two trait columns after the simulator's own: level = age / 10 + dosage of the second marker
# + spread (missing where that dosage is), sparse with every third value missing.
awk 'NR == FNR { dose[$1] = $4; next }
     { key = $1 "->" $2; d = (key in dose) ? dose[key] : -9
       level = (d == -9 || $8 == "x") ? "NA" : sprintf("%.3f", $8 / 10 + d + (FNR % 7) / 5)
       sparse = (FNR % 3 == 0) ? "x" : sprintf("%.2f", (FNR * 37 % 101) / 10)
       print $0, level, sparse }' sample.mldose pheno.ped > traits.ped
mv traits.ped pheno.ped
printf 'T level\nT sparse\n' >> pheno.dat

"$program" --threads 1 --out plain > plain.out 2> /dev/null || fail "the run without --quantitative"
"$program" --threads 1 --quantitative --out one > one.out 2> /dev/null ||
   fail "the run with --quantitative"
# The disease sections are the same; the trait sections come after them, before the end.
grep -v -E '^(level|sparse) ' one.out > one-without-traits.out
if ! cmp -s <(masked plain.out) <(masked one-without-traits.out); then
   fail "--quantitative changes the disease sections"
   diff <(masked plain.out) <(masked one-without-traits.out) | head -n 10
fi
[ "$(grep -c -E '^level   	SAMPLE-SIZE	[0-9]+ persons$' one.out)" = 1 ] ||
   fail "no sample-size line for level"
[ "$(grep -c -E '^level   	' one.out)" = 701 ] || fail "not one row per marker for level"
last=$(grep -n -E '^(T2D|CAD|AFF[0-9]*) ' one.out | tail -n 1 | cut -d: -f1)
first=$(grep -n -E '^level ' one.out | head -n 1 | cut -d: -f1)
[ -n "$last" ] && [ -n "$first" ] && [ "$first" -gt "$last" ] ||
   fail "the trait sections do not follow the disease sections"
grep -v -P '^level\t|^sparse\t' one.tsv > one-statuses.tsv
cmp -s plain.tsv one-statuses.tsv || fail "--quantitative changes the disease rows of the table"
[ "$(grep -c -P '^level\t' one.tsv)" = 700 ] || fail "not one table row per marker for level"
awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
            $1 == "level" && ($column["N_CASES"] != "NA" || $column["N_CONTROLS"] != "NA" ||
                              $column["OR"] != "NA" || $column["MODEL"] != "LINEAR") { bad = 1 }
            END { exit bad }' one.tsv || fail "a trait's table row has cases, controls or an OR"

for options in "" "--verboseSampleSize --frequency"; do
   # shellcheck disable=SC2086
   "$program" --threads 1 --quantitative $options --out a > a.out 2> /dev/null
   # shellcheck disable=SC2086
   "$program" --threads 7 --quantitative $options --out b > b.out 2> /dev/null
   cmp -s <(masked a.out) <(masked b.out) || fail "1 and 7 threads differ ($options)"
   cmp -s a.tsv b.tsv || fail "the tables of 1 and 7 threads differ ($options)"
done

for options in "--method simplex" "--firth"; do
   # shellcheck disable=SC2086
   "$program" --threads 3 --quantitative $options > other.out 2> /dev/null
   cmp -s <(traitRows one.out) <(traitRows other.out) || fail "$options changes the trait rows"
done

if [ "$failures" -gt 0 ]; then
   echo "$failures failed"
   exit 1
fi
echo "quantitative runs: all checks passed"
