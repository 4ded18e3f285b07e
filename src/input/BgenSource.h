#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input/BgenReader.h"
#include "input/RecordStream.h"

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

// One or several BGEN files (one per chromosome, say) behind the marker-source interface, a
// stream of records (RecordStreamSource): the files are read one after the other, and the
// worker threads decompress and decode the genotype blocks. Each variant gives one marker per
// allele after the first: the dosage is the expected count of that allele (the second one of
// a biallelic variant, which PLINK 2's ref-first reading takes as ALT), and FREQ1 and RSQR
// come from the dosages of all samples, as for a VCF without INFO fields. On chromosome X a
// man's haploid dosage is read as a VCF's haploid call (SetChromosomeX).
class BgenSource : public RecordStreamSource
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

   std::string NoMarkers() const override;
   std::string NoIndividuals() const override;

   BgenSource(const BgenSource&) = delete;
   BgenSource& operator=(const BgenSource&) = delete;

private:
   struct Records;

   std::unique_ptr<RawRecords> NewRecords() const override;
   ReadResult ReadRecord(RawRecords& records, int slot, RecordPlace& place) override;
   bool NameRecord(RawRecords& records, int slot, std::vector<std::string>& names) override;
   bool DecodeRecord(RawRecords& records, int r, const std::vector<int>& samples,
                     DecodedMarker* decoded, std::string& failure) override;
   void Rewind() override;

   // Notes each region whose chromosome no file has, naming the files' chromosomes.
   void NoteUnknownChromosomes(const std::vector<BgenRegion>& regions) const;
   // The sample names of the files, from sampleFile when given, matched as ped names them.
   std::vector<std::string> SampleNames(const char* sampleFile, Pedigree& ped) const;

   std::vector<std::unique_ptr<BgenReader>> readers;
   std::string paths, region; // as given, for the notes of a run that analysed nothing
   size_t file = 0;           // the file being read
};
