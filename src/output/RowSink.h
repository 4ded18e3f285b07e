#pragma once

#include <string>

#include "output/AssociationRow.h"

// What a sink is told of a trait before its rows.
struct TraitFacts
{
   const char* name = "";
   bool quantitative = false;  // a quantitative trait, else an affection status
   ModelKind kind = ModelKind::Logistic;
   // Persons analysed (0: the trait has none, and no rows follow), of them cases and controls
   // (an affection status); persons with the trait's value left out (without every covariate,
   // without dosages).
   int persons = 0;
   int cases = 0, controls = 0;
   int leftOut = 0;
};

// What a sink is told when the run ends.
struct RunFacts
{
   long rows = 0;     // result rows handed to the sinks: a run with none leaves no file
   long seconds = 0;  // the analysis's wall-clock time
};

// Where the finished rows go, strictly in report order: the report, the results table. Every
// trait begins (BeginTrait) before its rows, also one without persons; Finish ends the run.
class RowSink
{
public:
   virtual ~RowSink() = default;
   virtual void BeginTrait(const TraitFacts&) {}
   virtual void Write(const AssociationRow& row) = 0;
   // After the rows of a block: a sink that buffers writes them out.
   virtual void EndBlock() {}
   // After the run's last rows: a sink that writes files completes them (a failure stops the
   // run with the file's message).
   virtual void Finish(const RunFacts&) {}
};

// The report's lines of a trait before its rows: the sample-size line (when asked for), or the
// message of a trait without persons.
class TraitLinesSink : public RowSink
{
public:
   explicit TraitLinesSink(bool sampleSize) : sampleSize(sampleSize) {}
   void BeginTrait(const TraitFacts& trait) override;
   void Write(const AssociationRow&) override {}

private:
   const bool sampleSize;
};

// The designed report on standard output.
class ReportSink : public RowSink
{
public:
   void Write(const AssociationRow& row) override { text += row.text; }
   void EndBlock() override;

private:
   std::string text;
};

class ResultsTable;
class GwasSsfWriter;

// The results table (--out).
class TableSink : public RowSink
{
public:
   explicit TableSink(ResultsTable& table) : table(table) {}
   void Write(const AssociationRow& row) override;
   // Commits the table of a run that wrote rows.
   void Finish(const RunFacts& run) override;

private:
   ResultsTable& table;
};

// The GWAS-SSF files (--gwas-ssf).
class GwasSsfSink : public RowSink
{
public:
   explicit GwasSsfSink(GwasSsfWriter& writer) : writer(writer) {}
   void Write(const AssociationRow& row) override;
   // Commits the files of a run that wrote rows.
   void Finish(const RunFacts& run) override;

private:
   GwasSsfWriter& writer;
};
