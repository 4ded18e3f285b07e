#!/bin/sh
# PLINK 2's --glm on the study of this folder, the expected values of the chrX test:
# plink2.xchr2.glm (the default --xchr-model 2), plink2.xchr1.glm (--xchr-model 1) and
# plink2.b37.glm (--split-par b37: the pseudo-autosomal regions of GRCh37 autosomal).
# Sexes, status and covariate from pheno.ped; A1 always ALT (omit-ref), as tarnwick counts.
# Run in this folder with Debian's plink2 (PLINK v2.00a3.5).
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk 'BEGIN { print "#FID\tIID\tSEX" } { print $1 "\t" $2 "\t" ($5 == 0 ? "NA" : $5) }' pheno.ped > "$work/sex"
awk 'BEGIN { print "#FID\tIID\tT2D" } { print $1 "\t" $2 "\t" $6 }' pheno.ped > "$work/pheno"
awk 'BEGIN { print "#FID\tIID\tage" } { print $1 "\t" $2 "\t" $7 }' pheno.ped > "$work/covar"
common="--id-delim _ --update-sex $work/sex --pheno $work/pheno --covar $work/covar"
for model in 2 1; do
   plink2 --vcf study.vcf dosage=DS $common --xchr-model $model --glm hide-covar omit-ref \
      --out "$work/xchr$model" > /dev/null
   cp "$work/xchr$model.T2D.glm.logistic.hybrid" plink2.xchr$model.glm
done
plink2 --vcf study.vcf dosage=DS $common --split-par b37 --make-pgen --out "$work/par" > /dev/null
plink2 --pfile "$work/par" --covar "$work/covar" --glm hide-covar omit-ref --out "$work/b37" > /dev/null
cp "$work/b37.T2D.glm.logistic.hybrid" plink2.b37.glm
