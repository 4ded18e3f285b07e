#include "base/InputFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "TestSupport.h"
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

TEST(IFILEDeathTest, StopsWhenZlibRunsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
   GTEST_SKIP() << "an address-space limit cannot be combined with the address sanitizer";
#else
   // zlib takes its buffers of 128 KiB and more at the first read; with 64 KiB of address
   // space to spare they cannot be had, which zlib reports as Z_MEM_ERROR.
   const std::string plain = TempPath("plain");
   const std::string packed = TempPath("packed.gz");
   WritePlain(plain, "a b c\n");
   WriteGzip(packed, "a b c\n");
   for (const std::string& path : {plain, packed})
   {
      SCOPED_TRACE(path);
      EXPECT_FATAL_ERROR(
         {
            IFILE file(path.c_str(), "rb");
            if (file.OpenFailed() || !LimitAddressSpace(64L << 10))
               std::exit(3);
            ifgetc(file);
         },
         "Not enough memory\n");
   }
   std::remove(plain.c_str());
   std::remove(packed.c_str());
#endif
}
