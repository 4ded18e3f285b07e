#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input/ChromosomeX.h"
#include "input/DecodedStore.h"
#include "input/MarkerSource.h"

class Pedigree;

// A file of records streamed in blocks behind the marker-source interface (VCF/BCF, BGEN):
// the base of every such door. It owns the samples and their persons' sexes, the marker
// filter, the store of decoded blocks and the passes; a door reads raw records and decodes
// one when asked. Blocks are read by one thread and decoded by the worker that fills them,
// so memory depends on the block size and the samples, not on the number of markers. With
// several passes (affection statuses, quantitative traits), the first decodes the dosages of
// every matched sample and keeps each block, decoded, in a temporary file without a name
// under TMPDIR (DecodedStore), from which the later passes read their blocks: every record is
// decoded once.
class RecordStreamSource : public MarkerSource
{
public:
   // How records of chromosome X are read (before Open): under model 0 they are skipped (not
   // counted either); under models 1 and 2 a record analysed as X (AnalysedAsX) gets
   // chromosomeX and ploidyFrequency in its fields, the dosage of a male's haploid call
   // doubled under model 2 and that of his diploid call halved under model 1 (PLINK 2's
   // scales), and a missing dosage for every person of unknown sex.
   void SetChromosomeX(const ChromosomeXRule& rule) { xRule = rule; }

   int MarkerCount() const override { return markers; }
   void BeginStatus(const std::vector<int>& rows) override;
   bool NextBlock(MarkerBlock& block, int count) override;
   void Fill(MarkerBlock& block) override;

protected:
   // What a door tells of a raw record before it is decoded.
   struct RecordPlace
   {
      const std::string* chrom = nullptr; // valid until the next record is read
      long long position = 0;
      int markers = 0;      // as NextBlock counts them
      bool problem = false; // the reading met a problem, which decoding reports
      bool onX = false;     // analysed as chromosome X (set by the base)
   };

   // The records of a block as a door read them (in a class of its own, derived from this
   // one), and the workspace of the worker that fills the block.
   struct RawRecords : SourceBlockState
   {
      int used = 0;                       // records of the block
      std::vector<RecordPlace> places;    // of each record
      std::vector<DecodedMarker> decoded; // of the block's markers
      std::vector<char> onX;              // the markers read as chromosome X
      std::vector<char> keep;             // with a marker filter: the markers it keeps
      std::vector<char> bytes;            // a block as kept in the temporary file
   };

   enum class ReadResult
   {
      Record,   // a record was read
      BlockEnd, // no record: the block ends here (a door whose blocks keep to one file)
      End       // no record: every record has been read
   };

   // A door's empty block of raw records.
   virtual std::unique_ptr<RawRecords> NewRecords() const = 0;
   // Reads the next record into slot of records (slot == records.used, the records before it
   // being those of the block so far), and tells its place.
   virtual ReadResult ReadRecord(RawRecords& records, int slot, RecordPlace& place) = 0;
   // The names of the markers of a record read into slot, without decoding its samples'
   // values; false when the door cannot tell them without decoding the record.
   virtual bool NameRecord(RawRecords& records, int slot, std::vector<std::string>& names)
   {
      (void)records, (void)slot, (void)names;
      return false;
   }
   // Decodes record r of records: its markers into decoded[0 .. markers - 1] (of its place), with
   // the dosages of samples (numbers of the file's samples). False, with the message in
   // failure, when the record cannot be read. Called on the worker threads.
   virtual bool DecodeRecord(RawRecords& records, int r, const std::vector<int>& samples,
                             DecodedMarker* decoded, std::string& failure) = 0;
   // Goes back to the first record, for another pass.
   virtual void Rewind() = 0;

   // The markers that a record of the counting pass gives the run: none of X under
   // --xchr-model 0; with --extract or --exclude, those of its markers (nameOf(k) naming
   // marker k) the lists keep.
   template <class NameOf>
   int CountedMarkers(const std::string& chrom, long long position, int count,
                      NameOf nameOf) const
   {
      if (SkippedX(chrom, position))
         return 0;
      if (!Filtered())
         return count;
      int kept = 0;
      for (int k = 0; k < count; k++)
         kept += Keeps(nameOf(k));
      return kept;
   }

   // Ends the counting pass: the markers printed and analysed; prints the lines that
   // follow the count.
   void SetMarkers(int count);

   // Matches the file's samples (by the names it gives them, in file order) to the persons
   // of ped: their dosage keys, their sexes, the samples the store decodes; notes the samples
   // that match no person (NoteUnmatchedSamples), prints the summary and returns the number
   // matched. Fatal when two
   // samples match one person (kind file path: ...).
   int MatchFileSamples(const std::vector<std::string>& names, Pedigree& ped, const char* path,
                        const char* kind);

   ChromosomeXRule xRule;

private:
   bool SkippedX(const std::string& chrom, long long position) const
   {
      return xRule.model == 0 && AnalysedAsX(chrom, position, xRule);
   }
   bool Filtered() const;
   bool Keeps(const std::string& name) const;
   // False for a record that the marker filter drops as a whole, by the names the door
   // gives it without decoding it.
   bool Wanted(RawRecords& records, int slot);

   int markers = 0;
   std::vector<int> sampleSex; // sex of each sample's person (0 unknown or no person)
   std::vector<int> statusSamples;
   // With several passes, the first keeps every matched sample's decoded blocks and the
   // later ones read them.
   DecodedStore store;
   bool atStart = false; // the door stands at its first record
   int nextMarker = 0;
   int nextIndex = 0;
   std::vector<std::string> names; // of a record, for the marker filter
};
