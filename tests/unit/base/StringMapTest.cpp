/*
 * Checks two containers that keep string keys sorted without regard to case, one holding object
 * pointers and one holding integers. Positions in that sorted order tie the calls together: adding
 * and finding return a position, which then serves to read a value, set it or delete the entry. A
 * position goes stale as soon as an insertion or deletion before it shifts the later keys. Lookups
 * answer -1 for an absent key, and stem lookups answer -2 for an ambiguous one. Each test builds
 * its own maps, so the tests can run in any order.
 */
#include "base/StringMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The keys of a StringMap or StringIntMap, in their order.
template <class Map> std::vector<std::string> Keys(const Map& map)
{
   // Copies the keys into strings of its own, so the result can be compared whole with an expected
   // list and outlives later changes to the map.
   std::vector<std::string> keys;
   for (int i = 0; i < map.Length(); i++)
      keys.push_back(map[i].c_str());
   return keys;
}

} // namespace

TEST(StringMap, KeepsKeysInCaseInsensitiveOrder)
{
   int b = 1, a = 2, c = 3, bigB = 4;
   StringMap map;
   EXPECT_EQ(map.Add("b", &b), 0);
   // "A" sorts before "b", so it takes position 0 and moves "b" to 1.
   EXPECT_EQ(map.Add("A", &a), 0);
   EXPECT_EQ(map.Add("c", &c), 2);
   EXPECT_EQ(Keys(map), (std::vector<std::string>{"A", "b", "c"}));

   // 'B' is the key 'b': its value is replaced and the spelling kept.
   EXPECT_EQ(map.Add("B", &bigB), 1);
   EXPECT_EQ(map.Length(), 3);
   EXPECT_EQ(map.Object(1), &bigB);
   EXPECT_EQ(Keys(map), (std::vector<std::string>{"A", "b", "c"}));
   EXPECT_EQ(map.Object(0), &a);
   EXPECT_EQ(map.Object(2), &c);
}

TEST(StringMap, OrdersEmbeddedNumbersByValue)
{
   // Plain character order would put "x10" before "x2"; here the digits compare as the numbers 10
   // and 2.
   StringIntMap map;
   for (const char* key : {"x10", "x2", "X1", "x100", "y"})
      map.Add(key, 0);
   EXPECT_EQ(Keys(map), (std::vector<std::string>{"X1", "x2", "x10", "x100", "y"}));
}

TEST(StringMap, FindsKeysByBinarySearch)
{
   StringMap map;
   std::vector<std::string> names;
   // 37 and 50 share no factor, so i * 37 % 50 gives every number from 0 to 49 once, in scattered
   // order: 0, 37, 24, 11 and so on. The keys therefore arrive unsorted and without duplicates.
   for (int i = 0; i < 50; i++)
      names.push_back("option" + std::to_string((i * 37) % 50));
   for (const std::string& name : names)
      map.Add(name.c_str(), nullptr);
   ASSERT_EQ(map.Length(), 50);
   for (int i = 0; i < 50; i++)
   {
      SCOPED_TRACE(i);
      std::string name = "OPTION" + std::to_string(i);
      // Numeric order puts optionN at position N.
      EXPECT_EQ(map.Find(name.c_str()), i);
   }
   // Three misses: a key that would sort past the end, a mere prefix of the stored keys, and the
   // empty string, which would sort before them all.
   EXPECT_EQ(map.Find("option50"), -1);
   EXPECT_EQ(map.Find("opt"), -1);
   EXPECT_EQ(map.Find(""), -1);
}

TEST(StringMap, FindOnAnEmptyMapIsAbsent)
{
   StringMap map;
   EXPECT_EQ(map.Find("anything"), -1);
   EXPECT_EQ(map.FindStem("a"), -1);
   EXPECT_EQ(map.FindStem(""), -1);
   StringIntMap counts;
   EXPECT_EQ(counts.Find("anything"), -1);
   EXPECT_EQ(counts.FindStem("a"), -1);
}

// A stem must begin exactly one key to yield a position. An exact match gets no preference:
// "method" is ambiguous beside "methods", while "methods" gives 1. The empty stem begins every
// key, so it gives -2 among three keys and 0 with a single one.
TEST(StringMap, FindsUnambiguousStems)
{
   struct Case
   {
      std::vector<const char*> keys;
      const char* stem;
      int result;
   };
   const std::vector<const char*> files = {"datfile", "dosefile", "pedfile"};
   // Results are sorted positions, not places in the lists below. The ten Greek names sort as
   // alpha, beta, delta, epsilon, eta, gamma, iota, kappa, theta, zeta, so "ep" gives 3 although
   // epsilon is listed fifth.
   const Case cases[] = {
      {files, "d", -2},
      {files, "do", 1},
      {files, "P", 2},
      {files, "x", -1},
      {files, "DAT", 0},
      {files, "datfile", 0},
      {files, "datfiles", -1},
      {files, "", -2},
      {files, "a", -1},
      {files, "z", -1},
      {{"method", "methods"}, "method", -2},
      {{"method", "methods"}, "methods", 1},
      {{"method", "methods"}, "metho", -2},
      {{"method"}, "", 0},
      {{"method"}, "m", 0},
      {{"method"}, "n", -1},
      {{"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota",
        "kappa"},
       "e",
       -2},
      {{"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota",
        "kappa"},
       "ep",
       3},
      {{"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota",
        "kappa"},
       "K",
       7},
      {{"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota",
        "kappa"},
       "al",
       0},
      {{"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota",
        "kappa"},
       "ze",
       9},
      {{"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota",
        "kappa"},
       "t",
       8},
   };

   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::string("stem '") + c.stem + "' among " + std::to_string(c.keys.size()));
      StringMap map;
      for (const char* key : c.keys)
         map.Add(key, nullptr);
      EXPECT_EQ(map.FindStem(c.stem), c.result);

      // The integer map must resolve the same table identically.
      StringIntMap counts;
      for (const char* key : c.keys)
         counts.Add(key, 1);
      EXPECT_EQ(counts.FindStem(c.stem), c.result);
   }
}

TEST(StringMap, FindWithCreatorInsertsAbsentKeys)
{
   StringMap map;
   map.Add("middle", nullptr);
   // With a null creator an absent key is reported as -1 and nothing is inserted.
   EXPECT_EQ(map.Find("zzz", nullptr), -1);
   EXPECT_EQ(map.Length(), 1);

   int position = map.Find("alpha", StringMap::CreateMap);
   EXPECT_EQ(position, 0);
   EXPECT_EQ(Keys(map), (std::vector<std::string>{"alpha", "middle"}));
   StringMap* inner = static_cast<StringMap*>(map.Object(position));
   ASSERT_NE(inner, nullptr);
   EXPECT_EQ(inner->Length(), 0);
   EXPECT_EQ(inner->size, 8);

   // The key exists in another case, so the stored object stays and no second one replaces it.
   EXPECT_EQ(map.Find("ALPHA", StringMap::CreateMap), 0);
   EXPECT_EQ(map.Object(0), inner);
   // The test frees the inner map while the outer one still holds its pointer, so that entry must
   // not be used after this.
   delete inner;
}

TEST(StringMap, DeleteKeepsTheOtherKeysInOrder)
{
   StringMap map;
   int values[4] = {0, 1, 2, 3};
   const char* keys[] = {"a", "b", "c", "d"};
   for (int i = 0; i < 4; i++)
      map.Add(keys[i], &values[i]);

   map.Delete(0);
   EXPECT_EQ(Keys(map), (std::vector<std::string>{"b", "c", "d"}));
   for (int i = 1; i < 4; i++)
   {
      SCOPED_TRACE(keys[i]);
      // Removing "a" moves every later key down one place, and its value must move with it: "b"
      // goes from 1 to 0.
      EXPECT_EQ(map.Find(keys[i]), i - 1);
      EXPECT_EQ(map.Object(i - 1), &values[i]);
   }
   EXPECT_EQ(map.Find("a"), -1);

   map.Delete(1);
   EXPECT_EQ(Keys(map), (std::vector<std::string>{"b", "d"}));
   EXPECT_EQ(map.Object(map.Find("d")), &values[3]);
   map.Delete(1);
   EXPECT_EQ(Keys(map), (std::vector<std::string>{"b"}));
}

TEST(StringMap, ClearKeepsTheCapacity)
{
   StringMap map;
   for (int i = 0; i < 20; i++)
      map.Add(("k" + std::to_string(i)).c_str(), nullptr);
   // Read after 20 insertions, so the comparison below covers a map that has grown beyond the
   // initial 8.
   int capacity = map.size;
   map.Clear();
   EXPECT_EQ(map.Length(), 0);
   EXPECT_EQ(map.size, capacity);
   EXPECT_EQ(map.Find("k3"), -1);
   EXPECT_EQ(map.Add("k3", nullptr), 0);
}

TEST(StringMap, GrowsWithTheSharedPolicy)
{
   struct Case
   {
      int start;
      int capacity;
   };
   // The capacity is the next multiple of 8 strictly above the request: 7 gives 8, but 8 already
   // gives 16. Grow(40) below gives 48 by the same rule.
   const Case cases[] = {{0, 8}, {7, 8}, {8, 16}, {20, 24}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.start);
      StringMap map(c.start);
      EXPECT_EQ(map.size, c.capacity);
   }

   StringMap map;
   for (int i = 0; i < 100; i++)
      map.Add(("name" + std::to_string(i)).c_str(), nullptr);
   EXPECT_GE(map.size, 100);
   for (int i = 0; i < 100; i++)
      ASSERT_EQ(map.Find(("NAME" + std::to_string(i)).c_str()), i);

   StringMap grown;
   grown.Grow(40);
   EXPECT_EQ(grown.size, 48);
   // A request below the present capacity does not shrink the map.
   grown.Grow(9);
   EXPECT_EQ(grown.size, 48);
}

TEST(StringIntMap, FindWithValueInsertsOnAnEmptyMap)
{
   StringIntMap map;
   EXPECT_EQ(map.Find("first", 5), 0);
   EXPECT_EQ(map.Length(), 1);
   EXPECT_EQ(map.Integer(0), 5);
   // The second argument counts just for an absent key, so the stored 5 survives the 9.
   EXPECT_EQ(map.Find("FIRST", 9), 0);
   EXPECT_EQ(map.Integer(0), 5);
   EXPECT_EQ(map.Find("a", 1), 0);
   EXPECT_EQ(map.Find("first"), 1);
}

TEST(StringIntMap, CountsKeys)
{
   StringIntMap map;
   EXPECT_EQ(map.GetCount("x"), 0);
   EXPECT_EQ(map.IncrementCount("x"), 1);
   EXPECT_EQ(map.IncrementCount("X"), 2);
   // An absent key counts from zero, so a first decrement stores -1.
   EXPECT_EQ(map.DecrementCount("y"), -1);
   EXPECT_EQ(map.DecrementCount("x"), 1);
   EXPECT_EQ(map.GetCount("x"), 1);
   EXPECT_EQ(map.GetCount("Y"), -1);
   EXPECT_EQ(map.Length(), 2);

   map.Add("x", 40);
   EXPECT_EQ(map.GetCount("x"), 40);
   // SetInteger takes a position, so the key has to be present for Find to supply a valid one.
   map.SetInteger(map.Find("y"), 7);
   EXPECT_EQ(map.GetCount("y"), 7);
   map.Delete(0);
   EXPECT_EQ(Keys(map), (std::vector<std::string>{"y"}));
   map.Clear();
   EXPECT_EQ(map.GetCount("y"), 0);
}
