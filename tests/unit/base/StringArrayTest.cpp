/*
 * Checks an array of strings that fills itself from split lines, files and streams, and can be
 * edited, searched, sorted and written. Most tests build an array with Of, act on it and compare
 * the result of Items with a plain vector. Case sensitivity and the line-end state belong to the
 * String class as a whole, not to one array, so a test that touches them has to put them back for
 * the tests that follow.
 */
#include "base/StringArray.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace
{

// Copies the contents into standard types, which gtest can compare and print. An item is read up
// to its first null byte.
std::vector<std::string> Items(const StringArray& array)
{
   std::vector<std::string> items;
   for (int i = 0; i < array.Length(); i++)
      items.push_back(array[i].c_str());
   return items;
}

StringArray Of(const std::vector<std::string>& items)
{
   StringArray array;
   for (const std::string& item : items)
      array.Add(item.c_str());
   return array;
}

// Shows the slot capacity.
class ArrayWithCapacity : public StringArray
{
public:
   using StringArray::StringArray;
   // Reads the inherited size field, which counts the slots held, while Length counts the strings
   // in use.
   int Capacity() const { return size; }
};

// Turns case sensitivity off until the end of the enclosing block, even if the block is left
// early. The destructor sets true and not the earlier value, so an inner scope would end the
// effect of an outer one.
struct CaseInsensitiveScope
{
   CaseInsensitiveScope() { String::caseSensitive = false; }
   ~CaseInsensitiveScope() { String::caseSensitive = true; }
};

} // namespace

TEST(StringArray, SplitsLinesIntoTokens)
{
   struct Case
   {
      const char* line;
      const char* separators;
      std::vector<std::string> tokens;
   };
   // A run of separators counts as one and none at the ends gives an empty token, so a blank line
   // yields nothing. With no separators the whole line is one token.
   const Case cases[] = {
       {" a  b\t", " \t", {"a", "b"}},
       {"fam1->p1 ML_DOSE 0.5 1.25", " ", {"fam1->p1", "ML_DOSE", "0.5", "1.25"}},
       {"", " ", {}},
       {" \t \t", " \t", {}},
       {"a,b;;c", ",;", {"a", "b", "c"}},
       {"single", " ", {"single"}},
       {"a", "", {"a"}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.line);
      StringArray tokens;
      EXPECT_EQ(tokens.AddTokens(c.line, c.separators), static_cast<int>(c.tokens.size()));
      EXPECT_EQ(Items(tokens), c.tokens);
   }

   StringArray tokens;
   tokens.Add("first");
   // The return value is the new length of the array, 3 with "first" included, not the 2 tokens
   // added.
   EXPECT_EQ(tokens.AddTokens(String(",x,,y,"), ','), 3);
   EXPECT_EQ(Items(tokens), (std::vector<std::string>{"first", "x", "y"}));

   StringArray byWhiteSpace;
   // Without a separator argument, spaces, tabs and both line-end characters split the line.
   byWhiteSpace.AddTokens("  p\tq\r\n");
   EXPECT_EQ(Items(byWhiteSpace), (std::vector<std::string>{"p", "q"}));
}

TEST(StringArray, SplitsAtSeparatorsOfEitherCaseWhenCaseSensitivityIsOff)
{
   StringArray tokens;
   {
      // The inner block ends before the array is checked, so the second split below runs with case
      // sensitivity on and keeps "bXc" whole.
      CaseInsensitiveScope scope;
      tokens.AddTokens("axbXc", 'x');
   }
   EXPECT_EQ(Items(tokens), (std::vector<std::string>{"a", "b", "c"}));
   tokens.Clear();
   tokens.AddTokens("axbXc", 'x');
   EXPECT_EQ(Items(tokens), (std::vector<std::string>{"a", "bXc"}));
}

TEST(StringArray, SplitsLinesIntoColumns)
{
   struct Case
   {
      const char* line;
      std::vector<std::string> columns;
   };
   // Unlike tokens, columns may be empty: n separators always give n + 1 columns. The three commas
   // of "a,,b," make four, and an empty line still has one.
   const Case cases[] = {
       {"a,,b,", {"a", "", "b", ""}},
       {"", {""}},
       {"abc", {"abc"}},
       {",", {"", ""}},
       {",a", {"", "a"}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.line);
      StringArray columns;
      EXPECT_EQ(columns.AddColumns(c.line, ','), static_cast<int>(c.columns.size()));
      EXPECT_EQ(Items(columns), c.columns);
   }
}

TEST(StringArray, ReadsTheLinesOfAFile)
{
   const ScratchDir dir;
   struct Case
   {
      const char* name;
      std::string bytes;
      std::vector<std::string> lines;
   };
   // A break at the end of the file starts one more, empty line, so "x\ny\n" gives three items.
   // For the same reason an empty file gives one.
   const Case cases[] = {
       {"final break", "x\ny\n", {"x", "y", ""}},
       {"no final break", "x\ny", {"x", "y"}},
       {"empty", "", {""}},
       {"cr only", "x\ry\r", {"x", "y", ""}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string path = dir.File("lines.txt");
      WriteFile(path, c.bytes);
      // The state is static and outlives a read, so it is reset before each one. Otherwise a case
      // could depend on the line breaks of the file before it.
      String::ResetLineEndState();
      StringArray lines;
      lines.Read(path.c_str());
      EXPECT_EQ(Items(lines), c.lines);

      String::ResetLineEndState();
      // Reading appends: the string already there stays in front. This overload takes an open
      // file, which the caller opens and closes.
      StringArray appended;
      appended.Add("kept");
      IFILE file(path.c_str(), "rb");
      appended.Read(file);
      ifclose(file);
      std::vector<std::string> expected = {"kept"};
      expected.insert(expected.end(), c.lines.begin(), c.lines.end());
      EXPECT_EQ(Items(appended), expected);
   }
   String::ResetLineEndState();
}

TEST(StringArray, LeavesTheArrayUnchangedWhenTheFileIsMissing)
{
   const ScratchDir dir;
   const std::string path = dir.File("missing.txt");
   StringArray lines;
   lines.Add("before");
   // A missing file neither ends the run nor reports through a return value that is checked here;
   // the unchanged length is what shows it.
   lines.Read(path.c_str());
   EXPECT_EQ(Items(lines), (std::vector<std::string>{"before"}));
}

TEST(StringArray, ReadsLinesFromACStream)
{
   const ScratchDir dir;
   struct Case
   {
      const char* name;
      std::string bytes;
      std::vector<std::string> lines;
   };
   // A carriage return and a line feed form a single break in either order, so "x\n\r" gives "x"
   // and one empty line, not two.
   const Case cases[] = {
       {"no final break", "one\r\ntwo", {"one", "two"}},
       {"final break", "x\ny\n", {"x", "y", ""}},
       {"final lfcr", "x\n\r", {"x", ""}},
       {"empty", "", {""}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string path = dir.File("stream.txt");
      WriteFile(path, c.bytes);
      FILE* f = fopen(path.c_str(), "rb");
      StringArray lines;
      lines.Read(f);
      fclose(f);
      EXPECT_EQ(Items(lines), c.lines);
   }
}

TEST(StringArray, DimensionsAndKeepsItsCapacity)
{
   ArrayWithCapacity array;
   EXPECT_EQ(array.Capacity(), 32);
   EXPECT_EQ(array.Dimension(5), 5);
   EXPECT_EQ(Items(array), (std::vector<std::string>(5, "")));
   // Marks a slot so that the growth from 32 to 64 can be seen to carry the old strings over.
   array[4] = "last";
   EXPECT_EQ(array.Dimension(40), 40);
   EXPECT_EQ(array.Capacity(), 64);
   EXPECT_STREQ(array[4].c_str(), "last");
   // Shrinking to nothing drops the strings but keeps the 64 slots for later use.
   EXPECT_EQ(array.Dimension(0), 0);
   EXPECT_EQ(array.Length(), 0);
   EXPECT_EQ(array.Capacity(), 64);

   // A length of 32 gets 64 slots and not 32, so one more string fits without growing.
   ArrayWithCapacity sized(32);
   EXPECT_EQ(sized.Length(), 32);
   EXPECT_EQ(sized.Capacity(), 64);
   sized.Clear();
   EXPECT_EQ(sized.Length(), 0);
   EXPECT_EQ(sized.Capacity(), 64);
}

TEST(StringArray, InsertsDeletesAndPops)
{
   StringArray array = Of({"a", "c"});
   array.InsertAt(1, "b");
   array.InsertAt(0, "start");
   // Index 4 equals the length at this point, so the insertion is an append.
   array.InsertAt(4, "end");
   EXPECT_EQ(Items(array), (std::vector<std::string>{"start", "a", "b", "c", "end"}));
   array.Delete(0);
   // Indexes have moved after the first deletion: the array is now a, b, c, end, and 2 removes
   // "c".
   array.Delete(2);
   EXPECT_EQ(Items(array), (std::vector<std::string>{"a", "b", "end"}));
   EXPECT_STREQ(array.Last().c_str(), "end");
   String popped = array.Pop();
   EXPECT_STREQ(popped.c_str(), "end");
   EXPECT_EQ(Items(array), (std::vector<std::string>{"a", "b"}));
   // The argument is an element of the array being extended, so it has to stay readable while the
   // new slot is filled.
   EXPECT_EQ(array.Add(array[0]), 3);
   EXPECT_EQ(Items(array), (std::vector<std::string>{"a", "b", "a"}));
}

TEST(StringArray, FindsStrings)
{
   const StringArray array = Of({"Alpha", "beta", "alpha"});
   // Find follows the global case setting: the exact match is at 2, but with case ignored "Alpha"
   // at 0 comes first. FastFind compares exactly and SlowFind ignores case, whatever the setting
   // is here.
   EXPECT_EQ(array.Find("alpha"), 2);
   EXPECT_EQ(array.FastFind("ALPHA"), -1);
   EXPECT_EQ(array.SlowFind("ALPHA"), 0);
   EXPECT_EQ(array.Find("gamma"), -1);
   {
      CaseInsensitiveScope scope;
      EXPECT_EQ(array.Find("alpha"), 0);
   }
}

TEST(StringArray, CopiesComparesAndAssigns)
{
   const StringArray original = Of({"x", "y"});
   StringArray copy(original);
   EXPECT_TRUE(copy == original);
   // Changing the copy must not reach the original, so the strings themselves have to be copied
   // and not just their addresses.
   copy[1] = "z";
   EXPECT_FALSE(copy == original);
   EXPECT_STREQ(original[1].c_str(), "y");
   StringArray assigned = Of({"old", "old", "old"});
   assigned = original;
   EXPECT_EQ(Items(assigned), (std::vector<std::string>{"x", "y"}));
   // Self-assignment would lose the strings if the old contents were released before being copied.
   assigned = assigned;
   EXPECT_EQ(Items(assigned), (std::vector<std::string>{"x", "y"}));
   EXPECT_FALSE(Of({"x"}) == original);
}

TEST(StringArray, SortsNumbersInsideNamesByValue)
{
   // Digits inside a name are compared as one number, so marker9 comes before marker10. A plain
   // character comparison would reverse them, as '1' is less than '9'.
   StringArray array = Of({"marker10", "marker9", "b", "marker1", "a2", "a19"});
   array.Sort();
   EXPECT_EQ(Items(array),
             (std::vector<std::string>{"a2", "a19", "b", "marker1", "marker9", "marker10"}));
   StringArray empty;
   empty.Sort();
   EXPECT_EQ(empty.Length(), 0);
}

TEST(StringArray, TrimsMeasuresAndWrites)
{
   const ScratchDir dir;
   StringArray array = Of({" a ", "\tbc\n", ""});
   array.Trim();
   EXPECT_EQ(Items(array), (std::vector<std::string>{"a", "bc", ""}));
   // The sum of the lengths after trimming: 1 + 2 + 0.
   EXPECT_EQ(array.CharLength(), 3);

   const std::string path = dir.File("written.txt");
   array.Write(path.c_str());
   // Each string is followed by a line break, the empty last one too. Reading this text back would
   // therefore give one more empty string.
   EXPECT_EQ(ReadWholeFile(path), "a\nbc\n\n");
}

TEST(StringArray, ProducesManyTokensFromALongLine)
{
   String line("id");
   for (int i = 0; i < 5000; i++)
      line.catprintf(" %d.%03d", i % 3, i % 1000);
   StringArray tokens;
   EXPECT_EQ(tokens.AddTokens(line, ' '), 5001);
   EXPECT_STREQ(tokens[0].c_str(), "id");
   EXPECT_STREQ(tokens[1].c_str(), "0.000");
   // Token 5000 comes from i = 4999, as "id" takes position 0: 4999 % 3 is 1 and 4999 % 1000 is
   // 999.
   EXPECT_STREQ(tokens[5000].c_str(), "1.999");
}

TEST(StringArrayDeathTest, ReportsAccessToTheLastOfNoStrings)
{
   struct Case
   {
      const char* name;
      void (*access)(StringArray&);
   };
   // Both calls need a last string, and with a length of 0 its index would be -1.
   const Case cases[] = {
       {"last", [](StringArray& a) { a.Last(); }},
       {"pop", [](StringArray& a) { a.Pop(); }},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_FATAL_ERROR(
          {
             StringArray empty;
             c.access(empty);
          },
          "StringArray: Null String Access");
   }
}
