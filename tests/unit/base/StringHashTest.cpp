/*
 * Exercises three hash tables keyed by text: StringHash, which stores object pointers, and
 * StringIntHash and StringDoubleHash, which store numbers. A key starts at a home slot given by
 * its hash, and a collision moves it to the next free slot, wrapping at the end. Expected slot
 * numbers therefore depend on the keys, the capacity and the order of insertion. Adding can
 * enlarge a table and deleting can shift entries or shrink it, so the tests look a slot up again
 * after such changes. The rest covers loading keys from files, printing, counting and refused
 * sizes.
 */
#include "base/StringHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace
{

std::string Key(int i)
{
   return "key" + std::to_string(i);
}

// The keys of every occupied slot, in slot order.
std::vector<std::string> KeysInSlotOrder(const StringHash& table)
{
   std::vector<std::string> keys;
   // Walks the capacity and not the entry count, because the keys lie scattered among empty slots.
   for (int i = 0; i < table.Capacity(); i++)
      if (table.SlotInUse(i))
         keys.push_back(table[i].c_str());
   return keys;
}

} // namespace

// Home slots in a table of 32 slots (hash of the upper-cased key AND 31), from a separate
// implementation of lookup2:
//   id25, id41, id106 -> 5;  id26 -> 6;  id8 -> 7;  id2 -> 30;  id19, id38, id115 -> 31;
//   Marker1 -> 17;  alpha -> 20;  beta -> 8;  gamma -> 29;  rs2 -> 12.

TEST(StringHash, StoresEachKeyAtItsHomeSlot)
{
   struct Case
   {
      const char* key;
      int slot;
   };
   // These five home slots all differ, so no key is moved by a collision. "GAMMA" lands on the
   // slot listed for "gamma" because the hash is taken from the upper-cased key.
   const Case cases[] = {{"Marker1", 17}, {"alpha", 20}, {"beta", 8}, {"GAMMA", 29}, {"rs2", 12}};
   StringHash table(32);
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.key);
      EXPECT_EQ(table.Add(c.key, nullptr), c.slot);
      EXPECT_EQ(table.Find(c.key), c.slot);
   }
   EXPECT_EQ(table.Entries(), 5);
}

TEST(StringHash, FindsKeysRegardlessOfCase)
{
   // The table gets the addresses of these locals, so it must never free the objects it points to.
   int first = 1;
   int second = 2;
   StringHash table(32);
   int slot = table.Add("Marker1", &first);
   EXPECT_EQ(table.Find("MARKER1"), slot);
   EXPECT_EQ(table.Find("marker1"), slot);
   EXPECT_EQ(table.Object("mArKeR1"), &first);

   // The same key in other letters replaces the value and keeps the first spelling.
   EXPECT_EQ(table.Add("MARKER1", &second), slot);
   EXPECT_EQ(table.Entries(), 1);
   EXPECT_EQ(table.Object(slot), &second);
   EXPECT_STREQ(table[slot].c_str(), "Marker1");

   EXPECT_EQ(table.Find("Marker2"), -1);
   EXPECT_EQ(table.Object("Marker2"), nullptr);
   // Ignoring case in keys must not be achieved by leaving the global String switch off.
   EXPECT_TRUE(String::caseSensitive);
}

TEST(StringHash, DoublesWhenMoreThanHalfFull)
{
   StringHash table(32);
   for (int i = 1; i <= 16; i++)
      table.Add(Key(i).c_str(), nullptr);
   // Sixteen of 32 slots is exactly half, which is still allowed; the seventeenth key is the one
   // that doubles the table.
   EXPECT_EQ(table.Capacity(), 32);

   int slot = table.Add(Key(17).c_str(), nullptr);
   EXPECT_EQ(table.Capacity(), 64);
   EXPECT_EQ(table.Entries(), 17);
   // The slot returned is the key's slot in the grown table.
   EXPECT_EQ(table.Find(Key(17).c_str()), slot);
   for (int i = 1; i <= 17; i++)
   {
      SCOPED_TRACE(Key(i));
      int found = table.Find(Key(i).c_str());
      ASSERT_GE(found, 0);
      EXPECT_STREQ(table[found].c_str(), Key(i).c_str());
   }
}

TEST(StringHash, GrowsThroughManyDoublings)
{
   StringHash table(32);
   for (int i = 0; i < 3000; i++)
      table.Add(Key(i).c_str(), nullptr);
   EXPECT_EQ(table.Entries(), 3000);
   // Key 2049 passes half of 4096 and brings the table to 8192, whose half, 4096, is not reached
   // by 3000 keys.
   EXPECT_EQ(table.Capacity(), 8192);
   for (int i = 0; i < 3000; i++)
      ASSERT_GE(table.Find(Key(i).c_str()), 0) << Key(i);
   EXPECT_EQ(table.Find("key3000"), -1);
}

TEST(StringHash, DeleteRepairsTheProbeRun)
{
   struct Case
   {
      const char* name;
      std::vector<const char*> inserted;
      const char* deleted;
      std::vector<std::pair<const char*, int>> expected;
   };
   // A search stops at the first empty slot, so a deletion must not leave a gap between a key and
   // its home. Removing id25 from slot 5 moves the three later keys back by one. A key never moves
   // in front of its home: with id8 at its home 7, only id41 moves and slot 6 becomes empty. In
   // the wrapping run id38 and id115 sit at 0 and 1, and deleting id19 moves them to 31 and 0.
   const Case cases[] = {
      // Slots 5, 6, 7 hold three keys of home 5; slot 8 a key of home 6.
      {"first of the run",
       {"id25", "id41", "id106", "id26"},
       "id25",
       {{"id41", 5}, {"id106", 6}, {"id26", 7}}},
      {"middle of the run",
       {"id25", "id41", "id106", "id26"},
       "id41",
       {{"id25", 5}, {"id106", 6}, {"id26", 7}}},
      {"end of the run", {"id25", "id41", "id106", "id26"}, "id26",
       {{"id25", 5}, {"id41", 6}, {"id106", 7}}},
      // A key already at its home slot stays there.
      {"key at home stays",
       {"id25", "id41", "id8"},
       "id25",
       {{"id41", 5}, {"id8", 7}}},
      // A run that wraps from the last slot to the first.
      {"run across the end",
       {"id2", "id19", "id38", "id115"},
       "id19",
       {{"id2", 30}, {"id38", 31}, {"id115", 0}}},
   };

   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      StringHash table(32);
      for (const char* key : c.inserted)
         table.Add(key, nullptr);
      // Delete takes a slot, not a key, so the key has to be looked up first.
      table.Delete(table.Find(c.deleted));

      EXPECT_EQ(table.Find(c.deleted), -1);
      EXPECT_EQ(table.Entries(), static_cast<int>(c.expected.size()));
      for (const auto& entry : c.expected)
      {
         SCOPED_TRACE(entry.first);
         EXPECT_EQ(table.Find(entry.first), entry.second);
      }
   }
}

TEST(StringHash, DeleteMovesValuesWithTheirKeys)
{
   StringIntHash table(32);
   table.Add("id25", 25);
   table.Add("id41", 41);
   table.Add("id106", 106);
   // The keys occupy slots 5, 6 and 7, so id106 moves back to 6. Its number has to move with it,
   // or the slot would still hold 41.
   table.Delete(table.Find("id41"));
   EXPECT_EQ(table.Integer(table.Find("id25")), 25);
   EXPECT_EQ(table.Integer(table.Find("id106")), 106);
   EXPECT_EQ(table.Find("id106"), 6);
}

TEST(StringHash, DeleteIgnoresEmptySlotsAndSlotsOutsideTheTable)
{
   StringHash table(32);
   table.Add("alpha", nullptr);
   table.Add("beta", nullptr);
   // Find returns -1 for an absent key, so deleting the result of a failed search must do nothing.
   // Slots 0 and 31 lie inside the table but are empty, since the two keys are at 20 and 8.
   for (int slot : {-1, 32, 1000, 0, 31})
   {
      SCOPED_TRACE(slot);
      table.Delete(slot);
      EXPECT_EQ(table.Entries(), 2);
   }
   EXPECT_EQ(table.Find("alpha"), 20);
   EXPECT_EQ(table.Find("beta"), 8);
}

TEST(StringHash, ShrinksWhenLessThanOneEighthFull)
{
   StringHash table(32);
   for (int i = 1; i <= 17; i++)
      table.Add(Key(i).c_str(), nullptr);
   ASSERT_EQ(table.Capacity(), 64);

   // Eight entries in 64 slots are exactly one eighth, so the size stays. The next deletion leaves
   // seven, and 7 * 8 = 56 is below 64, which halves the table.
   for (int i = 1; i <= 9; i++)
      table.Delete(table.Find(Key(i).c_str()));
   EXPECT_EQ(table.Entries(), 8);
   EXPECT_EQ(table.Capacity(), 64);

   table.Delete(table.Find(Key(10).c_str()));
   EXPECT_EQ(table.Entries(), 7);
   EXPECT_EQ(table.Capacity(), 32);
   // Halving changes the home slots, so every remaining key must have been placed again.
   for (int i = 11; i <= 17; i++)
      EXPECT_GE(table.Find(Key(i).c_str()), 0) << Key(i);
   for (int i = 1; i <= 10; i++)
      EXPECT_EQ(table.Find(Key(i).c_str()), -1) << Key(i);
}

TEST(StringHash, TablesOf32SlotsNeverShrink)
{
   StringHash table(32);
   for (int i = 0; i < 10; i++)
      table.Add(Key(i).c_str(), nullptr);
   for (int i = 0; i < 10; i++)
      table.Delete(table.Find(Key(i).c_str()));
   // Even with no entries the table stays at 32 slots, although zero is less than an eighth.
   EXPECT_EQ(table.Entries(), 0);
   EXPECT_EQ(table.Capacity(), 32);
}

TEST(StringHash, ShrinksByOneHalvingPerDeletion)
{
   StringHash table(128);
   table.Add("alpha", nullptr);
   table.Add("beta", nullptr);
   // One entry in 128 slots would justify 32 at once, but each deletion halves only once, so 64
   // comes first. Adding never shrinks, which is why the two keys above left the size at 128.
   table.Delete(table.Find("alpha"));
   EXPECT_EQ(table.Capacity(), 64);
   table.Delete(table.Find("beta"));
   EXPECT_EQ(table.Capacity(), 32);
   EXPECT_EQ(table.Entries(), 0);
}

TEST(StringHash, ClearEmptiesAndCapsTheSizeAt256)
{
   struct Case
   {
      int size;
      int after;
   };
   // Twenty keys grow a table of 32 slots to 64, which Clear keeps.
   const Case cases[] = {{32, 64}, {256, 256}, {512, 256}, {4096, 256}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.size);
      StringHash table(c.size);
      for (int i = 0; i < 20; i++)
         table.Add(Key(i).c_str(), nullptr);
      // Clear lowers a larger capacity to 256 but does not return to the size given at
      // construction.
      table.Clear();
      EXPECT_EQ(table.Entries(), 0);
      EXPECT_EQ(table.Capacity(), c.after);
      EXPECT_EQ(table.Find(Key(3).c_str()), -1);
      // The table is usable afterwards.
      EXPECT_GE(table.Add("alpha", nullptr), 0);
      EXPECT_EQ(table.Entries(), 1);
   }
}

TEST(StringHash, SetSizeKeepsEveryEntry)
{
   StringIntHash table(32);
   for (int i = 0; i < 10; i++)
      table.Add(Key(i).c_str(), i * 3);
   // Ten entries in 1024 slots are far below one eighth, yet the size holds, because shrinking is
   // tied to deletion. Going back to 32 also works, as ten is not more than half of it.
   table.SetSize(1024);
   EXPECT_EQ(table.Capacity(), 1024);
   EXPECT_EQ(table.Entries(), 10);
   for (int i = 0; i < 10; i++)
   {
      SCOPED_TRACE(Key(i));
      int slot = table.Find(Key(i).c_str());
      ASSERT_GE(slot, 0);
      EXPECT_EQ(table.Integer(slot), i * 3);
   }
   table.SetSize(32);
   EXPECT_EQ(table.Capacity(), 32);
   EXPECT_EQ(table.GetCount("key9"), 27);
}

TEST(StringHash, FindWithCreatorInsertsAbsentKeys)
{
   StringHash table(32);
   // A null creator makes this a plain search: nothing is inserted and the result is -1.
   EXPECT_EQ(table.Find("outer", nullptr), -1);
   EXPECT_EQ(table.Entries(), 0);

   // The creator supplies the object for an absent key, here a new StringHash with 32 slots. For a
   // present key the stored object stays, so no second one replaces it.
   int slot = table.Find("outer", StringHash::CreateHash);
   ASSERT_GE(slot, 0);
   EXPECT_EQ(table.Entries(), 1);
   StringHash* inner = static_cast<StringHash*>(table.Object(slot));
   ASSERT_NE(inner, nullptr);
   EXPECT_EQ(inner->Capacity(), 32);
   EXPECT_EQ(inner->Entries(), 0);

   // A present key keeps its object.
   EXPECT_EQ(table.Find("OUTER", StringHash::CreateHash), slot);
   EXPECT_EQ(table.Object(slot), inner);
   // The table does not delete what its entries point to, so the inner table is released here.
   delete inner;
}

TEST(StringHash, PrintsKeysInSlotOrder)
{
   const ScratchDir dir;
   StringHash table(32);
   // The home slots are 20, 8, 29 and 12, so slot order differs from the order of insertion, and
   // the output shows which of the two Print follows.
   for (const char* key : {"alpha", "beta", "gamma", "rs2"})
      table.Add(key, nullptr);
   EXPECT_EQ(KeysInSlotOrder(table), (std::vector<std::string>{"beta", "rs2", "alpha", "gamma"}));

   const std::string expected = "beta\nrs2\nalpha\ngamma\n";

   EXPECT_EQ(PrintedToStream([&](FILE* file) { table.Print(file); }), expected);

   const std::string named = dir.File("keys.txt");
   table.Print(named.c_str());
   // The text can be read back at once, so Print must have closed the file it opened by name.
   EXPECT_EQ(ReadWholeFile(named), expected);

   EXPECT_EQ(CaptureStdout([&] { table.Print(); }), expected);
}

TEST(StringHash, ReadsTrimmedLinesAsKeys)
{
   const ScratchDir dir;
   struct Case
   {
      const char* name;
      std::string text;
      std::set<std::string> keys;
   };
   // Blank lines count as keys after trimming: the break at the end of the first text leaves one
   // more, empty line, stored as "". In the last text "X" merges with "x", and the two blank lines
   // merge into one key, leaving three entries.
   const Case cases[] = {
      {"ending in a line break", "alpha\n  beta\t\n", {"alpha", "beta", ""}},
      {"without a final line break", "alpha\r\nbeta", {"alpha", "beta"}},
      {"repeated and blank lines", "x\n\nX\n  \ny", {"x", "", "y"}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string path = dir.File("keys.txt");
      WriteFile(path, c.text);

      StringHash byName(32);
      // Zero means success; a file that cannot be opened gives another value.
      EXPECT_EQ(byName.ReadLinesFromFile(path.c_str()), 0);
      std::vector<std::string> found = KeysInSlotOrder(byName);
      EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.keys);
      EXPECT_EQ(byName.Entries(), static_cast<int>(c.keys.size()));
      for (int i = 0; i < byName.Capacity(); i++)
      {
         if (byName.SlotInUse(i))
         {
            EXPECT_EQ(byName.Object(i), nullptr);
         }
      }

      StringHash byHandle(32);
      IFILE file(path.c_str(), "rb");
      EXPECT_EQ(byHandle.ReadLinesFromFile(file), 0);
      // The overload that takes a handle leaves the file open, so the caller closes it.
      ifclose(file);
      found = KeysInSlotOrder(byHandle);
      EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.keys);
   }
}

TEST(StringHash, ReadsLinesFromACStream)
{
   const ScratchDir dir;
   const std::string path = dir.File("keys.txt");
   WriteFile(path, " first \nsecond\nFIRST");
   FILE* file = std::fopen(path.c_str(), "rb");
   StringHash table(32);
   EXPECT_EQ(table.ReadLinesFromFile(file), 0);
   std::fclose(file);
   // " first " is trimmed to "first", and "FIRST" then matches it without regard to case, so three
   // lines give two entries.
   EXPECT_EQ(table.Entries(), 2);
   EXPECT_GE(table.Find("first"), 0);
   EXPECT_GE(table.Find("second"), 0);
}

TEST(StringHash, ReportsAFileThatCannotBeOpened)
{
   const ScratchDir dir;
   StringHash table(32);
   const std::string missing = dir.File("missing.txt");
   EXPECT_NE(table.ReadLinesFromFile(missing.c_str()), 0);
   // The cast selects the FILE* overload, since a bare null could also stand for a file name.
   EXPECT_NE(table.ReadLinesFromFile(static_cast<FILE*>(nullptr)), 0);
   EXPECT_EQ(table.Entries(), 0);
}

TEST(StringIntHash, CountsKeys)
{
   StringIntHash table(32);
   // Asking for the count of an absent key gives 0 and must not insert it, as the search that
   // follows confirms.
   EXPECT_EQ(table.GetCount("AA"), 0);
   EXPECT_EQ(table.Find("AA"), -1);
   EXPECT_EQ(table.IncrementCount("AA"), 1);
   EXPECT_EQ(table.IncrementCount("aa"), 2);
   EXPECT_EQ(table.GetCount("Aa"), 2);
   EXPECT_EQ(table.DecrementCount("aA"), 1);
   // An absent key counts as 0 and is inserted by the change, so the first decrement gives -1.
   // Counts may go below zero.
   EXPECT_EQ(table.DecrementCount("BB"), -1);
   EXPECT_EQ(table.DecrementCount("BB"), -2);
   EXPECT_EQ(table.IncrementCount("BB"), -1);
   EXPECT_EQ(table.Entries(), 2);
}

TEST(StringIntHash, FindWithValueInsertsOnlyAbsentKeys)
{
   StringIntHash table(32);
   int slot = table.Find("row", 7);
   ASSERT_GE(slot, 0);
   EXPECT_EQ(table.Integer(slot), 7);
   // The value passed to Find is used only on insertion, so 99 is ignored here, whereas Add
   // overwrites.
   EXPECT_EQ(table.Find("ROW", 99), slot);
   EXPECT_EQ(table.Integer(slot), 7);

   // Add replaces.
   EXPECT_EQ(table.Add("Row", 12), slot);
   EXPECT_EQ(table.Integer(slot), 12);
   table.SetInteger(slot, 5);
   EXPECT_EQ(table.GetCount("row"), 5);
}

TEST(StringIntHash, GrowsAndShrinksKeepingValues)
{
   StringIntHash table(32);
   for (int i = 0; i < 100; i++)
      table.Add(Key(i).c_str(), i);
   // The 33rd key brings the table to 128 slots and the 65th to 256, where 100 entries are less
   // than half.
   EXPECT_EQ(table.Capacity(), 256);
   // Each slot is looked up just before its deletion, because earlier deletions can shift keys or
   // shrink the table.
   for (int i = 0; i < 95; i++)
      table.Delete(table.Find(Key(i).c_str()));
   EXPECT_EQ(table.Entries(), 5);
   for (int i = 95; i < 100; i++)
      EXPECT_EQ(table.GetCount(Key(i).c_str()), i) << Key(i);
   table.Clear();
   EXPECT_EQ(table.GetCount("key99"), 0);
}

TEST(StringDoubleHash, StoresDoublesUnderKeys)
{
   StringDoubleHash table(32);
   int slot = table.Add("freq", 0.25);
   // Exact comparison is right here, because a double is stored and returned without arithmetic.
   EXPECT_EQ(table.Double(table.Find("FREQ")), 0.25);
   EXPECT_EQ(table.Find("freq", 0.5), slot);
   EXPECT_EQ(table.Double(slot), 0.25);
   EXPECT_EQ(table.Add("Freq", 6.66666e-66), slot);
   EXPECT_EQ(table.Double(slot), 6.66666e-66);

   int other = table.Find("qual", 0.9);
   EXPECT_EQ(table.Double(other), 0.9);
   table.SetDouble(other, 1.5);
   EXPECT_EQ(table.Double(table.Find("qual")), 1.5);

   for (int i = 0; i < 40; i++)
      table.Add(Key(i).c_str(), i / 4.0);
   // Together with "freq" and "qual" there are 42 entries, more than half of 64 but not of 128.
   EXPECT_EQ(table.Capacity(), 128);
   for (int i = 0; i < 40; i++)
      EXPECT_EQ(table.Double(table.Find(Key(i).c_str())), i / 4.0);
   table.Delete(table.Find("qual"));
   EXPECT_EQ(table.Find("qual"), -1);
   EXPECT_EQ(table.Entries(), 41);
}

TEST(StringHash, SizesThatAreNotPowersOfTwoAreFatal)
{
   struct Case
   {
      const char* name;
      // Lambdas without captures convert to this pointer type, so constructors of three unrelated
      // classes fit in one table.
      void (*construct)(int);
      int size;
      const char* message;
   };
   // Zero needs a row of its own: the common bit test n & (n - 1) gives 0 for it, just as for a
   // real power of two. Each message begins with the class that refused the size.
   const Case cases[] = {
      {"StringHash 48", [](int n) { StringHash table(n); }, 48,
       "StringHash: Hash table size must be a power of two.\n"},
      {"StringIntHash 48", [](int n) { StringIntHash table(n); }, 48,
       "StringIntHash: Hash table size must be a power of two.\n"},
      {"StringDoubleHash 48", [](int n) { StringDoubleHash table(n); }, 48,
       "StringDoubleHash: Hash table size must be a power of two.\n"},
      {"StringHash 0", [](int n) { StringHash table(n); }, 0,
       "StringHash: Hash table size must be a power of two.\n"},
      {"StringIntHash 33", [](int n) { StringIntHash table(n); }, 33,
       "StringIntHash: Hash table size must be a power of two.\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_FATAL_ERROR(c.construct(c.size), c.message);
   }
}

TEST(StringHash, PowersOfTwoAreAcceptedSizes)
{
   // Sizes 1 and 2 cannot hold three keys, so these rows also check that growth starts early
   // enough from the smallest tables.
   for (int size : {1, 2, 32, 64, 1024})
   {
      SCOPED_TRACE(size);
      StringIntHash table(size);
      EXPECT_EQ(table.Capacity(), size);
      table.Add("a", 1);
      table.Add("b", 2);
      table.Add("c", 3);
      EXPECT_EQ(table.GetCount("b"), 2);
   }
}
