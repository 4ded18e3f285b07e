// Fuzz target: the phenotype and covariate tables of PLINK 2 and regenie, read into a
// pedigree, and the sample and marker lists. The input holds the phenotype table, then
// optionally a covariate table, a --keep list and an --extract list, separated by lines "%%".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "input/ListFilter.h"
#include "input/SampleTable.h"
#include "pedigree/Pedigree.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
   FuzzInitialize();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   BeginInput();
   std::vector<std::string> sections = SplitSections(data, size);
   sections.resize(4);
   std::string pheno = WriteScratchFile("study.psam", sections[0]);
   std::string covar = sections[1].empty() ? "" : WriteScratchFile("covar.txt", sections[1]);
   std::string keep = sections[2].empty() ? "" : WriteScratchFile("keep.txt", sections[2]);
   std::string extract = sections[3].empty() ? "" : WriteScratchFile("extract.txt", sections[3]);

   try
   {
      Pedigree ped;
      SampleTableRequest request;
      request.pheno = pheno.c_str();
      request.covar = covar.c_str();
      LoadSampleTables(ped, request);
      SampleFilter samples;
      samples.Read(keep.c_str(), "");
      samples.Apply(ped);
      MarkerFilter markers;
      markers.Read(extract.c_str(), "");
      markers.Keeps("rs1");
   }
   catch (const FatalExit&)
   {
   }
   EndInput();
   return 0;
}
