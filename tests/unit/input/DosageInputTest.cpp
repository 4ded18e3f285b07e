/*
 * Tests of the functions that turn the text of dosage and marker files into values. DosageLine
 * splits, counts and converts the fields of one line, and is compared with the general token
 * splitter and with atof narrowed to float. The optional DosageFieldCheck gathers what is odd
 * about a line's dosages, DosageTextSummary adds such checks up over lines, and NoteDosageText
 * words the sum for standard error. ReadMarkerInfo is tested on small files, including those that
 * make it end the program. Printed text is caught by pointing the stream's descriptor at a
 * temporary file and reading that back.
 */
#include "input/DosageInput.h"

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

// The process number keeps test programs that run at the same time apart, and the tag keeps the
// files of one program apart.
std::string TempPath(const char* tag)
{
   return ::testing::TempDir() + "dosage_input_test_" + tag + "_" + std::to_string(getpid());
}

void WriteFile(const std::string& path, const std::string& text)
{
   // Binary mode keeps line ends as given. The stream closes on return, so the whole text is in
   // the file when the next call reads it.
   std::ofstream out(path, std::ios::binary);
   out << text;
}

std::string ReadFile(const std::string& path)
{
   // A file that cannot be opened gives an empty text, so a missing output file shows up as a
   // failed comparison.
   std::ifstream in(path, std::ios::binary);
   std::stringstream text;
   text << in.rdbuf();
   return text.str();
}

// Runs action with standard output sent to a temporary file and returns what it printed.
template <typename Action> std::string Captured(Action action)
{
   // Text printed earlier may still sit in the buffer; it has to go out before the descriptor
   // changes, or it would land in the captured text.
   std::fflush(stdout);
   std::string path = TempPath("stdout");
   FILE* file = std::fopen(path.c_str(), "wb");
   // The copy keeps the real standard output open while its descriptor points at the file, so that
   // it can be put back afterwards.
   int saved = dup(fileno(stdout));
   dup2(fileno(file), fileno(stdout));
   action();
   // What the action printed must reach the file before the descriptor is turned back, or it would
   // go to the real output and be missing here.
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
   // The four separators are those of the line readers. Runs of them count as one, and separators
   // at either end give no empty field.
   StringArray tokens;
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
   // Only blank, tab, CR and LF separate fields: the last case stays one field despite its comma,
   // semicolon, vertical tab and form feed.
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
      EXPECT_EQ(Tokens(c.line), c.fields);
      String line(c.line), first;
      // FirstField tells whether there is a field at all. CountFields also sets the first field,
      // and for a line without fields leaves it empty.
      EXPECT_EQ(DosageLine::FirstField(line, first), !c.fields.empty());
      EXPECT_EQ(DosageLine::CountFields(line, first), (int)c.fields.size());
      EXPECT_STREQ(first.c_str(), c.fields.empty() ? "" : c.fields[0].c_str());
      float value = 42.0f;
      // With room for one dosage the call still returns the number of all fields, key and second
      // field included. Callers can thus tell a line of the wrong length without giving it more
      // room.
      EXPECT_EQ(DosageLine::ConvertFields(line, &value, 1), (int)c.fields.size());
   }
}

TEST(DosageLine, CountsAndConvertsTheFieldsOfALongLine)
{
   std::string longLine = "K->1 x";
   for (int i = 0; i < 5000; i++)
      longLine += " " + std::to_string(i % 3);
   String line(longLine.c_str()), first;
   // The key, the x and 5000 dosages make 5002 fields.
   EXPECT_EQ(DosageLine::CountFields(line, first), 5002);
   std::vector<float> values(5000);
   EXPECT_EQ(DosageLine::ConvertFields(line, values.data(), 5000), 5002);
   // Dosage i is i % 3, and 4999 = 3 * 1666 + 1, so the last one is 1 and the one before it 0.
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
   // Text that begins with a number gives that number and other text gives 0, as with atof. Floats
   // just below 2 lie about 0.00000012 apart, so 1.99999999 rounds to 2.
   const Case cases[] = {
       {"1.5", 1.5f},   {"0.1", 0.1f},     {"-9", -9.0f}, {"-9.5", -9.5f},
       {"abc", 0.0f},   {"2x", 2.0f},      {"1e-3", 0.001f}, {".5", 0.5f},
       {"1.99999999", 2.0f},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      // Starts from a value that no case expects, so a dosage that was not written would show.
      float value = 42.0f;
      String line((std::string("K->1 x ") + c.text).c_str());
      EXPECT_EQ(DosageLine::ConvertFields(line, &value, 1), 3);
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(ParseDosage(c.text), c.value);
   }
}

TEST(ReadMarkerInfo, DropsBlankLinesAndTakesTheFirstRemainingLineAsHeader)
{
   // Blank lines stand before the header, between the markers and at the end, and the line of rs1
   // has blanks at both ends, which the lines kept must lack.
   std::string path = TempPath("info");
   WriteFile(path, "\n   \nSNP Al1 Al2 Freq1 MAF Quality Rsq\n  rs1 A G 0.1 0.1 0.9 0.8  \n\t\n"
                   "rs2 C T 0.5 0.5 0.9 0.7\n\n");
   StringArray lines;
   int markers = 0;
   std::string out = Captured([&] { markers = ReadMarkerInfo(path.c_str(), lines); });
   EXPECT_EQ(out, "\nLoading marker information ...\n   2 markers will be analyzed\n\n");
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
   // There is no line break at the end: the last line has to count without one.
   WriteFile(path, "SNP Al1 Al2 Freq1 MAF Quality Rsq");
   StringArray lines;
   // Starts at -1 so that the 0 expected below can only come from the call.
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
   const Case cases[] = {
       {"missing", nullptr, "can not be opened"},
       {"empty", "", "is empty"},
       {"blank", " \n\t\n\n", "is empty"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.tag);
      std::string path = TempPath(c.tag);
      // A file left by an earlier run would make the missing case find one.
      std::remove(path.c_str());
      if (c.content != nullptr)
         WriteFile(path, c.content);
      // Named here and not inside the statement below, which runs in a child process whose own
      // process number would give another path.
      std::string outPath = TempPath("death");
      // EXPECT_EXIT can match only standard error, but the message goes to standard output. The
      // child therefore sends its output to a file, which is compared once it has ended with
      // status 1.
      EXPECT_EXIT(
          {
             std::freopen(outPath.c_str(), "w", stdout);
             StringArray lines;
             ReadMarkerInfo(path.c_str(), lines);
          },
          ::testing::ExitedWithCode(1), "");
      // The loading message comes before the error in all three cases. A file of blank lines is
      // reported just like one of no bytes, since nothing remains once blank lines are dropped.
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
   // The text is rounded twice, first to double and then to float, and ParseDosage has to give the
   // result of both steps.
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
   // Among these are texts where a shortcut could go astray: 9007199254740993 is 2^53 + 1, which
   // no double holds, 1.00000005960464477539 lies next to the middle between 1 and the following
   // float, 1e400 is too large for a double, and 4.9e-324 becomes 0 as a float. Others are not
   // numbers or only begin with one.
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
   // Covers each text of the form d.ddd, from 0.000 to 9.999.
   for (int m = 0; m < 10000; m++)
   {
      std::snprintf(text, sizeof(text), "%d.%03d", m / 1000, m % 1000);
      ASSERT_TRUE(SameBits(ParseDosage(text), AtofNarrowed(text))) << text;
   }

   // Decimals of 1 to 20 digits with the point anywhere, and either sign: a fixed
   // pseudo-random sequence.
   uint64_t state = 88172645463325252ULL;
   // A xorshift generator: each step mixes the state with shifted copies of itself. The state must
   // not start at 0, since it would then stay 0 for good.
   auto next = [&state]() {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return state;
   };
   for (int trial = 0; trial < 200000; trial++)
   {
      int digits = 1 + (int)(next() % 20);
      // For 3 digits the remainder is 0 to 4, so the point is -1 to 3. Place 0 gives a text like
      // .123, and place 3 is reached only after the loop and gives 123. with the point last.
      int point = (int)(next() % (digits + 2)) - 1; // -1: no point
      // About one text in four gets a minus sign.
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
   // Lines with no dosages, with separators at the ends and with fields of many forms, so that
   // each way of reading a field is held to the same result.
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
       // Long lines of d.ddd, read four fields at a time, with fields of other forms and
       // other separators among them.
       "F1->P1 ML_DOSE 1.009 0.988 0.239 0.000 0.964 0.086 1.105 0.003 1.802 1.848 1.687 0.541",
       "F1->P1 ML_DOSE 1.009 0.988 0.239 0.000 0.964 0.086 1.105 0.003 1.802 1.848 1.687 0.541 ",
       "F1->P1 ML_DOSE 1.009 0.988 0.239 0.000 0.964 -9 0.086 1.105 0.003 1.802 1.848 1.687 "
       "0.541 0.150 0.088 0.997 0.217 0.000 0.957 1.869 2.000 0.810 1.467",
       "F1->P1 ML_DOSE 1.009\t0.988  0.239 0.000 3.000 0.086 2.0001 0.003 1.0005x 1.848 1.687 "
       "0.541 0.150 0.088 0.997 0.217 0.000 0.957 1.869 2.000 0.810 1.467 0.1 0.2",
       "F1->P1 ML_DOSE 9.999 9.999 9.999 9.999 0.000 0.000 0.000 0.000 1.2345 1.234 1.234 "
       "1.234 1.234 1.234 1.234 1.234\r",
   };
   for (const char* text : lines)
   {
      SCOPED_TRACE(text);
      String line(text);
      std::vector<std::string> fields = Tokens(text);
      int count = (int)fields.size();
      std::vector<float> expected;
      // The first two fields are the key and the one after it; dosages start at the third.
      for (int i = 2; i < count; i++)
         expected.push_back(AtofNarrowed(fields[i]));

      // Room for every dosage, for fewer (cutting a run of four), and for none.
      for (int capacity : {count, 5, 1, 0})
      {
         SCOPED_TRACE(capacity);
         // At least one entry, so that there is an array to point to even when the capacity is 0.
         std::vector<float> values(capacity > 0 ? capacity : 1, 42.0f);
         // The number of fields does not depend on how many dosages there was room for.
         EXPECT_EQ(DosageLine::ConvertFields(line, values.data(), capacity), count);
         for (int i = 0; i < capacity && i < (int)expected.size(); i++)
            EXPECT_TRUE(SameBits(values[i], expected[i])) << i;
         // With a capacity of count there are two entries more than dosages on a line that has
         // any, and these must still hold 42: nothing may be written past the last dosage.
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
      // Odd variants start with blanks and those from 3 on end with blanks, so neither end may add
      // a field.
      std::string text = variant % 2 ? "  K->1" : "K->1";
      for (int m = 0; m < 300; m++)
      {
         // As 7 leaves 1 when divided by 6, the index goes through all six separators in turn, and
         // the variant sets where it begins.
         text += separators[(m * 7 + variant) % 6];
         // Field lengths run through 1 to 9 in a mixed order, so the borders between pieces fall
         // inside fields as well as on separators and at their edges.
         text += std::string(1 + (m * 13 + variant) % 9, (char)('a' + m % 26));
      }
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

TEST(DosageLine, ChecksWhetherEachDosageIsAWholeFiniteNumberWithinZeroToTwo)
{
   // Expected by the rules: the text must be read whole by strtod into a finite number;
   // a number whose 32-bit float lies outside 0..2 counts as out of range unless it is -9.
   enum Kind { fine, notNumber, outOfRange };
   // One field, the kind expected for it, and the text the check keeps, which is empty when there
   // is no finding.
   struct Case
   {
      std::string text;
      Kind kind;
      const char* shown; // the text as the check keeps it
   };
   // Underflow and overflow differ: 1e-400 is read as 0 and is fine, 1e400 is no finite number,
   // and 1e39 is a finite double but too large for a float and so out of range. In the text kept,
   // control characters, quotes and backslashes are written as escapes, and a long text is cut and
   // ends in dots.
   const Case cases[] = {
       {"0.000", fine, ""}, {"2.000", fine, ""}, {"1.5", fine, ""}, {"2", fine, ""},
       {"0", fine, ""}, {"-0", fine, ""}, {"-9", fine, ""}, {"-9.000", fine, ""},
       // Rounds to the float -9, the missing code.
       {"-9.0000001", fine, ""},
       // Rounds to the float 2.
       {"2.0000001", fine, ""},
       {"1e-3", fine, ""}, {"+1", fine, ""}, {"1.5e0", fine, ""}, {"1e-400", fine, ""},
       {"0.00000000000000000001", fine, ""},
       {"2.001", outOfRange, "2.001"}, {"9.999", outOfRange, "9.999"},
       {"2.0001", outOfRange, "2.0001"}, {"3", outOfRange, "3"},
       {"10.000", outOfRange, "10.000"}, {"-9.5", outOfRange, "-9.5"},
       {"-0.5", outOfRange, "-0.5"}, {"-0.0001", outOfRange, "-0.0001"},
       {"5.", outOfRange, "5."}, {"0x1p3", outOfRange, "0x1p3"},
       {"12345678901234567890", outOfRange, "12345678901234567890"},
       // A finite double whose float is infinite.
       {"1e39", outOfRange, "1e39"},
       {"abc", notNumber, "abc"}, {"1e", notNumber, "1e"}, {"2x", notNumber, "2x"},
       {"-.", notNumber, "-."}, {".", notNumber, "."}, {"-", notNumber, "-"},
       {"--1", notNumber, "--1"}, {"1,5", notNumber, "1,5"}, {"0.5.5", notNumber, "0.5.5"},
       {"nan", notNumber, "nan"}, {"NaN", notNumber, "NaN"}, {"inf", notNumber, "inf"},
       {"-inf", notNumber, "-inf"}, {"infinity", notNumber, "infinity"},
       {"1e400", notNumber, "1e400"},
       {std::string("1\0", 2), notNumber, "1\\x00"},
       {"a\"b\\c\x7f", notNumber, "a\\\"b\\\\c\\x7f"},
       {std::string(50, 'x'), notNumber, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      // Built with a stand-in for each NUL, which is then written in place.
      std::string text = "K->1 x " + c.text;
      // A string made from a character pointer ends at the first NUL, so '#' holds its place until
      // the loop below writes the real characters by index.
      std::string standIn = text;
      for (char& ch : standIn)
         if (ch == '\0')
            ch = '#';
      String line(standIn.c_str());
      for (size_t i = 0; i < text.size(); i++)
         line[(int)i] = text[i];
      float plain = 42.0f, checked = 42.0f;
      DosageFieldCheck check;
      check.notNumbers = 7; // reset by the call
      // The same line is converted without and with a check, because asking for one must not alter
      // the count or the value.
      EXPECT_EQ(DosageLine::ConvertFields(line, &plain, 1), 3);
      EXPECT_EQ(DosageLine::ConvertFields(line, &checked, 1, &check), 3);
      // The check changes no value.
      EXPECT_TRUE(SameBits(plain, checked));
      EXPECT_EQ(check.notNumbers, c.kind == notNumber ? 1 : 0);
      EXPECT_EQ(check.outOfRange, c.kind == outOfRange ? 1 : 0);
      // The place counts dosages and not fields, so the third field of the line is 0, and -1 means
      // no finding.
      EXPECT_EQ(check.firstNotNumber, c.kind == notNumber ? 0 : -1);
      EXPECT_EQ(check.firstOutOfRange, c.kind == outOfRange ? 0 : -1);
      // For a field that is fine this compares the out-of-range text with an empty one.
      EXPECT_EQ(c.kind == notNumber ? check.notNumberText : check.outOfRangeText, c.shown);
   }
}

TEST(DosageLine, CountsTheFindingsOfALineAndKeepsTheFirstOfEachKind)
{
   // By place, abc, 1e and nan at 1, 3 and 7 are not numbers, and 2.500, 0x1p3 (which is 8) and
   // 9.999 at 2, 5 and 8 are out of range. The -9 at 4 is the missing code and counts as neither.
   String line("K->1 x 1.000 abc 2.500 1e -9 0x1p3\t0.250 nan 9.999");
   struct Case
   {
      int capacity;
      int notNumbers, firstNotNumber, outOfRange, firstOutOfRange;
   };
   // Only the fields that are stored are checked.
   const Case cases[] = {
       {9, 3, 1, 3, 2}, {3, 1, 1, 1, 2}, {2, 1, 1, 0, -1}, {1, 0, -1, 0, -1}, {0, 0, -1, 0, -1},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.capacity);
      std::vector<float> values(9);
      DosageFieldCheck check;
      // The line has 9 dosages and so 11 fields, and that is returned for each capacity, even 0.
      EXPECT_EQ(DosageLine::ConvertFields(line, values.data(), c.capacity, &check), 11);
      EXPECT_EQ(check.notNumbers, c.notNumbers);
      EXPECT_EQ(check.firstNotNumber, c.firstNotNumber);
      EXPECT_EQ(check.outOfRange, c.outOfRange);
      EXPECT_EQ(check.firstOutOfRange, c.firstOutOfRange);
      EXPECT_EQ(check.notNumberText, c.notNumbers > 0 ? "abc" : "");
      EXPECT_EQ(check.outOfRangeText, c.outOfRange > 0 ? "2.500" : "");
   }

   // Four fields at a time: a dosage above 2 among them, and text after them.
   String longLine("K->1 x 0.100 0.200 0.300 0.400 0.500 2.500 0.700 0.800 0.900 1.000 1.100 "
                   "1.200 abc 0.100 0.200 3.999 0.400 0.500 0.600 0.700 0.800");
   std::vector<float> longValues(21);
   DosageFieldCheck longCheck;
   EXPECT_EQ(DosageLine::ConvertFields(longLine, longValues.data(), 21, &longCheck), 23);
   // 2.500 at place 5 and 3.999 at place 15. The second comes after abc, so checking has to go on
   // properly behind a field of another form.
   EXPECT_EQ(longCheck.outOfRange, 2);
   EXPECT_EQ(longCheck.firstOutOfRange, 5);
   EXPECT_EQ(longCheck.outOfRangeText, "2.500");
   EXPECT_EQ(longCheck.notNumbers, 1);
   EXPECT_EQ(longCheck.firstNotNumber, 12);
   EXPECT_EQ(longCheck.notNumberText, "abc");

   // A later line without findings leaves a clean check.
   DosageFieldCheck check;
   std::vector<float> values(9);
   // The same check is used for both calls, so the findings of the first would remain if the
   // second did not reset it.
   DosageLine::ConvertFields(line, values.data(), 9, &check);
   DosageLine::ConvertFields(String("K->1 x 0.5 1.000"), values.data(), 9, &check);
   EXPECT_EQ(check.notNumbers + check.outOfRange, 0);
   EXPECT_EQ(check.notNumberText + check.outOfRangeText, "");
}

namespace
{

// Gives the check of one line and drops its values. There is room for 16 dosages, more than any
// line passed to it here has.
DosageFieldCheck CheckOf(const char* text)
{
   std::vector<float> values(16);
   DosageFieldCheck check;
   DosageLine::ConvertFields(String(text), values.data(), 16, &check);
   return check;
}

} // namespace

TEST(DosageTextSummary, AddsUpAndKeepsTheFirstFindingByLineInAnyOrder)
{
   // Lines 2, 4 and 7 of a file, added in file order and backwards.
   const DosageFieldCheck line2 = CheckOf("A->1 x 0.5 2.5");
   const DosageFieldCheck line4 = CheckOf("A->2 x abc 1e 3");
   const DosageFieldCheck line7 = CheckOf("A->3 x -1 zz");

   DosageTextSummary forwards, backwards;
   forwards.Add(2, line2);
   forwards.Add(4, line4);
   forwards.Add(7, line7);
   backwards.Add(7, line7);
   backwards.Add(4, line4);
   backwards.Add(2, line2);

   for (const DosageTextSummary* s : {&forwards, &backwards})
   {
      EXPECT_EQ(s->notNumbers, 3);
      EXPECT_EQ(s->notNumberLine, 4);
      EXPECT_EQ(s->notNumberMarker, 0);
      EXPECT_EQ(s->notNumberText, "abc");
      EXPECT_EQ(s->outOfRange, 3);
      EXPECT_EQ(s->outOfRangeLine, 2);
      EXPECT_EQ(s->outOfRangeMarker, 1);
      EXPECT_EQ(s->outOfRangeText, "2.5");
   }

   DosageTextSummary none;
   none.Add(3, CheckOf("A->1 x 0.5"));
   EXPECT_EQ(none.notNumbers + none.outOfRange, 0);
   EXPECT_EQ(none.notNumberLine + none.outOfRangeLine, 0);
}

namespace
{

// Runs action with standard error sent to a temporary file and returns what it wrote.
template <typename Action> std::string CapturedStderr(Action action)
{
   // The same change of descriptors as in Captured, with the same order of flushing, but for
   // standard error.
   std::fflush(stderr);
   std::string path = TempPath("stderr");
   FILE* file = std::fopen(path.c_str(), "wb");
   int saved = dup(fileno(stderr));
   dup2(fileno(file), fileno(stderr));
   action();
   std::fflush(stderr);
   dup2(saved, fileno(stderr));
   close(saved);
   std::fclose(file);
   std::string text = ReadFile(path);
   std::remove(path.c_str());
   return text;
}

} // namespace

TEST(NoteDosageText, NamesTheCountAndTheLineMarkerAndTextOfTheFirst)
{
   // A finding names its marker by index, so index 1 is printed as rs2 and index 0 as rs1.
   std::vector<MarkerFields> markers(2);
   markers[0].name = "rs1";
   markers[1].name = "rs2";

   struct Case
   {
      long long notNumbers, outOfRange;
      const char* notes;
   };
   // No findings print nothing, one finding has a wording of its own, and several add "the first:"
   // before the place. When both kinds occur, the fields that are not numbers are noted first. The
   // large count does not fit in 32 bits and must still be printed whole.
   const Case cases[] = {
       {0, 0, ""},
       {1, 0,
        "tarnwick: 1 dosage field of the analysed individuals is not a finite number; it was "
        "read as the number it begins with (0 when none): line 12, marker rs2, \"1e\"\n"},
       {0, 1,
        "tarnwick: 1 dosage of the analysed individuals is outside 0..2 (the missing code -9 "
        "aside) and was used as it is: line 3, marker rs1, \"2.5\"\n"},
       {4, 1234567890123LL,
        "tarnwick: 4 dosage fields of the analysed individuals are not finite numbers; each "
        "was read as the number it begins with (0 when none); the first: line 12, marker rs2, "
        "\"1e\"\n"
        "tarnwick: 1234567890123 dosages of the analysed individuals are outside 0..2 (the "
        "missing code -9 aside) and were used as they are; the first: line 3, marker rs1, "
        "\"2.5\"\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.notes);
      // Marker and text are filled in even where the count is 0, so the counts alone must decide
      // which notes appear.
      DosageTextSummary summary;
      summary.notNumbers = c.notNumbers;
      summary.notNumberLine = c.notNumbers > 0 ? 12 : 0;
      summary.notNumberMarker = 1;
      summary.notNumberText = "1e";
      summary.outOfRange = c.outOfRange;
      summary.outOfRangeLine = c.outOfRange > 0 ? 3 : 0;
      summary.outOfRangeMarker = 0;
      summary.outOfRangeText = "2.5";
      EXPECT_EQ(CapturedStderr([&] { NoteDosageText(summary, markers); }), c.notes);
   }
}
