#include "base/InputFile.h"

#include <cstring>

IFILE::IFILE(const char* filename, const char* mode)
{
   gzMode = true;
   handle = nullptr;
   if (filename == nullptr)
      return;

   // zlib reads gzip-compressed and plain files alike.
   handle = gzopen(filename, mode);
   if (handle != nullptr)
   {
      // Files are read one character at a time: a larger buffer means fewer reads.
      gzbuffer(static_cast<gzFile>(handle), 1 << 17);
      return;
   }

   // A compressed file that zlib cannot open is not tried as a plain stream.
   size_t length = strlen(filename);
   if (length > 2 && strcmp(filename + length - 3, ".gz") == 0)
      return;

   gzMode = false;
   handle = fopen(filename, mode);
}
