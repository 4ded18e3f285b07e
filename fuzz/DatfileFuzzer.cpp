// Fuzz target: the data-description file in its three layouts (native, LINKAGE, MENDEL),
// which the reader tells apart by the first line. The input is the whole file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/StringBasics.h"
#include "pedigree/PedigreeDescription.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
   FuzzInitialize();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   BeginInput();
   std::string path =
      WriteScratchFile("pheno.dat", std::string(reinterpret_cast<const char*>(data), size));
   try
   {
      PedigreeDescription description;
      description.Load(path.c_str(), false);
      String summary;
      description.ColumnSummary(summary);
      description.CountTextColumns();
   }
   catch (const FatalExit&)
   {
   }
   EndInput();
   return 0;
}
