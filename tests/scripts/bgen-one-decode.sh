#!/usr/bin/env bash
# A BGEN study of three disease statuses and a quantitative trait, whose variants are decoded
# once (the first pass keeps them, decoded, in a nameless temporary file that the later passes
# read): the report is that of the dosage files that an independent decoder (bgen_tools.py
# dosage) makes of the same BGEN file, for one and four threads, with --extract and --exclude
# too, and the results table is that of a run that decodes every pass (TMPDIR unusable: a
# note says so); nothing is left in TMPDIR. A temporary file that stops taking blocks part way
# (a file-size limit) gives the note and the same report. The variants moved to chromosome X,
# the men haploid, give the same report and table decoded once and decoded for every pass,
# under --xchr-model 2 and 1. One status and one trait make two passes, which share the
# store too; one pass alone keeps nothing.
#   bgen-one-decode.sh PROGRAM SIMULATOR SOURCE_DIR
set -u
program=$1
simulate=$2
tools=$3/tests/data/plink2-bgen/bgen_tools.py
if ! /usr/bin/env python3 -c 'import zlib' 2> /dev/null; then
   echo "SKIPPED: python3 with zlib is needed"
   exit 0
fi
. "$(dirname "$0")/common.sh"
same() {
   if ! cmp -s <(report "$2") <(report "$3"); then
      fail "$1"
      diff <(report "$2") <(report "$3") | head -n 5
   fi
}
sameTable() {
   cmp -s "$2" "$3" || fail "$1"
}
noted() {
   grep -q 'the decoded records cannot be kept in a temporary file' "$1"
}

"$simulate" --persons 400 --markers 1500 --affections 3 --missing-markers 0.2 --seed 29 \
   --out "$work/study" --vcf > /dev/null || { echo "FAILED: the simulator"; exit 1; }
cd "$work/study" || exit 1
# A quantitative trait after the statuses, every fifth value missing.
awk '{ print $0, (NR % 5 == 0) ? "x" : sprintf("%.2f", (NR * 37 % 101) / 10) }' pheno.ped > traits.ped
mv traits.ped pheno.ped
printf 'T level\n' >> pheno.dat
python3 "$tools" write sample.vcf.gz study || { echo "FAILED: the BGEN writer"; exit 1; }
python3 "$tools" dosage study.bgen study.sample . || { echo "FAILED: the independent decoder"; exit 1; }
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
awk 'NR > 1 && NR % 3 == 0 { print $1 }' sample.mlinfo > some.markers
"$program" --quantitative > dose.out 2> /dev/null
"$program" --quantitative --extract some.markers > dose-extract.out 2> /dev/null
"$program" --quantitative --exclude some.markers > dose-exclude.out 2> /dev/null
grep -q '^level ' dose.out || fail "the dosage files give no rows of the trait"
for threads in 1 4; do
   for list in "" extract exclude; do
      what="$threads threads${list:+, --$list}"
      args=(--bgen study.bgen --quantitative --threads "$threads")
      [ -n "$list" ] && args+=(--"$list" some.markers)
      "$program" "${args[@]}" --out once > once.out 2> once.err
      TMPDIR=$work/missing "$program" "${args[@]}" --out again > again.out 2> again.err
      same "$what: the report differs from the dosage files'" "dose${list:+-$list}.out" once.out
      same "$what: decoded once and for every pass, the reports differ" again.out once.out
      sameTable "$what: decoded once and for every pass, the tables differ" again.tsv once.tsv
      noted once.err && fail "$what: a note that the temporary file cannot be made"
      noted again.err || fail "$what: no note that the temporary file cannot be made"
   done
done
[ -z "$(ls -A "$TMPDIR")" ] || fail "files left in TMPDIR"

# The temporary file stops taking blocks part way: the decoded variants take some 2.5 MB.
(trap '' XFSZ; ulimit -f 500; exec "$program" --bgen study.bgen --quantitative --threads 4 \
   2> part.err) | cat > part.out
same "a temporary file that fills up: the report differs" dose.out part.out
noted part.err || fail "no note that the temporary file stopped taking the blocks"

# Chromosome X, the men haploid (half their dosage).
awk '$5 == 1 { print $1 "->" $2 }' pheno.ped > men.txt
zcat sample.vcf.gz | awk 'BEGIN { OFS = "\t" } /^##contig=<ID=1[,>]/ { print "##contig=<ID=X>"; next }
                          /^#/ { print; next } { $1 = "X"; print }' > x.vcf
python3 "$tools" write x.vcf x men.txt || { echo "FAILED: the BGEN writer on X"; exit 1; }
for model in 2 1; do
   for threads in 1 4; do
      what="chromosome X, --xchr-model $model, $threads threads"
      args=(--bgen x.bgen --quantitative --xchr-model "$model" --threads "$threads")
      "$program" "${args[@]}" --out once > once.out 2> /dev/null
      TMPDIR=$work/missing "$program" "${args[@]}" --out again > again.out 2> again.err
      same "$what: decoded once and for every pass, the reports differ" again.out once.out
      sameTable "$what: decoded once and for every pass, the tables differ" again.tsv once.tsv
      noted again.err || fail "$what: no note that the temporary file cannot be made"
      grep -q '^CAD ' once.out && ! cmp -s <(report dose.out) <(report once.out) ||
         fail "$what: the rows of X are missing or those of the autosomes"
   done
done

# One status and one trait: two passes.
sed 's/^A CAD$/S CAD/; s/^A ASTHMA$/S ASTHMA/' pheno.dat > one.dat
"$program" -d one.dat --quantitative > dose-one.out 2> /dev/null
"$program" -d one.dat --bgen study.bgen --quantitative --threads 4 --out once > once.out 2> once.err
TMPDIR=$work/missing "$program" -d one.dat --bgen study.bgen --quantitative --threads 4 \
   --out again > again.out 2> again.err
same "one status and a trait: the report differs from the dosage files'" dose-one.out once.out
sameTable "one status and a trait: decoded once and twice, the tables differ" again.tsv once.tsv
noted again.err || fail "one status and a trait: no note that the temporary file cannot be made"
TMPDIR=$work/missing "$program" -d one.dat --bgen study.bgen --threads 4 > again.out 2> again.err
noted again.err && fail "one pass: a note that the temporary file cannot be made"
[ -z "$(ls -A "$TMPDIR")" ] || fail "files left in TMPDIR"

[ "$failures" -eq 0 ] && echo "bgen-one-decode: all passed"
exit "$((failures > 0))"
