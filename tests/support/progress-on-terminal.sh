#!/usr/bin/env bash
# Checks the progress display of the program on a pseudo-terminal made by script(1):
#
#   progress-on-terminal.sh PROGRAM CASE_DIR WORK_DIR
#
# runs PROGRAM with the arguments of the end-to-end case CASE_DIR (a case whose run writes
# nothing else to standard error), on the case's inputs:
#   1. standard error on a terminal, standard output in a file: the terminal shows, for every
#      status, the line "tarnwick: <status>: 0 of <n> markers (0%), 0:00 elapsed", perhaps
#      redrawn, and at the end blanks that clear it; nothing else, no line break;
#   2. both on the same terminal: no progress;
#   3. standard error into a pipe, standard output in a file: nothing at all on the pipe;
#   4. standard output on a terminal, standard error in a file: nothing in the file.
# The report in the files is the case's expected.out every time (elapsed seconds masked).
set -u
if [ $# -ne 3 ]; then
   echo "usage: progress-on-terminal.sh PROGRAM CASE_DIR WORK_DIR" >&2
   exit 2
fi
program=$1
case_dir=$2
work=$3
if ! command -v script > /dev/null 2>&1; then
   echo "SKIPPED: script (Debian package bsdutils) is not installed"
   exit 0
fi
mkdir -p "$work" || exit 2
# The case's files and those of its shared study, linked into a folder of their own.
bash "$(dirname "$0")/e2e-inputs.sh" "$case_dir" "$work/run" || exit 2
cd "$work/run" || exit 2
arguments=()
if [ -f args ]; then
   mapfile -t arguments < args
fi
# The command line for script -c, each word quoted.
command=$(printf '%q ' "$program" "${arguments[@]}")
failed=0
fail() {
   echo "FAILED: $*"
   failed=1
}
masked() {
   sed -E 's/Analysis took -?[0-9]+ seconds/Analysis took # seconds/' "$1"
}
same_report() {
   if ! cmp -s <(masked expected.out) <(masked "$1"); then
      fail "$2: the report differs from expected.out"
      diff <(masked expected.out) <(masked "$1") | head -20
   fi
}
statuses=$(grep -c $'\tSAMPLE-SIZE\t' expected.out)
markers=$(sed -n -E 's/^ +([0-9]+) markers will be analyzed$/\1/p' expected.out)

# 1. Standard error on the terminal, standard output in a file.
script -q -e -c "$command > $(printf '%q' "$work/1.out")" /dev/null < /dev/null > "$work/1.tty"
same_report "$work/1.out" "standard output in a file"
if [ "$(tr -d -c '\n' < "$work/1.tty" | wc -c)" -ne 0 ]; then
   fail "the progress display wrote a line break: $(od -c "$work/1.tty" | head -5)"
fi
# The pieces between carriage returns: progress lines, then blanks that clear the last one.
mapfile -t pieces < <(tr '\r' '\n' < "$work/1.tty" | grep -v '^$')
drawn=0
started=0
for piece in "${pieces[@]}"; do
   if [[ $piece =~ ^tarnwick:\ [^:]+:\ [0-9]+\ of\ $markers\ markers\ \([0-9]+%\),\ [0-9:]+\ elapsed(,\ [0-9:]+\ left)?\ *$ ]]; then
      drawn=$((drawn + 1))
      [[ $piece =~ \ 0\ of\ $markers\ markers\ \(0%\),\ 0:00\ elapsed\ *$ ]] && started=$((started + 1))
   elif [[ ! $piece =~ ^\ +$ ]]; then
      fail "unexpected text on the terminal: '$piece'"
   fi
done
if [ "$started" -ne "$statuses" ]; then
   fail "expected $statuses progress lines '0 of $markers markers (0%), 0:00 elapsed', found $started"
fi
if [ ${#pieces[@]} -eq 0 ] || [[ ! ${pieces[${#pieces[@]} - 1]} =~ ^\ +$ ]]; then
   fail "the progress line is not cleared at the end"
fi
echo "terminal: $drawn progress drawings for $statuses statuses"

# 2. Both on the same terminal.
script -q -e -c "$command" /dev/null < /dev/null > "$work/2.tty"
if grep -q "markers (" "$work/2.tty"; then
   fail "progress shown while standard output is on the same terminal"
fi

# 3. Standard error into a pipe, standard output in a file.
"$program" "${arguments[@]}" 2>&1 > "$work/3.out" < /dev/null | cat > "$work/3.pipe"
same_report "$work/3.out" "standard error into a pipe"
if [ -s "$work/3.pipe" ]; then
   fail "standard error into a pipe received: $(head -c 200 "$work/3.pipe" | od -c | head -5)"
fi

# 4. Standard output on the terminal, standard error in a file.
script -q -e -c "$command 2> $(printf '%q' "$work/4.err")" /dev/null < /dev/null > "$work/4.tty"
if [ -s "$work/4.err" ]; then
   fail "standard error in a file received: $(head -c 200 "$work/4.err")"
fi
if grep -q "markers (" "$work/4.tty"; then
   fail "progress shown on the terminal of standard output"
fi

exit $failed
