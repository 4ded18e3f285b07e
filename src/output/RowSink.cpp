/*
 * Passes rows and trait lines on to the report and table writers, and commits a table only at the
 * end of a run that produced rows.
 */
#include "output/RowSink.h"

#include "output/GwasSsf.h"
#include "output/Report.h"
#include "output/ResultsTable.h"

void ReportSink::EndBlock()
{
   PrintPiece(text);
   // Emptied after printing, or the next block would repeat these rows.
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

void TableSink::Finish(const RunFacts& run)
{
   // Without a commit, a PREFIX.tsv from an earlier run stays as it was.
   if (run.rows > 0)
      table.Commit();
}

void GwasSsfSink::Finish(const RunFacts& run)
{
   if (run.rows > 0)
      writer.Commit();
}

void TraitLinesSink::BeginTrait(const TraitFacts& trait)
{
   if (trait.persons == 0)
   {
      if (trait.quantitative)
         PrintNoTraitIndividuals(trait.name);
      else
         PrintNoIndividuals(trait.name);
   }
   else if (sampleSize)
   {
      if (trait.quantitative)
         PrintTraitSampleSize(trait.name, trait.persons);
      else
         PrintSampleSize(trait.name, trait.cases, trait.controls);
   }
}
