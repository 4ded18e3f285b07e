#!/usr/bin/env bash
# The VCF door against the dosage-file door: the same study as marker-information and dosage
# files, as a bgzip VCF and as a BCF gives the same report from the count of markers on (the
# listing of the options differs), for both methods and any thread count; --region gives the
# rows of the markers whose position lies in the region. The study is simulated here; the
# one PLINK 2 wrote (tests/data/plink2-vcf, samples FID_IID) is compared too.
#   vcf-same-as-dosage.sh PROGRAM SIMULATOR SOURCE_DIR
set -u
program=$1
simulate=$2
source=$3
. "$(dirname "$0")/common.sh"

# The report from the line "Loading marker information ..." on, the elapsed time masked.
same() {
   if ! cmp -s <(report "$2") <(report "$3"); then
      echo "FAILED: $1"
      diff <(report "$2") <(report "$3") | head -n 10
      failures=$((failures + 1))
   fi
}

"$simulate" --persons 300 --markers 400 --affections 2 --missing-markers 0.2 --seed 5 \
   --out "$work/study" --vcf --bcf > /dev/null || { echo "FAILED: the simulator"; exit 1; }
cd "$work/study" || exit 1
"$program" > dose.out 2> /dev/null
for method in newton simplex; do
   [ "$method" = newton ] || "$program" --method simplex > dose.out 2> /dev/null
   for input in sample.vcf.gz sample.bcf; do
      for threads in 1 4; do
         "$program" --vcf "$input" --method "$method" --threads "$threads" > vcf.out 2> vcf.err
         same "$input, $method, $threads threads" dose.out vcf.out
      done
   done
done

# A region: the rows of the markers at positions 20000 to 60000 (their names carry the
# position), in the same order.
"$program" > dose.out 2> /dev/null
"$program" --vcf sample.vcf.gz --region 1:20000-60000 > region.out 2> /dev/null
inside=$(awk 'NR > 1 { p = substr($1, 3) + 0; if (p >= 20000 && p <= 60000) print $1 }' sample.mlinfo)
count=$(echo "$inside" | grep -c .)
grep -q "^   $count markers will be analyzed" region.out ||
   { echo "FAILED: --region counts other than $count markers"; failures=$((failures + 1)); }
expected=$(grep -wF -f <(echo "$inside") dose.out | grep -v SAMPLE-SIZE)
actual=$(grep -P '^\S+\s*\t(?!SAMPLE-SIZE)\S' region.out | grep -v '^TRAIT')
if [ "$expected" != "$actual" ] || [ -z "$actual" ]; then
   echo "FAILED: the rows of --region differ from the dosage-file rows of its markers"
   diff <(echo "$expected") <(echo "$actual") | head -n 10
   failures=$((failures + 1))
fi

# A list of ranges, overlapping and out of order, gives the rows of their union, each once,
# in file order: the report of the one range 20000-60000 from the count of markers on.
"$program" --vcf sample.vcf.gz --region 1:30000-60000,1:20000-40000,1:45000-50000 \
   > list.out 2> /dev/null
same "--region with a list of ranges" region.out list.out

# The study as PLINK 2 wrote it.
cd "$source/tests/data/plink2-vcf" || exit 1
"$program" > "$work/plink-dose.out" 2> /dev/null
"$program" --vcf study.vcf.gz > "$work/plink-vcf.out" 2> /dev/null
same "the VCF of PLINK 2" "$work/plink-dose.out" "$work/plink-vcf.out"
"$program" --vcf study.vcf --threads 3 > "$work/plink-vcf.out" 2> /dev/null
same "the plain VCF of PLINK 2" "$work/plink-dose.out" "$work/plink-vcf.out"

[ "$failures" = 0 ] && echo "the VCF and the dosage files give the same report" || exit 1
