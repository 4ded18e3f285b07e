#include <chrono>
#include <cstdio>
#include <cstring>

#include "Analysis.h"
#include "DosageInput.h"
#include "Options.h"
#include "Report.h"
#include "SimplexAnalysis.h"
#include "base/InputFile.h"
#include "base/MemoryAllocators.h"
#include "base/Output.h"
#include "base/StringArray.h"
#include "base/StringHash.h"
#include "pedigree/Pedigree.h"

namespace
{

// The constructors of static objects allocate before main begins, so the handler of
// allocation failures is installed before them.
__attribute__((constructor(101))) void StopOnAllocationFailureFromTheStart()
{
   StopOnAllocationFailure();
}

} // namespace

// Run sequence of the program; the role files do the work.
int main(int argc, char** argv)
{
   PrepareStandardStreams();
   std::setvbuf(stdout, nullptr, _IONBF, 0);
   std::setvbuf(stderr, nullptr, _IONBF, 0);

   // Wall-clock time: on Linux clock() counts processor time.
   auto start = std::chrono::steady_clock::now();

   std::printf("tarnwick 1.0.19 -- Disease-snp Association Tests with Imputed Dosages\n"
               "(c) tarnwick developers; results come with no warranty\n\n");
   CheckOutput();

   Options options;
   options.ReadCommandLine(argc, argv);

   // The per-row counts replace the sample-size line.
   if (options.verboseSampleSize)
      options.samplesize = false;

   Pedigree ped;
   ped.Prepare(options.datfile);
   ped.Load(options.pedfile);

   StringArray markerLines;
   int markers = ReadMarkerInfo(options.infofile, markerLines);

   IFILE dosage;
   StringHash dosageKeys(32);
   if (ScanDosageFile(options.dosefile, markers, ped, dosage, dosageKeys) == 0)
   {
      ifclose(dosage);
      FinishOutput();
      return 0;
   }

   if (!options.useCovariates)
      PedigreeGlobals::covariateCount = 0;

   if (PedigreeGlobals::affectionCount == 0)
   {
      ifclose(dosage);
      FinishOutput();
      return 0;
   }

   PrintHeader(options.likelihoodratio, options.verboseSampleSize);
   CheckOutput();

   Analysis analysis(options, ped, markerLines, dosage, dosageKeys);
   if (std::strcmp(options.method.c_str(), "newton") == 0)
      analysis.AnalyseNewton();
   if (std::strcmp(options.method.c_str(), "simplex") == 0)
      AnalyseSimplex(analysis);

   auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start).count();
   std::printf("\nAnalysis took %d seconds\n\n", (int)seconds);

   NoteDosageText(analysis.dosageText.summary, markerLines);
   ifclose(dosage);
   FinishOutput();
   return 0;
}
