#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Driver.h"
#include "input/DosageFileSource.h"
#include "input/DosageInput.h"
#include "input/ListFilter.h"
#include "input/LocoPredictions.h"
#include "input/SampleTable.h"
#include "input/SexSource.h"
#include "output/Notes.h"
#include "Options.h"
#include "RunDescription.h"
#include "output/Report.h"
#include "output/GwasSsf.h"
#include "output/HtmlReport.h"
#include "output/ResultsTable.h"
#include "Threads.h"
#include "Usage.h"
#include "input/VcfSource.h"
#include "input/BgenSource.h"
#include "base/Error.h"
#include "base/MemoryAllocators.h"
#include "base/Output.h"
#include "pedigree/Pedigree.h"

namespace
{

// The constructors of static objects allocate before main begins, so the handler of
// allocation failures is installed before them.
__attribute__((constructor(101))) void StopOnAllocationFailureFromTheStart()
{
   StopOnAllocationFailure();
}

// What the GWAS-SSF metadata says about this run.
GwasSsfStudy GwasSsfStudyOf(const Options& options)
{
   const int covariates = options.useCovariates ? PedigreeGlobals::covariateCount : 0;
   GwasSsfStudy study;
   study.software = versionLine;
   if (options.build > 0)
      study.assembly = "GRCh" + std::to_string(options.build);
   for (int c = 0; c < covariates; c++)
      study.covariates.push_back(PedigreeGlobals::covariateNames[c].c_str());
   std::time_t now = std::time(nullptr);
   char date[16];
   std::strftime(date, sizeof(date), "%Y-%m-%d", std::gmtime(&now));
   study.date = date;
   study.offsets = options.pred.c_str();
   if (options.score)
   {
      study.testNote = "p_value, beta and standard_error are those of the test in the test "
                       "column: SCORE the score test against the null model, SPA its "
                       "saddle-point approximation (beta S / Var, the one-step estimate of the "
                       "log odds ratio, or of the change of a trait, per copy of "
                       "effect_allele; standard_error |beta| / sqrt of the 1-df chi-square of "
                       "p_value)";
      if (options.pthresh > 0)
         study.testNote += std::string(", LOGISTIC, FIRTH or LINEAR the full model's fit for "
                                       "the markers of a score p-value at or below ") +
                           FullPrecision(options.pthresh);
   }
   return study;
}

} // namespace

// Run sequence of the program; the role files do the work.
int main(int argc, char** argv)
{
   PrepareStandardStreams();
   std::setvbuf(stdout, nullptr, _IONBF, 0);
   std::setvbuf(stderr, nullptr, _IONBF, 0);

   // --help, -h and --version are answered before anything else, instead of a run.
   if (AnswerHelpRequest(argc, argv))
      return 0;

   // Wall-clock time: on Linux clock() counts processor time.
   auto start = std::chrono::steady_clock::now();
   const std::time_t started = std::time(nullptr);
   // The report page (--html) lists the notes of the run.
   KeepNotes();

   std::printf("%s -- Disease-snp Association Tests with Imputed Dosages\n"
               "(c) tarnwick developers; results come with no warranty\n\n",
               versionLine);
   CheckOutput();

   Options options;
   options.ReadCommandLine(argc, argv);
   options.CheckValues(argc, argv);

   // regenie's step-1 predictions: the list and the files it names are checked before any
   // data file is read.
   LocoPredictions predictions;
   if (options.pred.Length() > 0)
      predictions.ReadList(options.pred.c_str());

   // The results table is created before any input is read, so that a table that cannot be
   // written stops the run at once.
   ResultsTable table;
   if (options.out.Length() > 0)
      table.Open(options.out.c_str());
   HtmlReport html;
   if (options.html)
      html.Open(options.out.c_str());
   const int threads = options.threads > 0 ? options.threads : AvailableProcessors();

   // The per-row counts replace the sample-size line.
   if (options.verboseSampleSize)
      options.samplesize = false;

   // The lists of --keep, --remove, --extract and --exclude are read before the phenotypes.
   SampleFilter samples;
   samples.Read(options.keep.c_str(), options.remove.c_str());
   MarkerFilter markerFilter;
   markerFilter.Read(options.extract.c_str(), options.exclude.c_str());

   Pedigree ped;
   bool tableSex = true;
   if (options.pheno.Length() > 0)
      tableSex = LoadSampleTables(ped, {options.pheno.c_str(), options.phenoName.c_str(),
                                        options.covar.c_str(), options.covarName.c_str(),
                                        options.useCovariates});
   else
   {
      ped.Prepare(options.datfile);
      ped.Load(options.pedfile);
   }
   const int pedigreePersons = ped.count;
   samples.Apply(ped);
   if (!tableSex)
      TakeSexElsewhere(ped, options.pheno.c_str(),
                       options.bgen.Length() > 0 ? options.sampleFile.c_str() : "",
                       options.covar.c_str());

   // The dosages of one marker, 4 bytes for every person of the pedigree, must fit the
   // memory limit.
   const size_t memoryLimit = options.memory;
   if (memoryLimit > 0 && (size_t)ped.count * 4 > memoryLimit)
   {
      const size_t least = ((size_t)ped.count * 4 + (1 << 20) - 1) >> 20;
      error("--memory %s MB cannot hold one marker of %d persons; give at least %s\n",
            std::to_string(memoryLimit >> 20).c_str(), ped.count, std::to_string(least).c_str());
   }

   std::unique_ptr<GwasSsfWriter> gwasSsf;
   if (options.gwasSsf)
      gwasSsf.reset(new GwasSsfWriter(options.out.c_str(), GwasSsfStudyOf(options)));

   // The markers and their dosages: the marker-information and dosage files, a VCF or BGEN.
   std::unique_ptr<MarkerSource> input;
   DosageFileSource* dosageFile = nullptr;
   const std::string persons = options.pheno.Length() > 0
                                  ? std::string("the phenotype table ") + options.pheno.c_str()
                                  : std::string("the pedigree");
   int matched;
   ChromosomeXRule xRule;
   xRule.model = options.xchrModel;
   xRule.build = options.build;
   if (options.vcf.Length() > 0)
   {
      VcfSource* vcf = new VcfSource(threads);
      input.reset(vcf);
      vcf->SetChromosomeX(xRule);
      if (markerFilter.Active())
         vcf->SetMarkerFilter(&markerFilter);
      vcf->SetPersons(persons, &samples);
      matched = vcf->Open(options.vcf.c_str(), options.region.c_str(), ped);
   }
   else if (options.bgen.Length() > 0)
   {
      BgenSource* bgen = new BgenSource;
      input.reset(bgen);
      bgen->SetChromosomeX(xRule);
      if (markerFilter.Active())
         bgen->SetMarkerFilter(&markerFilter);
      bgen->SetPersons(persons, &samples);
      matched = bgen->Open(options.bgen.c_str(), options.sampleFile.c_str(),
                           options.region.c_str(), ped);
   }
   else
   {
      dosageFile = new DosageFileSource(threads, memoryLimit);
      input.reset(dosageFile);
      if (markerFilter.Active())
         dosageFile->SetMarkerFilter(&markerFilter);
      dosageFile->SetPersons(persons, &samples);
      matched = dosageFile->Open(options.infofile, options.dosefile, ped);
   }
   MarkerSource& source = *input;
   const std::string noMarker =
      markerFilter.Active() ? "--extract and --exclude leave no marker" : source.NoMarkers();
   if (options.pheno.Length() > 0)
      NotePersonsWithoutDosages(ped, source, options.pheno.c_str());
   if (matched == 0)
   {
      FinishOutput();
      return NothingAnalysed(source.MarkerCount() == 0 ? noMarker.c_str()
                                                       : source.NoIndividuals().c_str());
   }

   // Covariates enter the models only when they are used.
   const int covariates = options.useCovariates ? PedigreeGlobals::covariateCount : 0;

   // With --quantitative the quantitative traits are tested too, after the statuses; the
   // quantitative columns of a phenotype table are tested without it.
   const bool quantitative = options.quantitative || options.pheno.Length() > 0;
   if (PedigreeGlobals::affectionCount == 0 && !(quantitative && PedigreeGlobals::traitCount > 0))
   {
      FinishOutput();
      const std::string none =
         options.pheno.Length() > 0
            ? "the phenotype table " + std::string(options.pheno.c_str()) +
                 " has no affection status or quantitative trait"
         : quantitative ? "the data file has no affection status or quantitative trait"
                        : "the data file has no affection status";
      return NothingAnalysed(none.c_str());
   }

   // Every trait of the run has its LOCO file.
   if (options.pred.Length() > 0)
   {
      std::vector<std::string> traits;
      for (int a = 0; a < PedigreeGlobals::affectionCount; a++)
         traits.push_back(PedigreeGlobals::affectionNames[a].c_str());
      for (int t = 0; quantitative && t < PedigreeGlobals::traitCount; t++)
         traits.push_back(PedigreeGlobals::traitNames[t].c_str());
      predictions.CheckTraits(traits);
   }

   PrintHeader(options.likelihoodratio, options.verboseSampleSize);
   CheckOutput();

   Driver analysis(options, ped, source, covariates, threads);
   if (options.pred.Length() > 0)
      analysis.SetOffsets(&predictions);
   ReportSink report;
   analysis.AddSink(&report);
   TableSink tableSink(table);
   if (table.IsOpen())
      analysis.AddSink(&tableSink);
   std::unique_ptr<GwasSsfSink> gwasSsfSink;
   if (gwasSsf)
   {
      gwasSsfSink.reset(new GwasSsfSink(*gwasSsf));
      analysis.AddSink(gwasSsfSink.get());
   }
   std::unique_ptr<HtmlReportSink> htmlSink;
   if (html.IsOpen())
   {
      // The page describes the run when it ends, its notes written.
      htmlSink.reset(new HtmlReportSink(html, [&]() {
         RunDescriptionInput run;
         run.argc = argc;
         run.argv = argv;
         run.started = started;
         run.wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
         run.threads = threads;
         run.pedigreePersons = pedigreePersons;
         run.matched = matched;
         run.quantitative = quantitative;
         return DescribeRun(run, options, ped, source, analysis);
      }));
      analysis.AddSink(htmlSink.get());
   }
   analysis.Run(quantitative);

   auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start).count();
   std::printf("\nAnalysis took %d seconds\n\n", (int)seconds);

   if (dosageFile != nullptr)
      NoteDosageText(dosageFile->TextSummary(analysis.usedRows), dosageFile->Markers());
   analysis.flips.Report();
   FinishOutput();
   // The sinks commit their files; a run that analysed nothing leaves none.
   analysis.Finish((long)seconds);

   // A run that printed no result row failed, whatever stopped it.
   if (analysis.RowsWritten() == 0)
      return NothingAnalysed(source.MarkerCount() == 0
                                ? noMarker.c_str()
                                : quantitative
                                     ? "no affection status or quantitative trait has "
                                       "individuals with phenotype and covariate data"
                                     : "no affection status has individuals with phenotype "
                                       "and covariate data");
   return 0;
}
