#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "base/StringHash.h"

struct MarkerBlock;
class Pedigree;

// The markers that --extract and --exclude leave: the names of an extract list (only these
// are tested) less the names of an exclude list (these are not). A list holds one name a
// line, the first field of the line; blank lines are skipped. Names are compared exactly.
class MarkerFilter
{
public:
   // Reads the lists; an empty name is no list. Fatal when a list cannot be opened.
   void Read(const char* extract, const char* exclude);

   // True when some list was given.
   bool Active() const { return active; }

   // True when the marker of this name is tested.
   bool Keeps(const std::string& name) const
   {
      if (!active)
         return true;
      if (hasExtract && extracted.count(name) == 0)
         return false;
      return excluded.count(name) == 0;
   }

private:
   bool active = false;
   bool hasExtract = false;
   std::unordered_set<std::string> extracted;
   std::unordered_set<std::string> excluded;
};

// Keeps, of the block's first block.count markers, those with keep[b] not 0, in order: their
// dosage columns (rows values each) move to the front of block.dosages and, when the block
// owns its markers, their fields to the front of block.ownMarkers. Sets block.count to the
// number kept and returns it; block.markers is left to the caller. Allocates nothing.
int KeepMarkers(MarkerBlock& block, size_t rows, const char* keep);

// With a filter that is active, keeps of the block's own markers those it keeps, by their
// names (KeepMarkers); keep holds one flag per marker, reused from block to block. Nothing
// changes without such a filter.
void KeepFilteredMarkers(const MarkerFilter* filter, MarkerBlock& block, size_t rows,
                         std::vector<char>& keep);

// The persons that --keep and --remove leave in the pedigree: those of a keep list (all
// when there is none) that are not in a remove list. A list names a person per line by FID
// and IID (the first two fields), or by IID alone (a line of one field: every person of that
// id); lines that start with '#' (a header "#FID IID") and blank lines are skipped; ids are
// compared as the pedigree compares them, without regard to letter case.
class SampleFilter
{
public:
   // Reads the lists; an empty name is no list. Fatal when a list cannot be opened.
   void Read(const char* keep, const char* remove);

   // Deletes from ped the persons that are left out and sorts it again; a person whose
   // father or mother is left out keeps neither (as a founder). Notes how many each list
   // left out, and keeps their ids for LeftOut.
   void Apply(Pedigree& ped);

   // After Apply: true when sample names a person that Apply left out, as MatchSamples
   // matches samples to persons: FAMID->PID, FAMID_PID or PID, letter case ignored.
   bool LeftOut(const std::string& sample) const;

   // The lists given: "--keep", "--remove" or "--keep and --remove".
   std::string Lists() const;

private:
   struct List
   {
      std::string path;
      StringIntHash pairs{64}; // "FID IID"
      StringIntHash ids{64};   // IID alone
      bool Lists(const String& famid, const String& pid) const;
   };
   static void ReadList(const char* path, List& list);

   bool hasKeep = false;
   bool hasRemove = false;
   List keep;
   List remove;
   std::unordered_set<std::string> leftOut; // upper case: FAMID->PID, FAMID_PID and PID
};
