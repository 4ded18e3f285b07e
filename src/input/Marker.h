#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One marker as the report and the results table read it: the fields of a marker-information
// line, or the same fields built from a VCF record. A field the line does not have is empty
// text.
struct MarkerFields
{
   // The line has the alleles (five fields or more): the report shows them, else an error
   // text. A VCF record always has them.
   bool hasAlleles = false;
   std::string name;       // field 0
   std::string allele1;    // field 1: the counted allele
   std::string allele2;    // field 2
   std::string frequency;  // field 3: frequency of the counted allele
   std::string quality;    // field 6: imputation quality (r-squared)

   // Chromosome and position for the results table: empty and -1 when unknown.
   std::string chrom;
   long long position = -1;

   // A record analysed as chromosome X (males haploid, sex a covariate), and the frequency
   // of the counted allele among the selected persons by the ploidy of their calls (sum of
   // dosages / sum of ploidies, before a male's dosage is doubled).
   bool chromosomeX = false;
   double ploidyFrequency = 0;
};

// A marker as a streamed source (VCF/BCF, BGEN) decodes it: its fields, the dosages of the
// samples it was asked for, as 4-byte values (missing: missingDosage), and, on chromosome X
// (IsChromosomeX) only, else empty, the ploidy of each of their calls in the same order (1
// haploid, 2 diploid, 0 unknown).
struct DecodedMarker
{
   MarkerFields fields;
   std::vector<float> dosages;
   std::vector<unsigned char> ploidy;
   // For a marker read back from a store of decoded blocks: its dosages where they lie in
   // the block as read, in place of dosages (null for a marker just decoded).
   const float* stored = nullptr;
   const float* Dosages() const { return stored != nullptr ? stored : dosages.data(); }
};

// Splits a marker-information line into fields on blanks, tabs, carriage returns and line
// feeds (runs of separators count as one).
MarkerFields SplitMarkerLine(const char* line);

// atof of the frequency and quality fields (0 for an absent field).
double MarkerFrequency(const MarkerFields& marker);
double MarkerQuality(const MarkerFields& marker);

// Fills what the dosages of a marker tell when its file does not: with frequency, the
// frequency of the counted allele, the mean dosage / 2; with quality, the MaCH (IMPUTE info)
// estimate of r-squared, var(dosage) / (2 f (1 - f)), 1 when f is 0 or 1. Both over the n
// dosages that are not missing, written "%.17g" (which reads back as the same double), and
// "0" (no information) when every dosage is missing.
void EstimateFromDosages(const float* dosage, size_t n, float missing, bool frequency,
                         bool quality, MarkerFields& marker);
void EstimateFromDosages(const double* dosage, size_t n, double missing, bool frequency,
                         bool quality, MarkerFields& marker);

// The same on chromosome X, by the ploidy of the calls (ploidy[s] 1 haploid, else diploid):
// f = sum of dosages / sum of ploidies, and the MaCH estimate sum (d - ploidy f)^2 / (sum of
// ploidies f (1 - f)), which is var(dosage) / (2 f (1 - f)) where every call is diploid.
void EstimateFromDosagesByPloidy(const float* dosage, size_t n, float missing,
                                 const unsigned char* ploidy, bool frequency, bool quality,
                                 MarkerFields& marker);
void EstimateFromDosagesByPloidy(const double* dosage, size_t n, double missing,
                                 const unsigned char* ploidy, bool frequency, bool quality,
                                 MarkerFields& marker);

// The fields of the marker of allele `tested` of a record of a streamed file (VCF/BCF,
// BGEN), `first` being the record's first allele: chrom and position, allele1 the tested
// (counted) allele, allele2 the first one, and the name by the one rule of both doors: id
// (the VCF ID, the BGEN rsid); where that is empty or ".", otherId (the BGEN variant id;
// empty for a VCF); where that is empty or "." too, CHR:POS:FIRST:TESTED. A named record of
// more than two alleles (multiallelic) names the marker NAME:TESTED.
void SetStreamedFields(const std::string& chrom, long long position, const std::string& id,
                       const std::string& otherId, const std::string& first,
                       const std::string& tested, bool multiallelic, MarkerFields& fields);
// The name alone, into name.
void StreamedMarkerName(const std::string& chrom, long long position, const std::string& id,
                        const std::string& otherId, const std::string& first,
                        const std::string& tested, bool multiallelic, std::string& name);

// Completes a marker decoded from a streamed record, dosage[0 .. n - 1] being the dosages
// of all the file's samples (missing: missing) and ploidy[0 .. n - 1] the ploidies of their
// calls on chromosome X (null elsewhere): FREQ1 and RSQR from the dosages where the file
// gives none (frequency, quality), by ploidy on X; then the dosages of the file's samples
// samples[j], as 4-byte values, and on X their ploidies.
void FinishStreamedMarker(const float* dosage, size_t n, float missing,
                          const unsigned char* ploidy, bool frequency, bool quality,
                          const std::vector<int>& samples, DecodedMarker& marker);
void FinishStreamedMarker(const double* dosage, size_t n, double missing,
                          const unsigned char* ploidy, bool frequency, bool quality,
                          const std::vector<int>& samples, DecodedMarker& marker);
