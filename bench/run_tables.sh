#!/usr/bin/env bash
# The phenotype door against the designed files: the same 500,000 persons (sex, two disease
# statuses, two covariates) as a data-description and pedigree file (-d, -p), as one PLINK 2
# table (--pheno: the covariates read as quantitative traits, as T items of the data file
# are), and as a phenotype and a covariate table (--pheno, --covar). The dosage input holds
# one marker of two persons of no table, so a run reads its phenotypes and stops ("nothing
# was analysed"): its time is that of loading them. Prints the median wall and processor
# (user + system) times of seven interleaved rounds and the peak memory of each form.
#
# usage: bench/run_tables.sh [--build DIR] [--persons N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-release"
persons=500000
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift ;;
    --persons) persons=$2; shift ;;
    *) echo "usage: $0 [--build DIR] [--persons N]" >&2; exit 2 ;;
  esac
  shift
done
. "$here/common.sh"
bench_need_time

build=$(realpath -m "$build")
bench_build "$build" -- tarnwick
data="$here/data/tables-$persons"
mkdir -p "$data"
cd "$data"
if [ ! -f table.psam ]; then
  python3 - "$persons" <<'PY'
import random, sys
n = int(sys.argv[1])
rng = random.Random(1)
with open("pheno.dat", "w") as dat:
    dat.write("A T2D\nA CAD\nT AGE\nT BMI\n")
with open("covar.dat", "w") as dat:
    dat.write("A T2D\nA CAD\nC AGE\nC BMI\n")
with open("pheno.ped", "w") as ped, open("table.psam", "w") as table, \
     open("status.psam", "w") as status, open("covar.txt", "w") as covar:
    table.write("#FID IID PAT MAT SEX T2D CAD AGE BMI\n")
    status.write("#FID IID PAT MAT SEX T2D CAD\n")
    covar.write("#FID IID AGE BMI\n")
    for i in range(n):
        fid, iid = "F%d" % (i // 4), "P%d" % i
        sex = rng.choice("12")
        t2d, cad = rng.choice("12"), rng.choice("120")
        age, bmi = "%d" % rng.randint(40, 80), "%.2f" % rng.uniform(18, 40)
        ped.write("%s %s 0 0 %s %s %s %s %s\n" % (fid, iid, sex, t2d, cad, age, bmi))
        table.write("%s %s 0 0 %s %s %s %s %s\n" % (fid, iid, sex, t2d, cad, age, bmi))
        status.write("%s %s 0 0 %s %s %s\n" % (fid, iid, sex, t2d, cad))
        covar.write("%s %s %s %s\n" % (fid, iid, age, bmi))
with open("sample.mlinfo", "w") as info:
    info.write("SNP\tAl1\tAl2\tFreq1\tMAF\tQuality\tRsq\nrs1\tA\tG\t0.5\t0.5\t0.9\t0.9\n")
with open("sample.mldose", "w") as dose:
    dose.write("X1->X1 MLDOSE 1.0\nX2->X2 MLDOSE 0.5\n")
PY
fi

# Seven interleaved rounds (every round runs each form once, so that a change in the load of a
# shared machine falls on all of them alike), after one untimed warm-up round.
runs=7
labels=("-d pheno.dat -p pheno.ped" "--pheno table.psam" "-d covar.dat -p pheno.ped"
        "--pheno status.psam --covar")
commands=("-d pheno.dat -p pheno.ped" "--pheno table.psam" "-d covar.dat -p pheno.ped"
          "--pheno status.psam --covar covar.txt")
declare -A walls cpus peaks
for round in $(seq 0 $runs); do
  for i in "${!commands[@]}"; do
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %U %S %M" -o time.txt "$build/tarnwick" ${commands[$i]} > /dev/null 2>&1 || true
    [ "$round" -eq 0 ] && continue
    read -r wall user system kb < <(tail -n 1 time.txt)
    walls[$i]+="$wall "
    cpus[$i]+="$(awk "BEGIN { print $user + $system }") "
    peaks[$i]=$((kb / 1024))
  done
done

median() { printf '%s\n' $1 | sort -g | sed -n "$(( (runs + 1) / 2 ))p"; }
printf '%-34s %10s %10s %10s\n' "$persons persons, median of $runs" "wall (s)" "cpu (s)" "peak (MB)"
for i in "${!commands[@]}"; do
  printf '%-34s %10s %10s %10s\n' "${labels[$i]}" "$(median "${walls[$i]}")" "$(median "${cpus[$i]}")" \
    "${peaks[$i]}"
done
