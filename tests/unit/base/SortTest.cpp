/*
 * Checks the sort and search routines, which work on untyped memory through an element width and a
 * comparison function, as qsort and bsearch do. Results are compared with std::sort or with
 * written-out answers, and some tests also look at which comparisons are made. Those tests use
 * comparison functions that record into namespace variables, so each has to reset the variables
 * before it sorts. The sizes 8 and 9 recur because the choice of the pivot changes between them.
 */
#include "base/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

// The out-of-memory test asks for an impossible allocation; the sanitizer's allocator must
// then return null as the system allocator does instead of aborting.
extern "C" const char* __asan_default_options()
{
   return "allocator_may_return_null=1";
}

namespace
{

int CompareInts(const void* a, const void* b)
{
   int left = *static_cast<const int*>(a);
   int right = *static_cast<const int*>(b);
   // Subtracting the values would be shorter but can overflow: the smallest int minus 1 has no int
   // result, and one of the cases below holds both.
   return left < right ? -1 : (left > right ? 1 : 0);
}

int CompareStrings(const void* a, const void* b)
{
   // The elements are themselves pointers, so each argument is a pointer to a char pointer and has
   // to be followed once before strcmp can read the text.
   return std::strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

// Records the positions compared, relative to trackedBase.
const int* trackedBase = nullptr;
// Positions are kept in argument order, so (4, 0) and (0, 4) are different entries. They mean
// something only while trackedBase points to the start of the array being sorted.
std::vector<std::pair<long, long>> comparisons;

int CompareIntsTracked(const void* a, const void* b)
{
   comparisons.emplace_back(static_cast<const int*>(a) - trackedBase,
                            static_cast<const int*>(b) - trackedBase);
   return CompareInts(a, b);
}

// Shared by the calls in a test; set it to 0 before counting.
int callCount = 0;

int CompareCounted(const void* a, const void* b)
{
   callCount++;
   return CompareInts(a, b);
}

// Wider than any single machine word, with three fields that can be checked against each other
// after a move. Only the key takes part in the comparison.
struct Record
{
   double key;
   int tag;
   char label[12];
};

int CompareRecords(const void* a, const void* b)
{
   double left = static_cast<const Record*>(a)->key;
   double right = static_cast<const Record*>(b)->key;
   return left < right ? -1 : (left > right ? 1 : 0);
}

} // namespace

TEST(QuickSort, SortsIntArraysAscending)
{
   struct Case
   {
      const char* name;
      std::vector<int> values;
   };
   // Since 1009 is prime and i stays below it, the 1000 values are all different. They lie between
   // -500 and 508.
   std::vector<int> many;
   for (int i = 0; i < 1000; i++)
      many.push_back((i * 7919) % 1009 - 500);
   // Only 17 different values fill 300 places, so each occurs 17 or 18 times.
   std::vector<int> sawtooth;
   for (int i = 0; i < 300; i++)
      sawtooth.push_back(i % 17);
   std::vector<int> descending;
   for (int i = 500; i > 0; i--)
      descending.push_back(i);

   // Eight and nine elements lie on the two sides of the change in pivot choice. The sorted and
   // descending arrays are the orders in which a badly chosen pivot splits worst.
   const Case cases[] = {
      {"two in order", {1, 2}},
      {"two reversed", {2, 1}},
      {"three", {3, 1, 2}},
      {"eight", {8, 3, 5, 1, 7, 2, 6, 4}},
      {"nine", {9, 3, 5, 1, 7, 2, 6, 4, 8}},
      {"ten with duplicates", {5, 1, 5, 2, 2, 9, 0, 5, 1, 9}},
      {"negative and extreme", {0, -1, 2147483647, -2147483647 - 1, 42, -42, 7, 7, 7, 1}},
      {"already sorted", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"many pseudo-random", many},
      {"sawtooth", sawtooth},
      {"descending", descending},
   };

   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      std::vector<int> sorted = c.values;
      // The sort works in place, so it gets a copy and the untouched case can still feed std::sort
      // for the expected order.
      QuickSort(sorted.data(), sorted.size(), sizeof(int), CompareInts);
      std::vector<int> expected = c.values;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(sorted, expected);
   }
}

TEST(QuickSort, SortsPointersToText)
{
   const char* words[] = {"pedfile", "datfile", "mlinfo", "dosefile", "alpha", "zeta",
                          "beta", "gamma", "delta", "epsilon"};
   const size_t n = sizeof(words) / sizeof(words[0]);
   // Only the pointers are exchanged; the text they point to stays where it is. The width is
   // therefore that of a pointer, whatever the length of the words.
   QuickSort(words, n, sizeof(const char*), CompareStrings);

   const char* expected[] = {"alpha", "beta", "datfile", "delta", "dosefile", "epsilon",
                             "gamma", "mlinfo", "pedfile", "zeta"};
   for (size_t i = 0; i < n; i++)
   {
      SCOPED_TRACE(i);
      EXPECT_STREQ(words[i], expected[i]);
   }
}

TEST(QuickSort, DoesNothingForFewerThanTwoElements)
{
   callCount = 0;
   // A null array is allowed with a count of 0, so the count has to be tested before any address
   // is computed.
   QuickSort(nullptr, 0, sizeof(int), CompareCounted);
   int single = 17;
   QuickSort(&single, 1, sizeof(int), CompareCounted);
   EXPECT_EQ(callCount, 0);
   EXPECT_EQ(single, 17);

   // Nothing is allocated either: an element width that no allocator could serve is
   // harmless for a single element.
   QuickSort(&single, 1, SIZE_MAX / 4, CompareCounted);
   EXPECT_EQ(single, 17);
}

TEST(QuickSort, TakesTheMedianOfThreeForNineOrMoreElements)
{
   struct Case
   {
      std::vector<int> values;
      std::vector<std::pair<long, long>> firstComparisons;
   };
   // Nine elements: middle against first, last against first, last against middle.
   // Eight elements: the last is the pivot and the scan starts at the first.
   const Case cases[] = {
      {{9, 3, 5, 1, 7, 2, 6, 4, 8}, {{4, 0}, {8, 0}, {8, 4}}},
      {{8, 3, 5, 1, 7, 2, 6, 4}, {{0, 7}}},
   };

   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.values.size());
      std::vector<int> values = c.values;
      // The base is taken from the copy, because that is the memory the sort passes to the
      // comparison function.
      trackedBase = values.data();
      comparisons.clear();
      QuickSort(values.data(), values.size(), sizeof(int), CompareIntsTracked);
      // Stops the test here if too few comparisons were made, since the loop below would read past
      // the end of the record. Later comparisons are left open.
      ASSERT_GE(comparisons.size(), c.firstComparisons.size());
      for (size_t i = 0; i < c.firstComparisons.size(); i++)
         EXPECT_EQ(comparisons[i], c.firstComparisons[i]) << "comparison " << i;
      EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
   }
}

TEST(QuickSort, TerminatesOnEqualElementsAndLeavesThemUnchanged)
{
   // With all keys equal, a scan that does not move on or stop at an equal element would run
   // forever or leave the array.
   for (size_t n : {2u, 8u, 9u, 100u, 1000u})
   {
      SCOPED_TRACE(n);
      std::vector<int> values(n, 5);
      QuickSort(values.data(), values.size(), sizeof(int), CompareInts);
      EXPECT_EQ(values, std::vector<int>(n, 5));
   }
}

TEST(QuickSort, MovesWholeRecords)
{
   std::vector<Record> records;
   for (int i = 0; i < 40; i++)
   {
      Record r;
      // As 13 and 40 have no common factor, i * 13 % 40 takes each value from 0 to 39 once,
      // starting 0, 13, 26, 39, 12. Halves are exact in binary, so the keys can be compared with
      // EXPECT_EQ later.
      r.key = ((i * 13) % 40) * 0.5;
      r.tag = (i * 13) % 40;
      std::snprintf(r.label, sizeof(r.label), "row%d", r.tag);
      records.push_back(r);
   }
   QuickSort(records.data(), records.size(), sizeof(Record), CompareRecords);

   for (int i = 0; i < 40; i++)
   {
      SCOPED_TRACE(i);
      EXPECT_EQ(records[i].key, i * 0.5);
      EXPECT_EQ(records[i].tag, i);
      EXPECT_EQ(std::string(records[i].label), "row" + std::to_string(i));
   }
}

TEST(QuickSort, ReportsExhaustedMemory)
{
   // Two elements of an impossible width: the temporary element cannot be allocated.
   char data[16] = {0};
   // The allocation has to be tried before any comparison: at this width the second element would
   // lie far outside data.
   EXPECT_FATAL_ERROR(QuickSort(data, 2, SIZE_MAX / 4, CompareInts),
                      "Out of memory in QuickSort routine");
}

TEST(QuickSort2, AppliesEveryExchangeToTheCompanion)
{
   struct Case
   {
      std::vector<int> keys;
      std::vector<int> companion;
      std::vector<int> expectedKeys;
      std::vector<int> expectedCompanion;
   };
   // The companion follows the keys and is never compared itself: keys 3, 1, 2 with 'c', 'a', 'b'
   // end as 1, 2, 3 with 'a', 'b', 'c'. One width is passed for both arrays, so their elements
   // must have the same size.
   const Case cases[] = {
      {{3, 1, 2}, {'c', 'a', 'b'}, {1, 2, 3}, {'a', 'b', 'c'}},
      {{2, 1}, {20, 10}, {1, 2}, {10, 20}},
      {{9, 3, 5, 1, 7, 2, 6, 4, 8, 0},
       {90, 30, 50, 10, 70, 20, 60, 40, 80, 0},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
   };

   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.keys.size());
      std::vector<int> keys = c.keys;
      std::vector<int> companion = c.companion;
      QuickSort2(keys.data(), companion.data(), keys.size(), sizeof(int), CompareInts);
      EXPECT_EQ(keys, c.expectedKeys);
      EXPECT_EQ(companion, c.expectedCompanion);
   }
}

TEST(QuickSort2, KeepsPairsTogetherInLongArrays)
{
   std::vector<int> keys;
   std::vector<int> companion;
   for (int i = 0; i < 2000; i++)
   {
      // The keys repeat, with 211 different values over 2000 places. The order of equal keys is
      // not fixed by the sort, but as the companion is the negated key, the check holds for
      // whichever order results.
      keys.push_back((i * 7919) % 211);
      companion.push_back(-keys.back());
   }
   std::vector<int> sortedKeys = keys;
   std::vector<int> sortedWithoutCompanion = keys;
   QuickSort2(sortedKeys.data(), companion.data(), keys.size(), sizeof(int), CompareInts);
   QuickSort(sortedWithoutCompanion.data(), keys.size(), sizeof(int), CompareInts);

   std::vector<int> expected = keys;
   std::sort(expected.begin(), expected.end());
   EXPECT_EQ(sortedKeys, expected);
   EXPECT_EQ(sortedWithoutCompanion, expected);
   // An ASSERT is used so that a broken pairing is reported once and not for up to 2000 positions.
   for (size_t i = 0; i < keys.size(); i++)
      ASSERT_EQ(companion[i], -sortedKeys[i]) << "position " << i;
}

TEST(BinarySearch, FindsEveryElementOfASortedArray)
{
   const int values[] = {-7, -2, 0, 3, 8, 13, 21, 34, 55};
   const size_t n = sizeof(values) / sizeof(values[0]);
   for (size_t i = 0; i < n; i++)
   {
      SCOPED_TRACE(values[i]);
      // The result has to be the address inside the array, not merely a pointer to an equal value.
      EXPECT_EQ(BinarySearch(&values[i], values, n, sizeof(int), CompareInts), &values[i]);
      // Every prefix of the array is sorted as well.
      for (size_t count = i + 1; count <= n; count++)
         EXPECT_EQ(BinarySearch(&values[i], values, count, sizeof(int), CompareInts),
                   &values[i]);
   }
}

TEST(BinarySearch, ReturnsNullForAbsentKeys)
{
   const int values[] = {-7, -2, 0, 3, 8, 13, 21, 34, 55};
   const size_t n = sizeof(values) / sizeof(values[0]);
   // The keys lie below the first element, in gaps between neighbours and above the last, so the
   // search runs out at both ends and in the middle.
   const int absent[] = {-100, -8, -3, 1, 9, 22, 54, 56, 1000};
   for (int key : absent)
   {
      SCOPED_TRACE(key);
      EXPECT_EQ(BinarySearch(&key, values, n, sizeof(int), CompareInts), nullptr);
      // With a count of 1 only -7 may be looked at, and none of the keys equals it.
      EXPECT_EQ(BinarySearch(&key, values, 1, sizeof(int), CompareInts), nullptr);
   }
}

TEST(BinarySearch, ReturnsNullOnAnEmptyArray)
{
   const int key = 3;
   EXPECT_EQ(BinarySearch(&key, nullptr, 0, sizeof(int), CompareInts), nullptr);
}

TEST(BinarySearch, FindsTextThroughPointers)
{
   const char* words[] = {"alpha", "beta", "delta", "gamma"};
   const char* key = "delta";
   // The key is passed as the address of the pointer, in the same form as an element, because one
   // comparison function receives both.
   void* found = BinarySearch(&key, words, 4, sizeof(const char*), CompareStrings);
   ASSERT_NE(found, nullptr);
   EXPECT_EQ(static_cast<const char**>(found) - words, 2);
   // It would belong between "delta" and "gamma", so it is missing from the middle of the array.
   const char* missing = "epsilon";
   EXPECT_EQ(BinarySearch(&missing, words, 4, sizeof(const char*), CompareStrings), nullptr);
}
