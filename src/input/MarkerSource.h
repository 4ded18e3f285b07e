#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input/Marker.h"
#include "input/SampleMatch.h"
#include "base/StringBasics.h"

class MarkerFilter;
class SampleFilter;

// Storage a marker source keeps with a block between NextBlock and Fill (raw records of a
// streamed file, for instance).
struct SourceBlockState
{
   virtual ~SourceBlockState() = default;
};

// A run of consecutive markers handed to one worker of the analysis.
struct MarkerBlock
{
   int index = 0;  // blocks of a status are numbered 0, 1, ... in marker order
   int first = 0;  // number of the first marker
   int count = 0;  // markers in the block

   // The markers' fields: count records, owned by the source or by ownMarkers.
   const MarkerFields* markers = nullptr;
   std::vector<MarkerFields> ownMarkers;

   // After Fill: the dosages of marker first + b for the selected rows, in selection order,
   // at dosages[b * rows + j]; missingDosage
   // (input/MissingDosage.h) where a person has none.
   std::vector<double> dosages;

   // After Fill: a problem of the input met after the first count markers of the block (the
   // count is cut there), as error would print it; empty when there is none. The analysis
   // reports it after the rows before it.
   std::string failure;

   std::unique_ptr<SourceBlockState> state;
};

// Where the markers and their dosages come from: the marker-information and dosage files, or
// a VCF/BCF file. The analysis asks for the rows of the persons it selects, then for the
// blocks of markers of one affection status at a time.
class MarkerSource
{
public:
   virtual ~MarkerSource() = default;

   // Number of markers, as printed before the analysis.
   virtual int MarkerCount() const = 0;

   // The source's row for a dosage key ("FAMID->PID", compared without regard to case), or
   // -1 when the source has no dosages for it.
   int RowOf(const String& key) const { return samples.RowOf(key); }

   // What the note of a run that analysed nothing says of the source when it has no marker
   // ("the marker-information file lists no marker"), and when none of its persons is in
   // the pedigree.
   virtual std::string NoMarkers() const = 0;
   virtual std::string NoIndividuals() const = 0;

   // Starts the markers of an affection status whose selected persons have the given source
   // rows, in selection order; prints what reading the dosages of a status prints.
   virtual void BeginStatus(const std::vector<int>& rows) = 0;

   // The next block of markers of the status, at most `markers` of them, numbered in order;
   // false when every marker has been handed out. Called by one thread at a time.
   virtual bool NextBlock(MarkerBlock& block, int markers) = 0;

   // Fills the block's dosages. Safe to call from several threads on different blocks.
   virtual void Fill(MarkerBlock& block) = 0;

   // Ends the status.
   virtual void EndStatus() {}

   // The threads the source keeps working on its own while the analysis runs (a library's
   // decompression threads), which the analysis leaves out of its thread budget.
   virtual int BackgroundThreads() const { return 0; }

   // The markers to test (--extract, --exclude), set before the source is opened; null:
   // every marker. The source counts and hands out only the markers the filter keeps.
   void SetMarkerFilter(const MarkerFilter* filter) { markerFilter = filter; }

   // Where the persons come from, set before the source is opened: how notes name them
   // ("the pedigree", or "the phenotype table FILE" of --pheno), and the lists that left
   // some out (--keep, --remove; null: none), whose samples are counted as left out.
   void SetPersons(const std::string& name, const SampleFilter* filter)
   {
      personsName = name;
      sampleFilter = filter;
   }

   // The passes over the markers the run makes (its affection statuses, then its
   // quantitative traits), set before the first BeginStatus: a streamed source with more
   // than one keeps its decoded markers for the later passes (input/DecodedStore.h).
   void SetPasses(int count) { passes = count; }

protected:
   // The persons the source has dosages for, filled when it is opened.
   DosageKeys samples;
   const MarkerFilter* markerFilter = nullptr;
   std::string personsName = "the pedigree";
   const SampleFilter* sampleFilter = nullptr;
   int passes = 1;
};
