#pragma once

#include <mutex>
#include <sys/types.h>
#include <vector>

#include "input/ChromosomeX.h"
#include "input/Marker.h"

struct MarkerBlock;

// Puts a decoded marker into a block: its fields, and in column the dosages of the status's
// samples (status sample j at position[j] among the decoded samples; position null: at j).
// A marker read as X (onX) gets chromosomeX and ploidyFrequency, and its dosages are counted
// by the rule (CountAsX), statusSamples and sampleSex being those CountAsX takes.
void PlaceDecoded(const DecodedMarker& decoded, bool onX, const int* position,
                  const ChromosomeXRule& rule, const std::vector<int>& statusSamples,
                  const std::vector<int>& sampleSex, MarkerFields& fields, double* column);

// The decoded markers of a streamed source (VCF/BCF, BGEN), kept between the passes of a
// run. With several passes (affection statuses, then quantitative traits), the first one
// decodes the dosages of every matched sample and keeps each block of markers, decoded, in a
// temporary file without a name under TMPDIR (NamelessFile.h); the later passes read their
// blocks from it, so that every record is decoded once. When the file cannot be made or
// cannot take a block (a full disk), the store is given up with a note, and every pass from
// the next one on decodes the records again.
//
// The source calls Begin from BeginStatus, decodes the samples Samples() gives while Storing
// and stores each block from Fill; while Replaying it hands out the blocks of Next and fills
// them with Load. Store may be called from several threads at once on different blocks, Load
// too; the others are called by one thread at a time.
class DecodedStore
{
public:
   enum class Pass
   {
      Direct,    // the status's samples are decoded, nothing is kept
      Storing,   // every matched sample is decoded, each block kept
      Replaying  // the blocks are read from the temporary file
   };

   DecodedStore() = default;
   ~DecodedStore();

   // The samples to decode while storing: every matched one, in file order (sample numbers of
   // the file, of which it has fileSamples). Set when the source is opened.
   void SetSamples(std::vector<int> matched, size_t fileSamples);

   // Starts a pass over the markers for status samples rows, the run making passes passes in
   // all. Returns how the source reads it: Replaying when the storing pass handed out every
   // block (EndOfBlocks), Storing for the first of several passes (or one after a storing
   // pass that did not end), else Direct; a store given up is noted here.
   Pass Begin(const std::vector<int>& rows, int passes);
   Pass Current() const { return pass; }

   // The samples to decode: every matched one while Storing, else the status's.
   const std::vector<int>& Samples() const { return pass == Pass::Storing ? matched : rows; }
   // Where status sample j stands among the decoded samples (null: at j).
   const int* Position() const { return pass == Pass::Direct ? nullptr : position.data(); }

   // While Storing: the source handed out its last block.
   void EndOfBlocks();

   // While Replaying: the next stored block (its index, first marker and count), in the order
   // they were stored; false after the last one.
   bool Next(MarkerBlock& block);

   // Keeps the count decoded markers of block index (onX[b]: marker b is read as X), buffer
   // being the caller's workspace. A block the temporary file cannot take gives the store up.
   void Store(int index, const DecodedMarker* decoded, const char* onX, int count,
              std::vector<char>& buffer);
   // Reads stored block index back into decoded and onX (grown to its markers).
   void Load(int index, std::vector<DecodedMarker>& decoded, std::vector<char>& onX,
             std::vector<char>& buffer) const;

   DecodedStore(const DecodedStore&) = delete;
   DecodedStore& operator=(const DecodedStore&) = delete;

private:
   // A decoded block in the temporary file: where it is, its bytes and its markers.
   struct Stored
   {
      off_t offset = 0;
      size_t bytes = 0;
      int count = 0;
   };

   std::vector<int> matched;
   size_t fileSamples = 0;
   std::vector<int> rows;
   std::vector<int> position;
   std::vector<Stored> stored;
   std::mutex mutex;
   off_t end = 0;
   int file = -1;
   bool storedAll = false;  // the storing pass handed out its last block
   int failure = 0;         // the errno of a block that the temporary file could not take
   Pass pass = Pass::Direct;
   int nextIndex = 0;
   int nextMarker = 0;
};
