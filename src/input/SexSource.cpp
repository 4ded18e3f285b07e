/*
 * Gives the persons of a pedigree their sex from a source other than the phenotype table. The sex
 * column of a .sample file comes first; a covariate named sex is tried only when no such file is
 * given or it has no sex column. Either way the result goes straight into each person's sex as 1,
 * 2 or 0, so the persons and their covariates must be loaded beforehand.
 */
#include "input/SexSource.h"

#include <strings.h>

#include <string>
#include <vector>

#include "base/Error.h"
#include "input/BgenSource.h"
#include "input/SampleMatch.h"
#include "input/SampleTable.h"
#include "pedigree/Pedigree.h"

namespace
{

// 1 male, 2 female, 0 unknown; -1 for a value that is no sex.
int OxfordSex(const std::string& value)
{
   if (value == "1" || strcasecmp(value.c_str(), "M") == 0)
      return 1;
   if (value == "2" || strcasecmp(value.c_str(), "F") == 0)
      return 2;
   // The missing codes, such as NA, -9 and ".", count as unknown here and so do not reach the -1
   // that FromSampleFile reports as an error.
   if (value == "0" || IsMissingCode(value.c_str()))
      return 0;
   return -1;
}

void NoteSexes(const Pedigree& ped, const char* table, const std::string& source)
{
   int males = 0, females = 0;
   for (int i = 0; i < ped.count; i++)
   {
      males += ped.persons[i]->sex == 1;
      females += ped.persons[i]->sex == 2;
   }
   note("the phenotype table %s has no SEX column; sex is taken from %s: %d males, %d "
        "females, %d of unknown sex",
        table, source.c_str(), males, females, ped.count - males - females);
}

// The sex column of the .sample file; false when it has none.
bool FromSampleFile(Pedigree& ped, const char* table, const char* sampleFile)
{
   bool hasSex = false;
   std::vector<OxfordSample> oxford = ReadSampleFile(sampleFile, &hasSex);
   if (!hasSex)
      return false;
   std::vector<std::string> names;
   names.reserve(oxford.size());
   for (const OxfordSample& sample : oxford)
      names.push_back(SampleName(sample, ped));
   std::vector<SampleMatch> matches = MatchSamples(names, ped, sampleFile, "Sample");
   for (size_t s = 0; s < oxford.size(); s++)
   {
      // The code is checked before the match, so a bad one is an error even for a sample that is
      // no person of the pedigree.
      const int sex = OxfordSex(oxford[s].sex);
      if (sex < 0)
         error("Sample file %s: the sex %s of sample %s is not 1, 2, M, F, 0 or NA\n",
               sampleFile, oxford[s].sex.c_str(), names[s].c_str());
      if (matches[s].person != nullptr)
         matches[s].person->sex = sex;
   }
   NoteSexes(ped, table, std::string("the sex column of ") + sampleFile);
   return true;
}

// A covariate named sex; false when there is none.
bool FromCovariate(Pedigree& ped, const char* table, const char* covarTable)
{
   int column = -1;
   // The first match wins. A text column SEX with levels F and M is not found, since
   // LoadSampleTables registers it as "SEX=M".
   for (int c = 0; c < PedigreeGlobals::covariateCount && column < 0; c++)
      if (strcasecmp(PedigreeGlobals::covariateNames[c].c_str(), "sex") == 0)
         column = c;
   if (column < 0)
      return false;
   const char* name = PedigreeGlobals::covariateNames[column].c_str();
   bool two = false, other = false;
   for (int i = 0; i < ped.count; i++)
   {
      const double value = ped.persons[i]->covariates[column];
      if (value == PEDIGREE_MISSING)
         continue;
      // A single 2 anywhere decides the coding of the whole column, so all values must be seen
      // before any sex is set.
      two = two || value == 2;
      other = other || (value != 0 && value != 1 && value != 2);
   }
   const char* from = covarTable != nullptr && covarTable[0] != '\0' ? covarTable : table;
   if (other)
   {
      note("the covariate %s of %s holds values other than 0, 1 and 2, so it is not read as "
           "the sex; every sex stays unknown",
           name, from);
      // True means that the covariate exists, even though no sex was set from it.
      return true;
   }
   for (int i = 0; i < ped.count; i++)
   {
      const double value = ped.persons[i]->covariates[column];
      int sex = 0;
      // With a 2 in the column, 0, 1, 2 become 0, 1, 2; without one, 0 is female, so 0, 1 become
      // 2, 1. A missing value gives 0 under both codings.
      if (value != PEDIGREE_MISSING)
         sex = two ? (value == 1 ? 1 : value == 2 ? 2 : 0) : (value == 1 ? 1 : 2);
      ped.persons[i]->sex = sex;
   }
   NoteSexes(ped, table,
             std::string("the covariate ") + name + " of " + from +
                (two ? ", coded 1 male, 2 female, 0 unknown"
                     : ", coded 0 female, 1 male (as UK Biobank's field 31)"));
   return true;
}

} // namespace

void TakeSexElsewhere(Pedigree& ped, const char* table, const char* sampleFile,
                      const char* covarTable)
{
   if (sampleFile != nullptr && sampleFile[0] != '\0' && FromSampleFile(ped, table, sampleFile))
      return;
   FromCovariate(ped, table, covarTable);
}
