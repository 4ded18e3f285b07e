#include "base/InputFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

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
   }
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
