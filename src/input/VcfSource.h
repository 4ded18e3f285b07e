#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input/RecordStream.h"
#include "input/VcfReader.h"

class Pedigree;

// A VCF or BCF file (or several, one after the other) behind the marker-source interface, a
// stream of records (RecordStreamSource): the reader's records are decoded by the worker
// threads.
class VcfSource : public RecordStreamSource
{
public:
   // threads: the run's thread budget, of which htslib's threads take DecompressionThreads
   // and its reader thread (for a bgzip-compressed file).
   explicit VcfSource(int threads);

   // The threads htslib may use to decompress a bgzip file for a thread budget, while the
   // markers are counted or during the analysis.
   static int DecompressionThreads(int budget, bool counting);

   // Opens path (with region, when not empty), counts its markers and matches its samples
   // to the persons of ped, printing what the marker-information and dosage files print:
   // the number of markers and the number of individuals found in both, or the message that
   // there is none. Returns that number. Fatal when the file cannot be read, is not a
   // regular file, or when two samples match one person. path may be a comma-separated list
   // of files, read one after the other as one file of their records in that order (the
   // region applies to each); fatal when they do not list the same samples. A record of X
   // (SetChromosomeX) gets the ploidy of each call (that of DS without GT unknown: haploid
   // for a man).
   int Open(const char* path, const char* region, Pedigree& ped);

   std::string NoMarkers() const override;
   std::string NoIndividuals() const override;
   int BackgroundThreads() const override { return background; }

   ~VcfSource() override;

   VcfSource(const VcfSource&) = delete;
   VcfSource& operator=(const VcfSource&) = delete;

private:
   struct Records;

   // The markers of a file that the run analyses, in one pass that does not decode the
   // samples' values: those the marker filter keeps, without the records of X under model 0.
   // Leaves the reader at its first record.
   long long Count(VcfReader& file);
   // Moves on to file k: only the file being read has decompression threads.
   void Switch(int k);
   // Back to the first record of the first file.
   void Rewind() override;
   VcfReader& Current() { return current == 0 ? reader : *others[current - 1]; }

   // The records of the files, read and decoded by their reader.
   std::unique_ptr<RawRecords> NewRecords() const override;
   ReadResult ReadRecord(RawRecords& records, int slot, RecordPlace& place) override;
   bool NameRecord(RawRecords& records, int slot, std::vector<std::string>& names) override;
   bool DecodeRecord(RawRecords& records, int r, const std::vector<int>& samples,
                     DecodedMarker* decoded, std::string& failure) override;

   VcfReader reader;                                // the first file
   std::vector<std::unique_ptr<VcfReader>> others;  // the files after it
   int current = 0;                                 // the file being read
   int readerThreads = 0;
   int threads;
   int background = 0;  // htslib's threads during the analysis
   std::string path, region;
};
