#!/usr/bin/env bash
# --threads N keeps at most N threads at work besides the main thread, which only waits
# and writes: /proc/PID/status never shows more than N + 1 threads, for the dosage file
# (plain and gzip) and for a bgzip VCF, where htslib's threads come out of the same budget.
# The count is sampled while the run lasts, so a miss can only hide a thread, never add one.
# Usage: thread-budget.sh <program> <simulator>
set -u
program=$1
simulate=$2
. "$(dirname "$0")/common.sh"
if [ ! -r /proc/self/status ]; then
   echo "SKIPPED: no /proc/PID/status here"
   exit 0
fi
"$simulate" --persons 2000 --markers 4000 --vcf --gzip --out "$work" > /dev/null 2>&1 || {
   echo "FAILED: the simulator did not run"
   exit 1
}
gunzip -c "$work/sample.mldose.gz" > "$work/sample.mldose"
cd "$work" || exit 1
failures=0

# peak <threads> <arguments...>: runs the program and prints the most threads seen.
peak() {
   "$program" "$@" > /dev/null 2>&1 &
   local pid=$! most=0 now
   while kill -0 "$pid" 2> /dev/null; do
      now=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2> /dev/null)
      if [ -n "$now" ] && [ "$now" -gt "$most" ]; then
         most=$now
      fi
   done
   wait "$pid"
   echo "$most $?"
}

for threads in 2 4; do
   for input in "-g sample.mldose" "-g sample.mldose.gz" "--vcf sample.vcf.gz"; do
      # shellcheck disable=SC2086
      read -r most status < <(peak --threads "$threads" $input)
      echo "--threads $threads $input: at most $most threads, exit status $status"
      if [ "$status" != 0 ]; then
         echo "FAILED: exit status $status"
         failures=$((failures + 1))
      fi
      if [ "$most" -gt $((threads + 1)) ]; then
         echo "FAILED: more than $((threads + 1)) threads"
         failures=$((failures + 1))
      fi
   done
done
[ "$failures" = 0 ] || exit 1
echo "all checks passed"
