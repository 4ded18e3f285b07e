#!/usr/bin/env bash
# Growth of the cost with the work: tarnwick on simulated case-control sets of four sizes
# (persons x markers: 5,000 x 20,000, 10,000 x 20,000, 5,000 x 100,000, 10,000 x 100,000;
# 2 covariates), with one thread and with every processor, one timed run each after a
# warm-up. Prints wall time, peak memory and the time per million person-markers, which
# should stay the same across the sizes. The largest set needs about 7 GB of disk.
#
# usage: bench/run_sizes.sh [--build DIR] [--sizes "PxM PxM ..."]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-release"
sizes="5000x20000 10000x20000 5000x100000 10000x100000"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    *) echo "usage: $0 [--build DIR] [--sizes \"PxM ...\"]" >&2; exit 2 ;;
  esac
  shift
done
. "$here/common.sh"
bench_need_time

build=$(realpath -m "$build")
bench_build "$build" -- tarnwick tarnwick-simulate
cores=$(nproc)

printf '%-14s %8s %10s %10s %16s\n' size threads "wall (s)" "peak (MB)" "s per 1e9 p-m"
for size in $sizes; do
  persons=${size%x*}
  markers=${size#*x}
  data="$here/data/sizes-$size"
  if [ ! -f "$data/sample.mldose" ]; then
    rm -rf "$data"
    "$build/tools/tarnwick-simulate" --persons "$persons" --markers "$markers" --covariates 2 \
      --seed 1 --out "$data" > /dev/null
  fi
  for threads in 1 "$cores"; do
    (cd "$data" && "$build/tarnwick" --threads "$threads" > /dev/null)
    (cd "$data" && /usr/bin/time -f '%e %M' -o "$data/time.txt" "$build/tarnwick" \
       --threads "$threads" > /dev/null)
    read -r wall kb < "$data/time.txt"
    awk -v s="$size" -v t="$threads" -v w="$wall" -v k="$kb" -v p="$persons" -v m="$markers" \
      'BEGIN { printf "%-14s %8s %10.2f %10.0f %16.2f\n", s, t, w, k / 1024, w / (p * m) * 1e9 }'
  done
done
