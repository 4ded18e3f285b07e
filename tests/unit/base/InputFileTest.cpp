#include "base/InputFile.h"
#include "base/MemoryAllocators.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "TestSupport.h"
#include "base/Error.h"
#include "base/StringArray.h"
#include "base/StringBasics.h"

namespace
{

// A file path of its own for every test.
std::string TempPath(const char* suffix)
{
   const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
   return ::testing::TempDir() + "InputFileTest_" + info->test_suite_name() + "_" + info->name() +
          "_" + suffix;
}

void WritePlain(const std::string& path, const std::string& bytes)
{
   std::ofstream out(path, std::ios::binary);
   out << bytes;
}

void WriteGzip(const std::string& path, const std::string& bytes)
{
   gzFile out = gzopen(path.c_str(), "wb");
   ASSERT_NE(out, nullptr);
   ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
             static_cast<int>(bytes.size()));
   ASSERT_EQ(gzclose(out), Z_OK);
}

std::vector<std::string> Lines(const StringArray& array)
{
   std::vector<std::string> lines;
   for (int i = 0; i < array.Length(); i++)
      lines.push_back(array[i].c_str());
   return lines;
}

} // namespace

TEST(IFILE, ReadsPlainAndGzipFilesToTheSameLines)
{
   struct Case
   {
      const char* name;
      std::string bytes;
      std::vector<std::string> lines;
   };
   const Case cases[] = {
       {"mixed line ends",
        "fam1->p1 0.5 1.2\r\nfam1->p2 1.9 0.1\n\nlast",
        {"fam1->p1 0.5 1.2", "fam1->p2 1.9 0.1", "", "last"}},
       {"final break", "x\ny\n", {"x", "y", ""}},
       {"long", std::string(100000, '7') + "\n8", {std::string(100000, '7'), "8"}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string plain = TempPath("dose.txt");
      const std::string packed = TempPath("dose.txt.gz");
      WritePlain(plain, c.bytes);
      WriteGzip(packed, c.bytes);

      String::ResetLineEndState();
      StringArray fromPlain;
      fromPlain.Read(plain.c_str());
      String::ResetLineEndState();
      StringArray fromGzip;
      fromGzip.Read(packed.c_str());

      EXPECT_EQ(Lines(fromPlain), c.lines);
      EXPECT_EQ(Lines(fromGzip), c.lines);
   }
   String::ResetLineEndState();
}

TEST(IFILE, DropsNulBytesFromTheLinesRead)
{
   // A NUL is never part of a string's text: NUL bytes in a file append nothing.
   const std::string longLine = std::string(5000, 'a') + std::string(3, '\0') + "b";
   const std::string bytes = std::string("F1-\0>1 0.6\0" "25\n\0\nx\0", 19) + "\n" + longLine;
   const std::vector<std::string> expected = {"F1->1 0.625", "", "x", std::string(5000, 'a') + "b"};
   const std::string plain = TempPath("nul.txt");
   const std::string packed = TempPath("nul.txt.gz");
   WritePlain(plain, bytes);
   WriteGzip(packed, bytes);
   for (const std::string& path : {plain, packed})
   {
      SCOPED_TRACE(path);
      String::ResetLineEndState();
      StringArray lines;
      lines.Read(path.c_str());
      ASSERT_EQ(Lines(lines), expected);
      for (int i = 0; i < lines.Length(); i++)
         EXPECT_EQ(lines[i].Length(), (int)expected[i].size()) << i;
   }
   String::ResetLineEndState();
}

TEST(IFILE, ReadsCharactersRewindsAndCloses)
{
   const std::string plain = TempPath("ab.txt");
   const std::string packed = TempPath("ab.gz");
   WritePlain(plain, "ab");
   WriteGzip(packed, "ab");

   for (const std::string& path : {plain, packed})
   {
      SCOPED_TRACE(path);
      IFILE file = ifopen(path.c_str(), "rb");
      ASSERT_FALSE(file.OpenFailed());
      EXPECT_TRUE(file.gzMode);
      EXPECT_EQ(ifgetc(file), 'a');
      EXPECT_EQ(ifgetc(file), 'b');
      EXPECT_FALSE(ifeof(file)); // end of input shows only after a read that finds nothing
      EXPECT_EQ(ifgetc(file), EOF);
      EXPECT_TRUE(ifeof(file));
      ifrewind(file);
      EXPECT_FALSE(ifeof(file));
      EXPECT_EQ(ifgetc(file), 'a');
      EXPECT_EQ(ifclose(file), 0);
      EXPECT_TRUE(file.OpenFailed());
   }
}

TEST(IFILE, ReadsThroughACStreamWhenZlibCannotOpenTheFile)
{
   // zlib refuses the update mode "r+", the C library accepts it.
   const std::string plain = TempPath("update.txt");
   WritePlain(plain, "q");
   IFILE file(plain.c_str(), "r+");
   ASSERT_FALSE(file.OpenFailed());
   EXPECT_FALSE(file.gzMode);
   EXPECT_EQ(ifgetc(file), 'q');
   EXPECT_EQ(ifgetc(file), EOF);
   EXPECT_TRUE(ifeof(file));
   ifrewind(file);
   EXPECT_EQ(ifgetc(file), 'q');
   EXPECT_EQ(ifclose(file), 0);

   // A name ending in .gz is never retried as a C stream.
   const std::string packed = TempPath("update.gz");
   WritePlain(packed, "q");
   IFILE compressed(packed.c_str(), "r+");
   EXPECT_TRUE(compressed.OpenFailed());
   EXPECT_TRUE(compressed.gzMode);
}

TEST(IFILE, FailsToOpenMissingFiles)
{
   struct Case
   {
      const char* name;
      bool triedStream; // gzMode turns false only when the C stream was tried
   };
   const Case cases[] = {
       {"x.gz", false},
       {"x.txt", true},
       {"x.GZ", true},
       {"x.tgz", true},
       {"x.txt.gz", false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string path = TempPath(c.name);
      std::remove(path.c_str());
      IFILE file(path.c_str(), "rb");
      EXPECT_TRUE(file.OpenFailed());
      EXPECT_EQ(file.gzMode, !c.triedStream);
      EXPECT_EQ(file.openErrno, ENOENT);
   }
}

TEST(IFILE, RemembersWhyAFileCouldNotBeOpened)
{
   // A path that runs through a plain file, plain and gzip-named.
   const std::string plain = TempPath("plain");
   WritePlain(plain, "x\n");
   for (const char* name : {"/inside", "/inside.gz"})
   {
      SCOPED_TRACE(name);
      IFILE file((plain + name).c_str(), "rb");
      EXPECT_TRUE(file.OpenFailed());
      EXPECT_EQ(file.openErrno, ENOTDIR);
   }
   IFILE opened(plain.c_str(), "rb");
   EXPECT_FALSE(opened.OpenFailed());
   EXPECT_EQ(opened.openErrno, 0);
   ifclose(opened);
}

TEST(IFILE, TreatsAHandleWithoutAFileAsEmpty)
{
   IFILE none;
   EXPECT_TRUE(none.OpenFailed());
   EXPECT_EQ(ifgetc(none), EOF);
   EXPECT_TRUE(ifeof(none));
   ifrewind(none);
   EXPECT_EQ(ifclose(none), 0);
   const char* noName = nullptr;
   EXPECT_TRUE(IFILE(noName, "rb").OpenFailed());
}

namespace
{

// The gzip-compressed bytes of text.
std::string GzipBytes(const std::string& text)
{
   const ScratchDir dir;
   const std::string path = dir.File("packed.gz");
   WriteGzip(path, text);
   return ReadWholeFile(path);
}

// Many lines of dosages, so that the compressed stream spans several reads.
std::string DosageLines()
{
   std::string text;
   for (int line = 0; line < 2000; line++)
   {
      text += "FAM" + std::to_string(line) + "->1 ML_DOSE";
      for (int m = 0; m < 50; m++)
         text += " " + std::to_string((line * 31 + m * 17) % 2001 / 1000.0).substr(0, 5);
      text += "\n";
   }
   return text;
}

} // namespace

TEST(IFILEDeathTest, StopsAtATruncatedOrCorruptGzipFile)
{
   const ScratchDir dir;
   const std::string text = DosageLines();
   const std::string packed = GzipBytes(text);
   ASSERT_GT(packed.size(), 1000u);

   std::string truncated = packed.substr(0, packed.size() / 2);
   // The first deflate block header follows the ten bytes of the gzip header; block type 3
   // does not exist.
   std::string badBlock = packed;
   badBlock[10] = 0x07;
   // The CRC-32 of the data: the eight bytes before the length at the end.
   std::string badCheck = packed;
   badCheck[packed.size() - 8] ^= 0x55;

   struct Case
   {
      const char* name;
      std::string bytes;
      const char* zlibMessage;
   };
   const Case cases[] = {
       {"truncated.gz", truncated, "unexpected end of file"},
       {"block.gz", badBlock, "invalid block type"},
       {"check.gz", badCheck, "incorrect data check"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string path = dir.Write(c.name, c.bytes);
      const std::string message = "The file " + path + " is damaged or truncated (" + path +
                                  ": " + c.zlibMessage + ")\n";

      // Line by line, as the dosage passes read.
      EXPECT_FATAL_ERROR(
          {
             IFILE file(path.c_str(), "rb");
             String line;
             while (!ifeof(file))
                line.ReadLine(file);
          },
          message);
      // Into lines, as the marker-information file is read.
      EXPECT_FATAL_ERROR(
          {
             StringArray lines;
             lines.Read(path.c_str());
          },
          message);
      // Character by character.
      EXPECT_FATAL_ERROR(
          {
             IFILE file(path.c_str(), "rb");
             while (ifgetc(file) != EOF)
             {
             }
          },
          message);
   }
}

TEST(IFILE, ReadsACompleteGzipFileToItsEndWithoutComplaint)
{
   const ScratchDir dir;
   const std::string text = DosageLines();
   const std::string path = dir.Write("whole.gz", GzipBytes(text));

   String::ResetLineEndState();
   IFILE file(path.c_str(), "rb");
   String line;
   std::string read;
   int lines = 0;
   while (!ifeof(file))
   {
      line.ReadLine(file);
      read += std::string(line.c_str()) + "\n";
      lines++;
   }
   ifclose(file);
   // 2000 lines and the empty string after the last line break.
   EXPECT_EQ(lines, 2001);
   EXPECT_EQ(read, text + "\n");
   String::ResetLineEndState();
}

TEST(IFILE, RemembersTheNameItWasOpenedBy)
{
   const ScratchDir dir;
   const std::string path = dir.Write("named.txt", "x\n");
   IFILE file(path.c_str(), "rb");
   IFILE copy = file;
   EXPECT_STREQ(copy.FileName(), path.c_str());
   ifclose(file);
   EXPECT_STREQ(IFILE().FileName(), "");
}

TEST(IFILEDeathTest, StopsWhenTheReaderRunsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
   GTEST_SKIP() << "an address-space limit cannot be combined with the address sanitizer";
#else
   // The inflating reader takes its buffers at the first read; with 64 KiB of address space
   // to spare they cannot be had, and the program's handler of failed allocations stops the
   // run.
   const std::string packed = TempPath("packed.gz");
   WriteGzip(packed, "a b c\n");
   EXPECT_FATAL_ERROR(
      {
         StopOnAllocationFailure();
         IFILE file(packed.c_str(), "rb");
         if (file.OpenFailed() || !LimitAddressSpace(64L << 10))
            std::exit(3);
         ifgetc(file);
      },
      "Not enough memory\n");
   std::remove(packed.c_str());
#endif
}

// The reader against zlib's gzip file interface, which read every input file before: the
// same bytes, the same lines and, for damaged input, the same words at the same point.
namespace
{

// What error() reported, thrown by the fatal hook so that a test can go on after it.
struct FatalStop
{
   std::string message;
};

void ThrowFatal(const char* message)
{
   throw FatalStop{message};
}

// Installs the throwing hook for one scope.
struct FatalHookScope
{
   FatalHookScope() { SetFatalHook(ThrowFatal); }
   ~FatalHookScope() { SetFatalHook(nullptr); }
};

// What a reader delivered: the bytes or lines before the end, and the message of error() when
// the input ended on damage (empty otherwise).
struct Reading
{
   std::string bytes;
   std::vector<std::string> lines;
   std::string failure;
};

// Reads path with zlib as the program used to: gzopen, a buffer of 128 KiB, gzgetc to the end,
// then gzerror. failure is the message the program printed for it.
Reading ReadWithZlib(const std::string& path)
{
   Reading reading;
   gzFile file = gzopen(path.c_str(), "rb");
   EXPECT_NE(file, nullptr);
   if (file == nullptr)
      return reading;
   gzbuffer(file, 1 << 17);
   for (int c = gzgetc(file); c != -1; c = gzgetc(file))
      reading.bytes += static_cast<char>(c);
   int code = Z_OK;
   const char* message = gzerror(file, &code);
   if (code != Z_OK)
      reading.failure =
          "The file " + path + " is damaged or truncated (" + std::string(message) + ")\n";
   gzclose(file);
   return reading;
}

// Splits bytes into lines character by character, as the design describes ReadLine, called
// until end of input is reported: LF, CR, CRLF and LFCR end a line, NUL bytes append nothing
// but count as characters. When damaged says the input ended on an error, the line being read
// at the end is not returned.
std::vector<std::string> DesignLines(const std::string& bytes, bool damaged)
{
   std::vector<std::string> lines;
   size_t i = 0;
   char last = 0;
   bool atEnd = false;
   while (!atEnd)
   {
      std::string line;
      for (;;)
      {
         if (i == bytes.size())
         {
            atEnd = true;
            break;
         }
         char ch = bytes[i++];
         if ((ch == '\n' && last == '\r') || (ch == '\r' && last == '\n'))
         {
            last = 0;
            continue;
         }
         if (ch == '\n' || ch == '\r')
         {
            last = ch;
            break;
         }
         if (ch != 0)
            line += ch;
         last = ch;
      }
      if (!(atEnd && damaged))
         lines.push_back(line);
   }
   return lines;
}

// Reads path through IFILE three times: byte by byte with ifgetc, line by line with ReadLine,
// and in reads of 1 MiB with ifread, which inflate in place (each until end of input or the
// fatal error). When feed is given, path is a FIFO, and feed is called before each opening to
// write the input into it.
Reading ReadWithIFILE(const std::string& path, const std::function<std::thread()>& feed = {})
{
   Reading reading;
   FatalHookScope hook;
   CaptureStdout([&] {
      std::thread writer;
      if (feed)
         writer = feed();
      IFILE file(path.c_str(), "rb");
      EXPECT_FALSE(file.OpenFailed());
      try
      {
         for (int c = ifgetc(file); c != EOF; c = ifgetc(file))
            reading.bytes += static_cast<char>(c);
      }
      catch (const FatalStop& stop)
      {
         reading.failure = stop.message;
      }
      ifclose(file);
      if (writer.joinable())
         writer.join();

      if (feed)
         writer = feed();
      std::string lineFailure;
      file = IFILE(path.c_str(), "rb");
      String line;
      try
      {
         while (!ifeof(file))
         {
            line.ReadLine(file);
            reading.lines.push_back(line.c_str());
         }
      }
      catch (const FatalStop& stop)
      {
         lineFailure = stop.message;
      }
      ifclose(file);
      if (writer.joinable())
         writer.join();
      EXPECT_EQ(lineFailure, reading.failure) << "ReadLine and ifgetc end alike";

      // A fatal error ends the read that met it, so that its bytes are not counted: what the
      // large reads deliver before it is a part of what ifgetc reads.
      if (feed)
         writer = feed();
      std::string chunked, chunkFailure;
      file = IFILE(path.c_str(), "rb");
      try
      {
         std::vector<char> buffer(1 << 20);
         for (int got; (got = ifread(file, buffer.data(), (int)buffer.size())) > 0;)
            chunked.append(buffer.data(), got);
      }
      catch (const FatalStop& stop)
      {
         chunkFailure = stop.message;
      }
      ifclose(file);
      if (writer.joinable())
         writer.join();
      EXPECT_EQ(chunkFailure, reading.failure) << "ifread and ifgetc end alike";
      if (reading.failure.empty())
         EXPECT_TRUE(chunked == reading.bytes) << "ifread and ifgetc read the same bytes";
      else
         EXPECT_TRUE(reading.bytes.compare(0, chunked.size(), chunked) == 0)
            << "ifread reads a part of what ifgetc reads";
   });
   return reading;
}

// Compares a reading of IFILE with zlib's.
void ExpectSameReading(const Reading& actual, const Reading& expected)
{
   EXPECT_EQ(actual.failure, expected.failure);
   EXPECT_EQ(actual.bytes.size(), expected.bytes.size());
   EXPECT_TRUE(actual.bytes == expected.bytes) << "the bytes differ";
   std::vector<std::string> lines = DesignLines(expected.bytes, !expected.failure.empty());
   EXPECT_EQ(actual.lines.size(), lines.size());
   EXPECT_TRUE(actual.lines == lines) << "the lines differ";
}

// Checks that IFILE reads the bytes as zlib does, from a file of that name in dir and through
// a FIFO (which cannot be read twice); returns zlib's reading of the file.
Reading ExpectSameAsZlib(const ScratchDir& dir, const std::string& name, const std::string& bytes)
{
   const std::string path = dir.Write(name, bytes);
   Reading expected = ReadWithZlib(path);
   {
      SCOPED_TRACE("file");
      ExpectSameReading(ReadWithIFILE(path), expected);
   }

   SCOPED_TRACE("fifo");
   const std::string fifo = dir.File("fifo-" + name);
   std::remove(fifo.c_str());
   EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
   std::signal(SIGPIPE, SIG_IGN);
   auto feed = [&fifo, &bytes]() {
      return std::thread([&fifo, &bytes]() {
         // The reader may stop early: a write to a closed FIFO then fails with EPIPE.
         int fd = open(fifo.c_str(), O_WRONLY);
         for (size_t done = 0; fd >= 0 && done < bytes.size();)
         {
            ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0)
               break;
            done += static_cast<size_t>(wrote);
         }
         if (fd >= 0)
            close(fd);
      });
   };
   Reading viaFifo = expected;
   if (!viaFifo.failure.empty())
   {
      // The message names the file it was opened by.
      std::string reason = expected.failure.substr(expected.failure.find(path + ": ") + path.size());
      viaFifo.failure = "The file " + fifo + " is damaged or truncated (" + fifo + reason;
   }
   ExpectSameReading(ReadWithIFILE(fifo, feed), viaFifo);
   std::remove(fifo.c_str());
   return expected;
}

// A gzip member of text: the header (with the flags and fields asked for), raw deflate at
// level and strategy, the CRC-32 and the length.
struct MemberOptions
{
   int level = 6;
   int strategy = Z_DEFAULT_STRATEGY;
   unsigned char flags = 0; // FTEXT 1, FHCRC 2, FEXTRA 4, FNAME 8, FCOMMENT 16
};

void AppendLittleEndian(std::string& bytes, uint32_t value, int count)
{
   for (int i = 0; i < count; i++)
      bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string Member(const std::string& text, const MemberOptions& options = MemberOptions())
{
   std::string bytes = {'\x1f', '\x8b', 8, static_cast<char>(options.flags), 0, 0, 0, 0, 0, 3};
   if (options.flags & 4)
   {
      AppendLittleEndian(bytes, 4, 2);
      bytes += "ab\x01\x00";
   }
   if (options.flags & 8)
      bytes += std::string("name.txt") + '\0';
   if (options.flags & 16)
      bytes += std::string("a comment") + '\0';
   if (options.flags & 2)
      AppendLittleEndian(bytes, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                      static_cast<uInt>(bytes.size())) & 0xffff,
                         2);

   z_stream stream = {};
   EXPECT_EQ(deflateInit2(&stream, options.level, Z_DEFLATED, -15, 8, options.strategy), Z_OK);
   std::string packed(deflateBound(&stream, text.size()) + 16, '\0');
   stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
   stream.avail_in = static_cast<uInt>(text.size());
   stream.next_out = reinterpret_cast<Bytef*>(&packed[0]);
   stream.avail_out = static_cast<uInt>(packed.size());
   EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
   packed.resize(stream.total_out);
   deflateEnd(&stream);
   bytes += packed;

   AppendLittleEndian(bytes,
                      crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                            static_cast<uInt>(text.size())),
                      4);
   AppendLittleEndian(bytes, static_cast<uint32_t>(text.size()), 4);
   return bytes;
}

// Lines of random lengths (0 to 3,000 characters) with every line end, some NUL bytes, and
// sometimes a CR or LF at the very end of a 256 KiB block of inflated output; size bytes or a
// little more. The same seed gives the same text.
std::string RandomText(size_t size, unsigned seed)
{
   std::mt19937 random(seed);
   const char* const ends[] = {"\n", "\r", "\r\n", "\n\r", "\n\n"};
   std::string text;
   while (text.size() < size)
   {
      int length = static_cast<int>(random() % 3001);
      if (random() % 8 == 0)
         length = static_cast<int>(random() % 20);
      for (int i = 0; i < length; i++)
      {
         unsigned r = random() % 100;
         text += r < 60 ? static_cast<char>('0' + random() % 10)
                 : r < 90 ? ' '
                 : r < 99 ? static_cast<char>('a' + random() % 26)
                          : '\0';
      }
      text += ends[random() % 5];
   }
   return text;
}

} // namespace

TEST(IFILE, ReadsGzipInputAsZlibDoes)
{
   const ScratchDir dir;
   const std::string big = RandomText(6u << 20, 1);
   const std::string small = RandomText(300000, 2);
   // Output blocks are 256 KiB: put a CR at the last byte of the first block and its LF at
   // the first byte of the next.
   std::string straddling = RandomText(1u << 19, 3);
   straddling[(1u << 18) - 1] = '\r';
   straddling[1u << 18] = '\n';

   MemberOptions stored;
   stored.level = 0;
   MemberOptions fixed;
   fixed.strategy = Z_FIXED;
   MemberOptions huffman;
   huffman.level = 1;
   huffman.strategy = Z_HUFFMAN_ONLY;
   MemberOptions best;
   best.level = 9;
   MemberOptions fields;
   fields.flags = 2 | 4 | 8 | 16;

   struct Case
   {
      const char* name;
      std::string bytes;
   };
   const Case cases[] = {
       {"one member", Member(big)},
       {"stored blocks", Member(small, stored)},
       {"fixed codes", Member(small, fixed)},
       {"huffman only", Member(small, huffman)},
       {"level 9", Member(small, best)},
       {"header fields", Member(small, fields)},
       {"cr lf across blocks", Member(straddling)},
       // zcat reads concatenated members as one stream, the line going on across them.
       {"many members",
        Member(small.substr(0, 1000)) + Member(small.substr(1000, 200000)) + Member("") +
            Member(small.substr(201000), best) + Member("x\r") + Member("\ny")},
       // Bytes after a member that do not begin another are ignored.
       {"trailing garbage", Member(small) + "garbage after the end"},
       {"trailing one byte", Member(small) + "\x1f"},
       {"empty member", Member("")},
       {"empty file", ""},
       {"plain text", small},
       {"one byte", "\x1f"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // A plain file named .gz is read as plain; a gzip file named without .gz is inflated.
      for (const char* name : {"input.gz", "input.txt"})
      {
         SCOPED_TRACE(name);
         Reading zlib = ExpectSameAsZlib(dir, name, c.bytes);
         EXPECT_EQ(zlib.failure, "");
      }
   }
}

TEST(IFILE, StopsWhereZlibStopsOnDamagedGzipInput)
{
   const ScratchDir dir;
   const std::string text = RandomText(3u << 20, 4);
   const std::string packed = Member(text);
   const std::string second = Member(RandomText(1u << 20, 5));

   std::string badCrc = packed;
   badCrc[packed.size() - 8] ^= 0x01;
   std::string badLength = packed;
   badLength[packed.size() - 1] ^= 0x01;
   std::string badMethod = packed;
   badMethod[2] = 7;
   std::string badFlags = packed;
   badFlags[3] = 0x20; // reserved
   std::string badHeaderCrc = Member(text.substr(0, 5000), MemberOptions{6, 0, 2});
   badHeaderCrc[10] ^= 0x01;
   // Stored blocks of 65,535 bytes, each behind a byte of block type and its length twice
   // (LEN, NLEN): a damaged NLEN stops zlib at the start of that block. Blocks 3 and 7 start in
   // the second half of the first and second 256 KiB of output, where zlib drops all of the
   // 256 KiB it was filling.
   MemberOptions stored;
   stored.level = 0;
   const std::string storedPacked = Member(text.substr(0, 1u << 20), stored);
   auto badStoredLength = [&storedPacked](int block) {
      std::string bytes = storedPacked;
      bytes[10 + block * (65535 + 5) + 3] ^= 0x01;
      return bytes;
   };

   struct Case
   {
      const char* name;
      std::string bytes;
      const char* reason; // zlib's words, to be sure that the case is damaged as meant
   };
   std::vector<Case> cases = {
       {"bad crc", badCrc, "incorrect data check"},
       {"bad length", badLength, "incorrect length check"},
       {"bad method", badMethod, "unknown compression method"},
       {"reserved flags", badFlags, "unknown header flags set"},
       {"bad header crc", badHeaderCrc, "header crc mismatch"},
       {"cut in the header", packed.substr(0, 5), "unexpected end of file"},
       {"cut in the data", packed.substr(0, packed.size() / 3), "unexpected end of file"},
       {"cut in the trailer", packed.substr(0, packed.size() - 3), "unexpected end of file"},
       {"magic bytes only", "\x1f\x8b", "unexpected end of file"},
       {"stored block 3", badStoredLength(3), "invalid stored block lengths"},
       {"stored block 7", badStoredLength(7), "invalid stored block lengths"},
       // The second member is damaged after the first has been delivered.
       {"second member cut", packed + second.substr(0, second.size() / 2),
        "unexpected end of file"},
       {"second member bad crc", packed + second.substr(0, second.size() - 8) + "\0\0\0\0" +
                                     second.substr(second.size() - 4),
        "incorrect data check"},
   };
   // Bytes changed at random in the middle of the data: zlib finds some other damage each
   // time (or none), in its own words.
   std::mt19937 random(6);
   for (int i = 0; i < 12; i++)
   {
      std::string flipped = packed;
      size_t at = 20 + random() % (packed.size() - 40);
      for (int k = 0; k < 4; k++)
         flipped[at + k] = static_cast<char>(random());
      cases.push_back({"random bytes", flipped, nullptr});
   }

   int damaged = 0;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string path = dir.File("damaged.gz");
      Reading zlib = ExpectSameAsZlib(dir, "damaged.gz", c.bytes);
      if (c.reason != nullptr)
      {
         EXPECT_NE(zlib.failure.find(path + ": " + c.reason + ")"), std::string::npos)
             << zlib.failure;
      }
      damaged += !zlib.failure.empty();
   }
   EXPECT_GE(damaged, static_cast<int>(cases.size()) - 6);
}

namespace
{

// Writes bytes into the FIFO path on a thread of its own, once the reader has opened it.
std::thread FeedFifo(const std::string& path, const std::string& bytes)
{
   std::signal(SIGPIPE, SIG_IGN);
   return std::thread([path, bytes]() {
      int fd = open(path.c_str(), O_WRONLY);
      for (size_t done = 0; fd >= 0 && done < bytes.size();)
      {
         ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
         if (wrote <= 0)
            break;
         done += static_cast<size_t>(wrote);
      }
      if (fd >= 0)
         close(fd);
   });
}

std::vector<std::string> ReadLines(IFILE& file)
{
   std::vector<std::string> lines;
   String line;
   while (!ifeof(file))
      lines.push_back(line.ReadLine(file).c_str());
   return lines;
}

} // namespace

TEST(IFILE, SkipsAByteOrderMarkAtTheStartOfTheInput)
{
   const ScratchDir dir;
   const std::string mark = "\xEF\xBB\xBF";
   struct Case
   {
      const char* name;
      std::string bytes;
      std::vector<std::string> lines;
   };
   const Case cases[] = {
       {"mark and lines", mark + "fam1->p1 0.5\r\nfam1->p2 1\n", {"fam1->p1 0.5", "fam1->p2 1", ""}},
       {"mark alone", mark, {""}},
       {"mark and a line break", mark + "\r\nx", {"", "x"}},
       {"two marks: the second is text", mark + mark + "a", {mark + "a"}},
       {"mark inside the text", "a" + mark + "\n" + mark, {"a" + mark, mark}},
       // The start of a mark and something else: nothing is dropped.
       {"two bytes of a mark", "\xEF\xBB", {"\xEF\xBB"}},
       {"one byte of a mark", "\xEF", {"\xEF"}},
       {"two bytes of a mark and text", "\xEF\xBBx\n", {"\xEF\xBBx", ""}},
       {"one byte of a mark and text", "\xEFx", {"\xEFx"}},
       {"no mark", "x", {"x"}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // Plain, gzip-compressed, and gzip-compressed one byte per member, so that the mark
      // arrives in pieces.
      std::string perByte;
      for (char ch : c.bytes)
         perByte += Member(std::string(1, ch));
      const std::string inputs[] = {c.bytes, Member(c.bytes), perByte};
      for (const std::string& bytes : inputs)
      {
         const std::string path = dir.Write("marked.txt", bytes);
         IFILE file(path.c_str(), "rb");
         EXPECT_EQ(ReadLines(file), c.lines);
         // Back at the start, the mark is skipped again.
         ifrewind(file);
         EXPECT_EQ(ReadLines(file), c.lines);
         ifclose(file);

         // Character by character, and into lines by name.
         file = IFILE(path.c_str(), "rb");
         std::string chars;
         for (int ch = ifgetc(file); ch != EOF; ch = ifgetc(file))
            chars += static_cast<char>(ch);
         ifclose(file);
         const std::string text = c.bytes.compare(0, 3, mark) == 0 ? c.bytes.substr(3) : c.bytes;
         EXPECT_EQ(chars, text);
         StringArray array;
         array.Read(path.c_str());
         EXPECT_EQ(Lines(array), c.lines);
      }

      // Through a C stream, and through a FIFO.
      const std::string path = dir.Write("marked.txt", c.bytes);
      IFILE stream(path.c_str(), "r+");
      ASSERT_FALSE(stream.gzMode);
      EXPECT_EQ(ReadLines(stream), c.lines);
      ifclose(stream);

      const std::string fifo = dir.File("marked.fifo");
      std::remove(fifo.c_str());
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      std::thread writer = FeedFifo(fifo, c.bytes);
      IFILE piped(fifo.c_str(), "rb");
      EXPECT_EQ(ReadLines(piped), c.lines);
      ifclose(piped);
      writer.join();
   }
}

TEST(IFILE, ReplaysWhatItReadFromAPipe)
{
   const ScratchDir dir;
   const std::string fifo = dir.File("input.fifo");
   ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
   const std::string text = RandomText(700000, 7);
   const std::vector<std::string> lines = DesignLines(text, false);

   struct Case
   {
      const char* name;
      std::string bytes;
   };
   const Case cases[] = {
       {"plain", "\xEF\xBB\xBF" + text},
       {"gzip", Member("\xEF\xBB\xBF" + text.substr(0, 100)) + Member(text.substr(100))},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      std::thread writer = FeedFifo(fifo, c.bytes);
      IFILE input(fifo.c_str(), "rb");
      IFILE replay = IFILE::Replayable(input);
      EXPECT_STREQ(replay.FileName(), fifo.c_str());

      // The first line, then back to the start (which the FIFO itself cannot do).
      String line;
      line.ReadLine(replay);
      EXPECT_STREQ(line.c_str(), lines[0].c_str());
      ifrewind(replay);
      EXPECT_EQ(ReadLines(replay), lines);
      ifrewind(replay);
      EXPECT_EQ(ReadLines(replay), lines);
      ifclose(replay);
      ifclose(input);
      writer.join();
   }
}

TEST(IFILE, ReplaysDamagedInputUpToTheDamageAndThenStops)
{
   const ScratchDir dir;
   const std::string packed = Member(RandomText(400000, 8));
   const std::string path = dir.Write("cut.gz", packed.substr(0, packed.size() / 2));
   const Reading zlib = ReadWithZlib(path);
   ASSERT_FALSE(zlib.failure.empty());

   FatalHookScope hook;
   CaptureStdout([&] {
      IFILE input(path.c_str(), "rb");
      IFILE replay = IFILE::Replayable(input);
      for (int pass = 0; pass < 2; pass++)
      {
         SCOPED_TRACE(pass);
         std::string bytes;
         std::string failure;
         try
         {
            for (int ch = ifgetc(replay); ch != EOF; ch = ifgetc(replay))
               bytes += static_cast<char>(ch);
         }
         catch (const FatalStop& stop)
         {
            failure = stop.message;
         }
         EXPECT_TRUE(bytes == zlib.bytes);
         EXPECT_EQ(failure, zlib.failure);
         ifrewind(replay);
      }
      ifclose(replay);
      ifclose(input);
   });
}

TEST(IFILE, ReadsFilesOnSeveralThreadsAtOnce)
{
   // Each file keeps its own line-end state: four files with every kind of line end, read
   // line by line on four threads at once, each give their own lines.
   const ScratchDir dir;
   std::vector<std::string> paths;
   std::vector<std::vector<std::string>> expected;
   for (unsigned i = 0; i < 4; i++)
   {
      const std::string text = RandomText(2u << 20, 10 + i);
      paths.push_back(dir.Write("file" + std::to_string(i), i % 2 ? Member(text) : text));
      expected.push_back(DesignLines(text, false));
   }
   std::vector<std::vector<std::string>> read(paths.size());
   std::vector<std::thread> readers;
   for (size_t i = 0; i < paths.size(); i++)
      readers.emplace_back([&, i]() {
         IFILE file(paths[i].c_str(), "rb");
         read[i] = ReadLines(file);
         ifclose(file);
      });
   for (std::thread& reader : readers)
      reader.join();
   for (size_t i = 0; i < paths.size(); i++)
      EXPECT_TRUE(read[i] == expected[i]) << paths[i];
}
