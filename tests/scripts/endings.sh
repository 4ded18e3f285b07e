#!/usr/bin/env bash
# The ways a run with a results table (--out) can end, and what each leaves: a run that
# completes replaces the earlier table; every other ending (a fatal error before or during the
# analysis, a run that analyses nothing, SIGTERM, SIGINT and SIGHUP sent to the running
# study, SIGPIPE from `| head -c 100`, standard output on /dev/full, filling up or closed by
# the reader, a table on a full or read-only file system) leaves no temporary file PREFIX.tsv.tmp-PID
# and the earlier table as it was. A run killed by a signal ends with that signal.
# Usage: endings.sh <program> <simulator> <source folder>
set -u
program=$1
simulate=$2
source=$3
. "$(dirname "$0")/common.sh"
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

earlier="an earlier table"

# clean <name> <folder> <prefix>: no temporary file in folder, and folder/prefix.tsv is still
# the earlier table.
clean() {
   local left
   left=$(ls -a "$2" | grep -F "$3.tsv.tmp-")
   [ -z "$left" ] || fail "$1: temporary file left: $left"
   [ "$(cat "$2/$3.tsv" 2> /dev/null)" = "$earlier" ] || fail "$1: the earlier table changed"
}

# status <name> <expected> <actual>
status() {
   [ "$3" = "$2" ] || fail "$1: exit status $3, expected $2"
}

# A study whose simplex fits take some seconds; the table of one marker holds about 200 bytes.
"$simulate" --persons 400 --markers 5000 --seed 7 --out "$work/study" > /dev/null ||
   { echo "FAILED: the simulator"; exit 1; }
cd "$work/study" || exit 1

# A complete run replaces the earlier table.
echo "$earlier" > done.tsv
"$program" --out done > done.out 2> /dev/null
status "complete run" 0 $?
[ "$(head -n 1 done.tsv | cut -f 1)" = "#TRAIT" ] && [ "$(wc -l < done.tsv)" = 5001 ] ||
   fail "complete run: the table is not the new one"
[ -z "$(ls | grep -F .tmp-)" ] || fail "complete run: temporary file left"

# Signals sent by process id to the running study, once its first rows are out. Background
# jobs of a shell without job control ignore SIGINT, which the program keeps: env restores
# the default action.
for signal in TERM INT HUP; do
   number=$(kill -l "$signal")
   echo "$earlier" > "$signal.tsv"
   env --default-signal=INT,TERM,HUP "$program" --method simplex --threads 2 --out "$signal" \
      > "$signal.out" 2> /dev/null &
   pid=$!
   for _ in $(seq 1 600); do
      [ "$(grep -c '^T' "$signal.out")" -gt 3 ] && break
      sleep 0.05
   done
   [ -e "$signal.tsv.tmp-$pid" ] || fail "SIG$signal: no temporary file while the study runs"
   kill "-$signal" "$pid" || fail "SIG$signal: the run had ended before the signal"
   { wait "$pid"; } 2> /dev/null
   status "SIG$signal" $((128 + number)) $?
   clean "SIG$signal" . "$signal"
done

# The reader of the report goes away while the rows are written: SIGPIPE ends the run; where
# SIGPIPE is ignored, the failed write does (status 1, with its note). The reader starts once
# the table is open, so that the program has filled the pipe by then.
# reader <prefix>: the first 100 bytes of the report, read once the table is open.
reader() {
   for _ in $(seq 1 600); do
      [ -n "$(ls | grep -F "$1.tsv.tmp-")" ] && break
      sleep 0.05
   done
   head -c 100
}
echo "$earlier" > pipe.tsv
env --default-signal=PIPE "$program" --out pipe | reader pipe > pipe.out
status "SIGPIPE" 141 "${PIPESTATUS[0]}"
cmp -s pipe.out <(head -c 100 done.out) || fail "SIGPIPE: the first 100 bytes differ"
clean "SIGPIPE" . pipe
(trap '' PIPE; exec "$program" --out pipe 2> pipe.err) | reader pipe > /dev/null
status "SIGPIPE ignored" 1 "${PIPESTATUS[0]}"
[ "$(cat pipe.err)" = "tarnwick: cannot write the report: Broken pipe" ] ||
   fail "SIGPIPE ignored: standard error is: $(cat pipe.err)"
clean "SIGPIPE ignored" . pipe

# The report cannot be written: on /dev/full from the first line, and on a disk that fills
# up among the rows (a file-size limit of 20 KiB, SIGXFSZ ignored so that the write fails
# with EFBIG; the table is still in its 64 KiB buffer then).
echo "$earlier" > full.tsv
"$program" --out full > /dev/full 2> full.err
status "report on /dev/full" 1 $?
[ "$(cat full.err)" = "tarnwick: cannot write the report: No space left on device" ] ||
   fail "report on /dev/full: standard error is: $(cat full.err)"
clean "report on /dev/full" . full
(ulimit -f 20; trap '' XFSZ; exec "$program" --out full > full.out 2> full.err)
status "report on a full disk" 1 $?
[ "$(cat full.err)" = "tarnwick: cannot write the report: File too large" ] ||
   fail "report on a full disk: standard error is: $(cat full.err)"
grep -q '^T2D' full.out || fail "report on a full disk: it failed before the rows"
clean "report on a full disk" . full

# A fatal error after the table was opened, before the analysis.
echo "$earlier" > fatal.tsv
"$program" --pedfile missing.ped --out fatal > /dev/null 2>&1
status "fatal error" 1 $?
clean "fatal error" . fatal

# A run that analyses nothing.
mkdir nothing && cp "$source/tests/e2e/no_affection/"* nothing/ && cd nothing || exit 1
echo "$earlier" > nothing.tsv
"$program" --out nothing > /dev/null 2>&1
status "nothing analysed" 1 $?
clean "nothing analysed" . nothing
cd .. || exit 1

# The table on a file system that fills up (200 KiB, the table needs 1 MiB), and on one that
# is read-only: in a mount namespace of our own, where a tmpfs can be mounted. Where none can
# be, a limit on the file size stands for the full disk (SIGXFSZ ignored, so that the write
# fails with EFBIG), and a folder without write permission for the read-only one. One thread
# fits, so that the fatal error meets no worker still running.
# full_table <name> <folder> <reason>: the run on the prepared folder.
full_table() {
   echo "$earlier" > "$2/t.tsv"
   "$program" --threads 1 --out "$2/t" > "$2.out" 2> /dev/null
   echo $? > "$2.rc"
   ls -a "$2" > "$2.ls"
   cp "$2/t.tsv" "$2.kept"
}
export -f full_table
export program earlier
mkdir mnt-full mnt-ro
if unshare -rm true 2> /dev/null &&
   unshare -rm bash -c 'mount -t tmpfs -o size=200k tmpfs mnt-full && full_table full mnt-full &&
                        mount -t tmpfs -o size=200k tmpfs mnt-ro && echo "$earlier" > mnt-ro/t.tsv &&
                        mount -o remount,ro mnt-ro && 
                        { "$program" --threads 1 --out mnt-ro/t > mnt-ro.out 2> /dev/null; echo $? > mnt-ro.rc;
                          ls -a mnt-ro > mnt-ro.ls; cp mnt-ro/t.tsv mnt-ro.kept; }'; then
   full_reason="No space left on device"
   ro_reason="Read-only file system"
else
   echo "(no tmpfs can be mounted: a file-size limit and a folder without write permission)"
   (ulimit -f 200; trap '' XFSZ; full_table full mnt-full) 
   full_reason="File too large"
   ro_reason="Permission denied"
   echo "$earlier" > mnt-ro/t.tsv
   chmod a-w mnt-ro
   if [ -w mnt-ro ]; then
      echo "SKIPPED: a read-only folder (write permission does not bind this user)"
      rm -f mnt-ro.ls
   else
      "$program" --threads 1 --out mnt-ro/t > mnt-ro.out 2> /dev/null
      echo $? > mnt-ro.rc
      ls -a mnt-ro > mnt-ro.ls
      cp mnt-ro/t.tsv mnt-ro.kept
   fi
fi
for folder in mnt-full mnt-ro; do
   [ -e "$folder.ls" ] || continue
   reason=$full_reason
   [ "$folder" = mnt-ro ] && reason=$ro_reason
   status "$folder" 1 "$(cat "$folder.rc")"
   grep -qxF "The results table $folder/t.tsv cannot be written ($reason)" "$folder.out" ||
      fail "$folder: no message with the reason $reason"
   [ "$(grep -vx '\.\|\.\.\|t\.tsv' "$folder.ls")" = "" ] ||
      fail "$folder: files left: $(cat "$folder.ls")"
   [ "$(cat "$folder.kept")" = "$earlier" ] || fail "$folder: the earlier table changed"
done

if [ "$failures" -gt 0 ]; then
   echo "$failures failures"
   exit 1
fi
echo "all endings clean"
