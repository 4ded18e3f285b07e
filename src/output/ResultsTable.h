#pragma once

#include <cstdio>
#include <string>

#include "base/TempFiles.h"
#include "output/AssociationRow.h"

// The results table for other tools: PREFIX.tsv, tab-separated, one header line starting with
// '#', one line per affection status and marker, "NA" for a missing value, numbers at full
// precision. The file is written under a temporary name in the same folder (a PendingFile,
// base/TempFiles) and renamed to PREFIX.tsv only by Commit: a PREFIX.tsv of an earlier run
// stays as it is until then, and a run that stops any other way (a fatal error, exit, the
// end of the report stream, SIGINT, SIGTERM, SIGHUP, SIGPIPE) leaves no temporary file.
class ResultsTable
{
 public:
   ResultsTable() = default;
   // Closes and removes the temporary file of a table that was not committed.
   ~ResultsTable();
   ResultsTable(const ResultsTable&) = delete;
   ResultsTable& operator=(const ResultsTable&) = delete;

   // Creates the temporary file for PREFIX.tsv and writes the header line. An existing
   // PREFIX.tsv is not touched.
   // When the file cannot be created or PREFIX.tsv is a folder, stops the run with "The
   // results table PREFIX.tsv cannot be written (reason)".
   void Open(const std::string& prefix);

   // Appends the line of row (buffered) to a table that is open. A write that fails stops the
   // run with the message of Open.
   void Write(const AssociationRow& row);

   // Flushes and closes the file and renames it over PREFIX.tsv; a failure on the way removes
   // the temporary file and stops the run with the message of Open. Afterwards the table is
   // closed; on a table that is not open Commit does nothing.
   void Commit();

   bool IsOpen() const { return file != nullptr; }

   // PREFIX.tsv, empty before Open.
   const std::string& Path() const { return path; }

 private:
   [[noreturn]] void Fail(int code) const;
   void Discard();

   PendingFile output;
   std::FILE* file = nullptr; // output's stream while the table is open
   std::string path;
   std::string line;
};

// The header line, line break included: "#TRAIT\tCHROM\tPOS\tID\tA1\tA2\tA1_FREQ\tRSQ\tN\t
// N_CASES\tN_CONTROLS\tMODEL\tBETA\tOR\tSE\tWALD_CHISQ\tP\tLOG10P\tLR_CHISQ\tLR_P\t
// LR_LOG10P\tFLAG".
std::string ResultsTableHeader();

// The line of row, line break included. CHROM and POS come from TablePosition (CHROM without
// leading zeros: ChromosomeTableName), "NA" where
// it finds none. A1 and A2 are the marker's alleles (allele1 is the counted one), "NA" where
// the marker-information line is too short for the report to show them. A1_FREQ and RSQ are
// row.frequency and row.quality, "NA" where the line has no such field or the field is not a
// number. N is the persons of the fit (cases plus controls); N_CASES and N_CONTROLS are
// "NA" for a model without groups, OR for one without odds ratios (a quantitative trait), the
// LR columns for one without a likelihood-ratio test, as the row's model declares
// (ModelDeclarationOf(row.kind)). BETA, OR (exp(BETA)), SE,
// WALD_CHISQ, P and LOG10P are "NA" without row.wald, LR_CHISQ, LR_P and LR_LOG10P without row.likelihoodRatio; the two
// LOG10P columns are -log10 of the p-value from the chi-square in log space
// (ChiSquareLog10Tail), exact also where P is 0. MODEL and FLAG are RowModelName and
// RowFlagText of the row.
std::string ResultsTableLine(const AssociationRow& row);

// The chromosome and position of a marker for the tables: the marker's own (a VCF record's)
// when it has them, else read from its name (ParseMarkerPosition). False, with chrom empty
// or position -1, when it has none.
bool TablePosition(const MarkerFields& marker, std::string& chrom, long long& position);

// The shortest text that strtod reads back to exactly v ("0.1", "1e-300", "-0"); "inf" and
// "-inf" for the infinities (R, pandas and strtod read them back); "NA" for not a number.
std::string FullPrecision(double v);

// Reads the chromosome and position of a marker name of the form CHR:POS or CHR:POS:...,
// where POS is a run of decimal digits and CHR is not empty. A leading "chr" of CHR (in any
// letter case) is dropped, so "chr1:1234" and "1:1234:A:G" both give chromosome "1", position
// 1234. Returns false, leaving chrom and position as they were, for any other name.
bool ParseMarkerPosition(const std::string& name, std::string& chrom, long long& position);
