/*
 * Buffers report rows until their block ends and passes table rows straight to their writers.
 */
#include "output/RowSink.h"

#include "output/GwasSsf.h"
#include "output/Report.h"
#include "output/ResultsTable.h"

void ReportSink::EndBlock()
{
   PrintPiece(text);
   text.clear();
}

void TableSink::Write(const AssociationRow& row)
{
   table.Write(row);
}

void GwasSsfSink::Write(const AssociationRow& row)
{
   writer.Write(row);
}
