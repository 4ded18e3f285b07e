#!/usr/bin/env bash
# Standard output that cannot be written: on /dev/full, closed, open for reading only, or
# filling up part way through (a file-size limit, in the header and in the rows). Each ends the
# run with exit status 1 and one note on standard error that names the reason, and what was
# written before the failure is the start of the report. A closed standard error changes
# nothing else.
# Usage: standard-output.sh <program> <source folder>
set -u
program=$1
source=$2
. "$(dirname "$0")/common.sh"

# check <name> <expected status> <status> <expected standard error> <standard error file>
check() {
   local name=$1 expected_status=$2 status=$3 expected_err=$4 err_file=$5
   if [ "$status" != "$expected_status" ]; then
      fail "$name: exit status $status, expected $expected_status"
   fi
   if [ "$(cat "$err_file"; echo x)" != "$expected_err"$'\n'x ]; then
      fail "$name: standard error differs"
      echo "expected: $expected_err"
      echo "actual:   $(cat "$err_file")"
   fi
}

# same_start <name> <file> <reference> <bytes>: file holds exactly the first bytes of reference.
same_start() {
   local size
   size=$(wc -c < "$2")
   if [ "$size" != "$4" ] || ! cmp -s "$2" <(head -c "$4" "$3"); then
      fail "$1: the $size bytes written are not the first $4 bytes of the report"
   fi
}

mask() {
   sed 's/Analysis took -\{0,1\}[0-9]* seconds/Analysis took # seconds/' "$1"
}

note_full="tarnwick: cannot write the report: No space left on device"
note_closed="tarnwick: cannot write the report: Bad file descriptor"
note_large="tarnwick: cannot write the report: File too large"

# The inputs of an end-to-end case (its own files and those of its shared study).
case_inputs() {
   bash "$source/tests/support/e2e-inputs.sh" "$source/tests/e2e/$1" "$work/$1" &&
      cd "$work/$1"
}

case_inputs newton_default || exit 1
expected=$PWD/expected.out

"$program" > /dev/full 2> "$work/err"
check "standard output on /dev/full" 1 $? "$note_full" "$work/err"

"$program" >&- 2> "$work/err"
check "standard output closed" 1 $? "$note_closed" "$work/err"

"$program" 1< /dev/null 2> "$work/err"
check "standard output open for reading" 1 $? "$note_closed" "$work/err"

# The limit of 1 KiB falls in the header of the table. SIGXFSZ is ignored so that the write
# fails with EFBIG instead of ending the process.
(ulimit -f 1; trap '' XFSZ; exec "$program") > "$work/out" 2> "$work/err"
check "standard output full within the header" 1 $? "$note_large" "$work/err"
same_start "standard output full within the header" "$work/out" "$expected" 1024

"$program" > "$work/out" 2>&-
status=$?
[ "$status" = 0 ] || fail "standard error closed: exit status $status"
cmp -s <(mask "$work/out") <(mask "$expected") || fail "standard error closed: the report differs"

"$program" >&- 2>&-
status=$?
[ "$status" = 1 ] || fail "both closed: exit status $status, expected 1"

# A fatal input error after the report stream failed keeps its status and gets the note.
case_inputs dat-unopenable || exit 1
"$program" > /dev/full 2> "$work/err"
check "fatal error with standard output on /dev/full" 1 $? "$note_full" "$work/err"

# The example study: a limit of 100 KiB falls among the rows.
cd "$source/examples" || exit 1
"$program" -g sample.mldose.gz > "$work/full" 2> "$work/err"
status=$?
[ "$status" = 0 ] || fail "example study: exit status $status"
(ulimit -f 100; trap '' XFSZ; exec "$program" -g sample.mldose.gz) > "$work/out" 2> "$work/err"
check "standard output full among the rows" 1 $? "$note_large" "$work/err"
same_start "standard output full among the rows" "$work/out" "$work/full" 102400

# With several threads the failure meets the workers at work: they are stopped and joined
# before the process ends (under the sanitizers, any report of theirs would reach standard
# error), and nothing hangs. Standard output on /dev/full, full among the rows, and the
# results table full among its lines.
timeout 120 "$program" --threads 4 -g sample.mldose.gz > /dev/full 2> "$work/err"
check "standard output on /dev/full, 4 threads" 1 $? "$note_full" "$work/err"
(ulimit -f 100; trap '' XFSZ; exec timeout 120 "$program" --threads 4 -g sample.mldose.gz) \
   > "$work/out" 2> "$work/err"
check "standard output full among the rows, 4 threads" 1 $? "$note_large" "$work/err"
same_start "standard output full among the rows, 4 threads" "$work/out" "$work/full" 102400
(ulimit -f 100; trap '' XFSZ
 exec timeout 120 "$program" --threads 4 -g sample.mldose.gz --out "$work/table") \
   > /dev/null 2> "$work/err"
check "results table full among its lines, 4 threads" 1 $? \
   "tarnwick: FATAL ERROR - The results table $work/table.tsv cannot be written (File too large)" \
   "$work/err"
left=$(ls "$work" | grep -c '^table')
[ "$left" = 0 ] || fail "results table full among its lines, 4 threads: $left files left"

if [ "$failures" -gt 0 ]; then
   echo "$failures checks failed"
   exit 1
fi
echo "all checks passed"
