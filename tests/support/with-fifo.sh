#!/usr/bin/env bash
# Runs a program with one of its input files fed through a named pipe (FIFO), the way a
# process substitution such as <(zcat file.gz) hands a file to a program.
#
#   with-fifo.sh FIFO SOURCE PROGRAM [ARGUMENT ...]
#
# Makes the FIFO at the path FIFO, writes the file SOURCE into it from a background process,
# and runs PROGRAM with the arguments, each "@FIFO@" in them replaced by the path FIFO. The
# writer is ended when the program returns, whether it read the FIFO to its end, stopped
# early, or never opened it; then the FIFO is removed. Exits with the program's status (2
# when the FIFO cannot be made).
set -u
if [ $# -lt 3 ]; then
   echo "usage: with-fifo.sh FIFO SOURCE PROGRAM [ARGUMENT ...]" >&2
   exit 2
fi
fifo=$1
source=$2
shift 2
if [ ! -r "$source" ]; then
   echo "with-fifo.sh: cannot read $source" >&2
   exit 2
fi
rm -f "$fifo"
mkfifo "$fifo" || exit 2

cat "$source" > "$fifo" &
writer=$!

arguments=("${@//@FIFO@/$fifo}")
"${arguments[@]}"
status=$?

# A writer still waiting in open (the program never opened the FIFO) or in write (the
# program stopped reading) is ended; one that is done has exited already.
kill "$writer" 2> /dev/null
wait "$writer" 2> /dev/null
rm -f "$fifo"
exit $status
