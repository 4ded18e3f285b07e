#include "input/SampleTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include <strings.h>

#include "base/Error.h"
#include "base/InputFile.h"
#include "base/StringArray.h"
#include "base/StringHash.h"
#include "input/MarkerSource.h"
#include "pedigree/Pedigree.h"

namespace
{

bool SameName(const std::string& a, const char* b)
{
   return strcasecmp(a.c_str(), b) == 0;
}

// The key of a sample for the duplicate check and the join, "FID IID": a blank cannot be
// part of a field.
String SampleKey(const std::string& fid, const std::string& iid)
{
   String key(fid.c_str());
   key += " ";
   key += iid.c_str();
   return key;
}

// A whole-token finite number.
bool ReadNumber(const std::string& text, double& value)
{
   char* end = nullptr;
   value = std::strtod(text.c_str(), &end);
   return end != text.c_str() && *end == 0 && std::isfinite(value);
}

// The comma-separated names of a selection, empty ones dropped.
std::vector<std::string> SplitNames(const char* list)
{
   std::vector<std::string> names;
   StringArray parts;
   parts.AddColumns(list, ',');
   for (int i = 0; i < parts.Length(); i++)
   {
      parts[i].Trim();
      if (parts[i].Length() > 0)
         names.push_back(parts[i].c_str());
   }
   return names;
}

// The columns to read, in table order: the named ones (fatal for a name the table lacks), or
// every column that is not an id or, for phenotypes, SEX, PAT or MAT.
std::vector<int> SelectColumns(const SampleTable& table, const char* list, bool phenotypes)
{
   std::vector<char> chosen(table.names.size(), 0);
   std::vector<std::string> named = SplitNames(list);
   for (const std::string& name : named)
   {
      int column = table.Find(name.c_str());
      if (column < 0 || column == table.fidColumn || column == table.iidColumn)
      {
         if (phenotypes)
            error("Column %s is not in the phenotype table %s\n", name.c_str(),
                  table.path.c_str());
         error("Column %s is not in the covariate table %s\n", name.c_str(), table.path.c_str());
      }
      chosen[column] = 1;
   }
   std::vector<int> columns;
   for (int c = 0; c < (int)table.names.size(); c++)
   {
      if (c == table.fidColumn || c == table.iidColumn)
         continue;
      if (!named.empty())
      {
         if (chosen[c])
            columns.push_back(c);
         continue;
      }
      const std::string& name = table.names[c];
      if (phenotypes && (SameName(name, "SEX") || SameName(name, "PAT") || SameName(name, "MAT")))
         continue;
      columns.push_back(c);
   }
   return columns;
}

std::vector<const std::string*> ColumnValues(const SampleTable& table, int column)
{
   std::vector<const std::string*> values;
   values.reserve(table.rows.size());
   for (const std::vector<std::string>& row : table.rows)
      values.push_back(&row[column]);
   return values;
}

// A parent id of a table: 0 and the missing codes are no parent.
std::string ParentId(const std::string& value)
{
   return IsMissingCode(value) ? std::string("0") : value;
}

} // namespace

TableLayout DetectLayout(const std::vector<std::string>& firstLine, int& fidColumn,
                         int& iidColumn)
{
   if (firstLine.empty())
      return TableLayout::Unknown;
   std::string first = firstLine[0];
   if (!first.empty() && first[0] == '#')
      first.erase(0, 1);
   if (SameName(first, "FID") && firstLine.size() >= 2 && SameName(firstLine[1], "IID"))
   {
      fidColumn = 0;
      iidColumn = 1;
      return TableLayout::Header;
   }
   if (SameName(first, "IID"))
   {
      fidColumn = -1;
      iidColumn = 0;
      return TableLayout::Header;
   }
   if (firstLine[0][0] != '#' && firstLine.size() == 6)
   {
      fidColumn = 0;
      iidColumn = 1;
      return TableLayout::Fam;
   }
   return TableLayout::Unknown;
}

bool IsMissingCode(const std::string& value)
{
   return value == "NA" || strcasecmp(value.c_str(), "nan") == 0 || value == "-9" ||
          value == ".";
}

PhenotypeCoding ClassifyPhenotype(const std::vector<const std::string*>& values)
{
   bool only01 = true, only012 = true, any = false;
   for (const std::string* text : values)
   {
      if (IsMissingCode(*text))
         continue;
      any = true;
      double value;
      if (!ReadNumber(*text, value))
         return PhenotypeCoding::Quantitative;
      if (value != 0 && value != 1)
         only01 = false;
      if (value != 0 && value != 1 && value != 2)
         only012 = false;
   }
   // A column without a value reads as the unknown statuses of the 1/2 coding.
   if (only01 && any)
      return PhenotypeCoding::CaseControl01;
   return only012 ? PhenotypeCoding::CaseControl12 : PhenotypeCoding::Quantitative;
}

int StatusOf(const std::string& text, PhenotypeCoding coding)
{
   double value;
   if (IsMissingCode(text) || !ReadNumber(text, value))
      return 0;
   if (coding == PhenotypeCoding::CaseControl01)
      return value == 0 ? 1 : value == 1 ? 2 : 0;
   return value == 1 ? 1 : value == 2 ? 2 : 0;
}

CovariateCoding ClassifyCovariate(const std::vector<const std::string*>& values)
{
   CovariateCoding coding;
   std::set<std::string> levels;
   for (const std::string* text : values)
   {
      if (IsMissingCode(*text))
         continue;
      double value;
      if (!ReadNumber(*text, value))
         coding.categorical = true;
      levels.insert(*text);
   }
   if (coding.categorical)
      coding.levels.assign(levels.begin(), levels.end());
   return coding;
}

int SampleTable::Find(const char* name) const
{
   for (int c = 0; c < (int)names.size(); c++)
      if (SameName(names[c], name))
         return c;
   return -1;
}

void SampleTable::Read(const char* filename, const char* kind)
{
   path = filename;
   names.clear();
   rows.clear();
   lines.clear();

   IFILE input(filename, "rb");
   if (input.OpenFailed())
      openError(filename, input.openErrno, "The %s table %s can not be opened\n\n", kind,
                filename);

   String line;
   StringArray tokens;
   std::vector<std::string> fields;
   StringIntHash seen(64);
   int lineNo = 0;
   bool haveFirst = false;
   while (!ifeof(input))
   {
      line.ReadLine(input);
      if (ifeof(input) && line.Length() == 0)
         break;
      lineNo++;
      tokens.Clear();
      tokens.AddTokens(line, " \t\r\n");
      if (tokens.Length() == 0)
         continue;
      fields.clear();
      for (int i = 0; i < tokens.Length(); i++)
         fields.push_back(tokens[i].c_str());

      if (!haveFirst)
      {
         // Lines of "##" before the header are comments.
         if (fields[0].compare(0, 2, "##") == 0)
            continue;
         haveFirst = true;
         switch (DetectLayout(fields, fidColumn, iidColumn))
         {
         case TableLayout::Header:
            names = fields;
            if (!names[0].empty() && names[0][0] == '#')
               names[0].erase(0, 1);
            continue;
         case TableLayout::Fam:
            fam = true;
            names = {"FID", "IID", "PAT", "MAT", "SEX", "PHENO1"};
            break;
         case TableLayout::Unknown:
            error("The first line of the %s table %s is neither a header (#FID IID ..., "
                  "#IID ...) nor a .fam line of six fields\n",
                  kind, filename);
         }
      }

      if (fields.size() != names.size())
         error("Line %d of %s has %d fields where its header has %d\n", lineNo, filename,
               (int)fields.size(), (int)names.size());
      const std::string& fid = fields[fidColumn >= 0 ? fidColumn : iidColumn];
      const std::string& iid = fields[iidColumn];
      String key = SampleKey(fid, iid);
      if (seen.Find(key) >= 0)
         error("Sample %s %s is in %s twice\n", fid.c_str(), iid.c_str(), filename);
      seen.Add(key, (int)rows.size());
      rows.push_back(fields);
      lines.push_back(lineNo);
   }
   input.CheckEndOfInput();
   ifclose(input);
   if (!haveFirst)
      error("The %s table %s is empty\n", kind, filename);
}

bool LoadSampleTables(Pedigree& ped, const SampleTableRequest& request)
{
   SampleTable pheno;
   pheno.Read(request.pheno, "phenotype");
   std::vector<int> phenoColumns = SelectColumns(pheno, request.phenoNames, true);

   SampleTable covar;
   std::vector<int> covarColumns;
   if (request.covar[0] != 0)
   {
      covar.Read(request.covar, "covariate");
      covarColumns = SelectColumns(covar, request.covarNames, false);
      if (covarColumns.empty())
         error("The covariate table %s has no covariate column\n", request.covar);
   }
   if (phenoColumns.empty())
      error("The phenotype table %s has no phenotype column\n", request.pheno);

   // The statuses and traits, in column order, as A and T items of a data file.
   std::vector<PhenotypeCoding> codings;
   std::vector<int> ids;
   for (int column : phenoColumns)
   {
      const char* name = pheno.names[column].c_str();
      PhenotypeCoding coding = ClassifyPhenotype(ColumnValues(pheno, column));
      codings.push_back(coding);
      if (coding == PhenotypeCoding::Quantitative)
      {
         ids.push_back(PedigreeGlobals::GetTraitID(name));
         note("Column %s is a quantitative trait: tested by linear regression", name);
         continue;
      }
      if (coding == PhenotypeCoding::CaseControl01)
         note("Column %s is coded 0/1: read 0 as control, 1 as case", name);
      ids.push_back(PedigreeGlobals::GetAffectionID(name));
   }

   // The covariates as C items: a numeric column is one, a categorical one a 0/1 covariate
   // per level after the first.
   std::vector<CovariateCoding> covarCodings;
   std::vector<int> firstIds;
   for (int column : covarColumns)
   {
      const std::string& name = covar.names[column];
      CovariateCoding coding = ClassifyCovariate(ColumnValues(covar, column));
      if (!coding.categorical)
         firstIds.push_back(PedigreeGlobals::GetCovariateID(name.c_str()));
      else
      {
         firstIds.push_back(PedigreeGlobals::covariateCount);
         for (size_t l = 1; l < coding.levels.size(); l++)
            PedigreeGlobals::GetCovariateID((name + "=" + coding.levels[l]).c_str());
         // A column of text that was meant as a number (or an id) would add a covariate per
         // value: say what it became.
         note("Column %s of %s is categorical: %d levels, read as %d 0/1 covariates against "
              "the level %s",
              name.c_str(), request.covar, (int)coding.levels.size(),
              (int)coding.levels.size() - 1, coding.levels[0].c_str());
      }
      covarCodings.push_back(coding);
   }

   StringIntHash covarRows(64);
   for (int r = 0; r < (int)covar.rows.size(); r++)
      covarRows.Add(SampleKey(covar.Fid(r), covar.Iid(r)), r);

   const int sexColumn = pheno.Find("SEX");
   const int patColumn = pheno.Find("PAT");
   const int matColumn = pheno.Find("MAT");
   for (int r = 0; r < (int)pheno.rows.size(); r++)
   {
      const std::vector<std::string>& row = pheno.rows[r];
      if (ped.count == ped.size)
         ped.Grow();
      Person* p = ped.persons[ped.count++] = new Person;
      p->famid = pheno.Fid(r).c_str();
      p->pid = pheno.Iid(r).c_str();
      p->fatid = patColumn >= 0 ? ParentId(row[patColumn]).c_str() : "0";
      p->motid = matColumn >= 0 ? ParentId(row[matColumn]).c_str() : "0";
      if (sexColumn >= 0 && !IsMissingCode(row[sexColumn]))
      {
         bool failure = false;
         p->sex = Pedigree::TranslateSexCode(row[sexColumn].c_str(), failure);
         if (failure)
            error("Can't interpret the sex of individual #%d\n"
                  "Family: %s  Individual: %s  Sex Code: %s",
                  ped.count, p->famid.c_str(), p->pid.c_str(), row[sexColumn].c_str());
      }

      for (size_t k = 0; k < phenoColumns.size(); k++)
      {
         const std::string& value = row[phenoColumns[k]];
         if (codings[k] != PhenotypeCoding::Quantitative)
            p->affections[ids[k]] = static_cast<char>(StatusOf(value, codings[k]));
         else if (double number; !IsMissingCode(value) && ReadNumber(value, number))
            p->traits[ids[k]] = number;
      }

      int slot = covarRows.Find(SampleKey(pheno.Fid(r), pheno.Iid(r)));
      if (slot < 0)
         continue;
      const std::vector<std::string>& values = covar.rows[covarRows.Integer(slot)];
      for (size_t k = 0; k < covarColumns.size(); k++)
      {
         const std::string& value = values[covarColumns[k]];
         if (IsMissingCode(value))
            continue;
         const CovariateCoding& coding = covarCodings[k];
         if (!coding.categorical)
         {
            double number;
            ReadNumber(value, number);
            p->covariates[firstIds[k]] = number;
            continue;
         }
         size_t level = std::lower_bound(coding.levels.begin(), coding.levels.end(), value) -
                        coding.levels.begin();
         for (size_t l = 1; l < coding.levels.size(); l++)
            p->covariates[firstIds[k] + (int)l - 1] = l == level ? 1.0 : 0.0;
      }
   }
   ped.Sort();

   if (request.covar[0] != 0 && request.covariatesUsed)
   {
      int incomplete = 0;
      for (int i = 0; i < ped.count; i++)
         if (!ped.persons[i]->hasAllCovariates)
            incomplete++;
      if (incomplete > 0)
         note("%d of the %d persons of %s lack a covariate of %s and are left out of every "
              "analysis",
              incomplete, ped.count, request.pheno, request.covar);
   }
   return sexColumn >= 0;
}

void NotePersonsWithoutDosages(const Pedigree& ped, const MarkerSource& source,
                               const char* table)
{
   int absent = 0;
   String key;
   for (int i = 0; i < ped.count; i++)
   {
      const Person& person = *ped.persons[i];
      key = person.famid;
      key += "->";
      key += person.pid;
      if (source.RowOf(key) < 0)
         absent++;
   }
   if (absent > 0)
      note("%d of the %d persons of %s are in no dosage input and are not analysed", absent,
           ped.count, table);
}
