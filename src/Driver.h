#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/AssociationRow.h"
#include "output/Notes.h"
#include "output/RowSink.h"
#include "output/RowFormatter.h"
#include "base/IntArray.h"
#include "base/StringHash.h"

class LocoPredictions;
class MarkerSource;
class MarkerTest;
struct SharedScoreNull;
class Progress;
class Options;
class Pedigree;

// The association analysis of one run: for every affection status, the individuals that can
// be analysed and, for every marker, its test (MarkerTest: the model of the status on the
// marker's dosage after the covariates); then, when quantitative traits are tested, the same
// for every trait by linear regression. The markers of a status are tested in blocks by a
// pool of worker threads, each with its own test, which also format the report's rows; the
// calling thread hands the finished rows to the sinks in marker order as soon as a prefix of
// markers is complete.
class Driver
{
public:
   // covariates: the number of covariates in every model (0 when they are not used).
   // threads: the thread budget (1: the calling thread alone): the worker threads and the
   // threads the source runs on its own (MarkerSource::BackgroundThreads) share it. The settings,
   // pedigree and source belong to the caller and must outlive the analysis.
   Driver(const Options& options, Pedigree& ped, MarkerSource& source, int covariates,
            int threads);
   ~Driver();

   // Adds a sink after the others; the first is the driver's own, the report's lines of a
   // trait before its rows (TraitLinesSink).
   void AddSink(RowSink* sink) { sinks.push_back(sink); }

   // The LOCO offsets of every trait (--pred; they must outlive the analysis): a trait's
   // persons without them are left out, and a marker's fits take the offsets of its
   // chromosome.
   void SetOffsets(const LocoPredictions* predictions) { offsets = predictions; }

   // Selects, in pedigree order, the persons with a known status for affection status (with
   // trait, a value of quantitative trait status) and, when covariates are used, with every
   // covariate, whose dosage key the source has. Fills selected and sourceRows and returns the
   // number selected.
   int SelectIndividuals(int status, bool trait = false);

   // Analyses every affection status, then, with quantitative, every quantitative trait of the
   // pedigree in the order of the data file, and hands the rows to the sinks. Fatal when a
   // status or trait has no more complete observations than the model has columns, or when a
   // fit meets a fatal condition (reported after the rows before it).
   void Run(bool quantitative = false);

   // The number of result rows handed to the sinks.
   long RowsWritten() const { return rowsWritten; }

   // Ends the run: every sink's Finish (a sink that writes files commits them when rows were
   // written), with the rows written and the given seconds.
   void Finish(long seconds);

   // Markers whose dosages do not match their allele frequency, counted as rows are written.
   FlipCheck flips;

   // The source rows of the persons analysed for any status (not 0 for a used row).
   std::vector<char> usedRows;

   // Pedigree indices of the selected persons, and their rows in the source.
   IntArray selected;
   std::vector<int> sourceRows;

   Driver(const Driver&) = delete;
   Driver& operator=(const Driver&) = delete;

private:
   struct Status;
   struct Worker;
   struct BlockRows;

   void AnalyseStatus(int status, bool trait);
   // The trait's facts to every sink.
   void BeginTrait(const Status& status, bool trait);
   // The workers' tests of the status's markers, begun, with the null models on all rows.
   std::vector<Worker> MakeWorkers(Status& status, bool trait);
   // Tests every marker of the source on the workers and writes the rows in marker order.
   void TestMarkers(std::vector<Worker>& workers, const Status& status);
   void CheckObservations(const char* what, const char* name, int n) const;
   void CheckCollinearity(const Status& status) const;
   void FitBlock(Worker& worker, const Status& design, BlockRows& out);
   void FitMarker(Worker& worker, const Status& design, const MarkerFields& marker,
                  const double* dosages, AssociationRow& row);
   void WriteBlock(const BlockRows& rows);
   void EndStatus(const Status& status);
   // The offsets of the marker's chromosome for status (null without offsets); fatal for a
   // marker without a chromosome or a chromosome without offsets.
   const double* OffsetsOf(Worker& worker, const Status& status,
                           const MarkerFields& marker) const;
   // Reads the trait's offsets and builds its design with them.
   void BuildDesign(Status& status, bool trait);
   // The test of markers of one worker, for a status (with trait, a quantitative trait) of n
   // rows and full models of the given columns (intercept, covariates, dosage; sex too on X);
   // with --score, scoreNull is the score test's null model on all rows, shared by the workers.
   std::unique_ptr<MarkerTest> MakeTest(int n, int columns, bool trait,
                                        std::shared_ptr<SharedScoreNull> scoreNull) const;

   const Options& options;
   Pedigree& ped;
   MarkerSource& source;
   const LocoPredictions* offsets = nullptr;
   const int covariates;
   const int threads;
   const bool simplex;
   ReportLayout layout;
   TraitLinesSink traitLines;
   std::vector<RowSink*> sinks;
   long rowsWritten = 0;
   long firthRows = 0;  // rows of the current status that fell back to Firth's method
   long xRows = 0;      // rows of the current status from records of chromosome X
   long refitRows = 0;  // with --score: rows of the current status from the full model
   std::unique_ptr<Progress> progress;
   int markersDone = 0;
};
