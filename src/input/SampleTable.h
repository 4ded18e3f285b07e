#pragma once

#include <string>
#include <vector>

class MarkerSource;
class Pedigree;

// A sample table as PLINK 2 and regenie write them: a header line "#FID IID ...",
// "FID IID ...", "#IID ..." or "IID ..." (PLINK 2's .psam and --pheno files, regenie's
// phenotype and covariate files), or a .fam file (no header, six columns FID IID PAT MAT SEX
// PHENO, the last named PHENO1). Fields are separated by runs of blanks and tabs; lines end
// in LF or CRLF; blank lines are skipped; the file may be gzip-compressed.
class SampleTable
{
public:
   std::string path;
   bool fam = false;               // read as a .fam file
   std::vector<std::string> names; // column names, the ids included, without the '#'
   int fidColumn = -1;             // -1: no FID column (the FID is the IID)
   int iidColumn = 0;

   // The fields of every row, and the row's line number in the file (the header is line 1).
   std::vector<std::vector<std::string>> rows;
   std::vector<int> lines;

   // Reads path; kind ("phenotype" or "covariate") names the table in messages. Fatal when
   // the file cannot be opened, when its first line is neither a header nor a .fam line,
   // when a row has another number of fields than the header, or when a sample (FID IID,
   // letter case ignored) is listed twice.
   void Read(const char* path, const char* kind);

   // The column of this name (letter case ignored), -1 when there is none.
   int Find(const char* name) const;

   // FID and IID of row r.
   const std::string& Fid(int r) const { return rows[r][fidColumn >= 0 ? fidColumn : iidColumn]; }
   const std::string& Iid(int r) const { return rows[r][iidColumn]; }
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

// True for the missing codes of a table: NA, nan (any letter case), -9 and ".".
bool IsMissingCode(const std::string& value);

// What the values of a phenotype column are.
enum class PhenotypeCoding
{
   CaseControl12, // 1 control, 2 case; 0 and the missing codes missing
   CaseControl01, // every value that is not a missing code is 0 (control) or 1 (case)
   Quantitative   // anything else
};
PhenotypeCoding ClassifyPhenotype(const std::vector<const std::string*>& values);

// The affection status (0 unknown, 1 unaffected, 2 affected) of a value of a column coded so.
int StatusOf(const std::string& value, PhenotypeCoding coding);

// The covariate coding of a column: numeric when every value that is not a missing code is a
// finite number; otherwise categorical with its distinct values, sorted.
struct CovariateCoding
{
   bool categorical = false;
   std::vector<std::string> levels;
};
CovariateCoding ClassifyCovariate(const std::vector<const std::string*>& values);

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
// is not in its table and for a table without a column to use; the problems that
// SampleTable::Read and Pedigree::Sort report are fatal too. Returns true when the phenotype
// table has a SEX column (input/SexSource takes the sexes from elsewhere without one).
bool LoadSampleTables(Pedigree& ped, const SampleTableRequest& request);

// The note on the persons of the phenotype table that no dosage input holds.
void NotePersonsWithoutDosages(const Pedigree& ped, const MarkerSource& source,
                               const char* table);
