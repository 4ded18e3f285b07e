#include "base/InputFile.h"

#include <cerrno>
#include <cstring>

#include "base/Error.h"

IFILE::IFILE(const char* filename, const char* mode)
{
   gzMode = true;
   handle = nullptr;
   if (filename == nullptr)
      return;
   name = std::make_shared<const std::string>(filename);

   // zlib reads gzip-compressed and plain files alike. A file that could not be opened for
   // want of memory is not tried as a plain stream either.
   errno = 0;
   handle = gzopen(filename, mode);
   if (handle == nullptr && errno == ENOMEM)
      error("Not enough memory\n");
   if (handle != nullptr)
   {
      // Lines are taken from zlib's output buffer a block at a time: a larger buffer means
      // fewer calls into zlib.
      gzbuffer(static_cast<gzFile>(handle), 1 << 17);
      return;
   }

   // A compressed file that zlib cannot open is not tried as a plain stream.
   openErrno = errno;
   size_t length = strlen(filename);
   if (length > 2 && strcmp(filename + length - 3, ".gz") == 0)
      return;

   gzMode = false;
   errno = 0;
   handle = fopen(filename, mode);
   if (handle == nullptr && errno != 0)
      openErrno = errno;
   if (handle == nullptr && errno == ENOMEM)
      error("Not enough memory\n");
}

void IFILE::CheckEndOfInput() const
{
   if (handle == nullptr || !gzMode)
      return;

   // zlib reports a stream cut short (Z_BUF_ERROR, "unexpected end of file") or corrupt
   // data (Z_DATA_ERROR) here; a proper end of input leaves Z_OK.
   int code = Z_OK;
   const char* message = gzerror(static_cast<gzFile>(handle), &code);
   if (code == Z_MEM_ERROR)
      error("Not enough memory\n");
   if (code != Z_OK)
      error("The file %s is damaged or truncated (%s)\n", FileName(), message);
}
