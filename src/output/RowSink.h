#pragma once

#include <string>

#include "output/AssociationRow.h"

// Where the finished rows go, strictly in report order: the report, the results table.
class RowSink
{
public:
   virtual ~RowSink() = default;
   virtual void Write(const AssociationRow& row) = 0;
   // After the rows of a block: a sink that buffers writes them out.
   virtual void EndBlock() {}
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

private:
   ResultsTable& table;
};

// The GWAS-SSF files (--gwas-ssf).
class GwasSsfSink : public RowSink
{
public:
   explicit GwasSsfSink(GwasSsfWriter& writer) : writer(writer) {}
   void Write(const AssociationRow& row) override;

private:
   GwasSsfWriter& writer;
};
