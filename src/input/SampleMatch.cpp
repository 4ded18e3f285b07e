/*
 * Links the sample names of a file to persons of the pedigree, and keeps the row of each dosage
 * key. MatchSamples tries the joined forms through FindJoined, then the bare person id, and
 * returns entries parallel to the names. NoteUnmatchedSamples relies on that shared order to count
 * the samples left without a person. DosageKeys is filled through Set and then answers lookups by
 * key.
 */
#include "input/SampleMatch.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "base/Error.h"
#include "input/ListFilter.h"
#include "pedigree/Pedigree.h"

void DosageKeys::Set(const String& key, int row)
{
   int slot = rows.Find(key);
   // Looking the key up first keeps one entry per key, so Matched counts a person given twice only
   // once.
   if (slot < 0)
      rows.Add(key, row);
   else
      rows.SetInteger(slot, row);
}

int DosageKeys::RowOf(const String& key) const
{
   int slot = rows.Find(key);
   return slot < 0 ? -1 : rows.Integer(slot);
}

int DosageKeys::PrintSummary() const
{
   int matched = Matched();
   if (matched == 0)
      std::printf("No individuals with both dosage and phenotpe information \n\n");
   else
      std::printf("\n%d individuals are found in both dosage and phenotype files\n\n", matched);
   return matched;
}

namespace
{

std::string Upper(const char* text)
{
   std::string upper = text;
   for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
   return upper;
}

// The person whose family and person ids, joined by separator at one of its places in
// sample, equal the sample; null when none, or when several splits name different persons.
Person* FindJoined(Pedigree& ped, const std::string& sample, const char* separator)
{
   Person* found = nullptr;
   size_t width = std::strlen(separator);
   // Ids may hold the separator themselves, so each split is tried: "A_B_C" is looked up as family
   // A with person B_C, then as family A_B with person C.
   for (size_t at = sample.find(separator); at != std::string::npos;
        at = sample.find(separator, at + 1))
   {
      std::string famid = sample.substr(0, at);
      Person* person = ped.FindPerson(famid.c_str(), sample.c_str() + at + width);
      if (person == nullptr || person == found)
         continue;
      // A second, different person makes the name ambiguous; MatchSamples then goes on to its next
      // rule as if nothing had matched.
      if (found != nullptr)
         return nullptr;
      found = person;
   }
   return found;
}

} // namespace

std::vector<SampleMatch> MatchSamples(const std::vector<std::string>& samples, Pedigree& ped,
                                      const char* path, const char* kind)
{
   // Person ids, compared without regard to letter case as the pedigree compares them:
   // how many persons have each, and the person when only one has it.
   std::unordered_map<std::string, std::pair<int, Person*>> byId;
   for (int i = 0; i < ped.count; i++)
   {
      auto& entry = byId[Upper(ped.persons[i]->pid.c_str())];
      entry.first++;
      // This ends up as the last person with the id, so it is usable only while the count is 1.
      entry.second = ped.persons[i];
   }

   std::vector<SampleMatch> matches(samples.size());
   std::unordered_map<Person*, size_t> sampleOf;
   for (size_t i = 0; i < samples.size(); i++)
   {
      const std::string& sample = samples[i];
      Person* person = FindJoined(ped, sample, "->");
      if (person == nullptr)
         person = FindJoined(ped, sample, "_");
      if (person == nullptr)
      {
         auto it = byId.find(Upper(sample.c_str()));
         if (it != byId.end() && it->second.first == 1)
            person = it->second.second;
      }
      if (person == nullptr)
         continue;

      // sampleOf keeps the index of the sample that took each person, which lets the message name
      // both samples.
      auto previous = sampleOf.find(person);
      if (previous != sampleOf.end())
         error("%s file %s: samples %s and %s both match person %s of family %s\n", kind, path,
               samples[previous->second].c_str(), sample.c_str(), person->pid.c_str(),
               person->famid.c_str());
      sampleOf[person] = i;
      matches[i].person = person;
      // Built from the pedigree's ids rather than the sample's text, so a sample matched by its
      // bare id still gets a full key.
      matches[i].key = std::string(person->famid.c_str()) + "->" + person->pid.c_str();
   }
   return matches;
}

void NoteUnmatchedSamples(const std::vector<std::string>& samples,
                          const std::vector<SampleMatch>& matches, const char* path,
                          const std::string& persons, const SampleFilter* filter)
{
   int unmatched = 0, leftOut = 0;
   // The conditional picks the counter to raise. Without a filter it is unmatched, so leftOut
   // above 0 means filter can be dereferenced below.
   for (size_t s = 0; s < matches.size(); s++)
      if (matches[s].person == nullptr)
         (filter != nullptr && filter->LeftOut(samples[s]) ? leftOut : unmatched)++;
   const int all = static_cast<int>(matches.size());
   if (leftOut > 0)
      note("%d of the %d samples of %s are persons that %s left out", leftOut, all, path,
           filter->Lists().c_str());
   if (unmatched > 0)
      note("%d of the %d samples of %s match no person of %s", unmatched, all, path,
           persons.c_str());
}
