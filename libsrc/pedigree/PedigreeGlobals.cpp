/*
 * Keeps a process-wide registry that turns trait, affection, covariate and marker names into dense
 * ids, and holds one record per marker with its allele labels. Names enter through Register or,
 * for markers, through GetMarkerID, which also keeps the id-indexed pointer table large enough.
 * Marker records appear on first request, and LoadAllele adds alleles to them as new tokens turn
 * up. The state is static and shared by the live objects counted in instanceCount; the last
 * destructor frees the records but keeps names and ids, so a later request for an old id builds a
 * fresh, empty record.
 */
#include "pedigree/PedigreeGlobals.h"

#include "base/Error.h"

#include <cstdio>

int MarkerInfo::count = 0;

int PedigreeGlobals::traitCount = 0;
int PedigreeGlobals::affectionCount = 0;
int PedigreeGlobals::covariateCount = 0;
int PedigreeGlobals::markerCount = 0;

StringArray PedigreeGlobals::traitNames;
StringArray PedigreeGlobals::affectionNames;
StringArray PedigreeGlobals::covariateNames;
StringArray PedigreeGlobals::markerNames;

StringIntHash PedigreeGlobals::traitLookup(32);
StringIntHash PedigreeGlobals::affectionLookup(32);
StringIntHash PedigreeGlobals::covariateLookup(32);
StringIntHash PedigreeGlobals::markerLookup(32);

MarkerInfo** PedigreeGlobals::markerInfo = nullptr;
int PedigreeGlobals::markerInfoSize = 0;
int PedigreeGlobals::markerInfoCount = 0;

StringHash PedigreeGlobals::markerInfoByName(32);
MarkerInfo** PedigreeGlobals::markerInfoByInteger = nullptr;

bool PedigreeGlobals::chromosomeX = false;
int PedigreeGlobals::instanceCount = 0;

namespace
{
// The > 1000000 allele note is printed once per run, whatever the marker.
bool largeAlleleNoteShown = false;

// Character classes of allele tokens over the codes 0 to 127, built on first use:
// 1 for the digits 1 to 9, 2 for the bases A, C, G, T in either case, 0 otherwise.
bool alleleClassesReady = false;
char alleleClasses[128];

void BuildAlleleClasses()
{
   for (int c = 0; c < 128; c++)
      alleleClasses[c] = 0;
   for (int c = '1'; c <= '9'; c++)
      alleleClasses[c] = 1;
   for (const char* base = "ACGTacgt"; *base; base++)
      alleleClasses[static_cast<unsigned char>(*base)] = 2;
   alleleClassesReady = true;
}

// Registration by name, shared by the four kinds.
int Register(const char* name, StringArray& names, StringIntHash& lookup, int& count)
{
   int slot = lookup.Find(name);
   if (slot >= 0)
      return lookup.Integer(slot);

   // The id is the count before the increment, which is also the index at which the name lands in
   // names. The list, the lookup and the count must therefore change together, or ids stop
   // matching positions.
   int id = count;
   names.Add(name);
   lookup.Add(name, id);
   count++;
   return id;
}
} // namespace

MarkerInfo::MarkerInfo(const String& markerName)
    : chromosome(-1), position(0.0), positionMale(0.0), positionFemale(0.0), name(markerName),
      alleleNumbers(32), serial(count++)
{
}

int MarkerInfo::NewAllele(const String& label)
{
   // Position 0 stands for "no allele", so it has to be filled before the first real label;
   // otherwise that label would be numbered 0 and read as missing.
   if (alleleLabels.Length() == 0)
      alleleLabels.Add("");

   // The length includes position 0. With 253 alleles it is 254 and the new one becomes number
   // 254; with 254 alleles it is 255 and the call is refused.
   if (alleleLabels.Length() > 254)
      error("Marker %s has more than 254 distinct alleles\n", name.c_str());

   alleleNumbers.Add(label, alleleLabels.Length());
   alleleLabels.Add(label);
   return alleleLabels.Length() - 1;
}

void MarkerInfo::IndexAlleles()
{
   // The labels are already in place here, so the limit is one higher than in NewAllele: 255
   // entries are position 0 plus 254 alleles.
   if (alleleLabels.Length() > 255)
      error("Marker %s has more than 254 distinct alleles\n", name.c_str());

   alleleNumbers.Clear();
   for (int i = 1; i < alleleLabels.Length(); i++)
      alleleNumbers.Add(alleleLabels[i], i);
}

String MarkerInfo::GetAlleleLabel(int allele)
{
   if (allele < alleleLabels.Length() && !alleleLabels[allele].IsEmpty())
      return alleleLabels[allele];

   // The list is stretched so that the index exists before the assignment. Asking for allele 7 of
   // a marker with three labels stores "7" at position 7, but alleleNumbers is not updated.
   if (alleleLabels.Length() <= allele)
      alleleLabels.Dimension(allele + 1);
   alleleLabels[allele] = allele;
   return alleleLabels[allele];
}

PedigreeGlobals::~PedigreeGlobals()
{
   if (--instanceCount == 0 && markerInfoSize != 0)
      ReleaseMarkerInfo();
}

// Deletes the records through markerInfo, the owning array; the other two tables only point at
// them. Leaving the pointers null and the sizes 0 lets GrowMarkerInfo and GetMarkerID start again
// from nothing.
void PedigreeGlobals::ReleaseMarkerInfo()
{
   for (int i = 0; i < markerInfoCount; i++)
      delete markerInfo[i];
   delete[] markerInfo;
   delete[] markerInfoByInteger;
   markerInfo = nullptr;
   markerInfoByInteger = nullptr;
   markerInfoSize = 0;
   markerInfoCount = 0;
   markerInfoByName.Clear();
}

int PedigreeGlobals::GetTraitID(const char* name)
{
   return Register(name, traitNames, traitLookup, traitCount);
}

int PedigreeGlobals::GetAffectionID(const char* name)
{
   return Register(name, affectionNames, affectionLookup, affectionCount);
}

int PedigreeGlobals::GetCovariateID(const char* name)
{
   return Register(name, covariateNames, covariateLookup, covariateCount);
}

int PedigreeGlobals::GetMarkerID(const char* name)
{
   int slot = markerLookup.Find(name);
   if (slot >= 0)
      return markerLookup.Integer(slot);

   // The capacity of markerInfoByInteger runs 16, 32, 64, ... and always exceeds the
   // highest id. It is also rebuilt when the records have been released in the meantime.
   if (markerCount == 0 || markerInfoByInteger == nullptr)
   {
      int capacity = 16;
      // Finds the smallest capacity above the current count, so that the id about to be given
      // fits: 20 registered markers give 32 slots. Staying on powers of two keeps the doubling
      // test below in step with the real size.
      while (capacity <= markerCount)
         capacity *= 2;
      markerInfoByInteger = new MarkerInfo*[capacity];
      for (int i = 0; i < capacity; i++)
         markerInfoByInteger[i] = nullptr;
   }
   else if (markerCount > 15 && (markerCount & (markerCount - 1)) == 0)
   {
      // The count has just reached the capacity, as a power of two from 16 up. With 16 markers the
      // table is full, so it grows to 32 before id 16 is given out.
      MarkerInfo** larger = new MarkerInfo*[markerCount * 2];
      for (int i = 0; i < markerCount; i++)
         larger[i] = markerInfoByInteger[i];
      for (int i = markerCount; i < markerCount * 2; i++)
         larger[i] = nullptr;
      delete[] markerInfoByInteger;
      markerInfoByInteger = larger;
   }

   int id = markerCount;
   markerNames.Add(name);
   markerLookup.Add(name, id);
   markerCount++;
   return id;
}

MarkerInfo* PedigreeGlobals::GetMarkerInfo(const String& name)
{
   int slot = markerInfoByName.Find(name);
   if (slot >= 0)
      return static_cast<MarkerInfo*>(markerInfoByName.Object(slot));

   MarkerInfo* info = new MarkerInfo(name);
   markerInfoByName.Add(name, info);

   if (markerInfoCount >= markerInfoSize)
      GrowMarkerInfo();
   markerInfo[markerInfoCount++] = info;

   // Links the record to its id only if the name is already registered. A record created before
   // its name gets an id stays unlinked, and GetMarkerInfo(int) then finds it by name.
   int id = markerLookup.Find(name);
   if (id >= 0 && markerInfoByInteger != nullptr)
      markerInfoByInteger[markerLookup.Integer(id)] = info;

   return info;
}

MarkerInfo* PedigreeGlobals::GetMarkerInfo(int id)
{
   if (id < 0 || id >= markerCount)
      error("Attempted to retrieve MarkerInfo using out-of-bounds index\n");

   if (markerInfoByInteger != nullptr && markerInfoByInteger[id] != nullptr)
      return markerInfoByInteger[id];
   return GetMarkerInfo(markerNames[id]);
}

void PedigreeGlobals::GrowMarkerInfo()
{
   int newSize = markerInfoSize == 0 ? 32 : markerInfoSize * 2;
   MarkerInfo** larger = new MarkerInfo*[newSize];
   for (int i = 0; i < markerInfoCount; i++)
      larger[i] = markerInfo[i];
   delete[] markerInfo;
   markerInfo = larger;
   markerInfoSize = newSize;
}

int PedigreeGlobals::LoadAllele(int marker, String& token)
{
   return LoadAllele(GetMarkerInfo(marker), token);
}

int PedigreeGlobals::LoadAllele(MarkerInfo* info, String& token)
{
   if (token.Compare("0") == 0)
      return 0;

   // Known labels are tried before the format checks, so a label taken from a data file is
   // accepted even if its form would be treated as missing when new.
   int slot = info->alleleNumbers.Find(token);
   if (slot >= 0)
      return info->alleleNumbers.Integer(slot);

   if (!alleleClassesReady)
      BuildAlleleClasses();

   int first = static_cast<unsigned char>(token[0]);
   if (first < 1 || first > 127)
      return 0;

   if (token.Length() == 1 && alleleClasses[first] != 0)
      return info->NewAllele(token);

   if (alleleClasses[first] != 1)
      return 0;

   // The token starts with a digit from 1 to 9. A run of more than seven leading digits is
   // above 1000000 whatever follows, and is not converted, so that values beyond the range
   // of an int cannot wrap around into a valid allele number.
   int digits = 0;
   while (token[digits] >= '0' && token[digits] <= '9')
      digits++;

   int value = 1000001;
   if (digits <= 7)
   {
      // At most seven digits lead the token here, so the integer part is no more than 9999999. The
      // caller's string is rewritten, and the second lookup lets "5.0" find an allele already
      // stored as "5".
      value = token.AsInteger();
      token = value;

      int known = token.Compare("0") == 0 ? -1 : info->alleleNumbers.Find(token);
      if (known >= 0 && info->alleleNumbers.Integer(known) > 0)
         return info->alleleNumbers.Integer(known);
   }

   if (value <= 0)
      return 0;

   if (value > 1000000)
   {
      if (!largeAlleleNoteShown)
      {
         std::printf("Some allele numbers for marker %s are > 1000000\n"
                     "All allele numbers >1000000 will be treated as missing\n\n",
                     info->name.c_str());
         largeAlleleNoteShown = true;
      }
      return 0;
   }

   return info->NewAllele(token);
}

void PedigreeGlobals::ResetForTesting()
{
   // GetMarkerID can allocate the id table before any record exists, so the size of markerInfo
   // alone does not tell whether there is something to free.
   if (markerInfoSize != 0 || markerInfoByInteger != nullptr)
      ReleaseMarkerInfo();
   markerInfoByName.Clear();

   traitCount = affectionCount = covariateCount = markerCount = 0;
   traitNames.Clear();
   affectionNames.Clear();
   covariateNames.Clear();
   markerNames.Clear();
   traitLookup.Clear();
   affectionLookup.Clear();
   covariateLookup.Clear();
   markerLookup.Clear();

   chromosomeX = false;
   MarkerInfo::count = 0;
   largeAlleleNoteShown = false;
   alleleClassesReady = false;
}
