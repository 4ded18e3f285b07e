#pragma once

#include <string>
#include <vector>

// How the records of chromosome X are analysed, as PLINK 2's --xchr-model does it: outside
// the pseudo-autosomal regions a male carries one X, so his haploid call or dosage (0..1)
// counts 0..2 under model 2 (doubled, PLINK 2's default) and 0..1 under model 1; model 0
// skips the records. Under models 1 and 2 the analysis adds sex as a covariate and leaves
// out the persons of unknown sex.
struct ChromosomeXRule
{
   int model = 2; // 0, 1 or 2
   int build = 0; // 37 (GRCh37), 38 (GRCh38), or 0: no pseudo-autosomal regions
};

// Whether a record's chromosome names X: X or 23, with or without a chr prefix and leading
// zeros (ChromosomeCode 23; XY, the pseudo-autosomal parts, is not X).
bool IsChromosomeX(const std::string& chrom);

// Whether position lies in a pseudo-autosomal region of X in the build (PLINK 2's
// --split-par boundaries: GRCh37 up to 2,699,520 and from 154,931,044; GRCh38 up to
// 2,781,479 and from 155,701,383); false without a build.
bool InPseudoAutosomalRegion(long long position, int build);

// Whether a record at chrom:position is analysed as X under the rule.
bool AnalysedAsX(const std::string& chrom, long long position, const ChromosomeXRule& rule);

// Applies the rule to the dosages of a marker analysed as X, column[j] being the dosage of
// sample rows[j], whose person has sex sexOfSample[rows[j]] (1 male, 2 female, else unknown)
// and whose call has ploidy[j] (0 or a null array: not known, so a man's call counts as
// haploid): a person of unknown sex gets a missing dosage; a man's haploid dosage is doubled
// under model 2, his diploid one halved under model 1. Returns the frequency of the counted
// allele by the ploidy of the calls (sum of dosages / sum of ploidies, before any doubling),
// NaN when no person has a dosage.
double CountAsX(const ChromosomeXRule& rule, const std::vector<int>& rows,
                const std::vector<int>& sexOfSample, const unsigned char* ploidy, double* column);
