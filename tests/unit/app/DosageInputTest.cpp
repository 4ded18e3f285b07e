/*
 * Checks how dosage files are read: the splitting of a line into fields, the conversion of dosage
 * text to float and the loading of the marker information file. Expected values come mostly from
 * independent references rather than from the readers themselves: Tokens supplies the fields by
 * way of StringArray, and AtofNarrowed supplies the numbers, which SameBits compares bit for bit.
 * Messages are compared as complete text, taken by Captured inside the process or, for a fatal
 * exit, from a file that a child process writes.
 */
#include "DosageInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/MemoryAllocators.h"
#include "base/StringArray.h"

#include <zlib.h>

namespace
{

// The process id keeps test processes that run in parallel apart. Within one process the same tag
// gives the same path again, so a file left behind would be seen by the next user of that tag.
std::string TempPath(const char* tag)
{
   return ::testing::TempDir() + "dosage_input_test_" + tag + "_" + std::to_string(getpid());
}

void WriteFile(const std::string& path, const std::string& text)
{
   std::ofstream out(path, std::ios::binary);
   out << text;
}

std::string ReadFile(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream text;
   text << in.rdbuf();
   return text.str();
}

// Runs action with standard output sent to a temporary file and returns what it printed.
template <typename Action> std::string Captured(Action action)
{
   // Text still buffered from earlier output would otherwise end up in the file and in the
   // returned string.
   std::fflush(stdout);
   std::string path = TempPath("stdout");
   FILE* file = std::fopen(path.c_str(), "wb");
   int saved = dup(fileno(stdout));
   dup2(fileno(file), fileno(stdout));
   action();
   // The buffer must be emptied while the descriptor still points at the file; after the next dup2
   // the rest of the output would go to the real standard output and be missing from the result.
   std::fflush(stdout);
   dup2(saved, fileno(stdout));
   close(saved);
   std::fclose(file);
   std::string text = ReadFile(path);
   std::remove(path.c_str());
   return text;
}

// The fields of a line by the token splitter of string arrays: the reference of the dosage
// line readers.
std::vector<std::string> Tokens(const char* text)
{
   StringArray tokens;
   // Only these four characters separate fields. Vertical tab and form feed do not, although
   // isspace counts them as blanks, so "1,5;2\v3\f4" is a single field.
   tokens.AddTokens(String(text), String(" \t\r\n"));
   std::vector<std::string> fields;
   for (int i = 0; i < tokens.Length(); i++)
      fields.push_back(tokens[i].c_str());
   return fields;
}

} // namespace

TEST(DosageLine, SplitsOnRunsOfBlanksTabsAndLineEnds)
{
   struct Case
   {
      const char* line;
      std::vector<std::string> fields;
   };
   const Case cases[] = {
       {"F1->P1 ML_DOSE 1.5 0.25", {"F1->P1", "ML_DOSE", "1.5", "0.25"}},
       {"  F1->P1\t\tML_DOSE  2 \t", {"F1->P1", "ML_DOSE", "2"}},
       {"a\rb\nc", {"a", "b", "c"}},
       {"", {}},
       {" \t \r ", {}},
       {"x", {"x"}},
       {"1,5;2\v3\f4", {"1,5;2\v3\f4"}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.line);
      // Pins the reference itself to fields written out by hand, since later tests rely on Tokens
      // alone.
      EXPECT_EQ(Tokens(c.line), c.fields);
      String line(c.line), first;
      EXPECT_EQ(DosageLine::FirstField(line, first), !c.fields.empty());
      EXPECT_EQ(DosageLine::CountFields(line, first), (int)c.fields.size());
      EXPECT_STREQ(first.c_str(), c.fields.empty() ? "" : c.fields[0].c_str());
      float value = 42.0f;
      // The result is the number of fields on the line, not the number of values stored: the first
      // case returns 4 although there is room for one value.
      EXPECT_EQ(DosageLine::ConvertFields(line, &value, 1), (int)c.fields.size());
   }
}

TEST(DosageLine, CountsAndConvertsTheFieldsOfALongLine)
{
   std::string longLine = "K->1 x";
   for (int i = 0; i < 5000; i++)
      longLine += " " + std::to_string(i % 3);
   String line(longLine.c_str()), first;
   // The two leading fields count too: 2 + 5000.
   EXPECT_EQ(DosageLine::CountFields(line, first), 5002);
   std::vector<float> values(5000);
   EXPECT_EQ(DosageLine::ConvertFields(line, values.data(), 5000), 5002);
   // The last dosage is 4999 % 3 = 1 and the one before it 4998 % 3 = 0, so a shift by one
   // position would show.
   EXPECT_EQ(values[4999], 1.0f);
   EXPECT_EQ(values[4998], 0.0f);
}

TEST(DosageLine, ConvertsDosagesLikeAtofNarrowedToFloat)
{
   struct Case
   {
      const char* text;
      float value;
   };
   // Conversion stops at the first character that cannot continue a number, so "2x" gives 2 and
   // "abc" gives 0. Floats just below 2 lie about 1.2e-7 apart, which is why 1.99999999 becomes
   // exactly 2.
   const Case cases[] = {
       {"1.5", 1.5f},   {"0.1", 0.1f},     {"-9", -9.0f}, {"-9.5", -9.5f},
       {"abc", 0.0f},   {"2x", 2.0f},      {"1e-3", 0.001f}, {".5", 0.5f},
       {"1.99999999", 2.0f},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      float value = 42.0f;
      String line((std::string("K->1 x ") + c.text).c_str());
      EXPECT_EQ(DosageLine::ConvertFields(line, &value, 1), 3);
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(ParseDosage(c.text), c.value);
   }
}

TEST(ReadMarkerInfo, DropsBlankLinesAndTakesTheFirstRemainingLineAsHeader)
{
   std::string path = TempPath("info");
   WriteFile(path, "\n   \nSNP Al1 Al2 Freq1 MAF Quality Rsq\n  rs1 A G 0.1 0.1 0.9 0.8  \n\t\n"
                   "rs2 C T 0.5 0.5 0.9 0.7\n\n");
   StringArray lines;
   int markers = 0;
   std::string out = Captured([&] { markers = ReadMarkerInfo(path.c_str(), lines); });
   EXPECT_EQ(out, "\nLoading marker information ...\n   2 markers will be analyzed\n\n");
   // The header is kept as lines[0] but not counted, so three stored lines mean two markers.
   EXPECT_EQ(markers, 2);
   ASSERT_EQ(lines.Length(), 3);
   EXPECT_STREQ(lines[0].c_str(), "SNP Al1 Al2 Freq1 MAF Quality Rsq");
   EXPECT_STREQ(lines[1].c_str(), "rs1 A G 0.1 0.1 0.9 0.8");
   EXPECT_STREQ(lines[2].c_str(), "rs2 C T 0.5 0.5 0.9 0.7");
   std::remove(path.c_str());
}

TEST(ReadMarkerInfo, CountsNoMarkersForAHeaderAlone)
{
   std::string path = TempPath("header");
   WriteFile(path, "SNP Al1 Al2 Freq1 MAF Quality Rsq");
   StringArray lines;
   // Starts at -1 so that the expected 0 can only come from the call.
   int markers = -1;
   std::string out = Captured([&] { markers = ReadMarkerInfo(path.c_str(), lines); });
   EXPECT_EQ(markers, 0);
   EXPECT_EQ(out, "\nLoading marker information ...\n   0 markers will be analyzed\n\n");
   std::remove(path.c_str());
}

TEST(ReadMarkerInfoDeathTest, StopsForAFileThatCannotBeOpenedOrIsEmpty)
{
   struct Case
   {
      const char* tag;
      const char* content; // null: no file
      const char* message;
   };
   // A file of nothing but blank lines is reported as empty, because no line remains to serve as
   // header.
   const Case cases[] = {
       {"missing", nullptr, "can not be opened"},
       {"empty", "", "is empty"},
       {"blank", " \n\t\n\n", "is empty"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.tag);
      std::string path = TempPath(c.tag);
      // A file left under this name by an earlier run would defeat the case that needs it to be
      // absent.
      std::remove(path.c_str());
      if (c.content != nullptr)
         WriteFile(path, c.content);
      std::string outPath = TempPath("death");
      // EXPECT_EXIT matches only the child's standard error, so the child sends standard output to
      // a file that the parent reads once it has exited.
      EXPECT_EXIT(
          {
             std::freopen(outPath.c_str(), "w", stdout);
             StringArray lines;
             ReadMarkerInfo(path.c_str(), lines);
          },
          ::testing::ExitedWithCode(1), "");
      EXPECT_EQ(ReadFile(outPath), "\nLoading marker information ...\n\nFATAL ERROR - \nMarker "
                                   "information file " +
                                       path + " " + c.message + "\n\n\n\n");
      std::remove(outPath.c_str());
      std::remove(path.c_str());
   }
}

namespace
{

// The float that atof gives, narrowed: the definition the dosage conversion must meet.
float AtofNarrowed(const std::string& text)
{
   // Rounds twice, first to double and then to float, which can differ in the last bit from
   // rounding the text straight to float.
   return (float)std::atof(text.c_str());
}

// Bitwise equality, so that -0 differs from 0 and a NaN equals itself.
bool SameBits(float a, float b)
{
   return std::memcmp(&a, &b, sizeof(float)) == 0;
}

} // namespace

TEST(ParseDosage, GivesTheFloatOfAtofForEveryKindOfText)
{
   // Includes the limits of the number types: 9007199254740993 is 2^53 + 1, which no double holds;
   // 1e400 overflows to infinity; 4.9e-324 is a tiny double that narrows to 0; and
   // 1.00000005960464477539 becomes a double halfway between two floats, which rounds to the even
   // one, 1.
   const char* texts[] = {
       "0",      "2",       "-9",     "-0",      "0.0",    "1.5",    "0.1",    "0.988",
       ".5",     "5.",      "-.25",   "00001.5000", "1.99999999", "0.30000000000000004",
       "9007199254740993", "900719925474099.3", "12345678901234567890", "0.1234567890123456789",
       "1e-3",   "1E5",     "+1",     "inf",    "-nan",   "0x1p3",  "abc",    "2x",
       "-",      ".",       "",       "1.2.3",  "--1",    "1,5",    "0.0000000000000000000001",
       "3.4028235e38", "1e400", "4.9e-324", "1.00000005960464477539", "0.333333343267440796",
   };
   for (const char* text : texts)
   {
      SCOPED_TRACE(text);
      EXPECT_TRUE(SameBits(ParseDosage(text), AtofNarrowed(text)));
   }
}

TEST(ParseDosage, GivesTheFloatOfAtofForAllThousandthsAndManyRandomDecimals)
{
   char text[64];
   for (int m = 0; m < 10000; m++)
   {
      // Covers 0.000 to 9.999; m = 1234 gives "1.234".
      std::snprintf(text, sizeof(text), "%d.%03d", m / 1000, m % 1000);
      ASSERT_TRUE(SameBits(ParseDosage(text), AtofNarrowed(text))) << text;
   }

   // Decimals of 1 to 20 digits with the point anywhere, and either sign: a fixed
   // pseudo-random sequence.
   uint64_t state = 88172645463325252ULL;
   // Each call advances the captured state, so adding or dropping a call changes all later texts.
   // The seed must not be 0, as these shifts and xors would then yield 0 forever.
   auto next = [&state]() {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return state;
   };
   for (int trial = 0; trial < 200000; trial++)
   {
      int digits = 1 + (int)(next() % 20);
      // Ranges from -1 to digits. With three digits, 0 gives ".ddd", 1 gives "d.dd" and 3 gives
      // "ddd.", whose point is added after the loop.
      int point = (int)(next() % (digits + 2)) - 1; // -1: no point
      std::string s = next() % 4 == 0 ? "-" : "";
      for (int d = 0; d < digits; d++)
      {
         if (d == point)
            s += '.';
         s += (char)('0' + next() % 10);
      }
      if (point == digits)
         s += '.';
      ASSERT_TRUE(SameBits(ParseDosage(s.c_str()), AtofNarrowed(s))) << s;
   }
}

TEST(DosageLine, ConvertsAWholeLineAsSplittingAndConvertingEachField)
{
   const char* lines[] = {
       " a  b\t", "F1->P1 ML_DOSE 0.1 -9 x", "\t\t", "one", " lead", "trail  ",
       "F1->P1 ML_DOSE 1.500 0.250 2.000 0.000",
       "F1->P1 ML_DOSE 1.5 0.25",
       "  F1->P1\tML_DOSE\t\t0.988  -9 \t 1.25e0 x 2.000",
       "F1->P1 ML_DOSE 9.999 1.0000 0.12 1.2345 12.345",
       "F1->P1 ML_DOSE 0.500",
       "F1->P1 ML_DOSE 0.500 ",
       "F1->P1 ML_DOSE \v 1.500 1.5\f",
       "F1->P1 ML_DOSE 1.5x5 1.a00 -.500 +0.500",
       "F1->P1 ML_DOSE",
       "F1->P1",
       "",
       "   ",
   };
   for (const char* text : lines)
   {
      SCOPED_TRACE(text);
      String line(text);
      std::vector<std::string> fields = Tokens(text);
      int count = (int)fields.size();
      std::vector<float> expected;
      // Dosages start at the third field; a line with fewer than three leaves expected empty, and
      // the buffer must then stay untouched.
      for (int i = 2; i < count; i++)
         expected.push_back(AtofNarrowed(fields[i]));

      // Room for every dosage, for fewer, and for none.
      for (int capacity : {count, 1, 0})
      {
         SCOPED_TRACE(capacity);
         // Keeps at least one element so that data() points at real storage even for capacity 0.
         std::vector<float> values(capacity > 0 ? capacity : 1, 42.0f);
         EXPECT_EQ(DosageLine::ConvertFields(line, values.data(), capacity), count);
         for (int i = 0; i < capacity && i < (int)expected.size(); i++)
            EXPECT_TRUE(SameBits(values[i], expected[i])) << i;
         // With capacity equal to count at least one slot stays spare when the line has fields:
         // four fields hold two dosages, so values[2] and values[3] must still be 42.
         for (int i = (int)expected.size(); i < capacity; i++)
            EXPECT_EQ(values[i], 42.0f) << i;
      }

      String first;
      EXPECT_EQ(DosageLine::CountFields(line, first), count);
      EXPECT_STREQ(first.c_str(), count > 0 ? fields[0].c_str() : "");
   }
}

TEST(DosageLine, CountsTheFieldsOfLongLinesAsTheTokenSplitterDoes)
{
   // Lines longer than the 64 characters that are counted at a time, with separators of
   // all four kinds and runs of them across the borders of those pieces.
   const char* separators[] = {" ", "\t", "  ", " \t ", "\r", "\n"};
   for (int variant = 0; variant < 6; variant++)
   {
      std::string text = variant % 2 ? "  K->1" : "K->1";
      for (int m = 0; m < 300; m++)
      {
         // As 7 % 6 is 1, the index steps through all six separators in turn, starting at a
         // different one for each variant.
         text += separators[(m * 7 + variant) % 6];
         // Lengths run through 1 to 9 in a mixed order, so the borders of the pieces fall at
         // varying places within fields and separators.
         text += std::string(1 + (m * 13 + variant) % 9, (char)('a' + m % 26));
      }
      // Trailing blanks must not add a field: the count stays 301, the key and 300 more.
      if (variant >= 3)
         text += "   ";
      SCOPED_TRACE(variant);
      StringArray tokens;
      tokens.AddTokens(String(text.c_str()), String(" \t\r\n"));
      String first;
      EXPECT_EQ(DosageLine::CountFields(String(text.c_str()), first), tokens.Length());
      EXPECT_STREQ(first.c_str(), tokens[0].c_str());
   }
}
