#!/usr/bin/env bash
# --memory against the run without a limit: on studies whose dosages need many groups of
# persons in the temporary file (groups of 64 persons, and of fewer where two groups of 64 for
# every thread would not fit), with three disease statuses, plain and gzip, for one and for
# four threads, the report and the results table are the same, and standard error says how
# much went to the temporary file; so are they with a marker list. A run stopped by SIGTERM while it uses the temporary file leaves
# nothing in TMPDIR, and the file has no name there even while it is used. A limit that
# cannot hold one marker stops the run with the figures.
#   memory-limit.sh PROGRAM SIMULATOR
set -u
program=$1
simulate=$2
. "$(dirname "$0")/common.sh"

# 600 persons x 2000 markers (4.8 MB of dosages: groups of 64 persons with one thread, of 16
# with four) and 300 persons x 10000 markers (12 MB: groups of 13 persons, and of 3).
"$simulate" --persons 600 --markers 2000 --affections 3 --seed 11 --out "$work/wide" > /dev/null &&
   "$simulate" --persons 300 --markers 10000 --affections 3 --seed 12 --out "$work/long" > /dev/null ||
   { echo "FAILED: the simulator"; exit 1; }
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
for study in wide long; do
   cd "$work/$study" || exit 1
   gzip -c sample.mldose > sample.mldose.gz
   "$program" --out unbounded > unbounded.out 2> /dev/null
   for dosefile in sample.mldose sample.mldose.gz; do
      "$program" -g "$dosefile" --out unbounded-listed > listed.out 2> /dev/null
      for threads in 1 4; do
         what="$study, $dosefile, $threads threads"
         "$program" -g "$dosefile" --memory 1 --threads "$threads" --out limited \
            > limited.out 2> limited.err
         cmp -s <(masked listed.out) <(masked limited.out) ||
            { fail "$what: the report differs"; diff <(masked listed.out) <(masked limited.out) | head -n 5; }
         cmp -s unbounded.tsv limited.tsv || fail "$what: the results table differs"
         grep -qx 'tarnwick: the dosages exceed the memory limit: [0-9]* MB of them are kept in a temporary file' \
            limited.err || fail "$what: no note of the temporary file"
      done
   done
   # A limit that holds all the dosages keeps them in memory, without a note.
   "$program" --memory 64 > roomy.out 2> roomy.err
   cmp -s <(masked unbounded.out) <(masked roomy.out) || fail "$study, --memory 64: the report differs"
   grep -q 'temporary file' roomy.err && fail "$study, --memory 64: a temporary file was used"
done

# --extract and --exclude choose the markers of the dosages in the temporary file as of those
# in memory: every seventh marker listed.
cd "$work/long" || exit 1
awk 'NR > 1 && NR % 7 == 0 { print $1 }' sample.mlinfo > list.txt
for option in --extract --exclude; do
   "$program" "$option" list.txt --out unbounded-list > listed.out 2> /dev/null
   for threads in 1 4; do
      what="$option, $threads threads"
      "$program" "$option" list.txt --memory 1 --threads "$threads" --out limited-list \
         > limited.out 2> limited.err
      grep -q 'temporary file' limited.err || fail "$what: no temporary file was used"
      cmp -s <(masked listed.out) <(masked limited.out) ||
         { fail "$what: the report differs"; diff <(masked listed.out) <(masked limited.out) | head -n 5; }
      cmp -s unbounded-list.tsv limited-list.tsv || fail "$what: the results table differs"
   done
done
# A row for each of the three statuses and each marker tested.
rows=$(($(wc -l < limited-list.tsv) - 1))
[ "$rows" -eq $((3 * (10000 - $(wc -l < list.txt)))) ] ||
   fail "--exclude with --memory: $rows rows for $((10000 - $(wc -l < list.txt))) markers"
"$program" --extract list.txt --memory 1 --out limited-list > /dev/null 2>&1
rows=$(($(wc -l < limited-list.tsv) - 1))
[ "$rows" -eq $((3 * $(wc -l < list.txt))) ] ||
   fail "--extract with --memory: $rows rows for $(wc -l < list.txt) markers"
[ -z "$(ls -A "$TMPDIR")" ] || fail "files were left in TMPDIR: $(ls -A "$TMPDIR")"

# SIGTERM while the temporary file is in use (the simplex fits are slow, so the run is
# still fitting): the program has a file of TMPDIR open that TMPDIR does not list.
cd "$work/long" || exit 1
"$program" --memory 1 --method simplex --threads 1 > /dev/null 2>&1 &
pid=$!
open=""
for ((i = 0; i < 200; i++)); do
   open=$(ls -l "/proc/$pid/fd" 2> /dev/null | grep -F -- "$TMPDIR/" || true)
   [ -n "$open" ] && break
   sleep 0.05
done
if [ -z "$open" ]; then
   kill "$pid" 2> /dev/null
   wait "$pid"
   echo "SKIPPED: the run ended before its temporary file could be seen in /proc"
else
   listed=$(ls -A "$TMPDIR")
   [ -z "$listed" ] || fail "the temporary file has a name while it is used: $listed"
   kill -TERM "$pid"
   wait "$pid"
   status=$?
   [ "$status" -ne 0 ] || fail "the run stopped by SIGTERM exited with status 0"
   [ -z "$(ls -A "$TMPDIR")" ] || fail "SIGTERM left files in TMPDIR: $(ls -A "$TMPDIR")"
fi

# One marker of 300000 persons takes 1.2 MB: a limit of 1 MB cannot hold it.
mkdir -p "$work/many" && cd "$work/many" || exit 1
printf 'A status\n' > pheno.dat
awk 'BEGIN { for (i = 1; i <= 300000; i++) print "F" i, "P" i, 0, 0, 1, 1 + i % 2 }' > pheno.ped
"$program" --memory 1 > many.out 2> /dev/null
status=$?
[ "$status" -eq 1 ] || fail "a limit below one marker exited with status $status"
grep -qx -- '--memory 1 MB cannot hold one marker of 300000 persons; give at least 2' many.out ||
   { fail "no message for a limit below one marker"; tail -n 4 many.out; }
"$program" --memory 2 > enough.out 2> /dev/null
grep -q 'cannot hold one marker' enough.out && fail "a limit of 2 MB was refused for 300000 persons"

[ "$failures" -eq 0 ] && echo "memory-limit: all passed"
exit "$((failures > 0))"
