// Fuzz target: the marker-information file and the dosage file, plain or gzip, through the
// whole run of the program. The first byte of the input chooses how the dosage file is
// written and which options are given:
//   bits 0-1: 0 plain; 1 gzip-compressed; 2 the bytes as they are, under a name ending in
//             ".gz" (damaged or truncated compressed files); 3 plain, named with -g
//   bit 2:    --method simplex      bit 3: --frequency
//   bit 4:    --verboseSampleSize   bit 5: --useCovariates (switches the covariates off)
//   bit 6:    --likelihoodratio (off)
// The rest holds the marker-information file and the dosage file, separated by a line "%%";
// a third and a fourth section replace the data file and the pedigree file of the fixed
// study (which has the persons F1->1 to F4->3).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
   FuzzInitialize();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   if (size == 0)
      return 0;
   BeginInput();

   int flags = data[0];
   std::vector<std::string> sections = SplitSections(data + 1, size - 1);
   if (sections.size() == 1)
      sections.insert(sections.begin(), markerInfoFile);

   WriteScratchFile("pheno.dat", sections.size() > 2 ? sections[2] : nativeDataFile);
   WriteScratchFile("pheno.ped", sections.size() > 3 ? sections[3] : nativePedigreeFile);
   WriteScratchFile("sample.mlinfo", sections[0]);

   std::vector<std::string> arguments;
   switch (flags & 3)
   {
   case 0:
      WriteScratchFile("sample.mldose", sections[1]);
      break;
   case 1:
      WriteScratchGzip("sample.mldose.gz", sections[1]);
      arguments = {"--dosefile", "sample.mldose.gz"};
      break;
   case 2:
      WriteScratchFile("sample.mldose.gz", sections[1]);
      arguments = {"--dosefile", "sample.mldose.gz"};
      break;
   case 3:
      WriteScratchFile("doses.txt", sections[1]);
      arguments = {"-g", "doses.txt"};
      break;
   }
   if (flags & 4)
      arguments.insert(arguments.end(), {"--method", "simplex"});
   if (flags & 8)
      arguments.push_back("--frequency");
   if (flags & 16)
      arguments.push_back("--verboseSampleSize");
   if (flags & 32)
      arguments.push_back("--useCovariates");
   if (flags & 64)
      arguments.push_back("--likelihoodratio");

   RunProgram(arguments);
   EndInput();
   return 0;
}
