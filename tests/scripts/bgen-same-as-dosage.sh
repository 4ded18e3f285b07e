#!/usr/bin/env bash
# The BGEN door against the dosage-file door, on the study PLINK 2 wrote as BGEN files
# (tests/data/plink2-bgen): the 8-bit v1.2 file, decoded by an independent decoder
# (bgen_to_dosage: bgen_tools.py dosage) into a marker-information and a dosage file, gives
# the same report from the count of markers on, with its sample block or without it and the
# .sample file, for any thread count, and with --extract and --keep; v1.2 (zlib) and v1.3
# (zstd) at 16 bits give the same report and results table; --region gives the same rows with the .bgi index and without it,
# the rows of the markers in the regions; the haploid men of chromosome X give the rows of
# the VCF door under every --xchr-model; two files are read one after the other.
#   bgen-same-as-dosage.sh PROGRAM SOURCE_DIR
set -u
program=$1
source=$2
data=$source/tests/data/plink2-bgen
if ! /usr/bin/env python3 -c 'import sqlite3, zlib' 2> /dev/null; then
   echo "SKIPPED: python3 with zlib and sqlite3 is needed"
   exit 0
fi
. "$(dirname "$0")/common.sh"

# The report from the line "Loading marker information ..." on, the elapsed time masked.
same() {
   if ! cmp -s <(report "$2") <(report "$3"); then
      echo "FAILED: $1"
      diff <(report "$2") <(report "$3") | head -n 10
      failures=$((failures + 1))
   fi
}

cd "$work" || exit 1
cp "$source/tests/data/plink2-vcf/pheno.dat" "$source/tests/data/plink2-vcf/pheno.ped" .
python3 "$data/bgen_tools.py" dosage "$data/study8.bgen" "$data/study.sample" . ||
   { echo "FAILED: the independent decoder"; exit 1; }
"$program" > dose.out 2> /dev/null
for threads in 1 4; do
   "$program" --bgen "$data/study8.bgen" --threads $threads > bgen.out 2> /dev/null
   same "v1.2, 8 bits, $threads threads" dose.out bgen.out
   "$program" --bgen "$data/study8-noids.bgen" --sample-file "$data/study.sample" \
      --threads $threads > bgen.out 2> /dev/null
   same "v1.2 without sample identifiers, with --sample-file, $threads threads" dose.out bgen.out
done

# --extract and --keep choose the same markers and persons through both doors.
printf 'rs8347\nrs11098\nrs49516\n' > markers.txt
awk 'NR % 3 != 0 { print $1, $2 }' pheno.ped > persons.txt
"$program" --extract markers.txt --keep persons.txt > dose.out 2> /dev/null
"$program" --bgen "$data/study8.bgen" --extract markers.txt --keep persons.txt --threads 4 \
   > bgen.out 2> /dev/null
same "--extract and --keep" dose.out bgen.out
grep -q "^   3 markers will be analyzed" bgen.out ||
   { echo "FAILED: --extract does not leave 3 markers"; failures=$((failures + 1)); }

# zlib and zstd at 16 bits.
"$program" --bgen "$data/study16.bgen" --out v12 > v12.out 2> /dev/null
"$program" --bgen "$data/study13.bgen" --out v13 > v13.out 2> /dev/null
same "v1.2 (zlib) and v1.3 (zstd) at 16 bits" v12.out v13.out
cmp -s v12.tsv v13.tsv || { echo "FAILED: the results tables of v1.2 and v1.3 differ"; failures=$((failures + 1)); }

# Regions, through the index and by walking a copy of the file without one.
regions=1:8000-20000,1:30000-,2:1-100
cp "$data/study16.bgen" plain.bgen
"$program" --bgen "$data/study16.bgen" --region $regions > indexed.out 2> /dev/null
"$program" --bgen plain.bgen --region $regions > walked.out 2> /dev/null
same "--region with and without the .bgi index" indexed.out walked.out
inside=$(awk -F'\t' 'NR > 1 && (($3 >= 8000 && $3 <= 20000) || $3 >= 30000) { print $4 }' v12.tsv | sort -u)
count=$(echo "$inside" | grep -c .)
grep -q "^   $count markers will be analyzed" indexed.out ||
   { echo "FAILED: --region counts other than $count markers"; failures=$((failures + 1)); }
expected=$(grep -wF -f <(echo "$inside") v12.out | grep -v SAMPLE-SIZE)
actual=$(grep -P '^\S+\s*\t(?!SAMPLE-SIZE)\S' indexed.out | grep -v '^TRAIT')
if [ "$expected" != "$actual" ] || [ -z "$actual" ]; then
   echo "FAILED: the rows of --region differ from the rows of its markers"
   diff <(echo "$expected") <(echo "$actual") | head -n 10
   failures=$((failures + 1))
fi

# Chromosome X: PLINK 2 wrote the men of chrx.vcf as haploid samples; under every
# --xchr-model the BGEN door gives the rows of the VCF door on the genotypes it read.
for model in 2 1 0; do
   "$program" --vcf "$data/chrx.vcf" --xchr-model $model > x-vcf.out 2> /dev/null
   "$program" --bgen "$data/chrx.bgen" --xchr-model $model --threads 3 > x-bgen.out 2> /dev/null
   same "chromosome X, --xchr-model $model" x-vcf.out x-bgen.out
done

# Two files: the markers of both, in order.
"$program" --bgen "$data/study16.bgen,$data/study13.bgen" > two.out 2> /dev/null
grep -q "^   60 markers will be analyzed" two.out ||
   { echo "FAILED: two files do not give 60 markers"; failures=$((failures + 1)); }
rows=$(grep -P '^\S+\s*\t(?!SAMPLE-SIZE)\S' v12.out | grep -v '^TRAIT')
[ "$(grep -P '^\S+\s*\t(?!SAMPLE-SIZE)\S' two.out | grep -v '^TRAIT')" = "$rows"$'\n'"$rows" ] ||
   { echo "FAILED: two files do not give the rows of each in turn"; failures=$((failures + 1)); }

[ "$failures" = 0 ] && echo "the BGEN files and the dosage files give the same report" || exit 1
