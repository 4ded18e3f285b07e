#pragma once

#include <mutex>
#include <string>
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
class DosageFileSource : public MarkerSource
{
public:
   // threads: the thread budget of the reading: this thread reads, threads - 1 threads
   // convert the lines (1: this thread does both).
   explicit DosageFileSource(int threads);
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

   // Markers per tile and rows per group of the matrix.
   static constexpr int tileMarkers = 16;
   static constexpr int groupRows = 64;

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

   // The 16 dosages of tile t of a row.
   float* Tile(int row, int t) const
   {
      return groups[row / groupRows] + ((size_t)t * groupRows + row % groupRows) * tileMarkers;
   }
   // A new row of the matrix; safe to call from several threads.
   int AddRow();
   void Convert(Batch& batch, std::vector<float>& spare, Pedigree& ped);

   int threads;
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
   std::vector<float*> groups;
   int rows = 0;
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
   int nextMarker = 0;
   int nextIndex = 0;
};
