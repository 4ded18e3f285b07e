#!/usr/bin/env bash
# --extract and --exclude on a VCF and a BCF with multi-allelic records, records without an ID,
# records with ALT '.' and records of chromosome X: the markers counted are those the lists
# keep by the names worked out here from ID, REF and ALT (ID; CHROM:POS:REF:ALT for ID '.';
# ID:ALT for several ALT alleles), and the report is that of the run without the lists, less
# the rows of the markers left out. Checked for one and four threads, --xchr-model 0, --region
# and two files read as one.
#   vcf-marker-lists.sh PROGRAM SIMULATOR
set -u
for tool in bcftools bgzip tabix; do
   command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed (Debian packages bcftools, tabix)"; exit 77; }
done
program=$(realpath "$1")
simulate=$(realpath "$2")
. "$(dirname "$0")/common.sh"

"$simulate" --persons 300 --markers 160 --seed 11 --out "$work/study" --vcf > /dev/null ||
   { echo "FAILED: the simulator"; exit 1; }
cd "$work/study" || exit 1

# Of the simulated records (by their order r from 0): r % 10 == 3 loses its ID, r % 10 == 5
# gets a second ALT allele (dosage 0), r % 20 == 9 both, r % 10 == 7 has ALT '.'; the last 30
# records move to chromosome X.
zcat sample.vcf.gz | awk 'BEGIN { FS = OFS = "\t" }
   /^##contig=<ID=1[,>]/ { print; print "##contig=<ID=X>"; next }
   /^#/ { print; next }
   { line[n++] = $0 }
   END {
      for (r = 0; r < n; r++) {
         $0 = line[r]
         if (r % 10 == 3 || r % 20 == 9) $3 = "."
         if (r % 10 == 5 || r % 20 == 9) {
            other = $4 != "T" && $5 != "T" ? "T" : $4 != "A" && $5 != "A" ? "A" : "C"
            $5 = $5 "," other
            for (i = 10; i <= NF; i++) $i = $i ",0"
         }
         if (r % 10 == 7) $5 = "."
         if (r >= n - 30) $1 = "X"
         print
      }
   }' > lists.vcf
bgzip -c lists.vcf > lists.vcf.gz && tabix -p vcf lists.vcf.gz &&
   bcftools view -Ob -o lists.bcf lists.vcf.gz 2> /dev/null && bcftools index lists.bcf ||
   { echo "FAILED: writing the VCF and BCF files"; exit 1; }
records=$(grep -vc '^#' lists.vcf)
{ grep '^#' lists.vcf; grep -v '^#' lists.vcf | head -n $((records / 2)); } | bgzip > part1.vcf.gz
{ grep '^#' lists.vcf; grep -v '^#' lists.vcf | tail -n +$((records / 2 + 1)); } | bgzip > part2.vcf.gz
tabix -p vcf part1.vcf.gz && tabix -p vcf part2.vcf.gz || { echo "FAILED: indexing the parts"; exit 1; }

# The names of every marker, in file order, with CHROM and POS; the lists: every second name
# and those of X extracted, every third one excluded.
awk 'BEGIN { FS = OFS = "\t" } /^#/ || $5 == "." { next }
     { n = split($5, alt, ",")
       for (a = 1; a <= n; a++)
          print $1, $2, ($3 == "." ? $1 ":" $2 ":" $4 ":" alt[a] : (n > 1 ? $3 ":" alt[a] : $3)) }' \
   lists.vcf > names.txt
awk -F '\t' 'NR % 2 == 0 || $1 == "X" { print $3 }' names.txt > extract.txt
awk -F '\t' 'NR % 3 == 0 { print $3, "second field" }' names.txt > exclude.txt
grep -q ':' extract.txt && grep -q '^rs[0-9]*:[ACGT]$' extract.txt ||
   { echo "FAILED: the lists name no multi-allelic or ID-less marker"; exit 1; }

# The report from the count of markers on.
# The markers of names.txt that the lists keep and that lie in FROM..TO of chromosome 1 or
# from XFROM on X (X: none when XFROM is 0).
kept() {
   awk -F '\t' -v from="$1" -v to="$2" -v xfrom="$3" '
      FILENAME == "extract.txt" { extract[$1] = 1; next }
      FILENAME == "exclude.txt" { split($0, f, " "); exclude[f[1]] = 1; next }
      ($1 == "1" && $2 >= from && $2 <= to) || ($1 == "X" && xfrom > 0 && $2 >= xfrom) {
         if (($3 in extract) && !($3 in exclude)) print $3 }' extract.txt exclude.txt names.txt
}
# The report of the run without the lists, keeping the rows of the markers in file $2 (a row:
# the trait, blanks, a tab, the marker) and with the count of $3 markers.
expected() {
   report "$1" | awk -v count="$3" 'NR == FNR { keep[$1] = 1; next }
      /^   [0-9]+ markers will be analyzed$/ { print "   " count " markers will be analyzed"; next }
      /^[^ \t]+ *\t/ && $1 != "TRAIT" && $2 != "SAMPLE-SIZE" && !($2 in keep) { next }
      { print }' "$2" -
}

first=$(awk -F '\t' '$1 == "1" { print $2 }' names.txt | sed -n 20p)
last=$(awk -F '\t' '$1 == "1" { print $2 }' names.txt | sed -n 90p)
xfirst=$(awk -F '\t' '$1 == "X" { print $2 }' names.txt | sed -n 10p)
everything=999999999
check() {
   local what=$1 from=$2 to=$3 xfrom=$4
   shift 4
   "$program" "$@" > all.out 2> /dev/null
   grep -q "^Analysis took" all.out || { fail "$what: the run without the lists did not end"; return; }
   kept "$from" "$to" "$xfrom" > kept.txt
   local count
   count=$(wc -l < kept.txt)
   [ "$count" -gt 0 ] || { fail "$what: the lists keep no marker"; return; }
   for threads in 1 4; do
      "$program" "$@" --threads "$threads" --extract extract.txt --exclude exclude.txt > lists.out 2> /dev/null
      grep -qx "   $count markers will be analyzed" lists.out ||
         fail "$what, $threads threads: not $count markers counted: $(grep 'markers will be analyzed' lists.out)"
      if ! cmp -s <(expected all.out kept.txt "$count") <(report lists.out); then
         fail "$what, $threads threads: the report is not that of the markers kept"
         diff <(expected all.out kept.txt "$count") <(report lists.out) | head -n 6
      fi
   done
}

for input in lists.vcf.gz lists.bcf; do
   check "$input" 1 "$everything" 1 --vcf "$input"
   check "$input, --xchr-model 0" 1 "$everything" 0 --vcf "$input" --xchr-model 0
   check "$input, --region" "$first" "$last" "$xfirst" --vcf "$input" --region "1:$first-$last,X:$xfirst-"
done
check "two files" 1 "$everything" 1 --vcf part1.vcf.gz,part2.vcf.gz
check "two files, --region, --xchr-model 0" "$first" "$last" 0 --vcf part1.vcf.gz,part2.vcf.gz \
   --region "1:$first-$last,X:$xfirst-" --xchr-model 0
[ "$failures" -eq 0 ] && echo "vcf-marker-lists: all passed"
exit "$((failures > 0))"
