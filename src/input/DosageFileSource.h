#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "input/DosageInput.h"
#include "input/MarkerSource.h"
#include "base/StringHash.h"

class Pedigree;

// The marker-information file and the dosage file behind the marker-source interface. The
// dosage file is read once: this thread reads it in runs of whole lines, which the converting
// threads split into lines, match to persons of the pedigree and convert into a matrix laid
// out in tiles of 16 markers, so that a block of markers of the selected rows is read
// contiguously.
//
// With a memory limit, the matrix is kept in groups of rows of which at most the limit's worth
// stay in memory; the older groups are moved, once they are complete, into a temporary file
// under TMPDIR (or /tmp) with the same layout (compact groups as codes), from which the blocks
// are read back. The file
// is removed as soon as it is created (it has no name while it is used), so that it is gone
// at every ending of the program, a signal or a crash included.
class DosageFileSource : public MarkerSource
{
public:
   // threads: the thread budget of the reading: this thread reads, threads - 1 threads
   // convert the lines (1: this thread does both). memoryLimit: the most bytes of dosages
   // kept in memory, 0 for no limit.
   explicit DosageFileSource(int threads, size_t memoryLimit = 0);
   ~DosageFileSource() override;

   // Reads the marker-information file (ReadMarkerInfo prints the count of markers), then
   // prints "Processing dosage file ...", reads the dosage file, reports the lines with the
   // wrong number of fields and prints the number of individuals found in both files, or
   // the message that there is none. Returns that number. Fatal when a file cannot be
   // opened, when the dosage file is not a regular file, or when memory runs out.
   int Open(const char* infofile, const char* dosefile, Pedigree& ped);

   int MarkerCount() const override { return keptMarkers; }
   const std::vector<MarkerFields>& Markers() const { return fields; }

   // The findings in the dosage text of the given rows (those the analysis used; usedRows[r]
   // not 0 for a used row r): fields that are not finite numbers, dosages outside 0..2.
   DosageTextSummary TextSummary(const std::vector<char>& usedRows) const;
   std::string NoMarkers() const override;
   std::string NoIndividuals() const override;
   void BeginStatus(const std::vector<int>& rows) override;
   bool NextBlock(MarkerBlock& block, int count) override;
   void Fill(MarkerBlock& block) override;

   // Markers per tile and rows per group of the matrix (fewer with a memory limit that would
   // not hold two such groups for every thread).
   static constexpr int tileMarkers = 16;
   static constexpr int groupRows = 64;

   // The bytes of the dosages moved to the temporary file (0 when everything stayed in
   // memory).
   long long SpilledBytes() const { return spilledBytes; }

   DosageFileSource(const DosageFileSource&) = delete;
   DosageFileSource& operator=(const DosageFileSource&) = delete;

private:
   struct Batch;
   struct Mismatch
   {
      long line;
      int markers;
      std::string key;
   };

   // The 16 dosages of tile t of a row held in memory.
   float* Tile(int row, int t) const
   {
      return groups[row / rowsPerGroup] +
             ((size_t)t * rowsPerGroup + row % rowsPerGroup) * tileMarkers;
   }
   // The 16 dosages of tile t of a row of a compact group, as codes (DosageCodeValues).
   const std::uint16_t* CompactTile(int row, int t) const
   {
      return reinterpret_cast<const std::uint16_t*>(groups[row / rowsPerGroup]) +
             ((size_t)t * rowsPerGroup + row % rowsPerGroup) * tileMarkers;
   }
   // The rows of the groups a converting thread fills on its own, one group of each kind
   // (compact or not) at a time, and those groups (-1 before the first).
   struct RowCursor
   {
      int next[2] = {0, 0};
      int end[2] = {0, 0};
      int group[2] = {-1, -1};
   };
   // A new row of the matrix in a group of this thread's, compact or not, and where its tile
   // 0 is. Each thread fills whole groups of its own, so that no two threads write (and fault
   // in) the same pages; rows are numbered by their place in the matrix, not in file order.
   // With a memory limit, a thread's group is complete when the thread begins its next one of
   // the same kind, and may then be moved to the temporary file. Safe to call from several
   // threads, each with its own cursor.
   int AddMemoryRow(bool compact, RowCursor& cursor, void*& base);
   // With a memory limit: memory for a new group, compact or not; moves complete groups to
   // the temporary file while the groups held would exceed the limit. lock holds rowMutex.
   float* GroupMemory(bool compact, std::unique_lock<std::mutex>& lock);
   // Moves the oldest complete group in memory to the temporary file and keeps its memory
   // for another group; false when no group is complete. lock holds rowMutex.
   bool MoveOldestGroup(std::unique_lock<std::mutex>& lock);
   // The bytes of a group's dosages, compact or not.
   size_t GroupBytes(bool compact) const { return compact ? groupBytes / 2 : groupBytes; }
   // The tiles firstTile .. lastTile of the rows of group g, from memory or the file (as codes
   // for a compact group).
   const void* GroupTiles(int g, int firstTile, int lastTile, std::vector<float>& buffer) const;
   void Convert(Batch& batch, std::vector<float>& spare, RowCursor& cursor, Pedigree& ped);

   int threads;
   size_t memoryLimit;
   int markers = 0;
   int tiles = 0;
   std::vector<MarkerFields> fields;

   // With a marker filter: the markers it keeps (keep[m] not 0), their fields in order, and
   // the number kept before marker m.
   int keptMarkers = 0;
   std::vector<char> keep;
   std::vector<MarkerFields> keptFields;
   std::vector<int> keptBefore;

   std::mutex rowMutex;
   std::vector<float*> groups;  // a group's memory, or null when it is in the file
   // Whether a group is compact: 16-bit codes (DosageCodeOf) in place of floats, for rows
   // whose every dosage has a code (the common case of imputed dosages written with three
   // decimals), so that the matrix takes half the memory.
   std::vector<char> compactGroup;
   int rows = 0;                // rows handed out
   int rowsPerGroup = groupRows;

   // With a memory limit: whether each group is in memory and where it is in the temporary
   // file, the complete groups oldest first, memory of groups moved out (of compact groups
   // and of the others), the bytes of memory held for groups, the bytes of a group that is
   // not compact, the temporary file (-1 until a group is moved there) and its end.
   std::vector<char> inMemory;
   std::vector<off_t> fileOffset;
   std::vector<int> completeOrder;
   size_t completeStart = 0;
   std::vector<float*> freeGroups[2];
   size_t heldBytes = 0;
   size_t groupBytes = 0;
   off_t fileEnd = 0;
   int spillFile = -1;
   bool spillFailed = false;
   std::string spillFailure;
   long long spilledBytes = 0;
   std::vector<char*> slabs;
   char* slabNext = nullptr;
   size_t slabLeft = 0;
   std::vector<Mismatch> mismatches;

   // The rows whose dosage text had findings, with the line number of the row's line.
   struct RowCheck
   {
      int row;
      long long line;
      DosageFieldCheck check;
   };
   std::vector<RowCheck> rowChecks;

   std::vector<int> statusRows;
   // With groups in the file: the status's (row, selection position) pairs by row.
   std::vector<std::pair<int, int>> rowOrder;
   int nextMarker = 0;
   int nextIndex = 0;
};
