#!/usr/bin/env bash
# --region through both streamed doors, on a VCF and the BGEN file the tests' own writer
# makes of it (bgen_tools.py write): '{HLA-A*01:01}:150-300' (a contig whose name holds a
# colon) finds the records at 150, 200 and 300 of that contig through the VCF, the BGEN file
# walked and the BGEN file read through its .bgi index. A copy of the BGEN file (and its .bgi)
# whose chromosome 9 is written 09, as UK Biobank writes it, gives the report and the results
# table and GWAS-SSF file of the 9 one for --region 9:1-2500 (CHROM prints 9), and so does a VCF of chr9 for
# its records (CHROM stays chr9); --region chr09:1-2500 finds the records of 9 in both doors.
# A region of a chromosome no file has is noted with the file's chromosomes.
#   region-contigs.sh PROGRAM SOURCE_DIR
set -u
program=$1
source=$2
tools=$source/tests/data/plink2-bgen/bgen_tools.py
for tool in bgzip tabix python3; do
   command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed (Debian packages tabix, python3)"; exit 0; }
done
. "$(dirname "$0")/common.sh"
cd "$work" || exit 1
cp "$source/tests/e2e/vcf-rsq-and-alt-dot/pheno.dat" "$source/tests/e2e/vcf-rsq-and-alt-dot/pheno.ped" .

# markers FILE: the MARKER column of a report's rows.
markers() {
   awk -F '\t' '$1 ~ /^T2D/ && $2 !~ /^SAMPLE-SIZE/ { split($2, f, " "); print f[1] }' "$1" | tr '\n' ' '
}
# study CHROM9 HLA OUT: a VCF (bgzip, indexed) of five records of contig HLA and three of
# chromosome CHROM9, and the BGEN file of it (OUT.bgen).
study() {
   {
      printf '##fileformat=VCFv4.2\n##contig=<ID=%s>\n##contig=<ID=%s>\n' "$2" "$1"
      printf '##FORMAT=<ID=DS,Number=A,Type=Float,Description="ALT dosage">\n'
      printf '#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT'
      for f in 1 2 3 4; do for i in 1 2 3; do printf '\tF%s_%s' $f $i; done; done
      printf '\n'
      for pos in 100 150 200 300 350; do
         printf '%s\t%s\th%s\tA\tG\t.\tPASS\t.\tDS' "$2" $pos $pos
         for s in $(seq 1 12); do printf '\t%s' "$(( (s * pos / 50 + s) % 2 )).$(( s * 7 % 10 ))"; done
         printf '\n'
      done
      for pos in 1000 2000 3000; do
         printf '%s\t%s\tn%s\tC\tT\t.\tPASS\t.\tDS' "$1" $pos $pos
         for s in $(seq 1 12); do printf '\t%s' "$(( (s * 3 + pos / 1000) % 2 )).$(( (s + pos / 1000) * 3 % 10 ))"; done
         printf '\n'
      done
   } > "$3.vcf"
   python3 "$tools" write "$3.vcf" "$3" || fail "the BGEN writer on $3.vcf"
   bgzip -f "$3.vcf" && tabix -f -p vcf "$3.vcf.gz" || fail "bgzip and tabix on $3.vcf"
}
study 9 'HLA-A*01:01' nine
study 09 'HLA-A*01:01' zero
study chr9 'HLA-A*01:01' prefixed

region='{HLA-A*01:01}:150-300'
"$program" --vcf nine.vcf.gz --region "$region" > vcf.out 2> /dev/null
"$program" --bgen nine.bgen --region "$region" > walked.out 2> /dev/null
[ "$(markers vcf.out)" = "h150 h200 h300 " ] ||
   fail "--region $region through the VCF finds $(markers vcf.out)"
[ "$(markers walked.out)" = "h150 h200 h300 " ] ||
   fail "--region $region through the BGEN file (walked) finds $(markers walked.out)"
# Today's form of a whole contig with a colon still serves the VCF.
"$program" --vcf nine.vcf.gz --region 'HLA-A*01:01' > whole.out 2> /dev/null
[ "$(markers whole.out)" = "h100 h150 h200 h300 h350 " ] ||
   fail "--region HLA-A*01:01 through the VCF finds $(markers whole.out)"

python3 "$tools" index nine.bgen && python3 "$tools" index zero.bgen || fail "the BGEN indexer"
"$program" --bgen nine.bgen --region "$region" > indexed.out 2> /dev/null
[ "$(markers indexed.out)" = "h150 h200 h300 " ] ||
   fail "--region $region through the BGEN file's index finds $(markers indexed.out)"

# 09 against 9, indexed and walked; the tables too.
"$program" --bgen nine.bgen --region 9:1-2500 --out nine > nine.out 2> /dev/null
[ "$(markers nine.out)" = "n1000 n2000 " ] || fail "--region 9:1-2500 finds $(markers nine.out)"
"$program" --bgen zero.bgen --region 9:1-2500 --out zero > zero.out 2> /dev/null
cmp -s <(report nine.out) <(report zero.out) || fail "the 09 copy (indexed) gives another report"
cmp -s nine.tsv zero.tsv || fail "the 09 copy (indexed) gives another table"
[ "$(awk 'NR > 1 { print $2 }' zero.tsv | sort -u)" = 9 ] || fail "CHROM of 09 does not print 9"
# The GWAS-SSF file of 09 holds the rows of 9, as chromosome 9.
"$program" --bgen nine.bgen --region 9:1-2500 --out ninessf --gwas-ssf > /dev/null 2>&1
"$program" --bgen zero.bgen --region 9:1-2500 --out zerossf --gwas-ssf > /dev/null 2>&1
[ "$(awk -F '\t' 'NR > 1 { print $1 }' zerossf.T2D.gwas-ssf.tsv | tr '\n' ' ')" = "9 9 " ] ||
   fail "the GWAS-SSF file of 09 does not hold its two rows as chromosome 9"
cmp -s ninessf.T2D.gwas-ssf.tsv zerossf.T2D.gwas-ssf.tsv || fail "the GWAS-SSF file of 09 differs from that of 9"
rm zero.bgen.bgi
"$program" --bgen zero.bgen --region 9:1-2500 --out walked > zero.out 2> /dev/null
cmp -s <(report nine.out) <(report zero.out) || fail "the 09 copy (walked) gives another report"
cmp -s nine.tsv walked.tsv || fail "the 09 copy (walked) gives another table"
"$program" --bgen zero.bgen --region chr9 > all.out 2> /dev/null
[ "$(markers all.out)" = "n1000 n2000 n3000 " ] || fail "--region chr9 finds $(markers all.out) in 09"

# A VCF of chr9 and one of 9: the same records, CHROM as the records name it.
"$program" --vcf nine.vcf.gz --region 9:1-2500 --out vcfnine > vcfnine.out 2> /dev/null
"$program" --vcf prefixed.vcf.gz --region 9:1-2500 --out vcfchr > vcfchr.out 2> /dev/null
cmp -s <(report vcfnine.out) <(report vcfchr.out) || fail "the chr9 VCF gives another report"
[ "$(awk 'NR > 1 { print $2 }' vcfchr.tsv | sort -u)" = chr9 ] || fail "CHROM of chr9 does not stay chr9"
cmp -s <(cut -f 1,3- vcfnine.tsv) <(cut -f 1,3- vcfchr.tsv) || fail "the chr9 VCF gives another table"

# The region's own name with a prefix and zeros: chr09 finds the records of 9 (before, a
# VCF stopped: no contig chr09).
"$program" --vcf nine.vcf.gz --region chr09:1-2500 > vcfzero.out 2> /dev/null
cmp -s <(report vcfnine.out) <(report vcfzero.out) || fail "--region chr09 on the VCF of 9 gives another report"
"$program" --bgen nine.bgen --region chr09:1-2500 > bgenzero.out 2> /dev/null
cmp -s <(report nine.out) <(report bgenzero.out) || fail "--region chr09 on the BGEN file of 9 gives another report"

# A chromosome no file has.
"$program" --bgen nine.bgen --region 7:1-10 > none.out 2> none.err
grep -qx -- "tarnwick: --region 7:1-10: the file nine.bgen has no chromosome 7; the file's chromosomes are HLA-A\*01:01, 9 (no chr prefix)" none.err ||
   fail "the note of a chromosome the BGEN file has not: $(cat none.err)"
"$program" --vcf nine.vcf.gz --region 7:1-10 > none.out 2> none.err
grep -qx -- "tarnwick: --region 7:1-10: the file's chromosomes are HLA-A\*01:01, 9 (no chr prefix)" none.err ||
   fail "the note of a chromosome the VCF has not: $(cat none.err)"
exit $((failures > 0))
