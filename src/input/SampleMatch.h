#pragma once

#include <string>
#include <vector>

#include "base/StringBasics.h"
#include "base/StringHash.h"

class Pedigree;
class Person;
class SampleFilter;

// The dosage keys ("FAMID->PID", compared without regard to case) that a marker source has
// dosages for, each with the source's row of them: every door fills one and the analysis
// looks persons up in it.
class DosageKeys
{
public:
   DosageKeys() : rows(32) {}

   // Gives key the row; a key that has one already is given the new one (of two lines for
   // one person, the later one gives the dosages).
   void Set(const String& key, int row);

   // The row of key, or -1 when the source has no dosages for it.
   int RowOf(const String& key) const;

   // The number of keys: the persons found in both the pedigree and the source.
   int Matched() const { return rows.Entries(); }

   // Prints the number of persons found in both files, or the message that there is none,
   // as both doors print it; returns Matched().
   int PrintSummary() const;

private:
   StringIntHash rows;
};

// A sample of a file that names its samples (a VCF or BGEN file) and the person of the
// pedigree it was matched to.
struct SampleMatch
{
   Person* person = nullptr;  // null: no person
   std::string key;           // the person's dosage key "FAMID->PID"; empty when no person
};

// Matches every sample name to a person of ped (after ped.Sort), ids compared as the pedigree
// compares them (letter case ignored): the person whose key FAMID->PID equals the sample;
// else the person whose FAMID_PID equals it (one person only); else the person whose id
// alone equals it, when exactly one person has that id. Returns one entry per sample, in
// sample order. Fatal when two samples match one person ("<kind> file <path>: samples ...").
std::vector<SampleMatch> MatchSamples(const std::vector<std::string>& samples, Pedigree& ped,
                                      const char* path, const char* kind = "VCF");

// Notes the samples of path that match no person (matches from MatchSamples): those of
// persons that filter (--keep, --remove; may be null) left out as left out, the others as
// matching no person of `persons` ("the pedigree", or the phenotype table).
void NoteUnmatchedSamples(const std::vector<std::string>& samples,
                          const std::vector<SampleMatch>& matches, const char* path,
                          const std::string& persons, const SampleFilter* filter);
