#!/usr/bin/env bash
# BGEN genotype blocks that state 4 GiB - 1 bytes of probability data and decompress to all
# of them (a zlib stream of about 4 MB, a zstd frame of about 132 KB: bgen_tools.py bomb),
# in the second variant of PLINK 2's files: under an address-space limit of 256 MiB the run
# prints the first variant's row and stops with the file-and-variant message, exit status 1,
# as it does without the limit. Two threads: each thread's stack and allocation arena take
# address space of their own, so that with every processor of a large machine the limit
# would measure the thread count rather than the block.
#   bgen-bombs.sh PROGRAM SOURCE_DIR BUILD_TYPE
set -u
program=$1
data=$2/tests/data/plink2-bgen
build_type=$3
if [ "$build_type" = "Asan" ] || [ "$build_type" = "Tsan" ]; then
   echo "SKIPPED: the sanitizers reserve terabytes of address space at start-up, so the" \
        "program cannot run under ulimit -v"
   exit 77
fi
if ! /usr/bin/env python3 -c 'import zlib' 2> /dev/null; then
   echo "SKIPPED: python3 with zlib is needed"
   exit 77
fi
. "$(dirname "$0")/common.sh"
cd "$work" || exit 1
cp "$2/tests/e2e/studies/plink2-bgen/pheno.dat" "$2/tests/e2e/studies/plink2-bgen/pheno.ped" . || exit 1
for pair in study8:zlib study13:zstd; do
   source=${pair%%:*}
   python3 "$data/bgen_tools.py" bomb "$data/$source.bgen" "$source-bomb.bgen" ||
      { echo "FAILED: the bomb of $source.bgen"; exit 1; }
   message="BGEN file $source-bomb.bgen, variant 2 (rs8347): its probability data are 4294967295 bytes; 120 samples of these ploidies at 8 bits need 370"
   for limit in unlimited 262144; do
      what="$source.bgen (${pair##*:}), ulimit -v $limit"
      (ulimit -v "$limit"; exec "$program" --bgen "$source-bomb.bgen" --threads 2) > out 2> err
      status=$?
      [ "$status" -eq 1 ] || fail "$what: exit status $status"
      grep -qxF -- "$message" out || { fail "$what: no message of the block"; tail -n 3 out; }
      grep -q 'Not enough memory' out && fail "$what: not enough memory"
      [ "$(grep -c '^T2D     	rs' out)" -eq 1 ] || fail "$what: not the one row of the first variant"
   done
done
[ "$failures" -eq 0 ] && echo "bgen-bombs: all passed"
exit "$((failures > 0))"
