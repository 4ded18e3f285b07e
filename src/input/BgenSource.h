#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input/BgenReader.h"
#include "input/ChromosomeX.h"
#include "input/DecodedStore.h"
#include "input/MarkerSource.h"

class Pedigree;

// A sample of an Oxford .sample file: ID_1 and ID_2 (id2 empty when the file has one
// identifier column).
struct OxfordSample
{
   std::string id1, id2;
   std::string sex; // the value of the column named sex (letter case ignored); empty without one
};

// Reads an Oxford .sample file (plain or gzip): a line of column names, a line of column
// types (the first one 0), then one line per sample; blanks or tabs separate the columns, and
// blank lines are skipped. The first column is ID_1; the second is ID_2 when its type is 0
// and it is not named "missing". Fatal, naming the file, the line and the column, when the
// file cannot be opened, has no column names, the wrong number of types or of columns on a
// line, or a first column whose type is not 0. With hasSex, says whether a column (after the
// first) is named sex.
std::vector<OxfordSample> ReadSampleFile(const char* path, bool* hasSex = nullptr);

// The name by which a sample of a .sample file is matched to a person: FID->IID when ped
// has the person ID_1 (not "0") and ID_2, else ID_2 (ID_1 when there is no ID_2), which is
// then matched as a VCF sample is (FID_IID, or the id of one person).
std::string SampleName(const OxfordSample& sample, Pedigree& ped);

// One or several BGEN files (one per chromosome, say) behind the marker-source interface:
// the files are streamed one after the other, in blocks of variants whose genotype blocks
// the worker threads decompress and decode, so that memory depends on the block size, not
// on the number of markers. With several passes (affection statuses, quantitative traits),
// the first keeps every matched sample's decoded dosages in a temporary file (DecodedStore),
// from which the later passes read them: every variant is decoded once. Each variant gives one marker per
// allele after the first: the dosage is the expected count of that allele (the second one
// of a biallelic variant, which PLINK 2's ref-first reading takes as ALT), and FREQ1 and
// RSQR come from the dosages of all samples, as for a VCF without INFO fields.
class BgenSource : public MarkerSource
{
public:
   BgenSource();

   // Opens the files of paths (a comma-separated list; all hold the same samples), reads the
   // samples from sampleFile (an Oxford .sample file; null or empty: the identifiers in the
   // first file) and, with region (not empty), keeps the variants whose position lies in it.
   // Counts the markers and matches the samples to the persons of ped, printing what the
   // marker-information and dosage files print. Returns the number of individuals found in
   // both. Fatal when a file cannot be read, when the files hold different numbers of
   // samples, when there are no sample identifiers, when the .sample file's count differs
   // from a file's, or when two samples match one person.
   int Open(const char* paths, const char* sampleFile, const char* region, Pedigree& ped);

   // How the variants of chromosome X are analysed, set before Open (as for a VCF: a man's
   // haploid dosage doubled under model 2, kept under 1, the variants left out under 0;
   // chromosomeX and ploidyFrequency in their fields; persons of unknown sex missing).
   void SetChromosomeX(const ChromosomeXRule& rule) { xRule = rule; }

   int MarkerCount() const override { return markers; }
   std::string NoMarkers() const override;
   std::string NoIndividuals() const override;
   void BeginStatus(const std::vector<int>& rows) override;
   bool NextBlock(MarkerBlock& block, int count) override;
   void Fill(MarkerBlock& block) override;

   BgenSource(const BgenSource&) = delete;
   BgenSource& operator=(const BgenSource&) = delete;

private:
   struct Records;

   // True for a variant that --xchr-model 0 leaves out.
   bool SkippedX(const BgenVariant& variant) const;

   std::vector<std::unique_ptr<BgenReader>> readers;
   int markers = 0;
   std::string paths, region; // as given, for the notes of a run that analysed nothing
   ChromosomeXRule xRule;
   std::vector<int> sampleSex; // sex of each sample's person (0 unknown or no person)
   std::vector<int> statusSamples;
   // With several passes, the first keeps every matched sample's decoded variants and the
   // later ones read them.
   DecodedStore store;
   bool atStart = false;  // the readers stand at their first variant
   size_t file = 0;       // the file being read
   int nextMarker = 0;
   int nextIndex = 0;
};
