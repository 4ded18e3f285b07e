# Shared by the benchmark scripts (sourced; they set `root`, the top of the repository).

# Stops the script when /usr/bin/time, which measures wall time and peak memory, is missing.
bench_need_time() {
  command -v /usr/bin/time > /dev/null ||
    { echo "$0: /usr/bin/time (Debian package time) is needed" >&2; exit 2; }
}

# bench_build DIR [CMAKE OPTION ...] -- TARGET ...: configures a Release tree in DIR and builds
# the targets quietly, with JOBS jobs (every processor by default).
bench_build() {
  local dir=$1 options=()
  shift
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${options[@]}" > /dev/null
  cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target "$@" > /dev/null
}

# bench_cc5k BUILD DIR: the case-control study of 5,000 persons x 20,000 markers x 2
# covariates (seed 1) in DIR, simulated once with BUILD's tarnwick-simulate.
bench_cc5k() {
  local build=$1 dir=$2
  [ -f "$dir/sample.mldose" ] && return 0
  echo "== Simulating 5000 persons x 20000 markers x 2 covariates into $dir"
  rm -rf "$dir"
  "$build/tools/tarnwick-simulate" --persons 5000 --markers 20000 --covariates 2 --seed 1 \
    --out "$dir" > /dev/null
}
