#!/usr/bin/env bash
# --pred: regenie's step-1 LOCO predictions as offsets, on the study of tests/reference/pred.
# The rows of the dosage-file, VCF and BGEN doors equal R's fits with offsets (compare.py);
# a list entry is found beside the list; the gzip file reads as the plain one; 1, 2 and 7
# threads print the same bytes; offsets of 0 give the rows of a run without --pred (Newton,
# simplex, Firth); every error stops the run with its message and exit status 1.
#   pred-offsets.sh PROGRAM SOURCE_DIR
set -u
program=$1
study=$2/tests/reference/pred
. "$(dirname "$0")/common.sh"
if ! command -v python3 > /dev/null; then
   echo "SKIPPED: python3 is needed to compare with R's fits"
   exit 0
fi

cd "$work" || exit 1
mkdir lists
sed "s#@DIR@#$study#" "$study/fit_pred.list" > lists/pred.list
cp "$study/fit_2.loco.gz" lists/
files="-d $study/pheno.dat -p $study/pheno.ped"
dosage="-i $study/sample.mlinfo -g $study/sample.mldose"

# run NAME ARGS...: a run into NAME.out, NAME.err and NAME.tsv; its exit status.
run() {
   local name=$1
   shift
   # shellcheck disable=SC2086
   "$program" $files "$@" --out "$name" > "$name.out" 2> "$name.err"
}

for door in "dosage:$dosage" "vcf:--vcf $study/study.vcf" "bgen:--bgen $study/study.bgen"; do
   name=${door%%:*}
   # shellcheck disable=SC2086
   run "$name" ${door#*:} --quantitative --pred lists/pred.list || fail "the $name run"
   python3 "$study/compare.py" "$study/offsets.tsv" "$name.tsv" > "$name.compare" ||
      { fail "the $name door differs from R"; cat "$name.compare"; }
done
grep -q "T2D: 3 persons without a sample in the LOCO file $study/fit_1.loco left out" dosage.err ||
   fail "no note of the persons without a sample"
cmp -s <(grep -E '^(T2D|height) ' dosage.out) <(grep -E '^(T2D|height) ' vcf.out) ||
   fail "the VCF rows differ from the dosage ones"

# The GWAS-SSF metadata name the list.
# shellcheck disable=SC2086
run ssf $dosage --pred lists/pred.list --gwas-ssf || fail "the GWAS-SSF run"
grep -q "every fit took the LOCO predictions of regenie's step 1 listed in pred.list as offsets" \
   ssf.T2D.gwas-ssf.tsv-meta.yaml || fail "the GWAS-SSF metadata do not name the list"

# 1, 2 and 7 threads.
for threads in 1 2 7; do
   # shellcheck disable=SC2086
   run "threads$threads" $dosage --quantitative --pred lists/pred.list --threads "$threads"
   cmp -s <(masked threads1.out) <(masked "threads$threads.out") ||
      fail "$threads threads print another report"
   cmp -s threads1.tsv "threads$threads.tsv" || fail "$threads threads write another table"
done

# Offsets of 0 for every sample: the rows of a run without --pred.
awk 'NR == 1 { print; next } { printf "%s", $1; for (i = 2; i <= NF; i++) printf " 0"; print "" }' \
   "$study/fit_1.loco" > zero.loco
awk 'NR == 1 { print }' "$study/fit_1.loco" | grep -q fam1_id1 || fail "the fixture lost fam1_id1"
gzip -dc "$study/fit_2.loco.gz" |
   awk 'NR == 1 { print; next } { printf "%s", $1; for (i = 2; i <= NF; i++) printf " 0"; print "" }' \
   > zero-all.loco
printf 'T2D zero-all.loco\nheight zero-all.loco\n' > zero.list
for options in "" "--method simplex" "--firth"; do
   # shellcheck disable=SC2086
   run plain $dosage --quantitative $options
   # shellcheck disable=SC2086
   run zero $dosage --quantitative $options --pred zero.list || fail "the run with offsets 0"
   cmp -s <(report plain.out) <(report zero.out) ||
      { fail "offsets of 0 change the report ($options)"; diff <(report plain.out) <(report zero.out) | head -5; }
   cmp -s plain.tsv zero.tsv || fail "offsets of 0 change the table ($options)"
done

# A trait of the list that the run does not analyse is noted.
run status $dosage --pred lists/pred.list || fail "the run of the status alone"
grep -q "trait height is not analysed in this run" status.err || fail "no note of the unused trait"

# expect TEXT ARGS...: the run stops with exit status 1 and the message TEXT.
expect() {
   local text=$1
   shift
   run bad "$@"
   local rc=$?
   [ "$rc" -eq 1 ] || fail "exit status $rc, not 1, for: $text"
   grep -qF -- "$text" bad.out || { fail "no message: $text"; grep -A2 FATAL bad.out; }
}
loco=$study/fit_1.loco
list() {
   printf 'T2D %s\nheight %s\n' "$1" "${2:-$study/fit_1.loco}" > bad.list
}

expect "--pred list missing.list cannot be read (No such file or directory)" $dosage --pred missing.list
printf 'T2D %s extra\n' "$loco" > bad.list
expect "--pred list bad.list line 1: give a trait and the path of its LOCO file, not 3 fields" $dosage --pred bad.list
printf 'T2D %s\n\nT2D %s\n' "$loco" "$loco" > bad.list
expect "--pred list bad.list line 3: trait T2D is named on line 1 already" $dosage --pred bad.list
list missing.loco
expect "--pred list bad.list line 1: the LOCO file missing.loco of trait T2D cannot be read (No such file or directory)" $dosage --pred bad.list
printf 'height %s\n' "$loco" > bad.list
expect "--pred list bad.list: no line for trait T2D; every trait of the run needs its LOCO file" $dosage --pred bad.list
# edited SCRIPT TEXT: the LOCO file edited by sed SCRIPT stops the run with TEXT.
edited() {
   sed "$1" "$loco" > bad.loco && list bad.loco
   # shellcheck disable=SC2086
   expect "$2" $dosage --pred bad.list
}
edited '1s/^FID_IID/IID/' "LOCO file bad.loco line 1: the first line must start with FID_IID, then the sample ids"
edited '3s/ [^ ]*$//' "LOCO file bad.loco line 3: 296 values for 297 samples"
edited '4s/ [^ ]*$/ 0.5x/' "LOCO file bad.loco line 4: value 297 is \"0.5x\", neither a number nor NA"
edited '3s/^2 /24 /' "LOCO file bad.loco line 3: a line starts with its chromosome, 1 to 22 or 23 for X, not 24"
edited '3s/^2 /1 /' "LOCO file bad.loco line 3: chromosome 1 has a line already"
edited '4d' "LOCO file bad.loco: no line for chromosome 3, which has markers (3:3000:A:G)"
expect "LOCO file bad.loco: no line for chromosome 3, which has markers (3:3000:A:G)" --vcf "$study/study.vcf" --pred bad.list
sed 's/^\([0-9X]*\):[0-9]*:[ACGT]:[ACGT]/rs\1/' "$study/sample.mlinfo" > names.mlinfo
expect "--pred needs the chromosome of marker rs1; name markers CHR:POS:... or use a VCF or BGEN file" \
   -i names.mlinfo -g "$study/sample.mldose" --pred lists/pred.list

if [ "$failures" -gt 0 ]; then
   echo "$failures failed"
   exit 1
fi
echo "pred offsets: all checks passed"
