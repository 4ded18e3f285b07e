/*
 * Exercises String through its public calls: ordering, searching, slicing, number conversion,
 * formatting, buffer growth, and reading and writing files. Many tests run a table of cases
 * through one loop, where SCOPED_TRACE names the row that failed. String keeps two process-wide
 * statics, caseSensitive and vsnprintfChecked, so a test that changes one has to put it back for
 * the tests that follow. The input tests write exact bytes into a ScratchDir file, read them back
 * through an IFILE or a C stream and compare the pieces with an expected vector.
 */
#include "base/StringBasics.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace
{

// Switches String::caseSensitive off for one scope.
struct CaseInsensitiveScope
{
   // The destructor writes true instead of a saved value, so scopes must not nest: the end of an
   // inner one would switch case sensitivity back on for the rest of the outer one.
   CaseInsensitiveScope() { String::caseSensitive = false; }
   ~CaseInsensitiveScope() { String::caseSensitive = true; }
};

// Reduces a comparison result to -1, 0 or 1, so a test can fix the order without fixing the size
// of the difference. For -3 the two tests give 0 - 1 = -1.
int Sign(int x)
{
   return (x > 0) - (x < 0);
}

// Reads an IFILE line by line until it reports end of input.
std::vector<std::string> ReadAllLines(IFILE file)
{
   std::vector<std::string> lines;
   String line;
   // The end is tested before each read, and it shows only once a read has run into it. So
   // "a\nb\n" yields a third, empty line after "b", and an empty file yields one empty line.
   while (!ifeof(file))
   {
      line.ReadLine(file);
      lines.push_back(line.c_str());
   }
   return lines;
}

} // namespace

TEST(String, ComparesEmbeddedNumbersByTheirLength)
{
   struct Case
   {
      const char* a;
      const char* b;
      int sign;
   };
   // At the first difference a longer run of digits wins: "a19" sorts after "a2" because 19 has
   // two digits, although '1' is below '2'. A digit also sorts after a letter, so "a1" against
   // "ab" is positive even though the code of '1' is the smaller. Runs of equal length leave the
   // decision to the characters, as in "x10y" and "x10z".
   const Case cases[] = {
       {"marker9", "marker10", -1},
       {"marker10", "marker9", 1},
       {"a19", "a2", 1},
       {"a2", "a19", -1},
       {"abc", "abc", 0},
       {"a1", "ab", 1},
       {"ab", "a1", -1},
       {"abc", "abd", -1},
       {"", "a", -1},
       {"a", "", 1},
       {"rs12", "rs12a", -1},
       {"x10y", "x10z", -1},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
      EXPECT_EQ(Sign(String(c.a).Compare(String(c.b))), c.sign);
      EXPECT_EQ(Sign(String(c.a).Compare(c.b)), c.sign);
      EXPECT_EQ(Sign(String(c.a).FastCompare(c.b)), c.sign);
      // The table holds no upper-case letters, so the form that ignores case must give the same
      // sign as the exact one.
      EXPECT_EQ(Sign(String(c.a).SlowCompare(c.b)), c.sign);
   }
}

TEST(String, ReturnsTheCharacterDifferenceAtTheFirstNonDigitMismatch)
{
   // The result is the plain difference of the codes, here 99 - 101 = -2, and not just a sign.
   EXPECT_EQ(String("abc").FastCompare("abe"), 'c' - 'e');
   EXPECT_EQ(String("b").FastCompare("a"), 1);
   // The Slow form compares upper-cased characters: 'A' - '[' rather than 'a' - '['.
   EXPECT_EQ(String("a").SlowCompare("["), 'A' - '[');
   // With codes 97 and 91 this is 6, while the upper-cased pair above gives 65 - 91 = -26. The two
   // forms therefore place a letter and '[' in opposite orders.
   EXPECT_EQ(String("a").FastCompare("["), 'a' - '[');
}

TEST(String, ComparesWithANullTextAsMinusItsLength)
{
   // The variable gives the null the type const char*, which selects the text overload. A null
   // counts as equal to an empty String, and a longer String gives a negative result, whereas "a"
   // against "" is positive.
   const char* none = nullptr;
   EXPECT_EQ(String("abcd").Compare(none), -4);
   EXPECT_EQ(String("").Compare(none), 0);
}

TEST(String, IgnoresLetterCaseWhenCaseSensitivityIsOff)
{
   EXPECT_NE(String("ABC").Compare("abc"), 0);
   EXPECT_EQ(String("abc").Find("B"), -1);
   // SlowCompare ignores case whatever the switch says; here the switch is still on.
   EXPECT_EQ(String("ABC").SlowCompare("abc"), 0);
   {
      // Inside this scope Compare, Find, FindChar, CompareToStem, MatchesBeginningOf and == all
      // follow the switch. FastCompare, checked last, stays exact, so code that calls it directly
      // does not react to the switch.
      CaseInsensitiveScope scope;
      EXPECT_EQ(String("ABC").Compare("abc"), 0);
      EXPECT_EQ(String("abc").Find("B"), 1);
      EXPECT_EQ(String("abc").FindChar('C'), 2);
      EXPECT_EQ(String("Marker").CompareToStem("MAR"), 0);
      EXPECT_EQ(String("mar").MatchesBeginningOf("MARKER"), 0);
      EXPECT_TRUE(String("ABC") == "abc");
      EXPECT_EQ(String("ABC").FastCompare("abc") == 0, false);
   }
}

TEST(String, ComparesStems)
{
   struct Case
   {
      const char* s;
      const char* stem;
      int fast;
      int slow;
   };
   // Only the length of the stem is compared, so an empty stem matches any text. When the text
   // ends first, its NUL is compared with the next stem character: "ma" against "mark" gives 0 -
   // 'r', or 0 - 'R' in the upper-casing form. "Abc" against "aB" differs at once in the exact
   // form, by 65 - 97 = -32, and matches in the other.
   const Case cases[] = {
       {"marker10", "mark", 0, 0},
       {"marker10", "", 0, 0},
       {"", "", 0, 0},
       {"ma", "mark", -'r', -'R'},
       {"abc", "abd", 'c' - 'd', 'C' - 'D'},
       {"Abc", "aB", 'A' - 'a', 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::string(c.s) + " stem " + c.stem);
      EXPECT_EQ(String(c.s).FastCompareToStem(c.stem), c.fast);
      EXPECT_EQ(String(c.s).SlowCompareToStem(String(c.stem)), c.slow);
      // CompareToStem chooses between the two forms by the switch, which is on here, so the exact
      // result is expected.
      EXPECT_EQ(String(c.s).CompareToStem(c.stem), c.fast);
   }
}

TEST(String, MatchesTheBeginningOfLongerTexts)
{
   // The roles are the reverse of CompareToStem: the String is the short beginning and the
   // argument is the longer text.
   EXPECT_EQ(String("mark").MatchesBeginningOf("marker"), 0);
   EXPECT_EQ(String("").MatchesBeginningOf("marker"), 0);
   // The argument ends after "mark", so 'e' is compared with its NUL and the difference is the
   // code of 'e' itself.
   EXPECT_EQ(String("marker").MatchesBeginningOf("mark"), 'e');
   EXPECT_EQ(String("mbrk").MatchesBeginningOf(String("mark")), 'b' - 'a');
   EXPECT_EQ(String("MARK").SlowMatchesBeginningOf("marker"), 0);
}

TEST(String, FindsCharactersAndTextsFromAStartPosition)
{
   struct Case
   {
      const char* s;
      const char* other;
      int start;
      int expected;
   };
   // Results count from the beginning of the text, not from the start position: "bc" sought from 2
   // is found at 4. From 5 only one character is left, too few for "bc". An empty search text is
   // never found, not even in an empty String. "aab" checks that the search restarts at the second
   // 'a' after the first one fails to lead to a match.
   const Case cases[] = {
       {"abcabc", "bc", 0, 1}, {"abcabc", "bc", 2, 4}, {"abcabc", "bc", 5, -1},
       {"abcabc", "", 0, -1},  {"", "", 0, -1},        {"ab", "abc", 0, -1},
       {"abc", "abc", 0, 0},   {"aab", "ab", 0, 1},    {"abcabc", "c", 5, 5},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::string(c.s) + " find " + c.other);
      EXPECT_EQ(String(c.s).Find(c.other, c.start), c.expected);
      EXPECT_EQ(String(c.s).SlowFind(c.other, c.start), c.expected);
   }
   // FindChar follows the switch, while SlowFindChar and FastFindChar fix the choice themselves,
   // which is why 'B' is found in "abc" by one and not by the other.
   EXPECT_EQ(String("abcabc").FindChar('c'), 2);
   EXPECT_EQ(String("abcabc").FindChar('c', 3), 5);
   EXPECT_EQ(String("abcabc").FindChar('z'), -1);
   EXPECT_EQ(String("abc").SlowFindChar('B'), 1);
   EXPECT_EQ(String("abc").FastFindChar('B'), -1);
}

TEST(String, ExtractsPiecesWithinTheText)
{
   const String s("abcdef");
   struct Case
   {
      const char* what;
      String piece;
      const char* expected;
   };
   // SubStr takes a start and a count, Mid a first and a last position, both included. A negative
   // start uses up part of the count: SubStr(-2, 5) covers positions -2 to 2, of which 0 to 2
   // exist, giving "abc". SubStr(-10, 5) ends at -6, before the text begins, and gives nothing.
   // Ranges that run past the end are cut there.
   const Case cases[] = {
       {"SubStr(-2, 5)", s.SubStr(-2, 5), "abc"},
       {"SubStr(-10, 5)", s.SubStr(-10, 5), ""},
       {"SubStr(2)", s.SubStr(2), "cdef"},
       {"SubStr(-2)", s.SubStr(-2), "abcdef"},
       {"SubStr(4, 10)", s.SubStr(4, 10), "ef"},
       {"SubStr(6, 1)", s.SubStr(6, 1), ""},
       {"SubStr(2, 0)", s.SubStr(2, 0), ""},
       {"SubStr(2, -1)", s.SubStr(2, -1), ""},
       {"abc SubStr(10)", String("abc").SubStr(10), ""},
       {"Mid(1, 3)", s.Mid(1, 3), "bcd"},
       {"Mid(3, 1)", s.Mid(3, 1), ""},
       {"Mid(4, 99)", s.Mid(4, 99), "ef"},
       {"Left(2)", s.Left(2), "ab"},
       {"Left(-1)", s.Left(-1), ""},
       {"Left(99)", s.Left(99), "abcdef"},
       {"Right(2)", s.Right(2), "ef"},
       {"abc Right(10)", String("abc").Right(10), "abc"},
       {"Right(-3)", s.Right(-3), ""},
       {"RightToLeft", s.RightToLeft(), "fedcba"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_STREQ(c.piece.c_str(), c.expected);
      // EXPECT_STREQ stops at the first NUL, so the length is checked apart from the text to make
      // sure the two agree.
      EXPECT_EQ(c.piece.Length(), static_cast<int>(strlen(c.expected)));
   }
   EXPECT_STREQ(s.c_str(), "abcdef");
}

TEST(String, CopiesPartsOfOtherStrings)
{
   String s;
   // Copy takes a start and a count. A count beyond the end is cut, so 4 and 10 on six characters
   // leave "ef", and a start equal to the length gives an empty text.
   s.Copy(String("abcdef"), 2, 3);
   EXPECT_STREQ(s.c_str(), "cde");
   s.Copy(String("abcdef"), 4, 10);
   EXPECT_STREQ(s.c_str(), "ef");
   s.Copy(String("abc"), 3, 1);
   EXPECT_STREQ(s.c_str(), "");
   s = "abcdef";
   // Source and destination are the same object here, so Copy must not clear or cut its own text
   // before the wanted part has been taken.
   s.Copy(s, 1, 3);
   EXPECT_STREQ(s.c_str(), "bcd");
   const char* none = nullptr;
   s.Copy(none);
   EXPECT_EQ(s.Length(), 0);
}

TEST(String, ConvertsTextToIntegers)
{
   struct Case
   {
      const char* text;
      int value;
   };
   // Reading stops at the first character that does not belong, and a text without leading digits
   // gives 0. A minus sign may come before a decimal or a 0x number, but a plus sign makes the
   // result 0. Leading zeros do not mean octal. INT_MIN is the edge case, since its magnitude is
   // one more than INT_MAX.
   const Case cases[] = {
       {"0x1F", 31},
       {"0XfF", 255},
       {"-0x10", -16},
       {"-12abc", -12},
       {"+5", 0},
       {"0x", 0},
       {"0xG", 0},
       {"", 0},
       {"abc", 0},
       {"42", 42},
       {"007", 7},
       {"2147483647", INT_MAX},
       {"-2147483648", INT_MIN},
       {"12 34", 12},
       {"-", 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(String(c.text).AsInteger(), c.value);
   }
}

TEST(String, RecognisesDecimalNumbers)
{
   struct Case
   {
      const char* text;
      bool number;
   };
   // The whole text has to be a number, unlike AsInteger, which reads a beginning. A point needs a
   // digit on at least one side, an exponent needs digits both before the 'e' and after it, and
   // spaces and 0x numbers are refused.
   const Case cases[] = {
       {"1", true},      {"1.", true},    {".5", true},  {"-1.5E-3", true}, {"+3", true},
       {"1e5", true},    {"2E+10", true}, {"1e", false}, {"", false},       {".", false},
       {"e5", false},    {"1.5x", false}, {" 1", false}, {"1e+", false},    {"+", false},
       {"1.2.3", false}, {"0x10", false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(String(c.text).IsNumber(), c.number);
   }
}

TEST(String, WritesIntegersAsDecimalText)
{
   struct Case
   {
      String text;
      const char* expected;
   };
   String appended("n=");
   appended += -7;
   String appendedUnsigned("n=");
   // This value is 2^32 - 1; handled as a 32-bit signed int it would come out as -1, so the row
   // shows that the unsigned overload is used.
   appendedUnsigned += 4294967295u;
   String assigned;
   // INT_MIN has no positive counterpart in an int, so a conversion cannot simply negate it and
   // write the digits.
   assigned = INT_MIN;
   String assignedUnsigned;
   assignedUnsigned = 4294967295u;
   String zero;
   // Zero must still produce one digit, which a loop that stops once the value reaches 0 would
   // miss.
   zero = 0;
   String billion;
   billion = 1000000000;
   const Case cases[] = {
       {assignedUnsigned, "4294967295"},
       {assigned, "-2147483648"},
       {billion, "1000000000"},
       {zero, "0"},
       {appended, "n=-7"},
       {appendedUnsigned, "n=4294967295"},
       {String("x") + 12, "x12"},
       {String("x") + 3000000000u, "x3000000000"},
       {-5 + String("x"), "-5x"},
       {7u + String("x"), "7x"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.expected);
      EXPECT_STREQ(c.text.c_str(), c.expected);
   }
}

TEST(String, WritesDoublesWithThreeDecimals)
{
   String s;
   s = 3.14159;
   EXPECT_STREQ(s.c_str(), "3.142");
   s = -0.5;
   EXPECT_STREQ(s.c_str(), "-0.500");
   // 2^120 is exact in a double and needs more than the 32 characters reserved.
   s = 1329227995784915872903807060280344576.0;
   // The number has 37 digits, and with ".000" the text is 41 characters long, so all of it
   // arrives only if the buffer grows.
   EXPECT_STREQ(s.c_str(), "1329227995784915872903807060280344576.000");
   s = "x=";
   s += 2.0;
   EXPECT_STREQ(s.c_str(), "x=2.000");
   EXPECT_STREQ((String("p") + 0.25).c_str(), "p0.250");
}

TEST(String, AssignsAppendsAndConcatenates)
{
   const char* none = nullptr;
   struct Case
   {
      const char* what;
      String result;
      const char* expected;
   };
   String s("ab");
   String withNul("ab");
   // An appended NUL is dropped, because a NUL counted inside the text would make Length and c_str
   // disagree. Assigning a NUL, just below, empties the String.
   withNul += '\0';
   String nulAssigned("ab");
   nulAssigned = '\0';
   String charAssigned("ab");
   charAssigned = 'z';
   String nullAppended("ab");
   nullAppended += none;
   String nullAssigned("ab");
   nullAssigned = none;
   String tripled("ab");
   tripled *= 3;
   String zeroTimes("ab");
   // Repeating zero times empties the String instead of leaving it as it was.
   zeroTimes *= 0;
   const Case cases[] = {
       {"s + s", s + s, "abab"},        {"s + text", s + "cd", "abcd"},
       {"s + null", s + none, "ab"},    {"text + s", "cd" + s, "cdab"},
       {"s + char", s + 'c', "abc"},    {"char + s", 'c' + s, "cab"},
       {"+= NUL", withNul, "ab"},       {"= NUL", nulAssigned, ""},
       {"= char", charAssigned, "z"},   {"+= null", nullAppended, "ab"},
       {"= null", nullAssigned, ""},    {"*= 3", tripled, "ababab"},
       {"*= 0", zeroTimes, ""},         {"(char, count)", String('-', 4), "----"},
       {"null text", String(none), ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_STREQ(c.result.c_str(), c.expected);
      // If the appended NUL had been counted, the text would still compare equal to "ab"; only the
      // length of 2 proves that it was dropped.
      EXPECT_EQ(c.result.Length(), static_cast<int>(strlen(c.expected)));
   }
   EXPECT_STREQ(s.c_str(), "ab");
}

TEST(String, AppendsItselfAndPartsOfItself)
{
   String s("abcdefgh");
   // The result needs 17 bytes, so the buffer may be replaced while its own text is the source.
   // The appended characters must come from storage that is still valid after growing.
   s += s;
   EXPECT_STREQ(s.c_str(), "abcdefghabcdefgh");
   s = "abcdefgh";
   // The source starts inside the buffer and ends at the very NUL that the first appended
   // character overwrites, so its length has to be known before copying begins.
   s += s.c_str() + 4;
   EXPECT_STREQ(s.c_str(), "abcdefghefgh");
   s = "abcdefgh";
   // Source and destination overlap, shifted by two bytes, which a plain memcpy does not allow.
   s.Copy(s.c_str() + 2);
   EXPECT_STREQ(s.c_str(), "cdefgh");
}

TEST(String, GrowsByDoublingSmallAndServingLargeRequests)
{
   // Capacity counts the terminating NUL, so the initial 8 bytes hold at most seven characters.
   String empty;
   EXPECT_EQ(empty.Capacity(), 8);
   String seven("abcdefg");
   EXPECT_EQ(seven.Capacity(), 8);
   seven += 'h'; // the eighth character needs the ninth byte for the NUL
   EXPECT_EQ(seven.Capacity(), 16);
   String small;
   small.Grow(20); // 10 < 8 fails: exact, the multiple of 8 above 20
   EXPECT_EQ(small.Capacity(), 24);
   // A request whose half is below the present capacity doubles it, and a larger one gets a
   // rounded size directly. Doubling keeps repeated small appends from reallocating each time.
   small.Grow(30); // 15 < 24: doubling from 8 until above 30
   EXPECT_EQ(small.Capacity(), 32);
   small.Grow(100); // 50 >= 32: exact
   EXPECT_EQ(small.Capacity(), 104);
   small.Grow(50); // never shrinks
   EXPECT_EQ(small.Capacity(), 104);
   String copy(String(std::string(20, 'y').c_str()));
   // Twenty characters and the NUL need 21 bytes, which rounds up to 24.
   EXPECT_EQ(copy.Capacity(), 24);
}

TEST(String, SetsTheLengthByPaddingOrTruncating)
{
   String s("ab");
   // Lengthening fills with spaces, so the new characters are defined text. Shortening has to
   // place a new NUL, or c_str would still show the old tail.
   s.SetLength(5);
   EXPECT_STREQ(s.c_str(), "ab   ");
   s.SetLength(1);
   EXPECT_STREQ(s.c_str(), "a");
   EXPECT_EQ(s.Length(), 1);
}

TEST(String, SwapsContents)
{
   String a("first");
   String b("the second one");
   a.Swap(b);
   EXPECT_STREQ(a.c_str(), "the second one");
   EXPECT_STREQ(b.c_str(), "first");
   // The stored length has to change hands together with the text.
   EXPECT_EQ(b.Length(), 5);
}

TEST(String, FormatsIntoAGrowingBuffer)
{
   const std::string longText(100, 'x');
   String s;
   // 100 characters, the dash and the 7 make 102; the capacity check below asks for one more byte
   // for the NUL.
   EXPECT_EQ(s.printf("%s-%d", longText.c_str(), 7), 102);
   EXPECT_EQ(std::string(s.c_str()), longText + "-7");
   EXPECT_GE(s.Capacity(), 103);

   s = "ab";
   // catprintf returns the length of the whole text, 2 + 2 = 4, not the number of characters it
   // added.
   EXPECT_EQ(s.catprintf("%d", 12), 4);
   EXPECT_STREQ(s.c_str(), "ab12");

   // Several arguments formatted again after growing: each attempt has its own copy of the
   // argument list.
   String t("start");
   t.catprintf("|%s|%d|%s|%.1f", longText.c_str(), 42, longText.c_str(), 2.5);
   EXPECT_EQ(std::string(t.c_str()), "start|" + longText + "|42|" + longText + "|2.5");
   EXPECT_EQ(t.Length(), static_cast<int>(strlen(t.c_str())));

   t.printf("%s", "");
   EXPECT_EQ(t.Length(), 0);
   // Ordinary formatting leaves the flag at 1. The next test sets it to 2 to send formatting along
   // the other path.
   EXPECT_EQ(String::vsnprintfChecked, 1);
}

TEST(String, FormatsThroughTheTemporaryFileFallback)
{
   char buf[8];
   EXPECT_EQ(String::my_snprintf(buf, sizeof(buf), "%d-%s", 12, "ab"), 5);
   EXPECT_STREQ(buf, "12-ab");
   char small[4] = {'?', '?', '?', '?'};
   // The return value is the length of the full text, 6, even though only four bytes fit. Those
   // four are all filled and no NUL is added, so the result is compared by count and not as a C
   // string.
   EXPECT_EQ(String::my_snprintf(small, sizeof(small), "%s", "abcdef"), 6);
   EXPECT_EQ(std::string(small, 4), "abcd");

   // The flag is shared by every String, so it is saved here and put back at the end. The checks
   // in between are EXPECT and not ASSERT, because a failed ASSERT would leave the test before the
   // flag is restored.
   int saved = String::vsnprintfChecked;
   String::vsnprintfChecked = 2;
   String s("x");
   s.catprintf("%s%d", std::string(40, 'y').c_str(), 5);
   EXPECT_EQ(std::string(s.c_str()), "x" + std::string(40, 'y') + "5");
   s.printf("%s", std::string(70, 'z').c_str());
   EXPECT_EQ(std::string(s.c_str()), std::string(70, 'z'));
   String::vsnprintfChecked = saved;
}

TEST(String, TrimsWhiteSpaceAndCharacters)
{
   struct Case
   {
      const char* text;
      const char* trimmed;
      const char* starTrimmed;
   };
   // Only the ends are trimmed: the blank in "x y" and the star in "a*b" stay. Trim without an
   // argument removes all white space kinds, including \r, \v and \f, while Trim('*') leaves white
   // space alone. A text made up only of trimmed characters becomes empty.
   const Case cases[] = {
       {" \t x y \n", "x y", " \t x y \n"},
       {"**a*b**", "**a*b**", "a*b"},
       {"\r\v\f", "", "\r\v\f"},
       {"***", "***", ""},
       {"", "", ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      String s(c.text);
      EXPECT_STREQ(s.Trim().c_str(), c.trimmed);
      String t(c.text);
      EXPECT_STREQ(t.Trim('*').c_str(), c.starTrimmed);
   }
}

TEST(String, ChangesLetterCase)
{
   // The const String shows that AsUpper and AsLower return a changed copy, whereas ToLower and
   // ToUpper further down change the String itself.
   const String s("abc Def1");
   EXPECT_STREQ(s.AsUpper().c_str(), "ABC DEF1");
   EXPECT_STREQ(s.AsLower().c_str(), "abc def1");
   EXPECT_STREQ(String("hello").Capitalize().c_str(), "Hello");
   EXPECT_STREQ(String("").Capitalize().c_str(), "");
   EXPECT_STREQ(s.c_str(), "abc Def1");
   String t("MiXeD");
   t.ToLower();
   EXPECT_STREQ(t.c_str(), "mixed");
   t.ToUpper();
   EXPECT_STREQ(t.c_str(), "MIXED");
}

TEST(String, FiltersAndExcludesCharacters)
{
   String kept("a1b2c3");
   // Filter keeps the listed characters and ExcludeCharacters drops them, so the same digits give
   // opposite halves of "a1b2c3".
   kept.Filter("0123456789");
   EXPECT_STREQ(kept.c_str(), "123");
   String removed("a1b2c3");
   removed.ExcludeCharacters(String("0123456789"));
   EXPECT_STREQ(removed.c_str(), "abc");
   String inverted;
   inverted.Invert(String("abc"));
   EXPECT_STREQ(inverted.c_str(), "cba");
   {
      CaseInsensitiveScope scope;
      String mixed("aAbBc");
      // With the switch off, "AB" also keeps 'a' and 'b', and only 'c' is removed.
      mixed.Filter("AB");
      EXPECT_STREQ(mixed.c_str(), "aAbB");
   }
}

TEST(String, TakesTextWrittenIntoTheLockedBuffer)
{
   String s;
   char* buffer = s.LockBuffer(10);
   // Room for ten characters means at least eleven bytes, because the NUL comes on top.
   EXPECT_GE(s.Capacity(), 11);
   strcpy(buffer, "hello");
   // Writing through the pointer does not update the stored length; UnlockBuffer takes it from the
   // text, so it must be called before the String is used again.
   s.UnlockBuffer();
   EXPECT_EQ(s.Length(), 5);
   EXPECT_STREQ(s.c_str(), "hello");
}

// The memset fills exactly Capacity bytes, so no NUL is left in the buffer, and UnlockBuffer has
// to stop with the error instead of searching past the end. GoogleTest runs suites whose names end
// in DeathTest before the others.
TEST(StringDeathTest, ReportsABufferWrittenWithoutATerminator)
{
   EXPECT_FATAL_ERROR(
       {
          String s;
          char* buffer = s.LockBuffer(10);
          memset(buffer, 'x', s.Capacity());
          s.UnlockBuffer();
       },
       "BasicString - direct access overflowed buffer");
}

TEST(String, OrdersByCompareInRelations)
{
   // The operators use the ordering of Compare, so "marker9" comes before "marker10", which plain
   // character order would reverse. The lines below also put the C text on the left.
   EXPECT_TRUE(String("marker9") < String("marker10"));
   EXPECT_TRUE(String("marker10") > "marker9");
   EXPECT_TRUE("abc" == String("abc"));
   EXPECT_TRUE(String("abc") != "abd");
   EXPECT_TRUE(String("a") <= String("a"));
   EXPECT_TRUE("b" >= String("a"));
   std::string text = "abc";
   String fromText(text.c_str());
   EXPECT_TRUE(fromText == String("abc"));
}

TEST(String, ReadsLinesWithAnyLineEnd)
{
   const ScratchDir dir;
   struct Case
   {
      const char* name;
      std::string bytes;
      std::vector<std::string> lines;
   };
   // CR, LF and either pair of the two each end one line. A pair must be forgotten once complete:
   // in "a\r\n\r\nb" the first LF belongs to the first CR, and the second CR then ends an empty
   // line instead of pairing with that LF.
   const Case cases[] = {
       {"crlf and lf", "a\r\nb\n\nc", {"a", "b", "", "c"}},
       {"lfcr", "a\n\rb", {"a", "b"}},
       {"cr", "a\rb\r\rc", {"a", "b", "", "c"}},
       {"crlf twice", "a\r\n\r\nb", {"a", "", "b"}},
       {"final break", "a\nb\n", {"a", "b", ""}},
       {"no break", "last line", {"last line"}},
       {"empty", "", {""}},
       {"long line", std::string(1000, 'q') + "\nz", {std::string(1000, 'q'), "z"}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string path = dir.File("lines.txt");
      WriteFile(path, c.bytes);

      // Through the program's own reader (which reads the plain file as it is) and through a
      // C stream (the update mode "r+" is opened as one).
      IFILE viaReader(path.c_str(), "rb");
      ASSERT_FALSE(viaReader.OpenFailed());
      // A plain, uncompressed file still counts as gzMode when it is opened with "rb".
      EXPECT_TRUE(viaReader.gzMode);
      EXPECT_EQ(ReadAllLines(viaReader), c.lines);
      ifclose(viaReader);

      IFILE viaStream(path.c_str(), "r+");
      ASSERT_FALSE(viaStream.OpenFailed());
      EXPECT_FALSE(viaStream.gzMode);
      EXPECT_EQ(ReadAllLines(viaStream), c.lines);
      ifclose(viaStream);
   }
}

TEST(String, KeepsALineEndStateForEachInputFile)
{
   const ScratchDir dir;
   const std::string first = dir.Write("first.txt", "a\r");
   const std::string second = dir.Write("second.txt", "\nb\n");
   const std::string third = dir.Write("third.txt", "\rc\r\nd");

   // A file that ends in CR leaves the next file's opening LF alone: it ends an empty line.
   IFILE file(first.c_str(), "rb");
   String line;
   line.ReadLine(file);
   EXPECT_STREQ(line.c_str(), "a");
   ifclose(file);
   file = IFILE(second.c_str(), "rb");
   line.ReadLine(file);
   EXPECT_STREQ(line.c_str(), "");
   line.ReadLine(file);
   EXPECT_STREQ(line.c_str(), "b");
   ifclose(file);

   // Two files read in turn, line by line, each keep their own pairs.
   IFILE one(second.c_str(), "rb");
   IFILE two(third.c_str(), "rb");
   std::vector<std::string> lines;
   // With a state common to both files, the CR that opens the second would pair with the LF just
   // read from the first and be skipped, giving "c" where an empty line is expected.
   for (int i = 0; i < 3; i++)
   {
      lines.push_back(line.ReadLine(one).c_str());
      lines.push_back(line.ReadLine(two).c_str());
   }
   EXPECT_EQ(lines, (std::vector<std::string>{"", "", "b", "c", "", "d"}));
   ifclose(one);
   ifclose(two);

   // Rewinding keeps the state: the LF that ended "x" pairs with the CR that opens the file.
   const std::string fourth = dir.Write("fourth.txt", "\rx\n");
   file = IFILE(fourth.c_str(), "rb");
   EXPECT_STREQ(line.ReadLine(file).c_str(), "");
   EXPECT_STREQ(line.ReadLine(file).c_str(), "x");
   // Before the rewind the first read gives an empty line, ended by the CR. Afterwards the
   // remembered LF absorbs that CR, so the first read gives "x".
   ifrewind(file);
   EXPECT_STREQ(line.ReadLine(file).c_str(), "x");
   ifclose(file);
}

TEST(String, ReadsNothingFromAFileThatIsNotOpen)
{
   String s("old");
   // The String starts as "old" so that a length of 0 shows the text was cleared, not merely left
   // unfilled.
   s.ReadLine(IFILE());
   EXPECT_EQ(s.Length(), 0);
   s = "old";
   s.Read(IFILE());
   EXPECT_EQ(s.Length(), 0);
   s = "old";
   // The typed null selects the FILE* overload instead of the IFILE one.
   FILE* none = nullptr;
   s.ReadLine(none);
   EXPECT_EQ(s.Length(), 0);
   s = "old";
   s.Read(none);
   EXPECT_EQ(s.Length(), 0);
}

TEST(String, ReadsLinesFromACStream)
{
   const ScratchDir dir;
   struct Case
   {
      const char* name;
      std::string bytes;
      std::vector<std::string> lines;
   };
   const Case cases[] = {
       {"crlf and lf", "a\r\nb\n\nc", {"a", "b", "", "c"}},
       {"lfcr", "a\n\rb", {"a", "b"}},
       {"cr", "a\r\rb", {"a", "", "b"}},
       {"long line", std::string(700, 'w') + "\r\nz", {std::string(700, 'w'), "z"}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string path = dir.File("stream.txt");
      WriteFile(path, c.bytes);
      FILE* f = fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      std::vector<std::string> lines;
      String line;
      for (size_t i = 0; i < c.lines.size(); i++)
      {
         line.ReadLine(f);
         lines.push_back(line.c_str());
      }
      EXPECT_EQ(lines, c.lines);
      // Each row ends without a line break, so reading exactly the expected number of lines must
      // use up the stream.
      EXPECT_EQ(getc(f), EOF);
      fclose(f);
   }
}

TEST(String, ReadsWordsSeparatedByWhiteSpace)
{
   const ScratchDir dir;
   const std::string path = dir.File("words.txt");
   WriteFile(path, " \t foo\nbar \f\r baz");
   const std::vector<std::string> expected = {"foo", "bar", "baz", ""};

   IFILE file(path.c_str(), "rb");
   std::vector<std::string> words;
   String word;
   // The fourth read finds nothing left and must give an empty word, not repeat "baz". The same
   // words are then read through the FILE* overload.
   for (size_t i = 0; i < expected.size(); i++)
      words.push_back(word.Read(file).c_str());
   EXPECT_EQ(words, expected);
   ifclose(file);

   FILE* f = fopen(path.c_str(), "rb");
   words.clear();
   for (size_t i = 0; i < expected.size(); i++)
      words.push_back(word.Read(f).c_str());
   EXPECT_EQ(words, expected);
   fclose(f);
}

TEST(String, WritesTextAndLines)
{
   const ScratchDir dir;
   const std::string path = dir.File("written.txt");
   FILE* f = fopen(path.c_str(), "w");
   String("one").Write(f);
   String("two").WriteLine(f);
   String("three").WriteLine(f);
   // Closing flushes the stream; without it the check below could read the file before the text is
   // there. Write adds no line break, so "one" and "two" share a line.
   fclose(f);
   EXPECT_EQ(ReadWholeFile(path), "onetwo\nthree\n");
   FILE* none = nullptr;
   // Writing to a null stream must do nothing, so returning normally is the whole check.
   String("nothing").WriteLine(none);
}
