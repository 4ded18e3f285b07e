#include "Driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fit/FirthFallback.h"
#include "fit/Fitters.h"
#include "fit/LinearModel.h"
#include "fit/MarkerTest.h"
#include "input/MarkerSource.h"
#include "OrderedQueue.h"
#include "output/Progress.h"
#include "Options.h"
#include "output/Report.h"
#include "output/RowFlags.h"
#include "output/RowFormatter.h"
#include "Threads.h"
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
   StatusModel model;

   // For the records of chromosome X, when the persons include both sexes: the model with
   // sex (1 male, 2 female) as a covariate after the others. Persons of unknown sex, whom the
   // source leaves without a dosage there, are counted for the note.
   bool sexCovariate = false;
   StatusModel modelX;
   int unknownSex = 0;
};

// A fitting thread's own test of markers (its fitter and workspaces) and block; testX for
// the records of X with the sex covariate.
struct Driver::Worker
{
   std::unique_ptr<MarkerTest> test;
   std::unique_ptr<MarkerTest> testX;
   MarkerBlock block;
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
   layout.simplex = simplex;
   layout.groupFrequencies = options.frequency;
   layout.likelihoodRatio = options.likelihoodratio;
   layout.counts = options.verboseSampleSize;
}

Driver::~Driver() = default;

int Driver::SelectIndividuals(int status, bool trait)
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
      if (trait ? person.traits[status] == PEDIGREE_MISSING : person.affections[status] == 0)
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

void Driver::CheckObservations(const char* what, const char* name, int n) const
{
   if (covariates != 0 && n <= covariates + 2)
      error("There are %d covariates in the model, but only %d complete observations for "
            "%s %s\n",
            covariates, n, what, name);
}

void Driver::Run(bool quantitative)
{
   source.SetPasses(PedigreeGlobals::affectionCount +
                    (quantitative ? PedigreeGlobals::traitCount : 0));
   for (int status = 0; status < PedigreeGlobals::affectionCount; status++)
      AnalyseStatus(status, false);
   if (quantitative)
      for (int trait = 0; trait < PedigreeGlobals::traitCount; trait++)
         AnalyseStatus(trait, true);
}

std::unique_ptr<MarkerTest> Driver::MakeTest(int n, int columns, bool trait) const
{
   MarkerTestSettings settings;
   settings.qualityCutoff = options.rsqcutoff;
   settings.likelihoodRatio = options.likelihoodratio;
   settings.groupFrequencies = options.frequency;
   // A quantitative trait is fitted by least squares, whatever the method.
   if (trait)
      return std::unique_ptr<MarkerTest>(
         new MarkerTest(std::unique_ptr<MarkerModel>(new LinearModel), settings));
   std::unique_ptr<Fitter> fitter;
   if (simplex)
      fitter.reset(new SimplexFitter(n, columns));
   else
      fitter.reset(new NewtonFitter(options.nrrounds));
   // Firth's method refits what the Newton-Raphson iterations cannot.
   if (options.firth && !simplex)
      fitter.reset(new FirthFallbackFitter(std::move(fitter),
                                           options.nrrounds > 100 ? options.nrrounds : 100));
   return std::unique_ptr<MarkerTest>(new MarkerTest(std::move(fitter), settings));
}

void Driver::AnalyseStatus(int index, bool trait)
{
   Status status;
   status.index = index;
   status.name = trait ? PedigreeGlobals::traitNames[index].c_str()
                       : PedigreeGlobals::affectionNames[index].c_str();
   const int n = SelectIndividuals(index, trait);
   StatusModel& model = status.model;
   model.n = n;
   model.linear = trait;
   if (n == 0)
   {
      if (trait)
         PrintNoTraitIndividuals(status.name);
      else
         PrintNoIndividuals(status.name);
      return;
   }
   CheckObservations(trait ? "quantitative trait" : "affection status", status.name, n);
   for (int row : sourceRows)
   {
      if (row >= (int)usedRows.size())
         usedRows.resize(row + 1, 0);
      usedRows[row] = 1;
   }

   // The simplex method reads the dosages before it counts the groups.
   const bool logistic = !trait;
   if (simplex && logistic)
      source.BeginStatus(sourceRows);

   model.y.resize(n);
   model.columns.assign(covariates + 1, std::vector<double>(n));
   for (int j = 0; j < n; j++)
   {
      Person& person = *ped.persons[selected[j]];
      if (trait)
         model.y[j] = person.traits[index];
      else
      {
         model.y[j] = person.affections[index] - 1;
         if (model.y[j] != 0)
            model.cases++;
         else
            model.controls++;
      }
      model.columns[0][j] = 1.0;
      for (int c = 1; c <= covariates; c++)
         model.columns[c][j] = person.covariates[c - 1];
   }
   if (trait)
   {
      if (options.samplesize)
         PrintTraitSampleSize(status.name, n);
   }
   else
   {
      if (options.samplesize)
         PrintSampleSize(status.name, model.cases, model.controls);
      NoteOneSidedStatus(status.name, model.cases, model.controls);
   }

   // Only a VCF or BGEN file has records of X.
   if (options.vcf.Length() > 0 || options.bgen.Length() > 0)
   {
      std::vector<double> sex(n);
      int males = 0, females = 0;
      for (int j = 0; j < n; j++)
      {
         const int code = ped.persons[selected[j]]->sex;
         sex[j] = code == 1 || code == 2 ? code : 0;
         males += code == 1;
         females += code == 2;
      }
      status.unknownSex = n - males - females;
      status.sexCovariate = males > 0 && females > 0;
      if (status.sexCovariate)
      {
         status.modelX = model;
         status.modelX.columns.push_back(std::move(sex));
      }
   }

   // The threads the source keeps busy on its own (htslib's) come out of the budget.
   const int fitters = std::max(1, threads - source.BackgroundThreads());
   std::vector<Worker> workers(fitters);
   for (Worker& worker : workers)
   {
      worker.test = MakeTest(n, covariates + 2, trait);
      if (status.sexCovariate)
         worker.testX = MakeTest(n, covariates + 3, trait);
   }

   // The null model on all rows depends only on the status.
   if (options.likelihoodratio && logistic)
      model.nullFitted = workers[0].test->FitNullOnAllRows(model, model.nullDeviance);
   if (options.likelihoodratio && logistic && status.sexCovariate)
      status.modelX.nullFitted =
         workers[0].testX->FitNullOnAllRows(status.modelX, status.modelX.nullDeviance);
   for (Worker& worker : workers)
   {
      worker.test->Begin(model);
      if (worker.testX)
         worker.testX->Begin(status.modelX);
   }

   if (!simplex || !logistic)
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
   if (fitters == 1)
   {
      alone();
      return;
   }

   OrderedQueue<BlockRows> queue(blocksAheadPerThread * fitters);
   std::mutex sourceMutex;
   int handedOut = 0;
   bool sourceDone = false;
   auto work = [&](int w) {
      Worker& worker = workers[w];
      SetFatalCapture(true);
      for (;;)
      {
         int index;
         {
            std::lock_guard<std::mutex> lock(sourceMutex);
            bool more = false;
            if (!sourceDone && !queue.Stopped())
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
   // A fatal error of this thread (a report or table that cannot be written) stops the
   // workers through the queue before the process ends.
   WorkerPool pool;
   if (pool.Start(fitters, work, [&queue] { queue.Stop(); }) == 0)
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
   pool.Stop();
   if (failed)
      ReportFatalCondition(fatal);
   EndStatus(status);
}

void Driver::EndStatus(const Status& status)
{
   progress.reset();
   markersDone = 0;
   source.EndStatus();
   if (options.firth && !status.model.linear)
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
                      block.dosages.data() + (size_t)done * status.model.n, out.rows[done]);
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
   row.trait = status.name;
   row.marker = &marker;
   row.frequency = std::atof(marker.frequency.c_str());
   row.quality = std::atof(marker.quality.c_str());
   // Records of X get the sex covariate when both sexes are analysed.
   MarkerTest& test = marker.chromosomeX && worker.testX ? *worker.testX : *worker.test;
   test.Test(dosages, row.quality, row);
   row.flags = RowFlagsOf(row);
   row.text = ReportRow(layout, status.name, marker, row);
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
      if (row.fellBack)
         firthRows++;
      // On X the frequency by the ploidy of the calls, as the dosages of autosomes give it.
      const bool onX = row.marker != nullptr && row.marker->chromosomeX;
      xRows += onX;
      flips.Add(onX ? row.marker->ploidyFrequency : row.meanDosage / 2, row.frequency);
   }
   markersDone += (int)block.rows.size();
   if (progress)
      progress->Update(markersDone);
}
