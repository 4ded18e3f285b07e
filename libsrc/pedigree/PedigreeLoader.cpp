/*
 * Reads pedigree files into the person list, laid out as the data descriptions say. Prepare comes
 * first and loads one description or, for comma-separated names, one per pedigree file. The named
 * Load then opens the matching files and passes each stream to the stream Load, which cuts lines
 * into tokens and calls ReadPedigreeLine, or hands a Mendel file to LoadMendel. Outside the Mendel
 * format each stream ends with a sort, so a later file can find the persons of earlier ones and
 * add to them.
 */
#include "base/Error.h"
#include "base/StringArray.h"
#include "pedigree/Pedigree.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The slash is a separator, so a genotype written 1/2 gives the same two tokens as 1 2.
const char* const pedigreeSeparators = " \t\n\r\f/";

// The integer value of a token as atoi reads it, held within the range of an int.
int TokenInteger(const char* token)
{
   // strtol gives 0 for text that does not start with a number, so a code such as x reads as 0.
   long value = std::strtol(token, nullptr, 10);
   if (value > INT_MAX)
      return INT_MAX;
   if (value < INT_MIN)
      return INT_MIN;
   return static_cast<int>(value);
}

// A trait or covariate value: missing when the token is the missing-value text, is not a
// number as a whole ("x", "NA", "12a") or is not a finite number ("nan", "inf", "1e999").
double TokenValue(const String& token)
{
   // The text is compared before it is read as a number, so a missing code that is itself a number
   // works: with the code -9 the token -9 is missing, but -9.0 is the value -9.
   if (Pedigree::missing.Length() != 0 && std::strcmp(token.c_str(), Pedigree::missing.c_str()) == 0)
      return PEDIGREE_MISSING;

   char* end = nullptr;
   double value = std::strtod(token.c_str(), &end);
   if (end == token.c_str() || *end != 0)
      return PEDIGREE_MISSING;
   // "nan", "inf" and numbers beyond the double range are no values either: one of them in a
   // model would make every fit of its status fail.
   if (!std::isfinite(value))
      return PEDIGREE_MISSING;
   return value;
}

// True for an optional sign followed by one or more digits, all of them 0.
bool IsIntegerZero(const char* code)
{
   if (*code == '+' || *code == '-')
      code++;
   if (*code == 0)
      return false;
   for (; *code; code++)
      if (*code != '0')
         return false;
   return true;
}
} // namespace

// Looks at the first character alone, so Male and 1 both give 1, while a zero is checked over the
// whole code: 00 is unknown sex, 01 a failure. A failure also returns 0, so the caller must test
// the flag to tell it from unknown.
int Pedigree::TranslateSexCode(const char* code, bool& failure)
{
   failure = false;

   switch (code[0])
   {
   case '1':
   case 'M':
   case 'm':
      return 1;
   case '2':
   case 'F':
   case 'f':
      return 2;
   case '?':
   case 'X':
   case 'x':
      return 0;
   }

   if (IsIntegerZero(code))
      return 0;

   failure = true;
   return 0;
}

void Pedigree::Prepare(const char* dataFiles)
{
   delete[] mergedDescriptions;
   mergedDescriptions = nullptr;
   dataFileCount = 1;

   StringArray names;
   names.AddColumns(dataFiles, ',');

   if (names.Length() < 2)
   {
      pd.Load(dataFiles, false);
      return;
   }

   std::printf("AUTOMATIC MERGE ENABLED: Detected multiple datafile names, separated by "
               "commas...\n");

   mergedDescriptions = new PedigreeDescription[names.Length()];
   // All descriptions are read before any pedigree file, so a person created from the first file
   // has room for the columns of the later ones.
   for (int i = 0; i < names.Length(); i++)
   {
      std::printf("  AUTOMATIC MERGE: Reading data file '%s' ...\n", names[i].c_str());
      mergedDescriptions[i].Load(names[i], false);
   }
   dataFileCount = names.Length();
}

void Pedigree::Load(const char* pedFiles, bool allowFailures)
{
   if (dataFileCount < 2)
   {
      IFILE input(pedFiles, "rb");
      if (input.OpenFailed())
      {
         if (allowFailures)
            return;
         openError(pedFiles, input.openErrno,
                   "The pedigree file %s cannot be opened\n\n"
                   "Please check that the file exists and is not being used by another program\n"
                   "To find out how to set input filenames, check the documentation\n",
                   pedFiles);
      }
      Load(input);
      ifclose(input);
      return;
   }

   StringArray names;
   names.AddColumns(pedFiles, ',');
   // Data and pedigree names are paired by position, so i below must be valid in both lists.
   if (names.Length() != dataFileCount)
      error("Different numbers of comma separated data and pedigree file names provided\n");

   for (int i = 0; i < names.Length(); i++)
   {
      std::printf("  AUTOMATIC MERGE: Datafile '%s' matched to pedigree '%s' ...\n",
                  mergedDescriptions[i].filename.c_str(), names[i].c_str());
      // The stream Load and ReadPedigreeLine take the column layout from pd, so it must be
      // switched before each file.
      pd = mergedDescriptions[i];

      IFILE input(names[i], "rb");
      if (input.OpenFailed())
         openError(names[i].c_str(), input.openErrno, "The pedigree file '%s' cannot be opened\n\n",
                   names[i].c_str());
      Load(input);
      ifclose(input);
   }
   std::printf("\n");
}

void Pedigree::Load(IFILE input)
{
   if (pd.mendelFormat)
   {
      LoadMendel(input);
      return;
   }

   int sexCovariate = sexAsCovariate ? GetCovariateID("sex") : -1;

   // The five are family, person, father, mother and sex. ReadPedigreeLine relies on this minimum
   // when it indexes the tokens: a marker and a trait take 2 + 1 more, up to index 7.
   int expected = pd.CountTextColumns() + 5;
   // The persons of earlier files, already sorted; new ones are appended behind them and stay out
   // of the range given to FindPerson.
   int previous = count;
   bool warnTrailing = true;
   int lineNo = 0;

   String line;
   StringArray tokens;

   while (!ifeof(input))
   {
      line.ReadLine(input);

      tokens.Clear();
      tokens.AddTokens(line, pedigreeSeparators);
      if (tokens.Length() == 0)
         continue;
      if (tokens[0].SlowCompare("end") == 0)
         break;
      lineNo++;

      if (tokens.Length() < expected)
      {
         // A line of 80 characters or more is cut to 75 plus the four of the added text, 79 in
         // all.
         if (line.Length() > 79)
         {
            line.SetLength(75);
            line += " ...";
         }
         String summary;
         error("Loading Pedigree...\n\n"
               "Expecting %d columns (%s),\n"
               "but read only %d columns in line %d.\n\n"
               "The problem line is transcribed below:\n%s\n",
               expected, pd.ColumnSummary(summary).c_str(), tokens.Length(), lineNo,
               line.c_str());
      }

      if (tokens.Length() > expected && warnTrailing && pd.columnCount > 0)
      {
         String summary;
         std::printf("WARNING -- Trailing columns in pedigree file will be ignored\n"
                     "  Expecting %d data columns (%s)\n"
                     "  However line %d, for example, has %d data columns\n\n",
                     expected - 5, pd.ColumnSummary(summary).c_str(), lineNo,
                     tokens.Length() - 5);
         warnTrailing = false;
      }

      ReadPedigreeLine(tokens, previous, sexCovariate);
   }

   Sort();
}

// Finds the person among those of earlier files or creates one, then adds the line's values. For
// genotypes, traits, covariates and affections a missing value leaves the stored one alone, and
// two known values that differ are a fatal error, so files can each supply part of a person's
// data.
void Pedigree::ReadPedigreeLine(StringArray& tokens, int previous, int sexCovariate)
{
   Person* p = previous != 0 ? FindPerson(tokens[0], tokens[1], previous) : nullptr;
   if (p == nullptr)
   {
      if (count == size)
         Grow();
      p = persons[count++] = new Person;
   }

   p->famid = tokens[0];
   p->pid = tokens[1];
   p->fatid = tokens[2];
   p->motid = tokens[3];

   bool failure = false;
   p->sex = TranslateSexCode(tokens[4], failure);
   if (failure)
      error("Can't interpret the sex of individual #%d\n"
            "Family: %s  Individual: %s  Sex Code: %s",
            count, p->famid.c_str(), p->pid.c_str(), tokens[4].c_str());

   // An unknown sex becomes a missing covariate, not the number 0, so the person does not count as
   // complete.
   if (sexCovariate >= 0)
      p->covariates[sexCovariate] = p->sex == 0 ? PEDIGREE_MISSING : p->sex;

   const char* famid = p->famid.c_str();
   const char* pid = p->pid.c_str();

   // Compares parsed numbers, not text: 1.5 and 1.50 agree, 1.5 and 1.6 stop the run.
   auto readTrait = [&](int col, int trait, const String& token) {
      double value = TokenValue(token);
      double old = p->traits[trait];
      if (old != PEDIGREE_MISSING && value != PEDIGREE_MISSING && old != value)
         error("Conflict with previous phenotype - Col %d, Trait %s\n"
               "Family: %s  Individual: %s  Old: %f New: %f",
               col, traitNames[trait].c_str(), famid, pid, old, value);
      if (value != PEDIGREE_MISSING)
         p->traits[trait] = value;
   };

   // For the sex covariate the old value is the 1 or 2 stored above, so a column for it must agree
   // with the sex code.
   auto readCovariate = [&](int col, int covariate, const String& token) {
      double value = TokenValue(token);
      double old = p->covariates[covariate];
      if (old != PEDIGREE_MISSING && value != PEDIGREE_MISSING && old != value)
         error("Conflict with previous value - Col %d, Covariate %s\n"
               "Family: %s  Individual: %s  Old: %f New: %f",
               col, covariateNames[covariate].c_str(), famid, pid, old, value);
      if (value != PEDIGREE_MISSING)
         p->covariates[covariate] = value;
   };

   // Index of the next token; it runs ahead of col because a marker takes two tokens.
   int pos = 5;
   for (int col = 0; col < pd.columnCount; col++)
   {
      int id = pd.columnIds[col];
      switch (pd.columns[col])
      {
      case ColumnSkip:
         pos++;
         break;
      case ColumnMarker:
      {
         MarkerInfo* info = GetMarkerInfo(id);
         int a = LoadAllele(info, tokens[pos++]);
         int b = LoadAllele(info, tokens[pos++]);
         Alleles& old = p->markers[id];

         if (old.isKnown() && a != 0 && b != 0 &&
             !((old.one == a && old.two == b) || (old.one == b && old.two == a)))
            error("Conflict with previous genotype - Col %d, Marker %s\n"
                  "Family: %s  Individual: %s  Old: %s/%s New: %s/%s",
                  col, markerNames[id].c_str(), famid, pid,
                  info->GetAlleleLabel(old.one).c_str(), info->GetAlleleLabel(old.two).c_str(),
                  info->GetAlleleLabel(a).c_str(), info->GetAlleleLabel(b).c_str());

         // A half-known genotype such as 1/0 is dropped and leaves the stored one as it was.
         if (a != 0 && b != 0)
         {
            old.one = static_cast<unsigned char>(a);
            old.two = static_cast<unsigned char>(b);
         }
         break;
      }
      case ColumnTrait:
         readTrait(col, id, tokens[pos++]);
         break;
      case ColumnCovariate:
         readCovariate(col, id, tokens[pos++]);
         break;
      case ColumnTraitCovariate:
         // id packs both numbers as trait * 32768 + covariate: 65541 gives trait 2 and covariate
         // 5. Both read the same token, so pos moves once, after them.
         readTrait(col, id / 32768, tokens[pos]);
         readCovariate(col, id % 32768, tokens[pos]);
         pos++;
         break;
      case ColumnAffection:
      {
         const String& token = tokens[pos++];
         int status;
         // The first character decides: Affected gives 2, Unaffected 1. The cast keeps toupper
         // defined for characters above 127.
         switch (std::toupper(static_cast<unsigned char>(token[0])))
         {
         case '1':
         case 'N':
         case 'U':
            status = 1;
            break;
         case '2':
         case 'A':
         case 'D':
         case 'Y':
            status = 2;
            break;
         default:
            // Text without a number, such as x, becomes 0 for unknown; 3 or -9 is an error.
            status = TokenInteger(token);
            if (status < 0 || status > 2)
               error("Incorrect formating for affection status Col %d, Affection %s\n"
                     "Family: %s  Individual: %s  Status: %s",
                     col, affectionNames[id].c_str(), famid, pid, token.c_str());
         }

         if (status == 0)
            break;
         int old = p->affections[id];
         if (old != 0 && old != status)
            error("Conflict with previous affection status - Col %d, Affection %s\n"
                  "Family: %s  Individual: %s  Old: %d New: %d",
                  col, affectionNames[id].c_str(), famid, pid, old, status);
         p->affections[id] = static_cast<char>(status);
         break;
      }
      case ColumnZygosity:
      {
         const String& token = tokens[pos++];
         int zygosity;
         if (token[0] == 'M' || token[0] == 'm')
            zygosity = 1;
         else if (token[0] == 'D' || token[0] == 'd')
            zygosity = 2;
         else
            zygosity = TokenInteger(token);

         if (p->zygosity != 0 && p->zygosity != zygosity)
            error("Conflict with previous zygosity - Column %d in pedigree\n"
                  "Family: %s  Individual: %s  Old: %d New: %d\n",
                  col, famid, pid, p->zygosity, zygosity);
         p->zygosity = zygosity;
         break;
      }
      default:
         error("Inconsistent Pedigree Description -- Internal Error");
      }
   }
}
