#!/usr/bin/env bash
# The example study under address-space limits (ulimit -v) from where the program can just
# start up to where it completes, in steps of 50 KiB, so that allocations fail at many
# points: in the constructors of static objects, while the input files are read, for the
# dosage matrix and during the analysis. Every run must either print the whole report with
# exit status 0, or print the start of the report followed by the report of error with
# "Not enough memory" (or the message of the dosage matrix) and exit with status 1: never an
# abort. Limits at which the dynamic loader cannot map the libraries are passed over.
# Usage: low-memory.sh <program> <source folder> <build type>
set -u
program=$1
source=$2
build_type=$3

if [ "$build_type" = "Asan" ]; then
   echo "SKIPPED: the address sanitizer reserves terabytes of address space at start-up, so" \
        "the program cannot run under ulimit -v"
   exit 77
fi

. "$(dirname "$0")/common.sh"
cd "$source/examples" || exit 1

"$program" -g sample.mldose.gz > "$work/full" 2> "$work/err"
status=$?
if [ "$status" != 0 ]; then
   echo "FAILED: the example study without a limit: exit status $status"
   exit 1
fi

# What error prints: heading, message (ending in a line break) and two line breaks.
general=$'\nFATAL ERROR - \nNot enough memory\n\n\n'
matrix_pattern=$'\nFATAL ERROR - \nNot enough memory for the dosages of [0-9]+ individuals at [0-9]+ markers\n\n\n'

failures=0
points=()          # lengths of the report printed before "Not enough memory", one per point
matrix_runs=0
completed=0
# Below the address space the dynamic loader needs, the program never starts (the loader
# fails, or even crashes); the runs start where "--version" first runs.
first=1024
while [ "$first" -le 262144 ] && ! (ulimit -v "$first"; exec "$program" --version) > /dev/null 2>&1; do
   first=$((first + 50))
done
for ((kib = first; kib <= 262144; kib += 50)); do
   (ulimit -v "$kib"; exec "$program" -g sample.mldose.gz --threads 1) > "$work/out" 2> "$work/err"
   status=$?
   # Too little for the dynamic loader: the program never starts.
   if [ "$status" = 127 ] && grep -qE "error while loading shared libraries|cannot allocate TLS" "$work/err"; then
      continue
   fi
   if [ "$status" = 0 ]; then
      if ! cmp -s <(sed 's/Analysis took [0-9]* seconds//' "$work/out") \
                  <(sed 's/Analysis took [0-9]* seconds//' "$work/full"); then
         echo "FAILED: at $kib KiB the run completed with another report"
         failures=$((failures + 1))
      fi
      completed=$kib
      break
   fi
   out=$(cat "$work/out"; echo x)
   out=${out%x}
   if [ "$status" != 1 ]; then
      echo "FAILED: at $kib KiB exit status $status; standard error:"
      head -c 400 "$work/err"
      failures=$((failures + 1))
      continue
   fi
   if [ "${out%"$general"}" != "$out" ]; then
      before=${out%"$general"}
      kind=general
   elif [[ "$out" =~ ^(.*)$matrix_pattern$ ]]; then
      before=${BASH_REMATCH[1]}
      kind=matrix
   else
      echo "FAILED: at $kib KiB exit status 1 without the memory message; the output ends:"
      tail -c 200 "$work/out"
      failures=$((failures + 1))
      continue
   fi
   if ! cmp -s <(printf '%s' "$before") <(head -c "${#before}" "$work/full"); then
      echo "FAILED: at $kib KiB the output before the memory message is not the start of the report"
      failures=$((failures + 1))
   fi
   if [ "$kind" = matrix ]; then
      matrix_runs=$((matrix_runs + 1))
   else
      case " ${points[*]} " in
         *" ${#before} "*) ;;
         *) points+=("${#before}") ;;
      esac
   fi
done

echo "completed from $completed KiB; 'Not enough memory' after ${points[*]} bytes of the report;" \
     "$matrix_runs runs stopped at the dosage matrix"
if [ "$completed" = 0 ]; then
   echo "FAILED: no limit up to 256 MiB let the run complete"
   failures=$((failures + 1))
fi
# With many threads, whose stacks take address space too: a thread that cannot be started is
# done without, so the run completes with the same report or stops with the memory message,
# never with an abort.
if [ "$completed" != 0 ]; then
   for kib in $((completed + 2048)) $((completed + 65536)); do
      (ulimit -v "$kib"; exec "$program" -g sample.mldose.gz --threads 64) > "$work/out" 2> "$work/err"
      status=$?
      if [ "$status" = 0 ]; then
         cmp -s <(sed 's/Analysis took [0-9]* seconds//' "$work/out") \
                <(sed 's/Analysis took [0-9]* seconds//' "$work/full") ||
            { echo "FAILED: at $kib KiB with 64 threads another report"; failures=$((failures + 1)); }
      elif [ "$status" != 1 ] || ! grep -q "Not enough memory" "$work/out"; then
         echo "FAILED: at $kib KiB with 64 threads exit status $status; standard error:"
         head -c 400 "$work/err"
         failures=$((failures + 1))
      fi
   done
fi
if [ "${#points[@]}" -lt 3 ]; then
   echo "FAILED: fewer than three distinct points of failure were reached"
   failures=$((failures + 1))
fi
if [ "$matrix_runs" = 0 ]; then
   echo "FAILED: no limit stopped the run at the dosage matrix"
   failures=$((failures + 1))
fi
[ "$failures" = 0 ] || exit 1
