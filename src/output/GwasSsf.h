#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/TempFiles.h"
#include "output/AssociationRow.h"

// What the metadata of the GWAS-SSF files says about the run.
struct GwasSsfStudy
{
   std::string software;                // versionLine (src/Usage.h)
   std::string assembly;                // "GRCh37", "GRCh38", or empty when not given
   std::vector<std::string> covariates; // the covariates of every model
   std::string date;                    // YYYY-MM-DD of the run
   std::string offsets;                 // the --pred list of LOCO offsets, empty for none
   // A screening run (--score): the rows' test column names the test of each p-value, and
   // the author notes say what the tests are (this text, in place of the model's).
   std::string testNote;
};

// The summary statistics of every trait in the GWAS Catalog's format (GWAS-SSF v1.1):
// PREFIX.TRAIT.gwas-ssf.tsv, tab-separated, and its metadata PREFIX.TRAIT.gwas-ssf.tsv-meta.yaml.
// The rows of a trait arrive in report order; they are written to a temporary file at once,
// and sorted by chromosome and position when the trait ends only if they did not arrive
// sorted, so that memory holds one small key per row. Every file is a PendingFile
// (base/TempFiles) until Commit: files of an earlier run stay as they are until then, and a
// run that does not complete leaves no temporary file.
class GwasSsfWriter
{
 public:
   GwasSsfWriter(const std::string& prefix, const GwasSsfStudy& study);
   // Removes the temporary files of a writer that was not committed.
   ~GwasSsfWriter();
   GwasSsfWriter(const GwasSsfWriter&) = delete;
   GwasSsfWriter& operator=(const GwasSsfWriter&) = delete;

   // Adds the row to the file of its trait (a row of another trait ends the current one).
   // Rows without a position on chromosomes 1-22, X, Y or MT, without A/C/G/T alleles, or
   // whose frequency, beta, standard error or p-value is NA are left out and counted. A file
   // that cannot be written stops the run with "The GWAS-SSF file NAME cannot be written
   // (reason)".
   void Write(const AssociationRow& row);

   // Ends the last trait, writes the metadata files and renames every file to its name; then
   // notes per trait the rows left out and what the user fills in before submitting.
   void Commit();

 private:
   struct Key
   {
      int chromosome;
      long long position;
      long offset; // of the line in the temporary file
      int length;
   };
   struct Trait
   {
      std::string name;
      std::string path, metaPath; // data file and metadata file
      std::unique_ptr<PendingFile> data{new PendingFile}, meta{new PendingFile};
      long rows = 0, leftOut = 0;
      int cases = 0, controls = 0; // the largest counts of a marker's model
      // The model of the trait's rows, and the most persons of a marker's model.
      ModelKind kind = ModelKind::Logistic;
      int persons = 0;
      bool sexOnX = false; // some row of X had the sex term the analysis adds
      std::string md5;
   };

   void Begin(const char* trait);
   void End();
   void WriteMetadata(Trait& trait);
   [[noreturn]] void Fail(const std::string& path, int code) const;
   std::FILE* Create(const std::string& path, PendingFile& pending);

   std::string prefix;
   GwasSsfStudy study;
   std::vector<std::unique_ptr<Trait>> traits;
   std::FILE* file = nullptr;             // the temporary data file of the current trait
   struct hts_md5_context* md5 = nullptr; // of the bytes of that file
   std::vector<Key> keys;
   bool sorted = true;
   long written = 0;
   std::string line;
};

// The GWAS-SSF chromosome of a table chromosome, read as ChromosomeCode reads it (a leading
// "chr" and leading zeros ignored): 1-22 as they are, X (or 23) and XY (or 25: the
// pseudo-autosomal parts of X) as 23, Y (or 24) as 24, MT, M (or 26) as 25; 0 for anything
// else.
int GwasSsfChromosome(const std::string& chrom);

// The data line of row (line break included), or an empty text for a row that the format
// cannot hold (see GwasSsfWriter::Write). chromosome receives the GWAS-SSF chromosome and
// position the base-pair position. With withTest, a last column names the test of the p-value
// (the results table's MODEL: SCORE, SPA, LOGISTIC, FIRTH, LINEAR).
std::string GwasSsfLine(const AssociationRow& row, int& chromosome, long long& position,
                        bool withTest = false);

// The header line of the data file, line break included; with withTest, the test column last.
std::string GwasSsfHeader(bool withTest = false);
