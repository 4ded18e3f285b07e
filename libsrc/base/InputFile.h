#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// What the readers of an open input file see: a window of bytes that have been delivered and
// not yet consumed, refilled a block at a time. Everything a file's readers need is kept
// here, so that files read on different threads share nothing.
class InputSource
{
public:
   // The bytes delivered and not yet consumed: [next, end).
   const char* next = nullptr;
   const char* end = nullptr;
   // True once a read has found no more input.
   bool past = false;
   // The line-end state of String::ReadLine for this file: the last character it consumed.
   char lineEnd = 0;

   virtual ~InputSource() = default;

   // Makes the next block of input the window and returns true; returns false, with past set
   // and an empty window, when there is no more input (then Failure() tells whether the input
   // ended on damaged data). Never calls error. A UTF-8 byte-order mark (EF BB BF) at the very
   // start of the input is skipped.
   bool Fill();

   // The reason, in zlib's words ("name: unexpected end of file"), when the input ended on
   // damaged or truncated compressed data or a failed read; null at a proper end of input.
   virtual const char* Failure() const = 0;

   // Moves back to the start of the input. Where the input cannot move back (a pipe) nothing
   // changes. The line-end state is kept.
   void Rewind();

   // Releases the file; returns 0 on success.
   virtual int Close() = 0;

   // With the window empty: delivers the next block of input straight into dest, when the
   // source can (a gzip member inflated by ISA-L) and the block fits into capacity bytes,
   // and returns its size; the blocks, and what an error leaves delivered, are those Fill
   // would give. Returns 0 when it delivers nothing; then Fill goes on.
   size_t FillInto(char* dest, size_t capacity)
   {
      return markPending ? 0 : FetchInto(dest, capacity);
   }

protected:
   virtual size_t FetchInto(char*, size_t) { return 0; }

   // Sets next and end to the next block of at least one byte and returns true, or returns
   // false at the end of the input (and on every later call). Each block is preceded by at
   // least four writable bytes, where a false start of a byte-order mark is put back.
   virtual bool Fetch() = 0;
   // Moves the source back to its start; false when it cannot.
   virtual bool Reposition() = 0;
   // True for an input whose start may hold a byte-order mark, and while that start is still
   // to be checked.
   bool marked = true;
   bool markPending = true;
};

// Handle of an input file. Files are read through the program's own reader, which reads
// gzip-compressed and plain files alike, as zlib's gzip file interface does: a file is
// inflated when it begins with the gzip magic bytes and read as it is otherwise, whatever its
// name. Names that this reader cannot open are tried as a C stream, except names ending in
// ".gz". A small value type: copies refer to the same open file.
class IFILE
{
public:
   bool gzMode;          // true: read by the program's own reader; false: through a C stream
   InputSource* handle;  // null when the file could not be opened
   // The name the file was opened by, for messages; shared by all copies.
   std::shared_ptr<const std::string> name;
   // When the file could not be opened: the errno of the failed open (0 when not known).
   int openErrno = 0;

   // A handle that refers to no file (OpenFailed() is true).
   IFILE() : gzMode(false), handle(nullptr) {}

   // Opens filename with mode (readers use "rb"). Test OpenFailed() afterwards. A mode that
   // does not read (one with "+", or whose last of "r", "w", "a" is not "r") is opened as a
   // C stream, as zlib refuses it.
   IFILE(const char* filename, const char* mode);

   // True when the file could not be opened (or has been closed through ifclose).
   bool OpenFailed() const { return handle == nullptr; }

   // The name the file was opened by; empty for a handle that refers to no file.
   const char* FileName() const { return name ? name->c_str() : ""; }

   // To be called when a read has found no more input: stops the run through error, with the
   // file name and zlib's description, when the input ended on damaged or truncated
   // compressed data (or a failed read) rather than at its proper end.
   void CheckEndOfInput() const;

   // Returns a handle that reads input from where it stands and keeps in memory every byte it
   // has read, so that it can be rewound whatever input is (a pipe, a FIFO, a gzip stream);
   // each byte of input is read once. The handle has input's name and line-end state, and
   // reports damaged data (through CheckEndOfInput) where input would. It reads through
   // input, so it must be closed before input, which still has to be closed itself. A handle
   // that refers to no file gives one that refers to no file.
   static IFILE Replayable(IFILE& input);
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
   InputSource* input = file.handle;
   if (input == nullptr)
      return EOF;
   if (input->next == input->end && !input->Fill())
   {
      file.CheckEndOfInput();
      return EOF;
   }
   return static_cast<unsigned char>(*input->next++);
}

// Reads up to size bytes into buffer, fewer only at the end of input; returns the number
// read, 0 at end of input or when no file is open. Fatal when a compressed file is damaged or
// truncated.
inline int ifread(IFILE& file, void* buffer, int size)
{
   InputSource* input = file.handle;
   if (input == nullptr || size <= 0)
      return 0;
   char* out = static_cast<char*>(buffer);
   int count = 0;
   while (count < size)
   {
      if (input->next == input->end)
      {
         // Large reads of compressed input are inflated in place, without a copy.
         size_t direct = input->FillInto(out + count, (size_t)(size - count));
         if (direct > 0)
         {
            count += (int)direct;
            continue;
         }
      }
      if (input->next == input->end && !input->Fill())
      {
         file.CheckEndOfInput();
         break;
      }
      size_t available = (size_t)(input->end - input->next);
      size_t take = available < (size_t)(size - count) ? available : (size_t)(size - count);
      std::memcpy(out + count, input->next, take);
      input->next += take;
      count += (int)take;
   }
   return count;
}

// True once a read has found the end of input (and always when no file is open).
inline bool ifeof(IFILE& file)
{
   return file.handle == nullptr || file.handle->past;
}

// Moves back to the start of the file; does nothing where the input cannot move back.
inline void ifrewind(IFILE& file)
{
   if (file.handle != nullptr)
      file.handle->Rewind();
}

// Closes the file and clears this handle (other copies must no longer be used). Returns 0
// on success; closing a handle that refers to no file does nothing and returns 0.
inline int ifclose(IFILE& file)
{
   if (file.handle == nullptr)
      return 0;
   int result = file.handle->Close();
   delete file.handle;
   file.handle = nullptr;
   return result;
}
