/*
 * Reads lists of marker names and sample ids and applies them to decoded marker blocks and to the
 * pedigree. Both kinds of list pass through one line reader that hands each line's fields to a
 * callback, which stores them in hash tables. Markers are filtered block by block, by closing up
 * the kept columns in place. Samples follow a fixed order: Read fills the lists, Apply deletes
 * persons and records their ids, and LeftOut then answers from that record, so it gives false
 * until Apply has run.
 */
#include "input/ListFilter.h"

#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "base/InputFile.h"
#include "base/StringArray.h"
#include "input/MarkerSource.h"
#include "pedigree/Pedigree.h"

namespace
{

// Calls take(fields) for every line of path that is not blank. Fatal when path cannot be
// opened (kind names the list in the message).
template <class Take> void ReadLines(const char* path, const char* kind, Take take)
{
   IFILE input(path, "rb");
   if (input.OpenFailed())
      openError(path, input.openErrno, "The %s %s can not be opened\n\n", kind, path);
   String line;
   StringArray fields;
   while (!ifeof(input))
   {
      line.ReadLine(input);
      fields.Clear();
      // The carriage return counts as a separator, so a list with CRLF line ends gives the same
      // names as one with LF.
      fields.AddTokens(line, " \t\r\n");
      if (fields.Length() > 0)
         take(fields);
   }
   input.CheckEndOfInput();
   ifclose(input);
}

void ReadNames(const char* path, std::unordered_set<std::string>& names)
{
   // Fields after the first are ignored, and a name listed twice is stored once.
   ReadLines(path, "marker list", [&](StringArray& fields) { names.insert(fields[0].c_str()); });
}

std::string Upper(const char* text)
{
   std::string upper = text;
   // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast
   // to unsigned char first.
   for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
   return upper;
}

String PairKey(const String& famid, const String& pid)
{
   // Ids from a list hold no blank, since ReadLines splits there, so the blank keeps "A B1" and
   // "AB 1" apart.
   String key = famid;
   key += " ";
   key += pid;
   return key;
}

} // namespace

void MarkerFilter::Read(const char* extract, const char* exclude)
{
   if (extract != nullptr && extract[0] != 0)
   {
      ReadNames(extract, extracted);
      // Set even when the file holds no names: Keeps then rejects every marker, while without an
      // extract list it rejects none on that ground.
      hasExtract = active = true;
   }
   if (exclude != nullptr && exclude[0] != 0)
   {
      ReadNames(exclude, excluded);
      active = true;
   }
}

int KeepMarkers(MarkerBlock& block, size_t rows, const char* keep)
{
   const bool own = !block.ownMarkers.empty();
   int kept = 0;
   for (int b = 0; b < block.count; b++)
   {
      if (!keep[b])
         continue;
      // kept never exceeds b, so a move overwrites a column already dealt with. With keep =
      // 1,0,1,1 column 0 stays, 2 moves to 1, 3 moves to 2, and count becomes 3. The test also
      // spares moving an entry onto itself.
      if (kept != b)
      {
         std::memmove(block.dosages.data() + (size_t)kept * rows,
                      block.dosages.data() + (size_t)b * rows, rows * sizeof(double));
         if (own)
            block.ownMarkers[kept] = std::move(block.ownMarkers[b]);
      }
      kept++;
   }
   if (own)
      block.ownMarkers.resize(kept);
   block.count = kept;
   return kept;
}

void KeepFilteredMarkers(const MarkerFilter* filter, MarkerBlock& block, size_t rows,
                         std::vector<char>& keep)
{
   if (filter == nullptr || !filter->Active())
      return;
   keep.resize(block.count);
   // The names come from ownMarkers, so with an active filter the block has to own its markers, at
   // least block.count of them. Every flag is written here, so none survives from an earlier
   // block.
   for (int b = 0; b < block.count; b++)
      keep[b] = filter->Keeps(block.ownMarkers[b].name);
   KeepMarkers(block, rows, keep.data());
}

bool SampleFilter::List::Lists(const String& famid, const String& pid) const
{
   return pairs.Find(PairKey(famid, pid)) >= 0 || ids.Find(pid) >= 0;
}

void SampleFilter::ReadList(const char* path, List& list)
{
   list.path = path;
   ReadLines(path, "sample list", [&](StringArray& fields) {
      // The first character of the first field is tested, so a '#' after leading blanks marks a
      // skipped line too.
      if (fields[0][0] == '#')
         return;
      // The tables serve as sets, and the stored 0 has no meaning. "S1" goes to ids and matches in
      // any family; "F1 S1 x" goes to pairs as "F1 S1".
      if (fields.Length() == 1)
         list.ids.Add(fields[0], 0);
      else
         list.pairs.Add(PairKey(fields[0], fields[1]), 0);
   });
}

void SampleFilter::Read(const char* keepList, const char* removeList)
{
   if (keepList != nullptr && keepList[0] != 0)
   {
      ReadList(keepList, keep);
      hasKeep = true;
   }
   if (removeList != nullptr && removeList[0] != 0)
   {
      ReadList(removeList, remove);
      hasRemove = true;
   }
}

void SampleFilter::Apply(Pedigree& ped)
{
   if (!hasKeep && !hasRemove)
      return;
   // Persons are first marked and deleted later, because the parent pass below still follows
   // father and mother pointers to persons that are left out.
   std::vector<char> out(ped.count, 0);
   int notKept = 0, removed = 0;
   for (int i = 0; i < ped.count; i++)
   {
      const Person& p = *ped.persons[i];
      // The keep list is asked first, so a person missing from it is not counted as removed as
      // well. With 10 persons, 6 of them kept and 1 of those removed, the notes say 6 of 10 and 1
      // of 6.
      if (hasKeep && !keep.Lists(p.famid, p.pid))
      {
         out[i] = 1;
         notKept++;
      }
      else if (hasRemove && remove.Lists(p.famid, p.pid))
      {
         out[i] = 1;
         removed++;
      }
   }
   if (hasKeep)
      note("--keep %s: %d of the %d persons are kept", keep.path.c_str(), ped.count - notKept,
           ped.count);
   if (hasRemove)
      note("--remove %s: %d of the %d persons are left out", remove.path.c_str(), removed,
           ped.count - notKept);

   // Parents are found again by their ids when the pedigree is sorted, so a person that loses
   // one parent loses both: a single parent would stop the run.
   for (int i = 0; i < ped.count; i++)
   {
      Person& p = *ped.persons[i];
      if (out[i] || (p.father == nullptr && p.mother == nullptr))
         continue;
      // serial indexes out, so it has to equal the parent's position in ped.persons at this point.
      if ((p.father != nullptr && out[p.father->serial]) ||
          (p.mother != nullptr && out[p.mother->serial]))
      {
         p.fatid = "0";
         p.motid = "0";
      }
   }
   int kept = 0;
   for (int i = 0; i < ped.count; i++)
   {
      if (out[i])
      {
         // The ids are copied before the delete, in the three spellings that LeftOut accepts.
         const std::string famid = Upper(ped.persons[i]->famid.c_str());
         const std::string pid = Upper(ped.persons[i]->pid.c_str());
         leftOut.insert(famid + "->" + pid);
         leftOut.insert(famid + "_" + pid);
         leftOut.insert(pid);
         delete ped.persons[i];
      }
      else
         ped.persons[kept++] = ped.persons[i];
   }
   // The slots from kept on still hold old pointers, some to deleted persons, so count has to
   // shrink before Sort walks the array.
   ped.count = kept;
   ped.Sort();
}

bool SampleFilter::LeftOut(const std::string& sample) const
{
   // The empty test spares making an upper-case copy of each sample when nobody was left out.
   return !leftOut.empty() && leftOut.count(Upper(sample.c_str())) > 0;
}

std::string SampleFilter::Lists() const
{
   return hasKeep && hasRemove ? "--keep and --remove" : hasKeep ? "--keep" : "--remove";
}
