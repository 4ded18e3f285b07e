#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input/ChromosomeX.h"
#include "input/DecodedStore.h"
#include "input/MarkerSource.h"
#include "input/VcfReader.h"
#include "base/StringHash.h"

class Pedigree;

// A VCF or BCF file behind the marker-source interface: the file is streamed in blocks of
// records that the worker threads decode, so that memory depends on the block size and the
// selected samples, not on the number of markers. With several passes (affection statuses,
// quantitative traits), the first pass decodes the dosages of every matched sample and keeps
// each block, decoded, in a temporary file without a name under TMPDIR (DecodedStore), from
// which the later passes read their blocks: every record is decoded once.
class VcfSource : public MarkerSource
{
public:
   // threads: the run's thread budget, of which htslib's threads take DecompressionThreads
   // and its reader thread (for a bgzip-compressed file).
   explicit VcfSource(int threads);

   // The threads htslib may use to decompress a bgzip file for a thread budget, while the
   // markers are counted or during the analysis.
   static int DecompressionThreads(int budget, bool counting);

   // How records of chromosome X are read (before Open): under model 0 they are skipped (not
   // counted either); under models 1 and 2 a record analysed as X (AnalysedAsX) gets
   // chromosomeX and ploidyFrequency in its fields, the dosage of a male's haploid call (or
   // of DS without GT) doubled under model 2 and that of his diploid call halved under model
   // 1 (PLINK 2's scales), and a missing dosage for every person of unknown sex. Other
   // records are read as before.
   void SetChromosomeX(const ChromosomeXRule& rule) { xRule = rule; }

   // Opens path (with region, when not empty), counts its markers and matches its samples
   // to the persons of ped, printing what the marker-information and dosage files print:
   // the number of markers and the number of individuals found in both, or the message that
   // there is none. Returns that number. Fatal when the file cannot be read, is not a
   // regular file, or when two samples match one person. path may be a comma-separated list
   // of files, read one after the other as one file of their records in that order (the
   // region applies to each); fatal when they do not list the same samples.
   int Open(const char* path, const char* region, Pedigree& ped);

   int MarkerCount() const override { return markers; }
   std::string NoMarkers() const override;
   std::string NoIndividuals() const override;
   void BeginStatus(const std::vector<int>& rows) override;
   bool NextBlock(MarkerBlock& block, int count) override;
   void Fill(MarkerBlock& block) override;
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

   VcfReader reader;                                // the first file
   std::vector<std::unique_ptr<VcfReader>> others;  // the files after it
   int current = 0;                                 // the file being read
   int readerThreads = 0;
   int threads;
   ChromosomeXRule xRule;
   std::vector<int> sampleSex;  // sex of each sample's person (0 unknown or no person)
   int markers = 0;
   int background = 0;  // htslib's threads during the analysis
   std::string path, region;
   std::vector<int> statusSamples;
   // With several passes, the first keeps every matched sample's decoded blocks and the
   // later ones read them.
   DecodedStore store;
   bool atStart = false;   // the reader stands at the first record
   int nextMarker = 0;
   int nextIndex = 0;
};
