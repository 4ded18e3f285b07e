// Fuzz target: FORTRAN format statements with their records. The first line of the input is
// the statement, the rest the records. The reader is asked for a fixed sequence of fields,
// characters and integers with a flush now and then, as the MENDEL readers ask.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/InputFile.h"
#include "base/StringBasics.h"
#include "pedigree/FortranFormat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
   FuzzInitialize();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   BeginInput();
   std::string text(reinterpret_cast<const char*>(data), size);
   size_t end = text.find('\n');
   std::string statement = text.substr(0, end);
   std::string records = end == std::string::npos ? std::string() : text.substr(end + 1);
   std::string path = WriteScratchFile("records.txt", records);

   IFILE input(path.c_str(), "rb");
   try
   {
      FortranFormat reader;
      reader.SetInputFile(input);
      reader.SetFormat(String(statement.c_str()));
      String field;
      for (int request = 0; request < 64; request++)
      {
         switch (request % 5)
         {
         case 3:
            reader.GetNextCharacter();
            break;
         case 4:
            reader.GetNextInteger();
            break;
         default:
            reader.GetNextField(field);
         }
         if (request % 16 == 15)
            reader.Flush();
      }
   }
   catch (const FatalExit&)
   {
   }
   ifclose(input);
   EndInput();
   return 0;
}
