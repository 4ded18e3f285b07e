#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <zlib.h>

// Handle of an input file. Files are read through zlib's gzip file interface, which reads
// gzip-compressed and plain files alike; names that zlib cannot open are tried as a C stream,
// except names ending in ".gz". A small value type: copies refer to the same open file.
class IFILE
{
public:
   bool gzMode;  // true: handle is a gzFile; false: a FILE*
   void* handle; // null when the file could not be opened
   // The name the file was opened by, for messages; shared by all copies.
   std::shared_ptr<const std::string> name;
   // When the file could not be opened: the errno of the failed open (0 when not known).
   int openErrno = 0;

   // A handle that refers to no file (OpenFailed() is true).
   IFILE() : gzMode(false), handle(nullptr) {}

   // Opens filename with mode (readers use "rb"). Test OpenFailed() afterwards.
   IFILE(const char* filename, const char* mode);

   // True when the file could not be opened (or has been closed through ifclose).
   bool OpenFailed() const { return handle == nullptr; }

   // The name the file was opened by; empty for a handle that refers to no file.
   const char* FileName() const { return name ? name->c_str() : ""; }

   // To be called when a read of a compressed file has found no more input: stops the run
   // through error, with the file name and zlib's description, when the input ended on
   // damaged or truncated compressed data rather than at its proper end.
   void CheckEndOfInput() const;
};

// Opens filename with mode; test the result with OpenFailed().
inline IFILE ifopen(const char* filename, const char* mode)
{
   return IFILE(filename, mode);
}

// Reads one character; returns EOF (-1) at end of input or when no file is open. Fatal when
// a compressed file is damaged or truncated.
inline int ifgetc(IFILE& file)
{
   if (file.handle == nullptr)
      return EOF;
   if (!file.gzMode)
      return fgetc(static_cast<FILE*>(file.handle));
   int ch = gzgetc(static_cast<gzFile>(file.handle));
   if (ch == EOF)
      file.CheckEndOfInput();
   return ch;
}

// Reads up to size bytes into buffer; returns the number read, 0 at end of input or when no
// file is open. Fatal when a compressed file is damaged or truncated.
inline int ifread(IFILE& file, void* buffer, int size)
{
   if (file.handle == nullptr || size <= 0)
      return 0;
   if (!file.gzMode)
      return (int)fread(buffer, 1, (size_t)size, static_cast<FILE*>(file.handle));
   int count = gzread(static_cast<gzFile>(file.handle), buffer, (unsigned)size);
   if (count < size)
      file.CheckEndOfInput();
   return count < 0 ? 0 : count;
}

// True once a read has found the end of input (and always when no file is open).
inline bool ifeof(IFILE& file)
{
   if (file.handle == nullptr)
      return true;
   return file.gzMode ? gzeof(static_cast<gzFile>(file.handle)) != 0
                      : feof(static_cast<FILE*>(file.handle)) != 0;
}

// Moves back to the start of the file.
inline void ifrewind(IFILE& file)
{
   if (file.handle == nullptr)
      return;
   if (file.gzMode)
      gzrewind(static_cast<gzFile>(file.handle));
   else
      rewind(static_cast<FILE*>(file.handle));
}

// Closes the file and clears this handle (other copies must no longer be used). Returns 0
// on success; closing a handle that refers to no file does nothing and returns 0.
inline int ifclose(IFILE& file)
{
   if (file.handle == nullptr)
      return 0;
   int result = file.gzMode ? gzclose(static_cast<gzFile>(file.handle))
                            : fclose(static_cast<FILE*>(file.handle));
   file.handle = nullptr;
   return result;
}
