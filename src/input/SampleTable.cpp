#include "input/SampleTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include <strings.h>
#include <sys/stat.h>

#include "base/Error.h"
#include "base/InputFile.h"
#include "base/StringArray.h"
#include "input/MarkerSource.h"
#include "pedigree/Pedigree.h"

namespace
{

bool SameName(const std::string& a, const char* b)
{
   return strcasecmp(a.c_str(), b) == 0;
}

// A byte in upper case, for ASCII letters (as the comparisons that ignore letter case do).
inline unsigned char Upper(unsigned char c)
{
   return c >= 'a' && c <= 'z' ? (unsigned char)(c - 'a' + 'A') : c;
}

// The hash of a sample, "FID IID" with letter case ignored.
size_t SampleHash(const char* fid, const char* iid)
{
   size_t hash = 14695981039346656037ull;
   for (const char* p = fid; *p; p++)
      hash = (hash ^ Upper((unsigned char)*p)) * 1099511628211ull;
   hash = (hash ^ ' ') * 1099511628211ull;
   for (const char* p = iid; *p; p++)
      hash = (hash ^ Upper((unsigned char)*p)) * 1099511628211ull;
   // The low bits of the product depend on the low bits of the bytes only: mix them all.
   hash ^= hash >> 33;
   hash *= 0xff51afd7ed558ccdull;
   hash ^= hash >> 33;
   return hash;
}

// A whole-token number (any, infinite ones and NaN included). A plain decimal of at most 15
// digits (the common case) is read without strtod: its digits make an exact integer and
// its power of ten is exact, so their quotient is the correctly rounded value strtod gives.
bool ReadAnyNumber(const char* text, double& value)
{
   static const double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
   const char* p = text;
   const bool negative = *p == '-';
   if (*p == '-' || *p == '+')
      p++;
   long long digits = 0;
   int count = 0, decimals = -1;
   for (; count <= 15; p++)
   {
      if (*p >= '0' && *p <= '9')
      {
         digits = digits * 10 + (*p - '0');
         count++;
         if (decimals >= 0)
            decimals++;
      }
      else if (*p == '.' && decimals < 0)
         decimals = 0;
      else
         break;
   }
   if (*p == 0 && count > 0 && count <= 15)
   {
      value = (double)digits / powers[decimals > 0 ? decimals : 0];
      if (negative)
         value = -value;
      return true;
   }
   char* end = nullptr;
   value = std::strtod(text, &end);
   return end != text && *end == 0;
}

// A whole-token finite number.
bool ReadNumber(const char* text, double& value)
{
   return ReadAnyNumber(text, value) && std::isfinite(value);
}

// The whole input, read in large blocks, and one NUL after it; expected: the size of the
// file (that of a plain one).
std::vector<char> ReadWhole(IFILE& input, size_t expected)
{
   std::vector<char> data(std::max(size_t(1) << 20, expected + 1));
   size_t used = 0;
   for (;;)
   {
      if (used == data.size())
         data.resize(data.size() * 2);
      const size_t room = std::min<size_t>(data.size() - used, size_t(1) << 30);
      const int read = ifread(input, data.data() + used, (int)room);
      if (read <= 0)
         break;
      used += (size_t)read;
   }
   data.resize(used + 1);
   data[used] = 0;
   return data;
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
      const std::string& found = table.names[column];
      if (phenotypes &&
          (SameName(found, "SEX") || SameName(found, "PAT") || SameName(found, "MAT")))
         error("Column %s of the phenotype table %s is not a phenotype (SEX, PAT and MAT give "
               "the persons' sex and parents)\n",
               found.c_str(), table.path.c_str());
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

std::vector<const char*> ColumnValues(const SampleTable& table, int column)
{
   std::vector<const char*> values;
   values.reserve(table.Rows());
   for (int r = 0; r < table.Rows(); r++)
      values.push_back(table.Field(r, column));
   return values;
}

// A parent id of a table: 0 and the missing codes are no parent.
const char* ParentId(const char* value)
{
   return IsMissingCode(value) ? "0" : value;
}

// Stops the run for a header that names a column twice (letter case ignored), as the
// second would be taken for the first, or that names FID after its first column, where it
// would be read as a phenotype or a covariate.
void CheckHeader(const std::vector<std::string>& names, int fidColumn, const char* kind,
                 const char* path)
{
   std::set<std::string> seen;
   for (const std::string& name : names)
   {
      std::string key = name;
      for (char& c : key)
         c = (char)Upper((unsigned char)c);
      if (!seen.insert(key).second)
         error("Column %s is in the %s table %s twice\n", name.c_str(), kind, path);
   }
   if (fidColumn < 0)
      for (const std::string& name : names)
         if (SameName(name, "FID"))
            error("Column FID of the %s table %s is not its first column; a table with family "
                  "ids begins #FID IID\n",
                  kind, path);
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
   // The header forms are tested before the six-field form, since "FID IID PAT MAT SEX PHENO1"
   // also has six fields and would pass for a person.
   if (SameName(first, "FID") && firstLine.size() >= 2 && SameName(firstLine[1], "IID"))
   {
      fidColumn = 0;
      iidColumn = 1;
      return TableLayout::Header;
   }
   if (SameName(first, "IID"))
   {
      // -1 tells the callers that there is no family column.
      fidColumn = -1;
      iidColumn = 0;
      return TableLayout::Header;
   }
   // A line that starts with # is not taken for a person, even with six fields. On Unknown neither
   // column number is set.
   if (firstLine[0][0] != '#' && firstLine.size() == 6)
   {
      fidColumn = 0;
      iidColumn = 1;
      return TableLayout::Fam;
   }
   return TableLayout::Unknown;
}

bool IsMissingCode(const char* value)
{
   return std::strcmp(value, "NA") == 0 || strcasecmp(value, "nan") == 0 ||
          std::strcmp(value, "-9") == 0 || std::strcmp(value, ".") == 0 ||
          std::strcmp(value, "NONE") == 0;
}

bool IsMissingCovariate(const char* value)
{
   double number;
   return IsMissingCode(value) || (ReadAnyNumber(value, number) && !std::isfinite(number));
}

PhenotypeCoding ClassifyPhenotype(const std::vector<const char*>& values)
{
   bool only01 = true, only012 = true, any = false;
   for (const char* text : values)
   {
      if (IsMissingCode(text))
         continue;
      any = true;
      double value;
      if (!ReadNumber(text, value))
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

int StatusOf(const char* text, PhenotypeCoding coding)
{
   double value;
   if (IsMissingCode(text) || !ReadNumber(text, value))
      return 0;
   if (coding == PhenotypeCoding::CaseControl01)
      return value == 0 ? 1 : value == 1 ? 2 : 0;
   return value == 1 ? 1 : value == 2 ? 2 : 0;
}

CovariateCoding ClassifyCovariate(const std::vector<const char*>& values)
{
   CovariateCoding coding;
   for (const char* text : values)
   {
      double value;
      if (!IsMissingCovariate(text) && !ReadNumber(text, value))
      {
         coding.categorical = true;
         break;
      }
   }
   // The levels of a categorical column, every value that is not missing.
   if (coding.categorical)
   {
      std::set<std::string> levels;
      for (const char* text : values)
         if (!IsMissingCovariate(text))
            levels.insert(text);
      coding.levels.assign(levels.begin(), levels.end());
   }
   return coding;
}

// Letter case is ignored and the first of several equal names wins; -1 when there is none.
int SampleTable::Find(const char* name) const
{
   for (int c = 0; c < (int)names.size(); c++)
      if (SameName(names[c], name))
         return c;
   return -1;
}

int SampleTable::Find(const char* fid, const char* iid, size_t hash, size_t& slot) const
{
   const size_t mask = slots.size() - 1;
   const uint32_t check = (uint32_t)(hash >> 32);
   for (slot = hash & mask; slots[slot].row >= 0; slot = (slot + 1) & mask)
   {
      const int r = slots[slot].row;
      if (slots[slot].check == check && strcasecmp(Iid(r), iid) == 0 &&
          strcasecmp(Fid(r), fid) == 0)
         return r;
   }
   return -1;
}

int SampleTable::RowOf(const char* fid, const char* iid, int hint) const
{
   if (hint >= 0 && hint < Rows() && strcasecmp(Iid(hint), iid) == 0 &&
       strcasecmp(Fid(hint), fid) == 0)
      return hint;
   if (slots.empty())
      return -1;
   size_t slot;
   return Find(fid, iid, SampleHash(fid, iid), slot);
}

void SampleTable::EnterRows()
{
   const int rows = Rows();
   size_t size = 64;
   while (size < (size_t)rows * 2)
      size *= 2;
   slots.assign(size, Slot());
   const size_t mask = size - 1;
   // The hashes are worked out some rows ahead and their slots fetched, so that a row's slot
   // is in the cache when it is entered.
   constexpr int ahead = 16;
   size_t hashes[ahead];
   for (int r = 0; r < rows + ahead; r++)
   {
      // Row r - ahead is entered, then row r's hash takes its place.
      const int entered = r - ahead;
      if (entered >= 0)
      {
         const size_t hash = hashes[entered % ahead];
         size_t slot;
         if (Find(Fid(entered), Iid(entered), hash, slot) >= 0)
            error("Sample %s %s is in %s twice\n", Fid(entered), Iid(entered), path.c_str());
         slots[slot] = {(uint32_t)(hash >> 32), entered};
      }
      if (r < rows)
      {
         hashes[r % ahead] = SampleHash(Fid(r), Iid(r));
         __builtin_prefetch(&slots[hashes[r % ahead] & mask], 1);
      }
   }
}

void SampleTable::Read(const char* filename, const char* kind)
{
   path = filename;
   names.clear();
   lines.clear();
   starts.clear();
   slots.clear();

   IFILE input(filename, "rb");
   if (input.OpenFailed())
      openError(filename, input.openErrno, "The %s table %s can not be opened\n\n", kind,
                filename);
   struct stat status;
   text = ReadWhole(input, stat(filename, &status) == 0 && S_ISREG(status.st_mode)
                              ? (size_t)status.st_size
                              : 0);
   input.CheckEndOfInput();
   ifclose(input);

   // The lines are cut where the designed files are: at LF, CR, CR LF or LF CR; the
   // separators after the fields and the line ends become NUL in place.
   char* data = text.data();
   const size_t size = text.size() - 1;
   const char* nul = static_cast<const char*>(std::memchr(data, 0, size));
   const size_t firstNul = nul != nullptr ? (size_t)(nul - data) : size;
   // Room for as many rows as the file has line ends.
   size_t ends = 0;
   for (const char* p = data; (p = static_cast<const char*>(
                                   std::memchr(p, '\n', size - (size_t)(p - data)))) != nullptr;
        p++)
      ends++;
   lines.reserve(ends + 1);
   std::vector<size_t> fields;
   int lineNo = 0;
   bool haveFirst = false;
   for (size_t at = 0; at < size;)
   {
      size_t end = at;
      while (end < size && data[end] != '\n' && data[end] != '\r')
         end++;
      const size_t line = at;
      at = end + 1;
      if (end < size && at < size && data[at] == (data[end] == '\n' ? '\r' : '\n'))
         at++;
      lineNo++;
      // A problem of a line is reported after those of the lines before it.
      if (firstNul >= line && firstNul < end)
      {
         EnterRows();
         error("Line %d of %s holds a NUL byte: the %s table is damaged\n", lineNo, filename,
               kind);
      }
      data[end] = 0;

      fields.clear();
      for (size_t i = line; i < end;)
      {
         if (data[i] == ' ' || data[i] == '\t')
         {
            data[i++] = 0;
            continue;
         }
         fields.push_back(i);
         while (i < end && data[i] != ' ' && data[i] != '\t')
            i++;
      }
      if (fields.empty())
         continue;

      if (!haveFirst)
      {
         // Lines of "##" before the header are comments.
         if (data[fields[0]] == '#' && data[fields[0] + 1] == '#')
            continue;
         haveFirst = true;
         std::vector<std::string> first;
         for (size_t field : fields)
            first.push_back(data + field);
         switch (DetectLayout(first, fidColumn, iidColumn))
         {
         case TableLayout::Header:
            names = first;
            if (!names[0].empty() && names[0][0] == '#')
               names[0].erase(0, 1);
            CheckHeader(names, fidColumn, kind, filename);
            starts.reserve((ends + 1) * names.size());
            continue;
         case TableLayout::Fam:
            fam = true;
            names = {"FID", "IID", "PAT", "MAT", "SEX", "PHENO1"};
            starts.reserve((ends + 1) * names.size());
            break;
         case TableLayout::Unknown:
            error("The first line of the %s table %s is neither a header (#FID IID ..., "
                  "#IID ...) nor a .fam line of six fields\n",
                  kind, filename);
         }
      }

      if (fields.size() != names.size())
      {
         EnterRows();
         error("Line %d of %s has %d fields where its header has %d\n", lineNo, filename,
               (int)fields.size(), (int)names.size());
      }
      starts.insert(starts.end(), fields.begin(), fields.end());
      lines.push_back(lineNo);
   }
   if (!haveFirst)
      error("The %s table %s is empty\n", kind, filename);
   EnterRows();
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

   const int sexColumn = pheno.Find("SEX");
   const int patColumn = pheno.Find("PAT");
   const int matColumn = pheno.Find("MAT");
   for (int r = 0; r < pheno.Rows(); r++)
   {
      if (ped.count == ped.size)
         ped.Grow();
      Person* p = ped.persons[ped.count++] = new Person;
      p->famid = pheno.Fid(r);
      p->pid = pheno.Iid(r);
      p->fatid = patColumn >= 0 ? ParentId(pheno.Field(r, patColumn)) : "0";
      p->motid = matColumn >= 0 ? ParentId(pheno.Field(r, matColumn)) : "0";
      if (sexColumn >= 0 && !IsMissingCode(pheno.Field(r, sexColumn)))
      {
         bool failure = false;
         p->sex = Pedigree::TranslateSexCode(pheno.Field(r, sexColumn), failure);
         if (failure)
            error("Can't interpret the sex of individual #%d\n"
                  "Family: %s  Individual: %s  Sex Code: %s",
                  ped.count, p->famid.c_str(), p->pid.c_str(), pheno.Field(r, sexColumn));
      }

      for (size_t k = 0; k < phenoColumns.size(); k++)
      {
         const char* value = pheno.Field(r, phenoColumns[k]);
         if (codings[k] != PhenotypeCoding::Quantitative)
            p->affections[ids[k]] = static_cast<char>(StatusOf(value, codings[k]));
         else if (double number; !IsMissingCode(value) && ReadNumber(value, number))
            p->traits[ids[k]] = number;
      }

      // Tables made from the same list of samples have them in the same rows.
      const int row = covarColumns.empty() ? -1 : covar.RowOf(pheno.Fid(r), pheno.Iid(r), r);
      if (row < 0)
         continue;
      for (size_t k = 0; k < covarColumns.size(); k++)
      {
         const char* value = covar.Field(row, covarColumns[k]);
         if (IsMissingCovariate(value))
            continue;
         const CovariateCoding& coding = covarCodings[k];
         if (!coding.categorical)
         {
            double number;
            ReadNumber(value, number);
            p->covariates[firstIds[k]] = number;
            continue;
         }
         size_t level =
             std::lower_bound(coding.levels.begin(), coding.levels.end(), std::string(value)) -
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
      // Builds the key in the "FAMID->PID" form that RowOf expects; the String is reused from
      // person to person.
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
