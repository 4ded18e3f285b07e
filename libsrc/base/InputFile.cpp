#include "base/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include "base/Error.h"

namespace
{

const unsigned char byteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// Writable bytes in front of every block, where a false start of a byte-order mark is put
// back.
const size_t headroom = 16;

// Raw reads: plain files are read this much at a time, and so is compressed input.
const size_t readBlock = size_t(1) << 20;

// zlib's gzip file interface, given a buffer of 128 KiB as the program used to give it,
// inflates up to 256 KiB at a time, a new block at the start of each gzip member, and on
// corrupt data drops the block that holds the damage. Blocks are cut at the same places here,
// so that damaged input delivers what it always did before the error.
const size_t inflateBlock = size_t(1) << 18;

// zlib's input buffer of that interface: the compressed bytes read at a time by the zlib
// inflater.
const size_t zlibReadBlock = size_t(1) << 17;

// Reads up to count bytes; -1 on a failed read (errno tells why), 0 at end of input.
ssize_t ReadSome(int fd, unsigned char* into, size_t count)
{
   for (;;)
   {
      ssize_t got = read(fd, into, count);
      if (got >= 0 || errno != EINTR)
         return got;
   }
}

// An input read from a file descriptor: plain text as it is, gzip members inflated through
// ISA-L, or through zlib for input that cannot be read again (a pipe) and for anything that
// ISA-L does not read (then the file is read again from its start with zlib, which also gives
// the words for damaged data). This follows zlib's gzip file interface throughout: input that
// begins with the gzip magic bytes is inflated, member after member, as zcat does; bytes after
// a member that do not begin another are ignored; input that does not begin with the magic
// bytes is read as it is.
class FileSource : public InputSource
{
public:
   FileSource(int descriptor, const char* filename) : fd(descriptor), path(filename)
   {
      struct stat info;
      // Only a file that can be read again may fall back to zlib half way through.
      seekable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
      engine = seekable ? Engine::Isal : Engine::Zlib;
      // A small file gets a buffer of its size (the data-description and pedigree files).
      readSize = readBlock;
      if (seekable && info.st_size >= 0 && static_cast<uint64_t>(info.st_size) < readBlock)
         readSize = std::max<size_t>(static_cast<size_t>(info.st_size) + 1, 4096);
      in.resize(headroom + readSize);
      Restart();
   }

   ~FileSource() override
   {
      if (zlibReady)
         inflateEnd(&zlib);
      if (fd >= 0)
         close(fd);
   }

   const char* Failure() const override { return failed ? failure.c_str() : nullptr; }

   int Close() override
   {
      int result = close(fd);
      fd = -1;
      return result;
   }

protected:
   bool Fetch() override;
   size_t FetchInto(char* dest, size_t capacity) override;

   bool Reposition() override
   {
      if (lseek(fd, 0, SEEK_SET) < 0)
         return false;
      Restart();
      skip = 0;
      failed = false;
      failure.clear();
      return true;
   }

private:
   enum class Stage
   {
      Look,   // at the start of the input or after a member: what comes next?
      Copy,   // plain input
      Member, // inside a gzip member
      End     // no more input
   };
   enum class Engine
   {
      Isal,
      Zlib
   };
   enum class Outcome
   {
      Block,  // a block (possibly empty, at the end of a member) is ready
      Failed, // the input ended on an error that zlib reports; nothing to deliver
      Retry   // ISA-L could not go on: read the file again with zlib
   };

   int fd;
   std::string path;
   bool seekable;
   size_t readSize; // the capacity of in after its headroom
   Engine engine;
   Stage stage = Stage::Look;
   bool first = true; // nothing has been looked at yet

   // Compressed (or plain) bytes read and not yet used: [inNext, inNext + inAvail).
   std::vector<unsigned char> in;
   unsigned char* inNext = nullptr;
   size_t inAvail = 0;
   bool inEof = false;

   // Inflated output, headroom first.
   std::vector<unsigned char> out;
   // Inflated bytes produced in this reading of the file, and, after a switch to zlib, the
   // number already delivered by ISA-L, which the new reading passes over.
   uint64_t produced = 0;
   uint64_t skip = 0;

   std::vector<unsigned char> isalState; // struct inflate_state, made on first use
   z_stream zlib;
   bool zlibReady = false;

   bool failed = false;
   std::string failure;

   inflate_state* Isal() { return reinterpret_cast<inflate_state*>(isalState.data()); }

   // Back to the start of the input, as just opened.
   void Restart()
   {
      stage = Stage::Look;
      first = true;
      inNext = in.data() + headroom;
      inAvail = 0;
      inEof = false;
      produced = 0;
   }

   // Ends the input with zlib's description: the name, ": " and the reason.
   void Fail(const char* reason)
   {
      failed = true;
      failure = path + ": " + reason;
   }

   // Reads until at least count bytes are waiting or the input has ended; false on a failed
   // read.
   bool Gather(size_t count);
   // Reads after the waiting bytes, at most up to capacity of them, until need are waiting or
   // the input has ended (after one read when once); false on a failed read.
   bool ReadUntil(size_t need, size_t capacity, bool once);
   // Reads more compressed input when none is waiting; false on a failed read.
   bool Refill(size_t limit);
   // Begins a gzip member at inNext.
   void StartMember();
   // Switches to zlib and reads the file again from its start.
   bool SwitchToZlib();
   // Inflates the next block into block (inflateBlock bytes of room).
   Outcome InflateIsal(unsigned char* block, size_t& got);
   Outcome InflateZlib(size_t& got);
};

bool FileSource::Gather(size_t count)
{
   if (inNext == nullptr)
      inNext = in.data() + headroom;
   if (inAvail >= count || inEof)
      return true;
   unsigned char* start = in.data() + headroom;
   if (inAvail > 0 && inNext != start)
      std::memmove(start, inNext, inAvail);
   inNext = start;
   return ReadUntil(count, readSize, false);
}

bool FileSource::ReadUntil(size_t need, size_t capacity, bool once)
{
   while (inAvail < need && !inEof)
   {
      ssize_t got = ReadSome(fd, inNext + inAvail, capacity - inAvail);
      if (got < 0)
      {
         Fail(std::strerror(errno));
         return false;
      }
      if (got == 0)
         inEof = true;
      inAvail += static_cast<size_t>(got);
      if (once)
         break;
   }
   return true;
}

bool FileSource::Refill(size_t limit)
{
   if (inAvail > 0 || inEof)
      return true;
   inNext = in.data() + headroom;
   // zlib reads its buffer full (or to the end of the input) before it inflates again;
   // ISA-L takes whatever has come.
   return ReadUntil(limit, limit, engine == Engine::Isal);
}

void FileSource::StartMember()
{
   if (out.empty())
      out.resize(headroom + inflateBlock);
   stage = Stage::Member;
   if (engine == Engine::Isal)
   {
      // ISA-L ignores the reserved flag bits of a gzip header, which zlib refuses ("unknown
      // header flags set"): such a member goes to zlib.
      if (!Gather(4))
      {
         stage = Stage::End;
         return;
      }
      if (inAvail >= 4 && (inNext[3] & 0xe0) != 0)
      {
         SwitchToZlib();
         return;
      }
      if (isalState.empty())
         isalState.resize(sizeof(inflate_state));
      isal_inflate_init(Isal());
      Isal()->crc_flag = ISAL_GZIP;
      return;
   }
   if (!zlibReady)
   {
      std::memset(&zlib, 0, sizeof(zlib));
      // 15 + 16: a window of 32 KiB, gzip members only, as zlib's gzip file interface.
      if (inflateInit2(&zlib, 15 + 16) != Z_OK)
      {
         failed = true;
         failure = "out of memory";
         stage = Stage::End;
         return;
      }
      zlibReady = true;
   }
   else
      inflateReset(&zlib);
}

bool FileSource::SwitchToZlib()
{
   engine = Engine::Zlib;
   skip = produced;
   if (lseek(fd, 0, SEEK_SET) < 0)
   {
      Fail(std::strerror(errno));
      stage = Stage::End;
      return false;
   }
   Restart();
   return true;
}

FileSource::Outcome FileSource::InflateIsal(unsigned char* block, size_t& got)
{
   inflate_state* state = Isal();
   state->next_out = block;
   state->avail_out = static_cast<uint32_t>(inflateBlock);
   for (;;)
   {
      if (inAvail == 0 && !Refill(readSize))
         return Outcome::Failed;
      state->next_in = inNext;
      state->avail_in = static_cast<uint32_t>(inAvail);
      uint32_t before = state->avail_out;
      int result = isal_inflate(state);
      inNext = state->next_in;
      size_t used = inAvail - state->avail_in;
      inAvail = state->avail_in;
      if (result < 0)
         return Outcome::Retry;
      if (state->block_state == ISAL_BLOCK_FINISH)
      {
         got = inflateBlock - state->avail_out;
         stage = Stage::Look;
         return Outcome::Block;
      }
      if (state->avail_out == 0)
      {
         got = inflateBlock;
         return Outcome::Block;
      }
      // No progress: the member is cut short (ISA-L may still hold bits of it after the
      // input has ended, hence the call above), or ISA-L is stuck. zlib decides.
      if (used == 0 && state->avail_out == before && (inAvail > 0 || inEof))
         return Outcome::Retry;
   }
}

FileSource::Outcome FileSource::InflateZlib(size_t& got)
{
   // As zlib's own gzip reader inflates a block (gz_decomp), with its words for every error.
   unsigned char* block = out.data() + headroom;
   zlib.next_out = block;
   zlib.avail_out = static_cast<uInt>(inflateBlock);
   int result = Z_OK;
   do
   {
      if (inAvail == 0 && !Refill(std::min(zlibReadBlock, readSize)))
         return Outcome::Failed;
      if (inAvail == 0)
      {
         // Truncated: what was inflated is still delivered; the error shows at the end.
         Fail("unexpected end of file");
         break;
      }
      zlib.next_in = inNext;
      zlib.avail_in = static_cast<uInt>(inAvail);
      result = inflate(&zlib, Z_NO_FLUSH);
      inNext = zlib.next_in;
      inAvail = zlib.avail_in;
      if (result == Z_STREAM_ERROR || result == Z_NEED_DICT)
      {
         Fail("internal error: inflate stream corrupt");
         return Outcome::Failed;
      }
      if (result == Z_MEM_ERROR)
      {
         failed = true;
         failure = "out of memory"; // zlib gives this one without the name
         return Outcome::Failed;
      }
      if (result == Z_DATA_ERROR)
      {
         Fail(zlib.msg == nullptr ? "compressed data error" : zlib.msg);
         return Outcome::Failed;
      }
   } while (zlib.avail_out != 0 && result != Z_STREAM_END);
   got = inflateBlock - zlib.avail_out;
   if (result == Z_STREAM_END)
      stage = Stage::Look;
   return Outcome::Block;
}

bool FileSource::Fetch()
{
   for (;;)
   {
      switch (stage)
      {
      case Stage::Look:
         if (!Gather(2))
         {
            stage = Stage::End;
            return false;
         }
         if (inAvail >= 2 && inNext[0] == 0x1f && inNext[1] == 0x8b)
         {
            first = false;
            StartMember();
            continue;
         }
         if (!first)
         {
            // Not another member: the rest is ignored.
            stage = Stage::End;
            return false;
         }
         first = false;
         stage = Stage::Copy;
         if (inAvail > 0)
         {
            next = reinterpret_cast<const char*>(inNext);
            end = next + inAvail;
            inAvail = 0;
            return true;
         }
         continue;

      case Stage::Copy:
      {
         if (inEof)
         {
            stage = Stage::End;
            return false;
         }
         unsigned char* start = in.data() + headroom;
         ssize_t got = ReadSome(fd, start, readSize);
         if (got <= 0)
         {
            if (got < 0)
               Fail(std::strerror(errno));
            inEof = true;
            stage = Stage::End;
            return false;
         }
         next = reinterpret_cast<const char*>(start);
         end = next + got;
         return true;
      }

      case Stage::Member:
      {
         size_t got = 0;
         Outcome outcome = engine == Engine::Isal ? InflateIsal(out.data() + headroom, got)
                                                  : InflateZlib(got);
         if (outcome == Outcome::Retry)
         {
            if (!SwitchToZlib())
               return false;
            continue;
         }
         if (outcome == Outcome::Failed)
         {
            stage = Stage::End;
            return false;
         }
         if (failed)
            stage = Stage::End; // truncated: this block is the last
         uint64_t start = produced;
         produced += got;
         if (got == 0 || produced <= skip)
         {
            if (stage == Stage::End)
               return false;
            continue; // delivered before the switch to zlib, or empty
         }
         size_t offset = skip > start ? static_cast<size_t>(skip - start) : 0;
         next = reinterpret_cast<const char*>(out.data() + headroom + offset);
         end = reinterpret_cast<const char*>(out.data() + headroom + got);
         return true;
      }

      case Stage::End:
         return false;
      }
   }
}

size_t FileSource::FetchInto(char* dest, size_t capacity)
{
   // Only where Fetch would inflate a block with ISA-L and deliver all of it.
   if (stage != Stage::Member || engine != Engine::Isal || capacity < inflateBlock ||
       produced < skip)
      return 0;
   size_t got = 0;
   Outcome outcome = InflateIsal(reinterpret_cast<unsigned char*>(dest), got);
   if (outcome == Outcome::Retry)
   {
      // The block is dropped, as Fetch drops it; zlib reads the file again.
      SwitchToZlib();
      return 0;
   }
   if (outcome == Outcome::Failed)
   {
      stage = Stage::End;
      return 0;
   }
   if (failed)
      stage = Stage::End;
   produced += got;
   return got;
}

// An input read through a C stream.
class StreamSource : public InputSource
{
public:
   explicit StreamSource(FILE* stream) : file(stream), buffer(headroom + readBlock) {}
   ~StreamSource() override
   {
      if (file != nullptr)
         fclose(file);
   }

   const char* Failure() const override { return nullptr; }

   int Close() override
   {
      int result = fclose(file);
      file = nullptr;
      return result;
   }

protected:
   bool Fetch() override
   {
      // A C stream reports no damage: a failed read ends the input.
      char* start = buffer.data() + headroom;
      size_t got = fread(start, 1, readBlock, file);
      if (got == 0)
         return false;
      next = start;
      end = start + got;
      return true;
   }

   bool Reposition() override
   {
      rewind(file);
      return true;
   }

private:
   FILE* file;
   std::vector<char> buffer;
};

// An input read through another that keeps every byte it has delivered, so that it can go
// back to the start: it replays the kept bytes, then goes on reading the other input.
class ReplaySource : public InputSource
{
public:
   explicit ReplaySource(InputSource* from) : source(from)
   {
      // The other input has already skipped any byte-order mark.
      marked = false;
      markPending = false;
      lineEnd = source->lineEnd;
   }

   const char* Failure() const override { return source->Failure(); }

   int Close() override { return 0; }

protected:
   bool Fetch() override
   {
      if (position < kept.size())
      {
         next = kept.data() + position;
         end = kept.data() + kept.size();
         position = kept.size();
         return true;
      }
      if (source->next == source->end && !source->Fill())
         return false;
      // The window handed out before has been consumed, so kept may move.
      size_t start = kept.size();
      kept.append(source->next, source->end - source->next);
      source->next = source->end;
      position = kept.size();
      next = kept.data() + start;
      end = kept.data() + kept.size();
      return true;
   }

   bool Reposition() override
   {
      position = 0;
      return true;
   }

private:
   InputSource* source;
   std::string kept;
   size_t position = 0;
};

// True for a mode that zlib's gzip file interface opens for reading.
bool ReadingMode(const char* mode)
{
   char last = 0;
   for (const char* p = mode; *p != 0; p++)
   {
      if (*p == '+')
         return false;
      if (*p == 'r' || *p == 'w' || *p == 'a')
         last = *p;
   }
   return last == 'r';
}

} // namespace

bool InputSource::Fill()
{
   if (!markPending)
   {
      if (Fetch())
         return true;
      next = end = nullptr;
      past = true;
      return false;
   }

   // The first three bytes may be a byte-order mark, even when they come in several blocks.
   markPending = false;
   int matched = 0;
   while (Fetch())
   {
      while (next < end && matched < 3 &&
             static_cast<unsigned char>(*next) == byteOrderMark[matched])
      {
         next++;
         matched++;
      }
      if (matched == 3)
         return next < end || Fill();
      if (next < end)
      {
         // Not a mark: its first bytes are read after all. They lie just before next, in
         // this block or in the headroom in front of it.
         next -= matched;
         std::memcpy(const_cast<char*>(next), byteOrderMark, matched);
         return true;
      }
   }
   if (matched > 0)
   {
      // The input is the start of a mark and no more.
      next = reinterpret_cast<const char*>(byteOrderMark);
      end = next + matched;
      return true;
   }
   next = end = nullptr;
   past = true;
   return false;
}

void InputSource::Rewind()
{
   if (!Reposition())
      return;
   next = end = nullptr;
   past = false;
   markPending = marked;
}

IFILE::IFILE(const char* filename, const char* mode)
{
   gzMode = true;
   handle = nullptr;
   if (filename == nullptr)
      return;
   name = std::make_shared<const std::string>(filename);

   // The program's own reader reads gzip-compressed and plain files alike.
   if (ReadingMode(mode))
   {
      int fd = open(filename, O_RDONLY | O_CLOEXEC);
      if (fd >= 0)
      {
         handle = new FileSource(fd, filename);
         return;
      }
      openErrno = errno;
      // A file that could not be opened for want of memory is not tried as a stream either.
      if (openErrno == ENOMEM)
         error("Not enough memory\n");
   }

   // A compressed file that cannot be opened is not tried as a plain stream.
   size_t length = strlen(filename);
   if (length > 2 && strcmp(filename + length - 3, ".gz") == 0)
      return;

   gzMode = false;
   errno = 0;
   FILE* stream = fopen(filename, mode);
   if (stream != nullptr)
      handle = new StreamSource(stream);
   else if (errno != 0)
      openErrno = errno;
   if (stream == nullptr && errno == ENOMEM)
      error("Not enough memory\n");
}

void IFILE::CheckEndOfInput() const
{
   if (handle == nullptr)
      return;
   const char* reason = handle->Failure();
   // zlib running out of memory is not damage.
   if (reason != nullptr && std::strstr(reason, "out of memory") != nullptr)
      error("Not enough memory\n");
   if (reason != nullptr)
      error("The file %s is damaged or truncated (%s)\n", FileName(), reason);
}

IFILE IFILE::Replayable(IFILE& input)
{
   IFILE result;
   result.gzMode = input.gzMode;
   result.name = input.name;
   if (input.handle != nullptr)
      result.handle = new ReplaySource(input.handle);
   return result;
}
