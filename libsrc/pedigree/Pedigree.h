#pragma once

#include "base/InputFile.h"
#include "base/StringBasics.h"
#include "pedigree/PedigreeDescription.h"
#include "pedigree/PedigreeFamily.h"
#include "pedigree/PedigreeGlobals.h"
#include "pedigree/PedigreePerson.h"

// Search key of Pedigree::FindPerson.
struct PedigreeKey
{
   const char* famid;
   const char* pid;
};

// Every individual read from the pedigree files, sorted by family and person id, linked to
// the parents, grouped into sibships and cut into families.
class Pedigree : public PedigreeGlobals
{
public:
   // A trait or covariate token equal to this text (case-sensitive) is missing.
   static String missing;
   // Also store every person's sex code as the covariate "sex".
   static bool sexAsCovariate;

   int size;         // capacity of persons
   int count;        // number of persons
   Person** persons; // after Sort in ascending (famid, pid) order

   int familyCount;
   Family** families; // in pedigree order

   int haveTwins; // bitwise or of all zygosity codes

   PedigreeDescription pd;                  // description used for pedigree lines
   PedigreeDescription* mergedDescriptions; // one per data file of a merge, or null
   int dataFileCount;                       // data files named in the last Prepare

   Pedigree();
   ~Pedigree();

   Pedigree(const Pedigree&) = delete;
   Pedigree& operator=(const Pedigree&) = delete;

   // Doubles the capacity of persons.
   void Grow();

   // Orders the persons, links them to their parents, checks the parental relations and
   // rebuilds sibships and families. Prints every problem found and then stops the run when
   // there was any (duplicated persons, one parent only, impossible parental sexes); stops
   // it as well when a person is his own ancestor.
   void Sort();

   // Returns the person with these ids (letter case ignored), or null; valid after Sort.
   Person* FindPerson(const char* famid, const char* pid);
   // The same over the first count persons only.
   Person* FindPerson(const char* famid, const char* pid, int count);

   // Order of persons: famid, then pid (String::SlowCompare).
   static int ComparePersons(const Person** p1, const Person** p2);
   // Order for grouping siblings: famid, then fatid, then motid.
   static int CompareParents(const Person** p1, const Person** p2);

   void MakeSibships();
   void MakeFamilies();

   // Reads the data-description file, or each of several comma-separated ones for a merge.
   void Prepare(const char* dataFiles);
   // Reads the pedigree file, or each of several comma-separated ones, each with the data
   // file of the same position. With allowFailures a single file that cannot be opened is
   // skipped silently.
   void Load(const char* pedFiles, bool allowFailures = false);
   // Reads one open pedigree file into the pedigree and sorts it.
   void Load(IFILE input);
   // Reads one open MENDEL pedigree file into the pedigree and sorts it.
   void LoadMendel(IFILE input);

   // Sex code of a token: 1 male ("1", "M", "m" first), 2 female ("2", "F", "f"),
   // 0 unknown ("?", "X", "x", or a decimal integer equal to 0 such as "0", "00", "-0").
   // Any other code sets failure.
   static int TranslateSexCode(const char* code, bool& failure);

private:
   // Reads the tokens of one pedigree line into a new person, or into the person of the
   // same ids among the first previous persons.
   void ReadPedigreeLine(StringArray& tokens, int previous, int sexCovariate);
};

// Compares a key with a person in the order of Pedigree::ComparePersons.
int CompareKeyToPerson(PedigreeKey* key, Person** person);
