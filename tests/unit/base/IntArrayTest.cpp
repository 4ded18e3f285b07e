/*
 * Unit tests that pin down how IntArray grows, edits, searches, sorts, compares, prints and hashes
 * its integers. Most tests follow one path: a table of cases feeds a loop, Make builds a fresh
 * array from a vector, one operation runs, and Elements turns the result back into a vector to
 * compare with the expected one. SCOPED_TRACE adds a case's label to failure messages, since the
 * assertions in a loop share the same lines. No state passes between tests, so they can run in any
 * order. The helpers depend on Append, Length and indexing, so a fault in those shows up across
 * many tests.
 */
#include "base/IntArray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace
{

// Builds the array by appending one value at a time, so its capacity comes from growth during
// Append and not from a count given to the constructor. An empty list gives an array of length 0.
IntArray Make(const std::vector<int>& values)
{
   IntArray array;
   for (int v : values)
      array.Append(v);
   return array;
}

// Copies the elements into a vector so that one EXPECT_EQ checks both count and contents, and a
// failure prints both sequences. Capacity is not captured, so tests that care about it must check
// it separately.
std::vector<int> Elements(const IntArray& array)
{
   std::vector<int> values;
   for (int i = 0; i < array.Length(); i++)
      values.push_back(array[i]);
   return values;
}

// What Print writes for the array.
std::string Printed(const IntArray& array, const char* label)
{
   // A null label selects the Print call without a label argument, which is how the tests reach
   // the default heading.
   return PrintedToStream(
       [&](FILE* file)
       {
          if (label == nullptr)
             array.Print(file);
          else
             array.Print(file, label);
       });
}

} // namespace

TEST(IntArray, ConstructionReservesAMultipleOfTheGranularityAboveTheCount)
{
   struct Case
   {
      int n;
      int capacity;
   };
   // The expected capacity is 4 * ((n + 4) / 4) in integer division, so there is room for at least
   // one more element after construction. For n = 4 that is 4 * (8 / 4) = 8, and for n = 10 it is
   // 4 * (14 / 4) = 12.
   const Case cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 8}, {7, 8}, {10, 12}, {100, 104}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.n);
      IntArray array(c.n);
      EXPECT_EQ(array.Length(), c.n);
      EXPECT_EQ(array.Capacity(), c.capacity);
   }
}

// A request within the capacity changes nothing. Otherwise, half the request is compared with the
// current capacity: if smaller, the new capacity doubles until the request fits, else it is
// rounded as in the constructor. Doubling restarts at 4, not at the current capacity, which is why
// 12 grown to 13 gives 16 and not 24.
TEST(IntArray, GrowsByDoublingOrExactlyForLargeRequests)
{
   struct Case
   {
      int start;
      int request;
      int capacity;
   };
   // Capacity 4 (n = 0), 8 (n = 4), 12 (n = 10).
   const Case cases[] = {
      {0, 3, 4},    // fits already
      {0, 4, 4},    // fits exactly
      {0, 5, 8},    // doubling from the granularity: 4, 8
      {0, 7, 8},    // 7 / 2 = 3 < 4: 4, 8
      {0, 8, 12},   // 8 / 2 = 4 is not below 4: exact, 4 * (12 / 4)
      {0, 20, 24},  // exact
      {4, 9, 16},   // 9 / 2 = 4 < 8: 4, 8, 16
      {4, 16, 20},  // 16 / 2 = 8 is not below 8: exact, 4 * (20 / 4)
      {10, 13, 16}, // 13 / 2 = 6 < 12: 4, 8, 16
      {10, 23, 32}, // 23 / 2 = 11 < 12: 4, 8, 16, 32
      {10, 24, 28}, // 24 / 2 = 12 is not below 12: exact
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::to_string(c.start) + " grown to " + std::to_string(c.request));
      IntArray array(c.start);
      // Fills the array with 1, 2, 3 and so on, so the loop at the end can tell whether growing
      // kept every element in place.
      array.SetSequence(1, 1);
      array.Grow(c.request);
      EXPECT_EQ(array.Capacity(), c.capacity);
      EXPECT_EQ(array.Length(), c.start);
      for (int i = 0; i < c.start; i++)
         EXPECT_EQ(array[i], i + 1);
   }
}

TEST(IntArray, AppendReturnsTheNewCountAndKeepsEarlierElements)
{
   IntArray array;
   // A hundred appends force the storage to grow several times. ASSERT_EQ stops at the first
   // mismatch instead of reporting up to a hundred.
   for (int i = 0; i < 100; i++)
      ASSERT_EQ(array.Append(i * i), i + 1);
   for (int i = 0; i < 100; i++)
      ASSERT_EQ(array[i], i * i);
}

TEST(IntArray, AppendsAndStacksOtherArrays)
{
   IntArray a = Make({1, 2});
   IntArray b = Make({3, 4, 5});
   a.Append(b);
   EXPECT_EQ(Elements(a), (std::vector<int>{1, 2, 3, 4, 5}));
   a.Stack(Make({6}));
   EXPECT_EQ(Elements(a), (std::vector<int>{1, 2, 3, 4, 5, 6}));
   a.Append(IntArray());
   EXPECT_EQ(a.Length(), 6);

   // An array appended to itself doubles.
   IntArray c = Make({7, 8, 9});
   // Source and destination are the same object here, so the append must use the count from before
   // the call and must still find the old elements if the storage moves while growing.
   c.Append(c);
   EXPECT_EQ(Elements(c), (std::vector<int>{7, 8, 9, 7, 8, 9}));
}

TEST(IntArray, CopiesKeepCapacityAndElements)
{
   IntArray source = Make({4, 5, 6, 7, 8});
   source.Grow(50);
   IntArray copy(source);
   EXPECT_EQ(copy.Capacity(), source.Capacity());
   EXPECT_EQ(Elements(copy), Elements(source));
   // Writing to the copy must leave the source at 4, which proves that the two do not share
   // storage.
   copy[0] = 99;
   EXPECT_EQ(source[0], 4);

   IntArray assigned = Make({1});
   assigned = source;
   EXPECT_EQ(Elements(assigned), Elements(source));
   // Assigning an empty array over five elements must bring the length down to 0, not leave old
   // elements behind.
   assigned = Make({});
   EXPECT_EQ(assigned.Length(), 0);
   IntArray& same = assigned;
   assigned.Append(3);
   // This is self-assignment through a reference. An assignment that released its own storage
   // before copying would lose the 3.
   assigned = same;
   EXPECT_EQ(Elements(assigned), (std::vector<int>{3}));
}

// The result has two meanings: the index of the first match if the value is present, or the new
// count if it was appended. So 7 in {5, 7} gives index 1, while 3 put into an empty array gives
// count 1. The result alone cannot tell these apart.
TEST(IntArray, PushIfNewFindsOrAppends)
{
   struct Case
   {
      std::vector<int> values;
      int v;
      int result;
      std::vector<int> after;
   };
   const Case cases[] = {
      {{5, 7}, 7, 1, {5, 7}},
      {{5}, 7, 2, {5, 7}},
      {{}, 3, 1, {3}},
      {{7, 5, 7}, 7, 0, {7, 5, 7}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.v);
      IntArray array = Make(c.values);
      EXPECT_EQ(array.PushIfNew(c.v), c.result);
      EXPECT_EQ(Elements(array), c.after);
   }
}

TEST(IntArray, InsertsAndDeletesByIndex)
{
   struct Case
   {
      std::vector<int> values;
      bool insert;
      int index;
      int v;
      std::vector<int> after;
   };
   // Inserting at an index equal to the length appends, as with index 3 of {1, 2, 3}. Rows that
   // delete carry 0 for v, which the loop ignores.
   const Case cases[] = {
      {{1, 2, 3}, true, 0, 9, {9, 1, 2, 3}},
      {{1, 2, 3}, true, 1, 9, {1, 9, 2, 3}},
      {{1, 2, 3}, true, 3, 9, {1, 2, 3, 9}},
      {{1, 2, 3, 4}, true, 2, 9, {1, 2, 9, 3, 4}},
      {{}, true, 0, 9, {9}},
      {{1, 2, 3}, false, 0, 0, {2, 3}},
      {{1, 2, 3}, false, 1, 0, {1, 3}},
      {{1, 2, 3}, false, 2, 0, {1, 2}},
      {{1}, false, 0, 0, {}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE((c.insert ? "insert at " : "delete at ") + std::to_string(c.index));
      IntArray array = Make(c.values);
      if (c.insert)
         array.InsertAt(c.index, c.v);
      else
         array.Delete(c.index);
      EXPECT_EQ(Elements(array), c.after);
   }
}

TEST(IntArray, ChangesEveryElement)
{
   struct Case
   {
      const char* name;
      std::function<void(IntArray&)> change;
      std::vector<int> after;
   };
   // Expected values start from {3, -7, 7, 0}. Division truncates toward zero, so -7 / 2 is -3,
   // not -4. SetSequence(10, -3) takes a start and a step, giving 10, 7, 4, 1.
   const Case cases[] = {
      {"Set", [](IntArray& a) { a.Set(4); }, {4, 4, 4, 4}},
      {"Zero", [](IntArray& a) { a.Zero(); }, {0, 0, 0, 0}},
      {"SetSequence", [](IntArray& a) { a.SetSequence(10, -3); }, {10, 7, 4, 1}},
      {"SetSequence default", [](IntArray& a) { a.SetSequence(); }, {0, 1, 2, 3}},
      {"Add", [](IntArray& a) { a.Add(5); }, {8, -2, 12, 5}},
      {"Multiply", [](IntArray& a) { a.Multiply(-2); }, {-6, 14, -14, 0}},
      {"Divide", [](IntArray& a) { a.Divide(2); }, {1, -3, 3, 0}},
      {"Add array", [](IntArray& a) { a.Add(Make({1, 2, 3, 4})); }, {4, -5, 10, 4}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      IntArray array = Make({3, -7, 7, 0});
      c.change(array);
      EXPECT_EQ(Elements(array), c.after);
   }
}

TEST(IntArray, SummarisesRangesOfElements)
{
   const IntArray array = Make({4, -2, 9, 1});
   struct Case
   {
      const char* name;
      int result;
      int expected;
   };
   // The calls run while this table is being built, before the loop starts. Both bounds are
   // inclusive: Sum(1, 2) is -2 + 9 = 7. A range whose end precedes its start sums to 0, and Max
   // or Min starting past the last element gives 0.
   const Case cases[] = {
      {"Sum(0, 3)", array.Sum(0, 3), 12},
      {"Sum(1, 2)", array.Sum(1, 2), 7},
      {"Sum(2, 2)", array.Sum(2, 2), 9},
      {"Sum(2, 1)", array.Sum(2, 1), 0},
      {"Sum()", array.Sum(), 12},
      {"Max(0, 3)", array.Max(0, 3), 9},
      {"Max(0, 1)", array.Max(0, 1), 4},
      {"Max(3, 3)", array.Max(3, 3), 1},
      {"Max(4, 9)", array.Max(4, 9), 0},
      {"Min(0, 3)", array.Min(0, 3), -2},
      {"Min(2, 3)", array.Min(2, 3), 1},
      {"Min(5, 9)", array.Min(5, 9), 0},
      {"Max()", array.Max(), 9},
      {"Min()", array.Min(), -2},
      {"CountIfGreater(1)", array.CountIfGreater(1), 2},
      {"CountIfGreaterOrEqual(1)", array.CountIfGreaterOrEqual(1), 3},
      {"CountIfGreater(9)", array.CountIfGreater(9), 0},
      {"Product()", array.Product(), -72},
      {"InnerProduct", array.InnerProduct(Make({1, 2, 3, 4})), 4 - 4 + 27 + 4},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.result, c.expected);
   }

   // Start index 3 equals the length, the first position outside the array. The smallest element
   // is 1, so a result of 0 cannot have come from the elements.
   const IntArray three = Make({1, 2, 3});
   EXPECT_EQ(three.Max(5, 9), 0);
   EXPECT_EQ(three.Min(3, 9), 0);
}

// An empty product is 1, the neutral value for multiplication. 100000 * 100000 * 3 is 3e10, beyond
// a 32-bit int, so DoubleProduct has to multiply in floating point. These whole numbers are exact
// in a double, which makes EXPECT_EQ suitable.
TEST(IntArray, ProductsOfEmptyAndLargeArrays)
{
   EXPECT_EQ(IntArray().Product(), 1);
   EXPECT_EQ(IntArray().DoubleProduct(), 1.0);
   EXPECT_EQ(Make({100000, 100000, 3}).DoubleProduct(), 3e10);
   EXPECT_EQ(Make({-2, 3}).DoubleProduct(), -6.0);
}

TEST(IntArray, FindsElements)
{
   struct Case
   {
      std::vector<int> values;
      int v;
      int find;
      int binary;
   };
   // BinarySearch needs ascending input, so each row is sorted. With duplicates the two searches
   // may differ: for three equal values Find gives the first index, 0, while BinarySearch gives
   // the middle one, 1. Both return -1 when the value is absent.
   const Case cases[] = {
      {{}, 1, -1, -1},
      {{5}, 5, 0, 0},
      {{5}, 4, -1, -1},
      {{1, 3, 5, 7, 9, 11}, 1, 0, 0},
      {{1, 3, 5, 7, 9, 11}, 11, 5, 5},
      {{1, 3, 5, 7, 9, 11}, 7, 3, 3},
      {{1, 3, 5, 7, 9, 11}, 0, -1, -1},
      {{1, 3, 5, 7, 9, 11}, 6, -1, -1},
      {{1, 3, 5, 7, 9, 11}, 12, -1, -1},
      {{-5, -5, -5}, -5, 0, 1},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.v);
      IntArray array = Make(c.values);
      EXPECT_EQ(array.Find(c.v), c.find);
      EXPECT_EQ(array.BinarySearch(c.v), c.binary);
   }
}

TEST(IntArray, ComparesExtremeValuesCorrectly)
{
   struct Case
   {
      int a;
      int b;
      int sign;
   };
   // Comparing by subtraction would overflow for pairs such as INT_MIN and INT_MAX and could give
   // the wrong sign, which would break sorting.
   const Case cases[] = {
      {INT_MIN, INT_MAX, -1}, {INT_MAX, INT_MIN, 1}, {INT_MIN, INT_MIN, 0},
      {-1, 1, -1},            {0, INT_MIN, 1},       {INT_MAX, INT_MAX, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
      int result = IntArray::Compare(&c.a, &c.b);
      // Reduces the result to -1, 0 or 1, because only its sign matters. A result of 5 becomes 1 -
      // 0 = 1.
      EXPECT_EQ((result > 0) - (result < 0), c.sign);
   }
}

TEST(IntArray, SortsAscending)
{
   IntArray array = Make({INT_MAX, 3, -1, INT_MIN, 3, 0, 12, -40, 7, 5, 2});
   array.Sort();
   EXPECT_EQ(Elements(array), (std::vector<int>{INT_MIN, -40, -1, 0, 2, 3, 3, 5, 7, 12, INT_MAX}));
   EXPECT_TRUE(array.isAscending());
}

// Sorting by key must move the companion's element at the same index along with it. In the second
// pair each tag is its key divided by 10, so a tag that strayed from its key would end up out of
// sequence.
TEST(IntArray, SortsACompanionAlong)
{
   IntArray keys = Make({3, 1, 2});
   IntArray companion = Make({'c', 'a', 'b'});
   keys.Sort(companion);
   EXPECT_EQ(Elements(keys), (std::vector<int>{1, 2, 3}));
   EXPECT_EQ(Elements(companion), (std::vector<int>{'a', 'b', 'c'}));

   IntArray more = Make({50, 10, 40, 20, 30, 90, 60, 80, 70, 0});
   IntArray tags = Make({5, 1, 4, 2, 3, 9, 6, 8, 7, 0});
   more.Sort(tags);
   EXPECT_EQ(Elements(more), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
   EXPECT_EQ(Elements(tags), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(IntArray, ReversesAndTellsOrder)
{
   struct Case
   {
      std::vector<int> values;
      std::vector<int> reversed;
      bool ascending;
      bool descending;
   };
   // Equal neighbours break neither order, so {5, 5} counts as both ascending and descending, as
   // do empty and single-element arrays.
   const Case cases[] = {
      {{}, {}, true, true},
      {{4}, {4}, true, true},
      {{1, 2, 2, 3}, {3, 2, 2, 1}, true, false},
      {{3, 3, 1}, {1, 3, 3}, false, true},
      {{1, 3, 2}, {2, 3, 1}, false, false},
      {{5, 5}, {5, 5}, true, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.values.size());
      IntArray array = Make(c.values);
      EXPECT_EQ(array.isAscending(), c.ascending);
      EXPECT_EQ(array.isDescending(), c.descending);
      array.Reverse();
      EXPECT_EQ(Elements(array), c.reversed);
   }
}

TEST(IntArray, EqualityNeedsSameCountAndElements)
{
   EXPECT_TRUE(Make({1, 2}) == Make({1, 2}));
   EXPECT_FALSE(Make({1, 2}) != Make({1, 2}));
   EXPECT_TRUE(Make({1, 2}) != Make({1, 2, 3}));
   EXPECT_TRUE(Make({1, 2}) != Make({2, 1}));
   EXPECT_TRUE(IntArray() == IntArray());
   // Capacity does not matter.
   IntArray big = Make({1, 2});
   big.Grow(100);
   EXPECT_TRUE(big == Make({1, 2}));
}

TEST(IntArray, SwapExchangesContentsCapacityAndCount)
{
   IntArray a = Make({1, 2, 3});
   IntArray b = Make({9});
   // Growing b sets the two capacities apart, so a swap that left them behind would be noticed.
   b.Grow(40);
   const int capacityA = a.Capacity();
   const int capacityB = b.Capacity();
   a.Swap(b);
   EXPECT_EQ(Elements(a), (std::vector<int>{9}));
   EXPECT_EQ(Elements(b), (std::vector<int>{1, 2, 3}));
   EXPECT_EQ(a.Capacity(), capacityB);
   EXPECT_EQ(b.Capacity(), capacityA);
}

TEST(IntArray, WorksAsAStack)
{
   IntArray stack;
   stack.Push(1);
   stack.Push(2);
   stack.Push(3);
   EXPECT_EQ(stack.Peek(), 3);
   EXPECT_EQ(stack.Pop(), 3);
   EXPECT_EQ(stack.Last(), 2);
   // Last returns a reference into the array, so assigning through it changes the stored element.
   stack.Last() = 7;
   EXPECT_EQ(Elements(stack), (std::vector<int>{1, 7}));
   // Dimension raises the length from 2 to 4 and keeps the existing elements. The values of the
   // two added elements are not checked.
   stack.Dimension(4);
   EXPECT_EQ(stack.Length(), 4);
   EXPECT_EQ(stack[1], 7);
   stack.Clear();
   EXPECT_EQ(stack.Length(), 0);
}

TEST(IntArray, PrintsLabelCountAndElements)
{
   struct Case
   {
      std::vector<int> values;
      const char* label;
      std::string expected;
   };
   // Each element is followed by a space, including the last, so the expected text has a space
   // before the newline. An empty array still prints its heading and count.
   const Case cases[] = {
      {{1, -2, 30}, nullptr, "Array of Integers [3 elements]: 1 -2 30 \n"},
      {{}, nullptr, "Array of Integers [0 elements]: \n"},
      {{5}, "Columns", "Columns [1 elements]: 5 \n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.expected);
      EXPECT_EQ(Printed(Make(c.values), c.label), c.expected);
   }
}

// The argument to Hash is a starting value: the same elements give different results for 0 and 7.
TEST(IntArray, HashesTheBytesOfItsElements)
{
   // lookup2 of the twelve little-endian bytes of 1, -2 and 300, from a separate
   // implementation.
   const IntArray array = Make({1, -2, 300});
   EXPECT_EQ(array.Hash(0), 0x60bee373u);
   EXPECT_EQ(array.Hash(7), 0xfc4d0345u);
   // No elements: the hash of no bytes.
   EXPECT_EQ(IntArray().Hash(0), 0xbd49d10du);
}

TEST(IntArray, DifferentCountsAreFatalForElementWiseOperations)
{
   struct Case
   {
      const char* name;
      void (*operation)();
      std::string message;
   };
   // The bracketed numbers in the messages are the lengths of the left and right arrays. One row
   // has the longer array on the right and the other has it on the left. The lambdas capture
   // nothing, which lets them convert to the plain function pointer in Case.
   const Case cases[] = {
      {"Add",
       [] {
          IntArray left = Make({1, 2});
          left.Add(Make({1, 2, 3}));
       },
       "IntArray::Add - vectors have different lengths\nIntArrays     - Left[2] += Right[3] "},
      {"InnerProduct",
       [] {
          IntArray left = Make({1, 2, 3, 4});
          std::printf("%d", left.InnerProduct(Make({1})));
       },
       "IntArray::InnerProduct - vectors have different dimensions\n"
       "IntArrays              - Left[4] * Right[1] "},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_FATAL_ERROR(c.operation(), c.message);
   }
}
