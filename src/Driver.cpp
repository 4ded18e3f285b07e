#include "Driver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "fit/FirthRegression.h"
#include "fit/Fitters.h"
#include "input/MarkerSource.h"
#include "OrderedQueue.h"
#include "output/Progress.h"
#include "Options.h"
#include "output/Report.h"
#include "output/GwasSsf.h"
#include "output/ResultsTable.h"
#include "base/Error.h"
#include "math/MathStats.h"
#include "pedigree/Pedigree.h"

namespace
{

// Markers a worker fits in one go, and blocks a worker may run ahead of the writer per
// thread.
const int blockMarkers = 64;
const int blocksAheadPerThread = 4;

} // namespace

// The data of one affection status, shared read-only by the workers.
struct Driver::Status
{
   int index = 0;
   const char* name = "";
   int n = 0;
   std::vector<double> y;
   // Column 0 the intercept, columns 1 to C the covariates.
   std::vector<std::vector<double>> columns;
   int cases = 0, controls = 0;

   // The null model on all n rows, for the likelihood-ratio test.
   bool nullFitted = false;
   double nullDeviance = 0;

   // For the records of chromosome X: the persons' sexes (1 male, 2 female, 0 unknown), a
   // covariate when both sexes are among them, and the null model with it.
   std::vector<double> sex;
   bool bothSexes = false;
   int unknownSex = 0;
   bool nullXFitted = false;
   double nullXDeviance = 0;
};

// A fitting thread's own fitter and workspaces.
struct Driver::Worker
{
   std::unique_ptr<Fitter> fitter;
   std::vector<const double*> design;
   std::vector<const double*> designX;  // design, then sex, then the dosage (X records)
   bool cacheWithSex = false;           // the null models cached below have the sex column
   // The model data without the rows of missing dosages.
   std::vector<std::vector<double>> reduced;
   std::vector<const double*> reducedDesign;
   std::vector<double> reducedY;
   MarkerBlock block;

   // The null model of the last marker with missing dosages, for the next marker that lacks
   // the same rows (a person without dosages at many markers).
   std::vector<int> nullMissing;
   std::vector<int> missingRows;
   bool nullKnown = false, nullFitted = false;
   double nullDeviance = 0;

   // Firth's method for the fits that fail, and its null models: on all rows, and on the
   // rows of the last marker with missing dosages that fell back.
   FirthRegression firth;
   bool firthNullKnown = false, firthNullFitted = false;
   double firthNull = 0;
   std::vector<int> firthMissing;
   bool firthMissingKnown = false, firthMissingFitted = false;
   double firthMissingNull = 0;
};

// The finished rows of one block; a fatal condition met at row `rows.size()` ends them.
struct Driver::BlockRows
{
   std::vector<MarkerFields> markers;  // the block's own marker records, when it had them
   std::vector<AssociationRow> rows;
   bool failed = false;
   FatalCondition fatal;
};

Driver::Driver(const Options& options, Pedigree& ped, MarkerSource& source, int covariates,
                   int threads)
   : options(options), ped(ped), source(source), covariates(covariates),
     threads(threads < 1 ? 1 : threads),
     simplex(std::strcmp(options.method.c_str(), "simplex") == 0)
{
}

Driver::~Driver() = default;

int Driver::SelectIndividuals(int status)
{
   selected.Clear();
   sourceRows.clear();

   // A key already given a row (possible only for ids that themselves hold "->") would be
   // analysed twice; the first person keeps it.
   StringIntHash chosen(32);
   String key;
   for (int i = 0; i < ped.count; i++)
   {
      Person& person = *ped.persons[i];
      if (person.affections[status] == 0)
         continue;
      if (options.useCovariates && !person.hasAllCovariates)
         continue;

      key = person.famid;
      key += "->";
      key += person.pid;
      int row = source.RowOf(key);
      if (row < 0 || chosen.Find(key) >= 0)
         continue;
      chosen.Add(key, selected.Length());
      selected.Append(i);
      sourceRows.push_back(row);
   }
   return selected.Length();
}

void Driver::CheckObservations(int status, int n) const
{
   if (covariates != 0 && n <= covariates + 2)
      error("There are %d covariates in the model, but only %d complete observations for "
            "affection status %s\n",
            covariates, n, PedigreeGlobals::affectionNames[status].c_str());
}

void Driver::Run()
{
   for (int status = 0; status < PedigreeGlobals::affectionCount; status++)
      AnalyseStatus(status);
}

void Driver::AnalyseStatus(int index)
{
   Status status;
   status.index = index;
   status.name = PedigreeGlobals::affectionNames[index].c_str();
   const int n = SelectIndividuals(index);
   status.n = n;
   if (n == 0)
   {
      PrintNoIndividuals(status.name);
      return;
   }
   CheckObservations(index, n);
   for (int row : sourceRows)
   {
      if (row >= (int)usedRows.size())
         usedRows.resize(row + 1, 0);
      usedRows[row] = 1;
   }

   // The simplex method reads the dosages before it counts the groups.
   if (simplex)
      source.BeginStatus(sourceRows);

   status.y.resize(n);
   status.columns.assign(covariates + 1, std::vector<double>(n));
   for (int j = 0; j < n; j++)
   {
      Person& person = *ped.persons[selected[j]];
      status.y[j] = person.affections[index] - 1;
      if (status.y[j] != 0)
         status.cases++;
      else
         status.controls++;
      status.columns[0][j] = 1.0;
      for (int c = 1; c <= covariates; c++)
         status.columns[c][j] = person.covariates[c - 1];
   }
   status.sex.resize(n);
   int males = 0, females = 0;
   for (int j = 0; j < n; j++)
   {
      int sex = ped.persons[selected[j]]->sex;
      status.sex[j] = sex == 1 || sex == 2 ? sex : 0;
      males += sex == 1;
      females += sex == 2;
   }
   status.unknownSex = n - males - females;
   status.bothSexes = males > 0 && females > 0;
   if (options.samplesize)
      PrintSampleSize(status.name, status.cases, status.controls);
   NoteOneSidedStatus(status.name, status.cases, status.controls);

   auto makeWorker = [&](Worker& worker) {
      if (simplex)
         // Room for the sex column of the X records of a VCF.
         worker.fitter.reset(new SimplexFitter(n, covariates + (options.vcf.Length() > 0 ? 3 : 2)));
      else
         worker.fitter.reset(new NewtonFitter(options.nrrounds));
      worker.design.resize(covariates + 2);
      worker.designX.resize(covariates + 3);
      for (int c = 0; c <= covariates; c++)
         worker.design[c] = worker.designX[c] = status.columns[c].data();
      worker.designX[covariates + 1] = status.sex.data();
      worker.reduced.assign(covariates + 3, std::vector<double>(n));
      worker.reducedDesign.resize(covariates + 3);
      for (int c = 0; c < covariates + 3; c++)
         worker.reducedDesign[c] = worker.reduced[c].data();
      worker.reducedY.resize(n);
   };

   std::vector<Worker> workers(threads);
   for (Worker& worker : workers)
      makeWorker(worker);

   // The null model on all rows depends only on the status.
   if (options.likelihoodratio)
      status.nullFitted = workers[0].fitter->FitNull(workers[0].design.data(), covariates + 1,
                                                     status.y.data(), n, status.nullDeviance);
   // With the sex column, for the X records without a missing dosage (so all of known sex).
   const bool xRecords = options.vcf.Length() > 0;
   if (options.likelihoodratio && xRecords && status.bothSexes && status.unknownSex == 0)
      status.nullXFitted = workers[0].fitter->FitNull(workers[0].designX.data(), covariates + 2,
                                                      status.y.data(), n, status.nullXDeviance);

   if (!simplex)
      source.BeginStatus(sourceRows);

   progress.reset(new Progress(status.name, source.MarkerCount()));
   auto alone = [&]() {
      BlockRows rows;
      while (source.NextBlock(workers[0].block, blockMarkers))
      {
         FitBlock(workers[0], status, rows);
         WriteBlock(rows);
         if (rows.failed)
            ReportFatalCondition(rows.fatal);
      }
      EndStatus(status);
   };
   if (threads == 1)
   {
      alone();
      return;
   }

   OrderedQueue<BlockRows> queue(blocksAheadPerThread * threads);
   std::mutex sourceMutex;
   int handedOut = 0;
   bool sourceDone = false;
   auto work = [&](Worker& worker) {
      SetFatalCapture(true);
      for (;;)
      {
         int index;
         {
            std::lock_guard<std::mutex> lock(sourceMutex);
            bool more = false;
            if (!sourceDone)
            {
               try
               {
                  more = source.NextBlock(worker.block, blockMarkers);
               }
               catch (const FatalCondition& condition)
               {
                  // The block that could not be read ends the rows.
                  BlockRows failed;
                  failed.failed = true;
                  failed.fatal = condition;
                  queue.Put(handedOut, std::move(failed));
                  handedOut++;
               }
            }
            if (!more)
            {
               sourceDone = true;
               queue.SetTotal(handedOut);
               return;
            }
            index = worker.block.index;
            handedOut = index + 1;
         }
         if (!queue.WaitForRoom(index))
            return;
         BlockRows rows;
         FitBlock(worker, status, rows);
         queue.Put(index, std::move(rows));
      }
   };
   // Where no more threads can be started (a limit on memory or processes), the threads
   // that run do the work; with none, this thread does it alone.
   std::vector<std::thread> pool;
   for (Worker& worker : workers)
   {
      try
      {
         pool.emplace_back(work, std::ref(worker));
      }
      catch (const std::system_error&)
      {
         break;
      }
   }
   if (pool.empty())
   {
      alone();
      return;
   }

   BlockRows rows;
   bool failed = false;
   FatalCondition fatal;
   while (queue.Take(rows))
   {
      WriteBlock(rows);
      if (rows.failed)
      {
         failed = true;
         fatal = rows.fatal;
         break;
      }
   }
   queue.Stop();
   for (std::thread& t : pool)
      t.join();
   if (failed)
      ReportFatalCondition(fatal);
   EndStatus(status);
}

void Driver::EndStatus(const Status& status)
{
   progress.reset();
   markersDone = 0;
   source.EndStatus();
   if (options.firth)
      note("%s: %ld markers fell back to Firth's penalized likelihood", status.name, firthRows);
   if (xRows > 0 && status.unknownSex > 0)
      note("%s: %d persons of unknown sex left out of the %ld records of chromosome X",
           status.name, status.unknownSex, xRows);
   firthRows = 0;
   xRows = 0;
}

void Driver::FitBlock(Worker& worker, const Status& status, BlockRows& out)
{
   // A fatal condition is handed to the writer with the rows before it.
   bool capturing = SetFatalCapture(true);
   out.rows.clear();
   out.failed = false;
   MarkerBlock& block = worker.block;
   int done = 0;
   try
   {
      try
      {
         source.Fill(block);
         out.markers.swap(block.ownMarkers);
         block.ownMarkers.clear();
         const MarkerFields* markers = out.markers.empty() ? block.markers : out.markers.data();
         out.rows.resize(block.count);
         for (; done < block.count; done++)
            FitMarker(worker, status, markers[done],
                      block.dosages.data() + (size_t)done * status.n, out.rows[done]);
         if (!block.failure.empty())
         {
            out.failed = true;
            out.fatal = FatalCondition{false, block.failure};
         }
      }
      catch (const std::bad_alloc&)
      {
         error("Not enough memory\n");
      }
   }
   catch (const FatalCondition& condition)
   {
      out.rows.resize(done);
      out.failed = true;
      out.fatal = condition;
   }
   SetFatalCapture(capturing);
}

void Driver::FitMarker(Worker& worker, const Status& status, const MarkerFields& marker,
                         const double* dosages, AssociationRow& row)
{
   const int n = status.n;
   // Records of X get the sex column before the dosage when both sexes are analysed.
   const bool withSex = marker.chromosomeX && status.bothSexes;
   const int k = covariates + (withSex ? 2 : 1);  // the dosage column
   std::vector<const double*>& columns = withSex ? worker.designX : worker.design;
   if (withSex != worker.cacheWithSex)
   {
      worker.nullKnown = worker.firthNullKnown = worker.firthMissingKnown = false;
      worker.cacheWithSex = withSex;
   }
   const double* y = status.y.data();

   int cases = status.cases, controls = status.controls;
   int missing = 0;
   double caseSum = 0, controlSum = 0, sum = 0;
   for (int j = 0; j < n; j++)
   {
      double d = dosages[j];
      if (d == -9.0)
         missing++;
      else
      {
         sum += d;
         if (options.frequency)
         {
            if (y[j] != 0)
               caseSum += d;
            else
               controlSum += d;
         }
      }
   }
   row.meanDosage = missing < n ? sum / (n - missing) : std::nan("");
   // On X the frequency by the ploidy of the calls, as the dosages of autosomes give it.
   if (marker.chromosomeX)
      row.meanDosage = 2 * marker.ploidyFrequency;

   const double* const* design = columns.data();
   columns[k] = dosages;
   int modelRows = n;
   if (missing > 0)
   {
      // The model data without the rows of the missing dosages, in the same order.
      int used = 0;
      worker.missingRows.clear();
      for (int j = 0; j < n; j++)
      {
         if (dosages[j] == -9.0)
         {
            worker.missingRows.push_back(j);
            if (y[j] != 0)
               cases--;
            else
               controls--;
            continue;
         }
         for (int c = 0; c <= k; c++)
            worker.reduced[c][used] = columns[c][j];
         worker.reducedY[used] = y[j];
         used++;
      }
      modelRows = used;
      design = worker.reducedDesign.data();
      y = worker.reducedY.data();
   }

   row.trait = status.name;
   row.marker = &marker;
   row.cases = cases;
   row.controls = controls;
   row.frequency = std::atof(marker.frequency.c_str());
   row.quality = std::atof(marker.quality.c_str());

   if (simplex)
      row.text = SimplexMarkerPiece(status.name, marker);
   else
      row.text = NewtonMarkerPiece(status.name, marker, options.frequency,
                                   caseSum * 0.5 / cases, controlSum * 0.5 / controls);

   // Rows at or below the quality cut-off and rows of one group get no statistics.
   row.model = RowModel::Logistic;
   row.flags = 0;
   if (!(row.quality > options.rsqcutoff))
      row.flags |= FlagLowRsq;
   if (cases == 0 || controls == 0)
      row.flags |= FlagOneGroup;
   const bool testable = row.flags == 0;

   FullFit fit;
   bool fitted = worker.fitter->FitFull(design, k + 1, y, modelRows, fit);
   bool haveDeviance = false;
   double fullDeviance = 0;

   // A fit that failed, or that found an effect beyond 15 (an odds ratio above 3 million,
   // which only separation gives), is refitted by Firth's method.
   double penalizedFull = 0;
   row.firth = false;
   if (options.firth && !simplex && testable)
   {
      bool fallBack = !fitted;
      if (fitted)
      {
         fullDeviance = worker.fitter->FullDeviance();
         haveDeviance = true;
         fallBack = !std::isfinite(fullDeviance) || std::fabs(fit.effect) > largeEffect;
      }
      if (fallBack)
      {
         row.firth = true;
         row.model = RowModel::Firth;
         fitted = worker.firth.FitColumns(design, k + 1, y, modelRows,
                                          options.nrrounds > 100 ? options.nrrounds : 100);
         if (fitted)
         {
            fit.estimable = true;
            fit.effect = worker.firth.Coefficient(k);
            fit.stderror = worker.firth.StandardError(k);
            penalizedFull = worker.firth.PenalizedLogLikelihood();
         }
         else
            row.flags |= FlagFirthFailed;
      }
   }

   row.wald = fitted && fit.estimable && testable;
   if (row.wald)
   {
      row.effect = fit.effect;
      row.stderror = fit.stderror;
      double ratio = fit.effect / fit.stderror;
      row.chisq = ratio * ratio;
      row.pvalue = row.chisq > 0 ? chidist(row.chisq, 1) : 1;
      row.text += simplex ? SimplexWaldPiece(row.effect, row.stderror, row.chisq, row.pvalue)
                          : NewtonWaldPiece(row.effect, std::exp(row.effect), row.stderror,
                                            row.chisq, row.pvalue);
   }
   else
      row.text += simplex ? SimplexWaldMissing() : NewtonWaldMissing();

   if (options.likelihoodratio)
   {
      row.likelihoodRatio = false;
      if (row.wald)
      {
         bool nullFitted;
         double statistic;
         if (row.firth)
         {
            // The penalized likelihood-ratio test, the null model fitted by Firth's method
            // on the same rows.
            double penalizedNull;
            nullFitted = FirthNull(worker, design, k, y, modelRows, missing > 0, penalizedNull);
            statistic = 2 * (penalizedFull - penalizedNull);
         }
         else
         {
            if (!haveDeviance)
               fullDeviance = worker.fitter->FullDeviance();
            nullFitted = withSex ? status.nullXFitted : status.nullFitted;
            double nullDeviance = withSex ? status.nullXDeviance : status.nullDeviance;
            if (missing > 0)
            {
               // The null model depends only on the rows: the same rows give the same fit.
               if (!worker.nullKnown || worker.nullMissing != worker.missingRows)
               {
                  worker.nullFitted =
                     worker.fitter->FitNull(design, k, y, modelRows, worker.nullDeviance);
                  worker.nullMissing = worker.missingRows;
                  worker.nullKnown = true;
               }
               nullFitted = worker.nullFitted;
               nullDeviance = worker.nullDeviance;
            }
            statistic = nullDeviance - fullDeviance;
         }
         // A null model that could not be fitted has no deviance to compare with.
         if (nullFitted)
         {
            row.likelihoodRatio = true;
            row.lrStatistic = statistic;
            row.lrPvalue = statistic > 0 ? chidist(statistic, 1) : 1;
         }
         else
            row.flags |= FlagNullFailed;
      }
      row.text += row.likelihoodRatio ? LikelihoodRatioPiece(row.lrStatistic, row.lrPvalue)
                                      : LikelihoodRatioMissing();
   }

   FinishRowFlags(row);

   if (options.verboseSampleSize)
      row.text += CountsPiece(cases, controls);
   row.text += "\n";
}

bool Driver::FirthNull(Worker& worker, const double* const* design, int columns,
                         const double* y, int n, bool reduced, double& penalized)
{
   const int limit = options.nrrounds > 100 ? options.nrrounds : 100;
   if (!reduced)
   {
      if (!worker.firthNullKnown)
      {
         worker.firthNullFitted = worker.firth.FitColumns(design, columns, y, n, limit);
         if (worker.firthNullFitted)
            worker.firthNull = worker.firth.PenalizedLogLikelihood();
         worker.firthNullKnown = true;
      }
      penalized = worker.firthNull;
      return worker.firthNullFitted;
   }
   if (!worker.firthMissingKnown || worker.firthMissing != worker.missingRows)
   {
      worker.firthMissingFitted = worker.firth.FitColumns(design, columns, y, n, limit);
      if (worker.firthMissingFitted)
         worker.firthMissingNull = worker.firth.PenalizedLogLikelihood();
      worker.firthMissing = worker.missingRows;
      worker.firthMissingKnown = true;
   }
   penalized = worker.firthMissingNull;
   return worker.firthMissingFitted;
}

void Driver::WriteBlock(const BlockRows& block)
{
   for (const AssociationRow& row : block.rows)
      for (RowSink* sink : sinks)
         sink->Write(row);
   for (RowSink* sink : sinks)
      sink->EndBlock();
   rowsWritten += (long)block.rows.size();
   for (const AssociationRow& row : block.rows)
   {
      if (row.firth)
         firthRows++;
      if (row.marker != nullptr && row.marker->chromosomeX)
         xRows++;
      flips.Add(row.meanDosage / 2, row.frequency);
   }
   markersDone += (int)block.rows.size();
   if (progress)
      progress->Update(markersDone);
}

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
