/*
 * Reads a data-description file into two parallel lists, the kind of each item and its registry
 * id, in the order of the pedigree columns. Load by name opens the file and passes it to the
 * stream version, which makes it rewindable; LoadLayout then looks at the first line with a token,
 * rewinds and hands over to one reader. In the native reader AddItem keeps the lists and the count
 * in step, and the closing ColumnEnd is left out of the count. The counting methods and the
 * summary work on the finished lists.
 */
#include "pedigree/PedigreeDescription.h"

#include "base/Error.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace
{
const char* const separators = " \t\n\r\f";

// Most columns a description may give a pedigree line (16,777,216).
const long maxColumns = 1L << 24;
}

PedigreeDescription::PedigreeDescription() : columnCount(0), mendelFormat(false) {}

PedigreeDescription& PedigreeDescription::operator=(const PedigreeDescription& rhs)
{
   if (this != &rhs)
   {
      columnCount = rhs.columnCount;
      columns = rhs.columns;
      columnIds = rhs.columnIds;
   }
   return *this;
}

void PedigreeDescription::Clear()
{
   columnCount = 0;
   columns.Clear();
   columnIds.Clear();
}

void PedigreeDescription::AddItem(int kind, int id)
{
   columns.Append(kind);
   columnIds.Append(id);
   columnCount++;
}

void PedigreeDescription::Load(const char* name, bool showOutput)
{
   IFILE input(name, "rb");
   if (input.OpenFailed())
      openError(name, input.openErrno,
                "The datafile %s cannot be opened\n\n"
                "Please check that the file exists and is not being used by another program\n"
                "To find out how to set input filenames, check the documentation\n",
                name);

   Load(input, showOutput);
   ifclose(input);
   filename = name;
}

void PedigreeDescription::Load(IFILE input, bool showOutput)
{
   // The layout is told by the first line, and the reader of that layout starts again from
   // the top. The text is kept as it is read, so that going back to the top works on any
   // input, a pipe or FIFO included.
   IFILE text = IFILE::Replayable(input);
   LoadLayout(text, showOutput);
   ifclose(text);
}

void PedigreeDescription::LoadLayout(IFILE input, bool showOutput)
{
   mendelFormat = false;

   // The first line that holds a token tells the layout.
   String firstLine;
   StringArray firstTokens;
   // firstLine keeps its comment and spacing, because the MENDEL test goes by character position,
   // while the LINKAGE test uses the tokens.
   ReadLineHelper(input, firstLine, firstTokens);
   ifrewind(input);

   // LINKAGE: four tokens, the first starting with a digit.
   if (firstTokens.Length() == 4 && std::isdigit(static_cast<unsigned char>(firstTokens[0][0])))
   {
      if (showOutput)
         std::printf("Data file looks like a LINKAGE format file...\n\n");
      LoadLinkageDataFile(input);
      return;
   }

   // MENDEL: a locus record, "(2A8,I2,I3)", with its type in characters 8 to 15.
   if (LooksLikeMendelLocus(firstLine))
   {
      std::printf("Data file looks like a MENDEL format file...\n"
                  "   Activating EXPERIMENTAL support for this format\n\n");
      LoadMendelDataFile(input);
      return;
   }

   // An input without tokens also ends up here: its token count fails the LINKAGE test before
   // firstTokens[0] is read, and its line is too short for MENDEL or lacks the type.
   LoadNativeDataFile(input);
}

bool PedigreeDescription::LooksLikeMendelLocus(const String& line)
{
   // At least 19 characters means that the whole type field and position 18 exist; digitAt checks
   // the bound for 19 and 20.
   if (line.Length() <= 18)
      return false;

   String type = line.SubStr(8, 8);
   if (type.SlowCompare("AUTOSOME") != 0 && type.SlowCompare("X-LINKED") != 0)
      return false;

   auto digitAt = [&line](int i) {
      return i < line.Length() && std::isdigit(static_cast<unsigned char>(line[i]));
   };
   // One digit anywhere in each field is enough, so numbers padded with blanks on either side
   // pass.
   return (digitAt(16) || digitAt(17)) && (digitAt(18) || digitAt(19) || digitAt(20));
}

void PedigreeDescription::LoadNativeDataFile(IFILE input)
{
   ifrewind(input);
   Clear();

   String line;
   StringArray tokens;
   int lineNo = 0;
   bool done = false;

   while (!done && !ifeof(input))
   {
      line.ReadLine(input);
      lineNo++;

      tokens.Clear();
      tokens.AddTokens(line, separators);
      if (tokens.Length() == 0)
         continue;

      // Tested before the type is looked at, so lines that make no use of the name, such as E, S
      // or Z, need a second token too.
      if (tokens.Length() == 1)
         error("Problem reading data file:\nItem #%d (of type %s) has no name.",
               columnCount + 1, tokens[0].c_str());

      const String& type = tokens[0];
      const String& name = tokens[1];

      // Apart from S and U, only the first letter of the type counts, in either case.
      switch (std::toupper(static_cast<unsigned char>(type[0])))
      {
      case 'A':
         AddItem(ColumnAffection, GetAffectionID(name));
         break;
      case 'C':
         AddItem(ColumnCovariate, GetCovariateID(name));
         break;
      case 'E':
         done = true;
         break;
      case 'M':
         AddItem(ColumnMarker, GetMarkerID(name));
         break;
      case 'S':
      {
         // "S" alone, or any count below 1, skips one column.
         long skip = std::strtol(type.c_str() + 1, nullptr, 10);
         // "S12" has given 12 here, while "S" and "SKIP" have no number after the letter and give
         // 0.
         if (skip < 1)
            skip = 1;
         // Far more columns than any pedigree file holds would only exhaust the memory.
         if (skip > maxColumns - columnCount)
            error("Problem in data file (line %d):\n%s\n", lineNo, line.c_str());
         // One entry per column, so S3 adds three items and raises columnCount by 3.
         for (long i = 0; i < skip; i++)
            AddItem(ColumnSkip, 0);
         break;
      }
      case 'T':
         AddItem(ColumnTrait, GetTraitID(name));
         break;
      case 'U':
      {
         if (type.Length() < 3 || std::toupper(static_cast<unsigned char>(type[1])) != 'T' ||
             std::toupper(static_cast<unsigned char>(type[2])) != 'C')
            error("Problem in data file (line %d):\n%s\n", lineNo, line.c_str());

         int covariate = GetCovariateID(name);
         int trait = GetTraitID(name);
         // The limit keeps the packed id within an int: covariate 3 and trait 2 give 3 + 65536 =
         // 65539, and the largest pair gives 1,073,709,054.
         if (covariate > 32766 || trait > 32766)
            error("Internal error processing data file\n");
         AddItem(ColumnTraitCovariate, covariate + 32768 * trait);
         break;
      }
      case 'V':
         // Registers the marker without adding an item, so the line takes up no pedigree column.
         GetMarkerID(name);
         break;
      case 'Z':
         AddItem(ColumnZygosity, 0);
         break;
      default:
         error("Problem in data file (line %d):\n%s\n", lineNo, line.c_str());
      }
   }

   columns.Append(ColumnEnd);
   columnIds.Append(0);
}

int PedigreeDescription::ReadLineHelper(IFILE input, String& line, StringArray& tokens)
{
   tokens.Clear();
   do
   {
      line.ReadLine(input);

      String content = line;
      // The search for "<<" runs only when there is no ">>", so "a << b >> c" keeps "a << b".
      int comment = content.FastFind(">>");
      if (comment < 0)
         comment = content.FastFind("<<");
      if (comment >= 0)
         content = content.Left(comment);

      tokens.AddTokens(content, separators);
   } while (tokens.Length() == 0 && !ifeof(input));

   return tokens.Length();
}

int PedigreeDescription::CountColumns(int code) const
{
   int total = 0;
   // Kinds must match exactly, so a ColumnTraitCovariate entry is counted neither as a trait nor
   // as a covariate.
   for (int i = 0; i < columns.Length(); i++)
      if (columns[i] == code)
         total++;
   return total;
}

int PedigreeDescription::CountTextColumns() const
{
   int total = 0;
   // Stops at columnCount, so the end entry adds nothing: a marker, a trait and S2 take 2 + 1 + 2
   // = 5 columns.
   for (int i = 0; i < columnCount; i++)
      total += columns[i] == ColumnMarker ? 2 : 1;
   return total;
}

String& PedigreeDescription::UpdateSummary(String& text, int code, const char* label) const
{
   int total = CountColumns(code);
   if (total == 0)
      return text;

   if (text.Length() != 0)
      text += ", ";
   text += total;
   text += label;
   return text;
}

String& PedigreeDescription::ColumnSummary(String& text) const
{
   // Emptied first, as UpdateSummary puts a comma before a part that follows existing text.
   text.Copy("");
   UpdateSummary(text, ColumnMarker, " markers [x2 cols]");
   UpdateSummary(text, ColumnTrait, " traits");
   UpdateSummary(text, ColumnAffection, " discrete traits");
   UpdateSummary(text, ColumnCovariate, " covariates");
   UpdateSummary(text, ColumnZygosity, " zygosity");
   UpdateSummary(text, ColumnSkip, " skipped");
   return text;
}
