#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/TempFiles.h"
#include "output/RowSink.h"

// The report of a run for a browser (--html): PREFIX.html, one self-contained page (its
// styles and scripts inline, nothing loaded from elsewhere) with the facts of the run, the
// persons and markers, the flagged rows and, per trait, a Manhattan plot, a QQ plot with the
// genomic inflation factor and the table of loci. Every number on it is the results table's
// text. The page is built from the lines of the results table, so that a single run (whose
// rows it formats as the table does) and the workflow's merge (which reads the merged table)
// give the same page.

// Text pairs: what, value.
typedef std::vector<std::pair<std::string, std::string>> FactList;

// What a page says about one run besides its rows. Every value is text as shown.
struct RunDescription
{
   std::string name;    // the job's name in a merged report; empty for a single run
   std::string version; // versionLine (src/Usage.h)
   std::string command; // the command line, quoted for a shell where needed
   std::string start;   // start time, UTC, "2027-01-05 04:20:10 UTC"
   std::string wall;    // wall time, seconds
   std::string cpu;     // processor time (user and system), seconds
   std::string threads;
   FactList inputs;     // file name, size in bytes
   std::vector<std::string> notes; // the notes of standard error, without "tarnwick: "
   FactList persons;    // counts of the persons and why they were left out
   FactList markers;    // what the source counted and what left markers out
   FactList traits;     // trait, its persons ("139 cases, 226 controls", "103 persons")
   std::vector<FactList> traitLeftOut; // per trait of traits: why persons were left out
};

// The facts as the page carries them (a JSON array of objects, one per run).
std::string RunDescriptionsJson(const std::vector<RunDescription>& runs);

// Reads the facts a page carries (the element of id "tarnwick-facts"); false, with problem
// set, when the page has none or they cannot be read.
bool ReadRunDescriptions(const std::string& page, std::vector<RunDescription>& runs, std::string& problem);

// "T2D: 1999 markers plotted, 1 left out, lambda 1.1071, smallest P 7.37688e-07 at rs1247352",
// the summary line of tarnwick-plot, from its parts: the smallest P is 10^-log10p with six
// significant digits (also below the range of a double, "2.07092e-1088").
std::string SmallestPText(double log10p);

// median / 0.4549364 of the finite values (the median of two middle values their mean), NaN
// without any. Reorders values.
double GenomicInflation(std::vector<double>& values);

// The q quantile of the Beta(a, b) distribution, to about 1e-7 relative (the band of the QQ
// plot).
double BetaQuantile(double q, double a, double b);

// Builds the page from the table's header and lines; the traits in the order they come
// (the rows of a trait together, as the table has them).
class HtmlReportBuilder
{
 public:
   HtmlReportBuilder();
   ~HtmlReportBuilder();
   HtmlReportBuilder(const HtmlReportBuilder&) = delete;
   HtmlReportBuilder& operator=(const HtmlReportBuilder&) = delete;

   // The header line of the table, without its line break; false, with problem set, when a
   // column the page shows is not in it.
   bool SetHeader(const std::string& header, std::string& problem);

   // One line of the table without its line break; false, with problem set, when it does not
   // have the header's number of fields or LOG10P or WALD_CHISQ is not a number or NA.
   bool AddLine(const char* line, size_t length, std::string& problem);

   // The whole page, for the facts of the runs whose rows it holds.
   std::string Page(const std::vector<RunDescription>& runs, const std::string& title);

   // The number of rows added.
   long Rows() const { return rows; }

 private:
   struct Trait;
   struct Row;
   void FinishTrait();

   std::vector<int> at;  // the table column of each field the page reads
   int width = 0;        // fields of a line
   long rows = 0;
   std::unique_ptr<Trait> current;
   std::vector<std::string> traitNames;
   std::vector<std::string> sections; // the finished traits' sections
   std::map<std::string, int> chromosomeIndex;
   std::vector<std::string> chromosomes;
   // Flag codes in the order first met: per trait counts, and the first rows of each.
   std::vector<std::string> flagCodes;
   std::map<std::string, std::vector<long>> flagCounts;
   std::map<std::string, std::vector<std::vector<std::string>>> flagRows;
   std::vector<std::pair<long, long>> traitRows; // rows, rows flagged, per trait
   std::vector<long> lowQuality;                 // LOW_RSQ rows, per trait
   std::vector<long> traitPlotted;               // rows with a P, per finished trait
   std::vector<std::string> fields;
};

// PREFIX.html, written whole or not at all (a PendingFile), from the rows the analysis hands
// to its sink.
class HtmlReport
{
 public:
   // Creates the temporary file of PREFIX.html. An existing PREFIX.html is not touched until
   // Commit. Stops the run with "The report PREFIX.html cannot be written (reason)" when the
   // file cannot be created or PREFIX.html is a folder.
   void Open(const std::string& prefix);

   bool IsOpen() const { return open; }

   // A trait begins: its persons, as the page shows them.
   void BeginTrait(const TraitFacts& trait);

   // A row of the analysis, as the results table writes it.
   void Write(const AssociationRow& row);

   // Writes the page with the facts of this run (its traits' persons those BeginTrait was
   // told) and renames it over PREFIX.html; a failure stops the run with the message of Open.
   void Commit(RunDescription facts);

   const std::string& Path() const { return path; }

 private:
   [[noreturn]] void Fail(int code) const;

   PendingFile output;
   HtmlReportBuilder builder;
   std::string path;
   std::string title;
   bool open = false;
   FactList traits;
};

// The sink of --html: at the end of a run that wrote rows, commits the page with the
// description that describe gives then.
class HtmlReportSink : public RowSink
{
 public:
   HtmlReportSink(HtmlReport& report, std::function<RunDescription()> describe)
      : report(report), describe(std::move(describe))
   {
   }
   void BeginTrait(const TraitFacts& trait) override { report.BeginTrait(trait); }
   void Write(const AssociationRow& row) override { report.Write(row); }
   void Finish(const RunFacts& run) override;

 private:
   HtmlReport& report;
   std::function<RunDescription()> describe;
};

// Writes page to path through a PendingFile; 0 or the errno of the failure.
int WritePageFile(const std::string& path, const std::string& page);
