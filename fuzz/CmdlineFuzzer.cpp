// Fuzz target: the command line, through the whole run of the program. The input is split
// into arguments at every NUL byte and line break; the program runs in a folder holding a
// small study in each layout (see Fixtures.h), so that file names given on the command line
// can name real files of every kind, or none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
   FuzzInitialize();
   WriteFixtures();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   BeginInput();
   std::vector<std::string> arguments;
   std::string current;
   for (size_t i = 0; i < size; i++)
   {
      char c = static_cast<char>(data[i]);
      if (c == '\0' || c == '\n')
      {
         arguments.push_back(current);
         current.clear();
      }
      else
         current += c;
   }
   if (!current.empty())
      arguments.push_back(current);

   RunProgram(arguments);
   EndInput();
   return 0;
}
