// Fuzz target: the pedigree file in the native and the MENDEL layout, read with its
// data-description file. The input holds the data file and the pedigree file, separated by a
// line "%%"; four sections (data, pedigree, data, pedigree) make a merge of two pairs of
// files, as comma-separated names on the command line do. An input without a separator is a
// pedigree file read with an empty data file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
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
   if (sections.size() == 1)
      sections.insert(sections.begin(), std::string());

   std::string dataFiles, pedigreeFiles;
   int pairs = sections.size() >= 4 ? 2 : 1;
   for (int i = 0; i < pairs; i++)
   {
      std::string n = std::to_string(i + 1);
      std::string dat = WriteScratchFile("pheno" + n + ".dat", sections[2 * i]);
      std::string ped = WriteScratchFile("pheno" + n + ".ped", sections[2 * i + 1]);
      dataFiles += (i ? "," : "") + dat;
      pedigreeFiles += (i ? "," : "") + ped;
   }

   try
   {
      Pedigree ped;
      ped.Prepare(dataFiles.c_str());
      ped.Load(pedigreeFiles.c_str());
      for (int i = 0; i < ped.count; i++)
         ped.FindPerson(ped.persons[i]->famid.c_str(), ped.persons[i]->pid.c_str());
   }
   catch (const FatalExit&)
   {
   }
   EndInput();
   return 0;
}
