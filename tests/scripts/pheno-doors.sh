#!/usr/bin/env bash
# The phenotype tables against the data-description and pedigree files, the sample and marker
# lists against the same study with those persons and markers taken out of the files, and a
# VCF split in two against the whole file. Each pair gives the same report from the count of
# markers on (the listing of the options differs) and the same --out table.
#   pheno-doors.sh PROGRAM SIMULATOR
set -u
for tool in bcftools bgzip; do
   command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed (Debian packages bcftools, tabix)"; exit 77; }
done
program=$(realpath "$1")
simulate=$(realpath "$2")
. "$(dirname "$0")/common.sh"

same() {
   grep -q "^Analysis took" "$3" || { fail "$1: no complete report"; return; }
   if ! cmp -s <(report "$2") <(report "$3"); then
      fail "$1"
      diff <(report "$2") <(report "$3") | head -n 10
   fi
}
same_table() {
   cmp -s "$2" "$3" || { fail "$1: the tables differ"; diff "$2" "$3" | head -n 5; }
}

"$simulate" --persons 300 --markers 150 --affections 2 --covariates 2 --missing-pheno 0.05 \
   --seed 7 --out "$work/study" --vcf > /dev/null || { echo "FAILED: the simulator"; exit 1; }
cd "$work/study" || exit 1

# The designed files with a quantitative trait and a categorical covariate of three levels
# (b1, b2, b3 as the two 0/1 columns batch=b2 and batch=b3; missing for every 13th person).
printf 'A T2D\nA CAD\nT QT\nC age\nC bmi\nC batch=b2\nC batch=b3\n' > full.dat
awk '{ b = NR % 3; d2 = (b == 1); d3 = (b == 2); if (NR % 13 == 0) { d2 = "x"; d3 = "x" }
       print $1, $2, $3, $4, $5, $6, $7, (NR % 5) * 1.5, $8, $9, d2, d3 }' pheno.ped > full.ped

# The same as a .psam (tabs; T2D 1/2 with -9, NA and 0 missing; CAD 0/1 with NA missing) and
# a covariate table (blanks, CRLF; NA, ".", nan and -9 missing; one person without a row).
awk 'BEGIN { OFS = "\t"; print "#FID", "IID", "PAT", "MAT", "SEX", "T2D", "CAD", "QT" }
     { t = $6; if (t == "0") t = (NR % 3 == 0 ? "-9" : NR % 3 == 1 ? "NA" : "0")
       c = $7 == "2" ? 1 : $7 == "1" ? 0 : "NA"
       print $1, $2, $3, $4, $5, t, c, $8 }' full.ped > study.psam
awk 'BEGIN { printf "FID IID age bmi batch\r\n"; split("NA . nan -9", code, " ") }
     NR == 10 { next }
     { a = $9; b = $10; if (a !~ /^[0-9.]+$/) a = code[NR % 4 + 1]; if (b !~ /^[0-9.]+$/) b = code[(NR + 1) % 4 + 1]
       g = $11 == "x" ? "NA" : $11 == 1 ? "b2" : $12 == 1 ? "b3" : "b1"
       printf "%s %s %s %s %s\r\n", $1, $2, a, b, g }' full.ped > covar.txt
awk 'NR == 10 { $9 = $10 = $11 = $12 = "x" } { print }' full.ped > full10.ped

# The tables' quantitative column is tested without --quantitative, as the T item is with it.
"$program" -d full.dat -p full10.ped --quantitative --out files > files.out 2> /dev/null
"$program" --pheno study.psam --covar covar.txt --out tables > tables.out 2> tables.err
same ".psam and covariate table" files.out tables.out
same_table ".psam and covariate table" files.tsv tables.tsv
grep -q "^T2D     	SAMPLE-SIZE" tables.out || fail "the .psam run analyses no T2D"
grep -q "^QT      	SAMPLE-SIZE	[0-9]* persons$" tables.out || fail "the .psam run tests no QT"
grep -qx "tarnwick: Column CAD is coded 0/1: read 0 as control, 1 as case" tables.err ||
   fail "no note on the 0/1 column"
grep -qx "tarnwick: Column batch of covar.txt is categorical: 3 levels, read as 2 0/1 covariates against the level b1" \
   tables.err || fail "no note on the categorical column"
grep -qx "tarnwick: Column QT is a quantitative trait: tested by linear regression" \
   tables.err || fail "no note on the quantitative column"
incomplete=$(awk '$9 !~ /^[0-9.]+$/ || $10 !~ /^[0-9.]+$/ || $11 == "x"' full10.ped | wc -l)
grep -qx "tarnwick: $incomplete of the 300 persons of study.psam lack a covariate of covar.txt and are left out of every analysis" \
   tables.err || fail "the note on missing covariates does not count $incomplete persons"
absent=$(awk 'NR == FNR { sub(/->/, " ", $1); key[$1] = 1; next } !(($1 " " $2) in key)' \
   sample.mldose full.ped | wc -l)
grep -qx "tarnwick: $absent of the 300 persons of study.psam are in no dosage input and are not analysed" \
   tables.err || fail "the note on persons without dosages does not count $absent persons"

# The same with the threads and the simplex method.
"$program" -d full.dat -p full10.ped --quantitative --method simplex --threads 3 > files.out 2> /dev/null
"$program" --pheno study.psam --covar covar.txt --method simplex --threads 3 > tables.out 2> /dev/null
same "the simplex method" files.out tables.out

# A .fam file (-9 missing) and --pheno-name, --covar-name.
printf 'A PHENO1\nC bmi\n' > fam.dat
awk '{ print $1, $2, $3, $4, $5, $7, $10 }' full10.ped > fam.ped
awk '{ print $1, $2, $3, $4, $5, ($7 == "0" ? "-9" : $7) }' full10.ped > study.fam
"$program" -d fam.dat -p fam.ped --out files > files.out 2> /dev/null
"$program" --pheno study.fam --covar covar.txt --covar-name bmi --out tables > tables.out 2> /dev/null
same ".fam" files.out tables.out
same_table ".fam" files.tsv tables.tsv
printf 'A CAD\nS skip\nC batch=b2\nC batch=b3\n' > pick.dat
awk '{ print $1, $2, $3, $4, $5, $7, $6, $11, $12 }' full10.ped > pick.ped
"$program" -d pick.dat -p pick.ped > files.out 2> /dev/null
"$program" --pheno study.psam --pheno-name CAD --covar covar.txt --covar-name batch > tables.out 2> /dev/null
same "--pheno-name and --covar-name" files.out tables.out

# --keep and --remove against the pedigree without those persons (a person who loses a parent
# keeps neither), --extract and --exclude against the files without those markers.
awk 'NR % 4 != 0 { print $1, $2 }' full.ped | sed '1i #FID IID' > keep.txt
printf '3\nFAM0002 1\n' > remove.txt
awk 'NR % 4 != 0 && $2 != "3" && !($1 == "FAM0002" && $2 == "1") { print $1 " " $2 }' full.ped > left.txt
awk 'NR == FNR { left[$0] = 1; next } ($1 " " $2) in left' left.txt full.ped |
   awk 'NR == FNR { left[$1 " " $2] = 1; next }
        { if ($3 != "0" && (!(($1 " " $3) in left) || !(($1 " " $4) in left))) { $3 = "0"; $4 = "0" } print }' \
   left.txt - > left.ped
"$program" -d full.dat -p left.ped --out files > files.out 2> /dev/null
"$program" -d full.dat -p full.ped --keep keep.txt --remove remove.txt --out tables > tables.out 2> /dev/null
same "--keep and --remove" files.out tables.out
same_table "--keep and --remove" files.tsv tables.tsv
"$program" --pheno study.psam --covar covar.txt --keep keep.txt --remove remove.txt > tables.out 2> /dev/null
"$program" -d full.dat -p full10.ped --quantitative --keep keep.txt --remove remove.txt > files.out 2> /dev/null
same "--keep and --remove with the tables" files.out tables.out

awk 'NR > 1 && NR % 3 == 0 { print $1 }' sample.mlinfo > extract.txt
awk 'NR > 1 && NR % 7 == 0 { print $1, "extra field" }' sample.mlinfo > exclude.txt
awk 'NR == 1 || (NR % 3 == 0 && NR % 7 != 0)' sample.mlinfo > left.mlinfo
awk '{ out = $1 " " $2; for (i = 3; i <= NF; i++) { m = i - 1; if (m % 3 == 0 && m % 7 != 0) out = out " " $i } print out }' \
   sample.mldose > left.mldose
"$program" -d full.dat -p full.ped -i left.mlinfo -g left.mldose --out files > files.out 2> /dev/null
"$program" -d full.dat -p full.ped --extract extract.txt --exclude exclude.txt --out tables \
   > tables.out 2> /dev/null
same "--extract and --exclude" files.out tables.out
same_table "--extract and --exclude" files.tsv tables.tsv
"$program" -d full.dat -p full.ped --vcf sample.vcf.gz --extract extract.txt --exclude exclude.txt \
   --threads 4 > tables.out 2> /dev/null
same "--extract and --exclude on a VCF" files.out tables.out

# The VCF in two files, read as one.
records=$(bcftools view -H sample.vcf.gz | wc -l)
half=$((records / 2))
bcftools view -h sample.vcf.gz > header.vcf
{ cat header.vcf; bcftools view -H sample.vcf.gz | head -n "$half"; } | bgzip > part1.vcf.gz
{ cat header.vcf; bcftools view -H sample.vcf.gz | tail -n +"$((half + 1))"; } > part2.vcf
for threads in 1 4; do
   "$program" -d full.dat -p full.ped --vcf sample.vcf.gz --out files > files.out 2> /dev/null
   "$program" -d full.dat -p full.ped --vcf part1.vcf.gz,part2.vcf --threads "$threads" \
      --out tables > tables.out 2> /dev/null
   same "two VCF files, $threads threads" files.out tables.out
   same_table "two VCF files, $threads threads" files.tsv tables.tsv
done

# Files of one chromosome each, with a region on the second: the first file does not know
# its contig and gives no record; the rows equal those of one file of both chromosomes.
{ grep -v '^##contig' header.vcf | sed '/^#CHROM/i ##contig=<ID=2,length=500000>'; } > header2.vcf
{ cat header2.vcf; bcftools view -H sample.vcf.gz | tail -n +"$((half + 1))" | awk -v OFS='\t' '{ $1 = "2"; print }'; } |
   bgzip > chr2.vcf.gz
{ sed '/^#CHROM/i ##contig=<ID=2,length=500000>' header.vcf; bcftools view -H sample.vcf.gz | head -n "$half";
  bcftools view -H chr2.vcf.gz; } | bgzip > both.vcf.gz
cp part1.vcf.gz chr1.vcf.gz
for f in chr1 chr2 both; do tabix -f -p vcf "$f.vcf.gz"; done
"$program" -d full.dat -p full.ped --vcf both.vcf.gz --region 2:1-500000 > files.out 2> /dev/null
"$program" -d full.dat -p full.ped --vcf chr1.vcf.gz,chr2.vcf.gz --region 2:1-500000 \
   > tables.out 2> /dev/null
grep -q '^ *[0-9][0-9]* markers will be analyzed' tables.out && ! grep -q '^ *0 markers will' tables.out ||
   fail "a region on the second of two chromosome files finds no marker"
same "a region on the second of two chromosome files" files.out tables.out
"$program" -d full.dat -p full.ped --vcf chr1.vcf.gz,chr2.vcf.gz --region 3:1-10 > tables.out 2> /dev/null
rc=$?
[ "$rc" = 1 ] && grep -qx -- "--region 3:1-10: none of the files chr1.vcf.gz,chr2.vcf.gz has a contig 3" tables.out ||
   fail "a contig that no file knows does not stop the run (status $rc)"

# Files whose samples differ stop the run.
samples=$(bcftools query -l sample.vcf.gz | tac | paste -sd,)
bcftools view -s "$samples" part2.vcf > reversed.vcf 2> /dev/null
"$program" -d full.dat -p full.ped --vcf part1.vcf.gz,reversed.vcf > tables.out 2> /dev/null
rc=$?
[ "$rc" = 1 ] && grep -qx "The VCF files part1.vcf.gz and reversed.vcf do not list the same samples" tables.out ||
   fail "samples in another order do not stop the run (status $rc)"

[ "$failures" = 0 ] && echo "the phenotype tables, the lists and the VCF files agree with the designed files" || exit 1
