#include "Driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fit/FirthFallback.h"
#include "output/ResultsTable.h"
#include "fit/Fitters.h"
#include "fit/LinearModel.h"
#include "fit/LogisticModel.h"
#include "fit/MarkerTest.h"
#include "fit/ScoreModel.h"
#include "input/LocoPredictions.h"
#include "input/MarkerSource.h"
#include "OrderedQueue.h"
#include "output/Progress.h"
#include "Options.h"
#include "output/Report.h"
#include "output/ResultsTable.h"
#include "output/RowFlags.h"
#include "output/RowFormatter.h"
#include "Threads.h"
#include "TraitDesign.h"
#include "base/Error.h"
#include "math/MathStats.h"
#include "pedigree/Pedigree.h"

namespace
{

// Blocks a worker may run ahead of the writer per thread.
const int blocksAheadPerThread = 4;

// Markers a worker fits in one go: at most 64, a block of dosages of at most about 4 MB, and
// at least four blocks for every fitting thread where there are markers enough, so that every
// thread has work on a short chromosome as on a long one.
int BlockMarkers(int persons, int markers, int fitters)
{
   const long bytes = 4L << 20;
   long count = std::min(64L, std::max(1L, bytes / ((long)sizeof(double) * std::max(1, persons))));
   if (fitters > 1 && markers > 0)
      count = std::min(count, std::max(1L, (long)markers / (4L * fitters)));
   return (int)count;
}

} // namespace

// The data of one affection status or trait, shared read-only by the workers.
struct Driver::Status
{
   int index = 0;
   std::string name;
   TraitDesign design;
   // With offsets: the LOCO file, and by its line (1-23) the offsets of the design's rows in
   // their order, NaN for a person without one; empty for a chromosome without a line.
   std::string offsetsPath;
   std::vector<std::vector<double>> offsets;
};

// A fitting thread's own test of markers (its fitter and workspaces) and block; testX for
// the records of X with the sex covariate.
struct Driver::Worker
{
   std::unique_ptr<MarkerTest> test;
   std::unique_ptr<MarkerTest> testX;
   MarkerBlock block;
   // The chromosome of the last marker with offsets, and its offsets.
   std::string chrom;
   const double* offsets = nullptr;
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
     simplex(std::strcmp(options.method.c_str(), "simplex") == 0),
     traitLines(options.samplesize)
{
   sinks.push_back(&traitLines);
   layout.simplex = simplex;
   layout.groupFrequencies = options.frequency;
   layout.likelihoodRatio = options.likelihoodratio;
   layout.counts = options.verboseSampleSize;
}

Driver::~Driver() = default;

namespace
{

// What the design of a status (with trait, a quantitative trait) is built from.
TraitRequest RequestOf(const Options& options, int index, bool trait, int covariates)
{
   TraitRequest request;
   request.index = index;
   request.quantitative = trait;
   request.covariates = covariates;
   request.needCovariates = options.useCovariates;
   // Only a VCF or BGEN file has records of X.
   request.chromosomeX = options.vcf.Length() > 0 || options.bgen.Length() > 0;
   return request;
}

} // namespace

int Driver::SelectIndividuals(int status, bool trait)
{
   TraitRequest request = RequestOf(options, status, trait, covariates);
   request.chromosomeX = false;
   const TraitDesign design =
      BuildTraitDesign(ped, request, [this](const String& key) { return source.RowOf(key); });
   selected.Clear();
   for (int i : design.persons)
      selected.Append(i);
   sourceRows = design.sourceRows;
   return selected.Length();
}

void Driver::CheckObservations(const char* what, const char* name, int n) const
{
   if (covariates != 0 && n <= covariates + 2)
      error("There are %d covariates in the model, but only %d complete observations for "
            "%s %s\n",
            covariates, n, what, name);
}

// A design whose covariates are collinear for the persons analysed fails every fit: the run
// stops before the trait's first marker, naming them. The records of X are checked with the
// sex term, over the persons of known sex (the others have no dosage there).
void Driver::CheckCollinearity(const Status& status) const
{
   const TraitDesign& design = status.design;
   Collinearity found = FindCollinearity(design.model.columns);
   if (found.column < 0 && design.sexCovariate)
   {
      const std::vector<double>& sex = design.modelX.columns.back();
      std::vector<char> known(sex.size());
      for (size_t j = 0; j < sex.size(); j++)
         known[j] = sex[j] != 0;
      found = FindCollinearity(design.modelX.columns, &known);
   }
   if (found.column < 0)
      return;
   auto nameOf = [&](int column) {
      return column <= covariates ? std::string(PedigreeGlobals::covariateNames[column - 1].c_str())
                                  : std::string("sex (the term of chromosome X)");
   };
   if (found.partner == 0)
      error("Covariate %s of %s is the same for every person analysed; leave it out\n",
            nameOf(found.column).c_str(), status.name.c_str());
   error("Covariates %s and %s of %s are collinear (for the persons analysed); leave one out\n",
         nameOf(found.partner).c_str(), nameOf(found.column).c_str(), status.name.c_str());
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

std::unique_ptr<MarkerTest> Driver::MakeTest(int n, int columns, bool trait,
                                             std::shared_ptr<SharedScoreNull> scoreNull) const
{
   MarkerTestSettings settings;
   settings.qualityCutoff = options.rsqcutoff;
   settings.likelihoodRatio = options.likelihoodratio;
   settings.groupFrequencies = options.frequency;
   // A quantitative trait is fitted by least squares, whatever the method.
   std::unique_ptr<MarkerModel> model;
   if (trait)
      model.reset(new LinearModel);
   else
   {
      std::unique_ptr<Fitter> fitter;
      const int firthIterations = options.nrrounds > 100 ? options.nrrounds : 100;
      if (simplex)
         fitter.reset(new SimplexFitter(n, columns));
      else if (options.firth && options.score)
         // The markers a score test sends to the full model are all fitted by Firth's method.
         fitter.reset(new FirthFitter(firthIterations));
      else
         fitter.reset(new NewtonFitter(options.nrrounds));
      // Firth's method refits what the Newton-Raphson iterations cannot.
      if (options.firth && !simplex && !options.score)
         fitter.reset(new FirthFallbackFitter(std::move(fitter), firthIterations));
      model.reset(new LogisticModel(std::move(fitter)));
   }
   if (options.score)
   {
      ScoreSettings score;
      score.saddlePoint = options.spa;
      score.refit = options.pthresh > 0;
      score.threshold = options.pthresh;
      model.reset(new ScoreModel(std::move(model), trait, score, std::move(scoreNull)));
   }
   return std::unique_ptr<MarkerTest>(new MarkerTest(std::move(model), settings));
}

void Driver::BuildDesign(Status& status, bool trait)
{
   TraitRequest request = RequestOf(options, status.index, trait, covariates);
   const SourceRowOf rowOf = [this](const String& key) { return source.RowOf(key); };
   if (offsets == nullptr)
   {
      status.design = BuildTraitDesign(ped, request, rowOf);
      return;
   }
   TraitOffsets loco = offsets->Read(status.name, ped);
   request.withOffsets = &loco.hasSample;
   status.design = BuildTraitDesign(ped, request, rowOf);
   status.offsetsPath = loco.path;
   const std::vector<int>& persons = status.design.persons;
   status.offsets.assign(loco.lines.size(), {});
   for (size_t line = 0; line < loco.lines.size(); line++)
   {
      if (loco.lines[line].empty())
         continue;
      std::vector<double>& values = status.offsets[line];
      values.resize(persons.size());
      for (size_t j = 0; j < persons.size(); j++)
         values[j] = loco.lines[line][persons[j]];
   }
   if (status.design.withoutOffsets > 0)
      note("%s: %d persons without a sample in the LOCO file %s left out",
           status.name.c_str(), status.design.withoutOffsets, loco.path.c_str());
}

const double* Driver::OffsetsOf(Worker& worker, const Status& status,
                                const MarkerFields& marker) const
{
   // The record's chromosome, else the one of a name CHR:POS[...].
   std::string chrom;
   long long position = -1;
   if (marker.chrom.empty() && !ParseMarkerPosition(marker.name, chrom, position))
      error("--pred needs the chromosome of marker %s; name markers CHR:POS:... or use a VCF "
            "or BGEN file\n",
            marker.name.c_str());
   const std::string& name = marker.chrom.empty() ? chrom : marker.chrom;
   if (worker.offsets != nullptr && worker.chrom == name)
      return worker.offsets;
   const int line = LocoLine(name);
   if (line == 0 || status.offsets[line].empty())
      error("LOCO file %s: no line for chromosome %s, which has markers (%s)\n",
            status.offsetsPath.c_str(), name.c_str(), marker.name.c_str());
   worker.chrom = name;
   worker.offsets = status.offsets[line].data();
   return worker.offsets;
}

void Driver::BeginTrait(const Status& status, bool trait)
{
   TraitFacts facts;
   facts.name = status.name.c_str();
   facts.quantitative = trait;
   facts.kind = trait ? ModelKind::Linear : ModelKind::Logistic;
   facts.persons = status.design.model.n;
   facts.cases = status.design.model.cases;
   facts.controls = status.design.model.controls;
   facts.leftOut = status.design.leftOut;
   for (RowSink* sink : sinks)
      sink->BeginTrait(facts);
}

void Driver::AnalyseStatus(int index, bool trait)
{
   Status status;
   status.index = index;
   status.name = trait ? PedigreeGlobals::traitNames[index].c_str()
                       : PedigreeGlobals::affectionNames[index].c_str();
   BuildDesign(status, trait);
   const TraitDesign& design = status.design;
   const int n = (int)design.persons.size();
   if (n == 0)
   {
      BeginTrait(status, trait);
      return;
   }
   CheckObservations(trait ? "quantitative trait" : "affection status", status.name.c_str(), n);
   CheckCollinearity(status);
   for (int row : design.sourceRows)
   {
      if (row >= (int)usedRows.size())
         usedRows.resize(row + 1, 0);
      usedRows[row] = 1;
   }

   // The simplex method reads the dosages before it counts the groups.
   const bool logistic = !trait;
   if (simplex && logistic)
      source.BeginStatus(design.sourceRows);
   BeginTrait(status, trait);
   if (logistic)
      NoteOneSidedStatus(status.name.c_str(), design.model.cases, design.model.controls);

   std::vector<Worker> workers = MakeWorkers(status, trait);
   if (!simplex || !logistic)
      source.BeginStatus(design.sourceRows);
   TestMarkers(workers, status);
}

std::vector<Driver::Worker> Driver::MakeWorkers(Status& status, bool trait)
{
   TraitDesign& design = status.design;
   const int n = design.model.n;
   // The threads the source keeps busy on its own (htslib's) come out of the budget.
   const int fitters = std::max(1, threads - source.BackgroundThreads());
   std::vector<Worker> workers(fitters);
   // The score test's null models on all rows, fitted once for every worker.
   auto scoreNull = std::make_shared<SharedScoreNull>();
   auto scoreNullX = std::make_shared<SharedScoreNull>();
   for (Worker& worker : workers)
   {
      worker.test = MakeTest(n, covariates + 2, trait, scoreNull);
      if (design.sexCovariate)
         worker.testX = MakeTest(n, covariates + 3, trait, scoreNullX);
   }

   // The null model on all rows depends only on the status.
   const bool logistic = !trait;
   if (options.likelihoodratio && logistic)
      design.model.nullFitted =
         workers[0].test->FitNullOnAllRows(design.model, design.model.nullDeviance);
   if (options.likelihoodratio && logistic && design.sexCovariate)
      design.modelX.nullFitted =
         workers[0].testX->FitNullOnAllRows(design.modelX, design.modelX.nullDeviance);
   for (Worker& worker : workers)
   {
      worker.test->Begin(design.model);
      if (worker.testX)
         worker.testX->Begin(design.modelX);
   }
   return workers;
}

void Driver::TestMarkers(std::vector<Worker>& workers, const Status& status)
{
   const int fitters = (int)workers.size();
   progress.reset(new Progress(status.name.c_str(), source.MarkerCount()));
   const int blockMarkers = BlockMarkers(status.design.model.n, source.MarkerCount(), fitters);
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
   if (options.score && options.pthresh > 0)
      note("%s: %ld markers refitted by the full model (p at or below %s)", status.name.c_str(),
           refitRows, FullPrecision(options.pthresh).c_str());
   else if (options.firth && !status.design.model.linear)
      note("%s: %ld markers fell back to Firth's penalized likelihood", status.name.c_str(),
           firthRows);
   if (xRows > 0 && status.design.unknownSex > 0)
      note("%s: %d persons of unknown sex left out of the %ld records of chromosome X",
           status.name.c_str(), status.design.unknownSex, xRows);
   firthRows = 0;
   xRows = 0;
   refitRows = 0;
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
                      block.dosages.data() + (size_t)done * status.design.model.n,
                      out.rows[done]);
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
   row.trait = status.name.c_str();
   row.marker = &marker;
   row.frequency = std::atof(marker.frequency.c_str());
   row.quality = std::atof(marker.quality.c_str());
   // Records of X get the sex covariate when both sexes are analysed.
   row.sexTerm = marker.chromosomeX && worker.testX;
   MarkerTest& test = row.sexTerm ? *worker.testX : *worker.test;
   const double* offset = offsets != nullptr ? OffsetsOf(worker, status, marker) : nullptr;
   test.Test(dosages, row.quality, row, offset);
   row.flags = RowFlagsOf(row);
   row.text = ReportRow(layout, row.trait, marker, row);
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
      refitRows += row.kind == ModelKind::Logistic || row.kind == ModelKind::Linear;
      // On X the frequency by the ploidy of the calls, as the dosages of autosomes give it.
      const bool onX = row.marker != nullptr && row.marker->chromosomeX;
      xRows += onX;
      flips.Add(onX ? row.marker->ploidyFrequency : row.meanDosage / 2, row.frequency);
   }
   markersDone += (int)block.rows.size();
   if (progress)
      progress->Update(markersDone);
}

void Driver::Finish(long seconds)
{
   RunFacts run;
   run.rows = rowsWritten;
   run.seconds = seconds;
   for (RowSink* sink : sinks)
      sink->Finish(run);
}
