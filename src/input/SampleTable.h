#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MarkerSource;
class Pedigree;

// A sample table as PLINK 2 and regenie write them: a header line "#FID IID ...",
// "FID IID ...", "#IID ..." or "IID ..." (PLINK 2's .psam and --pheno files, regenie's
// phenotype and covariate files), or a .fam file (no header, six columns FID IID PAT MAT SEX
// PHENO, the last named PHENO1). Fields are separated by runs of blanks and tabs; lines end
// in LF, CRLF or CR; blank lines are skipped; the file may be gzip-compressed. The file is
// read whole in large blocks and its fields are kept in place, each ended by a NUL.
class SampleTable
{
public:
   std::string path;
   bool fam = false;               // read as a .fam file
   std::vector<std::string> names; // column names, the ids included, without the '#'
   int fidColumn = -1;             // -1: no FID column (the FID is the IID)
   int iidColumn = 0;

   // The line number in the file of every row (the first line is line 1).
   std::vector<int> lines;

   // Reads path; kind ("phenotype" or "covariate") names the table in messages. Fatal when
   // the file cannot be opened, when a line holds a NUL byte (damage: no table holds one),
   // when its first line is neither a header nor a .fam line, when the header names a column
   // twice (letter case ignored) or names FID after its first column, when a row has another
   // number of fields than the header, or when a sample (FID IID, letter case ignored) is
   // listed twice.
   void Read(const char* path, const char* kind);

   // The column of this name (letter case ignored), -1 when there is none.
   int Find(const char* name) const;

   int Rows() const { return (int)lines.size(); }
   // The field of row r in column c.
   const char* Field(int r, int c) const
   {
      return text.data() + starts[(size_t)r * names.size() + (size_t)c];
   }
   // FID and IID of row r.
   const char* Fid(int r) const { return Field(r, fidColumn >= 0 ? fidColumn : iidColumn); }
   const char* Iid(int r) const { return Field(r, iidColumn); }

   // The row of the sample FID IID (letter case ignored; in a table without FIDs, a sample's
   // FID is its IID), -1 when the table has none. The row hint, when given, is tried first.
   int RowOf(const char* fid, const char* iid, int hint = -1) const;

private:
   std::vector<char> text;     // the file, with the separators after the fields made NUL
   std::vector<size_t> starts; // where each field of each row begins in text, row by row
   // The rows by sample, open addressing: a row and 32 bits of its sample's hash.
   struct Slot
   {
      uint32_t check = 0;
      int row = -1; // -1: an empty slot
   };
   std::vector<Slot> slots;

   // The row of the sample of this hash, or -1 with slot the empty slot where it would go.
   int Find(const char* fid, const char* iid, size_t hash, size_t& slot) const;
   // Enters every row read in slots (at most half of them taken), in order; fatal at the
   // first row whose sample an earlier row has.
   void EnterRows();
};

// How the first line of a table reads: a header with or without FID, a .fam line, or none
// of these. Sets fidColumn and iidColumn for a header and a .fam line.
enum class TableLayout
{
   Header,
   Fam,
   Unknown
};
TableLayout DetectLayout(const std::vector<std::string>& firstLine, int& fidColumn,
                         int& iidColumn);

// True for the missing codes of a table: NA, nan (any letter case), -9, "." and NONE
// (PLINK 2's missing category).
bool IsMissingCode(const char* value);

// True for the values of a covariate that are missing: the missing codes and the texts that
// are numbers but not finite ones (inf, -inf, infinity, nan in any letter case).
bool IsMissingCovariate(const char* value);

// What the values of a phenotype column are.
enum class PhenotypeCoding
{
   CaseControl12, // 1 control, 2 case; 0 and the missing codes missing
   CaseControl01, // every value that is not a missing code is 0 (control) or 1 (case)
   Quantitative   // anything else
};
PhenotypeCoding ClassifyPhenotype(const std::vector<const char*>& values);

// The affection status (0 unknown, 1 unaffected, 2 affected) of a value of a column coded so.
int StatusOf(const char* value, PhenotypeCoding coding);

// The covariate coding of a column: numeric when every value that is not missing
// (IsMissingCovariate) is a finite number; otherwise categorical with its distinct values,
// sorted.
struct CovariateCoding
{
   bool categorical = false;
   std::vector<std::string> levels;
};
CovariateCoding ClassifyCovariate(const std::vector<const char*>& values);

// What the phenotype door was given: the tables and the selected columns (comma-separated
// names; empty: every column but the ids, and for phenotypes but SEX, PAT and MAT).
struct SampleTableRequest
{
   const char* pheno = "";
   const char* phenoNames = "";
   const char* covar = "";
   const char* covarNames = "";
   bool covariatesUsed = true; // for the note on persons left out for a missing covariate
};

// Fills the registry and the persons of ped as the equivalent data-description and pedigree
// files would: an A item per status column and a T item per quantitative column (the
// columns in table order), a C item per numeric covariate column and, for a categorical one,
// a 0/1 covariate "NAME=LEVEL" per level except the first; every row of the phenotype table
// is a person (SEX, PAT and MAT give sex and parents), with the covariates of its row of the
// covariate table (missing without one). Sorts the pedigree. Fatal for a named column that
// is not in its table, for SEX, PAT or MAT named as a phenotype, and for a table without a
// column to use; the problems that SampleTable::Read and Pedigree::Sort report are fatal too.
// Returns true when the phenotype table has a SEX column (input/SexSource takes the sexes
// from elsewhere without one).
bool LoadSampleTables(Pedigree& ped, const SampleTableRequest& request);

// The note on the persons of the phenotype table that no dosage input holds.
void NotePersonsWithoutDosages(const Pedigree& ped, const MarkerSource& source,
                               const char* table);
