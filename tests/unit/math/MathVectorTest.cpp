/*
 * Checks the Vector class, from capacity growth, copying and summaries to sorting, printing and
 * size checks, together with the numerical derivative of VectorFunc. Inputs come mostly from Make,
 * and ExpectElements compares a whole vector with a list of exact values. Many tests run a chain
 * of operations on one vector, so an expected result rests on the steps before it, and a new step
 * in the middle changes what follows. Calls that are meant to fail run inside EXPECT_FATAL_ERROR
 * or EXPECT_DEATH.
 */
#include "math/MathVector.h"

#include "TestSupport.h"
#include "math/MathMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Compared with EXPECT_EQ below, so it has to be the very double that Vector takes for a missing
// value, to the last bit.
const double missing = 6.66666e-66;

Vector Make(const std::vector<double>& values, const char* label = "Unknown")
{
   Vector v(label);
   for (double x : values)
      v.Push(x);
   // The label must survive this return, as the swap and print tests read it back. A
   // copy-constructed Vector is labelled "Unknown", so the return must not go through the copy
   // constructor.
   return v;
}

void ExpectElements(const Vector& v, const std::vector<double>& values)
{
   // Stops before the loop can index past the shorter side. The ASSERT leaves only this helper;
   // the calling test runs on.
   ASSERT_EQ(v.dim, static_cast<int>(values.size()));
   for (int i = 0; i < v.dim; i++)
   {
      SCOPED_TRACE(i);
      EXPECT_EQ(v[i], values[i]);
   }
}
} // namespace

TEST(MathVector, StartsEmptyWithTheUnknownLabel)
{
   Vector v;
   EXPECT_EQ(v.dim, 0);
   EXPECT_EQ(v.size, 0);
   EXPECT_EQ(v.data, nullptr);
   EXPECT_STREQ(v.label.c_str(), "Unknown");

   Vector named("allele frequencies");
   EXPECT_STREQ(named.label.c_str(), "allele frequencies");
   EXPECT_EQ(named.data, nullptr);
}

TEST(MathVector, GrowsInStepsOfAllocBelow1024AndDoublesAbove)
{
   struct Case
   {
      int first;  // first dimension (0: none)
      int second; // then this dimension
      int size;   // expected capacity afterwards
   };
   // A dimension beyond the capacity is rounded up to the next larger multiple of 32, so 31 gives
   // 32 but 32 gives 64. Once the capacity is 1024 or more it doubles until the dimension fits:
   // 1000 gives 1024, and 5000 then needs 2048, 4096, 8192. From empty, 5000 still goes by steps,
   // to 157 * 32 = 5024. The last case starts at 33 * 32 = 1056 and doubles twice to 4224.
   const Case cases[] = {
      {0, 32, 64},     {0, 31, 32},     {0, 1, 32},       {0, 0, 0},
      {0, 1023, 1024}, {1000, 1024, 1024}, {1000, 1025, 2048}, {1000, 5000, 8192},
      {0, 5000, 5024}, {40, 10, 64},    {31, 32, 32},     {1025, 4096, 4224},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
      Vector v;
      if (c.first > 0)
         v.Dimension(c.first);
      v.Dimension(c.second);
      EXPECT_EQ(v.dim, c.second);
      EXPECT_EQ(v.size, c.size);
   }
}

TEST(MathVector, GrowthStepFollowsTheClassSetting)
{
   int saved = Vector::alloc;
   Vector::alloc = 10;
   Vector v;
   v.Dimension(25);
   // The setting is shared by all vectors, so it is put back at once; otherwise the growth
   // expected in other tests would change. The capacity v already has is not affected.
   Vector::alloc = saved;
   EXPECT_EQ(v.size, 30);
}

TEST(MathVector, DimensioningKeepsTheLeadingElements)
{
   Vector v = Make({1, 2, 3});
   // 100 exceeds the 32 elements allocated so far, so this moves the values to a larger block.
   v.Dimension(100);
   EXPECT_EQ(v[0], 1);
   EXPECT_EQ(v[2], 3);

   double* storage = v.data;
   int capacity = v.size;
   // Shrinking only lowers dim: the block and its capacity stay, so the pointer taken above must
   // still match.
   v.Dimension(2);
   EXPECT_EQ(v.data, storage);
   EXPECT_EQ(v.size, capacity);
   ExpectElements(v, {1, 2});
}

TEST(MathVector, CopyTakesValuesButNeverTheLabel)
{
   Vector source = Make({1.5, -2}, "source");
   Vector target("target");
   target.Copy(source);
   ExpectElements(target, {1.5, -2});
   EXPECT_STREQ(target.label.c_str(), "target");

   Vector assigned("assigned");
   assigned = source;
   ExpectElements(assigned, {1.5, -2});
   EXPECT_STREQ(assigned.label.c_str(), "assigned");

   Vector constructed(source);
   ExpectElements(constructed, {1.5, -2});
   EXPECT_STREQ(constructed.label.c_str(), "Unknown");

   Vector empty;
   // Copying an empty vector empties the target instead of leaving its old elements in use.
   target.Copy(empty);
   EXPECT_EQ(target.dim, 0);
   EXPECT_STREQ(target.label.c_str(), "target");
}

TEST(MathVector, SummariesOfAnEmptyVector)
{
   Vector v;
   EXPECT_EQ(v.Sum(), 0.0);
   EXPECT_EQ(v.Min(), 0.0);
   EXPECT_EQ(v.Max(), 0.0);
   EXPECT_EQ(v.SumSquares(), 0.0);
   // The empty product is 1, while the sums and the plain Min and Max fall back to 0. Average and
   // Var hand back the caller's argument; Average without one is fatal, as tested further down.
   EXPECT_EQ(v.Product(), 1.0);
   EXPECT_EQ(v.Average(7.5), 7.5);
   EXPECT_EQ(v.Var(-1), -1.0);
   EXPECT_EQ(v.SafeCount(), 0);
   EXPECT_EQ(v.SafeMin(), missing);
   EXPECT_EQ(v.SafeMax(), missing);
}

TEST(MathVector, SummariesOfValues)
{
   // Eight values with sum 40 and mean 5. The squared deviations 9+1+1+1+0+0+4+16 add up to 32 and
   // are divided by n - 1 = 7, which has no exact double, hence EXPECT_NEAR.
   Vector v = Make({2, 4, 4, 4, 5, 5, 7, 9});
   EXPECT_EQ(v.Sum(), 40);
   EXPECT_EQ(v.SumSquares(), 232);
   EXPECT_EQ(v.Product(), 2 * 4 * 4 * 4 * 5 * 5 * 7 * 9);
   EXPECT_EQ(v.Min(), 2);
   EXPECT_EQ(v.Max(), 9);
   EXPECT_EQ(v.Average(), 5);
   EXPECT_EQ(v.CountIfGreater(5), 2);
   EXPECT_EQ(v.CountIfGreaterOrEqual(5), 4);

   double mean = 0, var = 0;
   v.AveVar(mean, var);
   EXPECT_EQ(mean, 5);
   EXPECT_NEAR(var, 32.0 / 7.0, 1e-15);
   EXPECT_NEAR(v.Var(0), 32.0 / 7.0, 1e-15);

   // With one value n - 1 is 0, and the variance must come out as 0 rather than NaN. The variables
   // still hold the results above, so both have to be written anew.
   Vector one = Make({3});
   one.AveVar(mean, var);
   EXPECT_EQ(mean, 3);
   EXPECT_EQ(var, 0);
}

TEST(MathVector, MinAndMaxNeverTakeNaN)
{
   double nan = std::nan("");
   struct Case
   {
      std::vector<double> values;
      double min;
      double max;
   };
   // Comparisons with NaN are false, so a NaN after the first element cannot replace the running
   // extreme, whether it stands in the middle or at the end.
   const Case cases[] = {{{1, nan, 0, 3}, 0, 3}, {{-1, nan}, -1, -1}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.values.size());
      Vector v = Make(c.values);
      EXPECT_EQ(v.Min(), c.min);
      EXPECT_EQ(v.Max(), c.max);
   }
   // A leading NaN stays, as nothing compares below or above it.
   EXPECT_TRUE(std::isnan(Make({nan, 1, 2}).Min()));
}

TEST(MathVector, SafeSummariesSkipTheMissingValue)
{
   Vector v = Make({missing, 3, missing, -2, 8});
   // Three of the five elements count; the two missing ones are left out.
   EXPECT_EQ(v.SafeCount(), 3);
   EXPECT_EQ(v.SafeMin(), -2);
   EXPECT_EQ(v.SafeMax(), 8);

   Vector none = Make({missing, missing});
   EXPECT_EQ(none.SafeCount(), 0);
   EXPECT_EQ(none.SafeMin(), missing);
   EXPECT_EQ(none.SafeMax(), missing);
}

TEST(MathVector, ElementwiseArithmetic)
{
   Vector v = Make({1, 2, 3});
   Vector w = Make({10, 20, 30});

   v.Add(w);
   ExpectElements(v, {11, 22, 33});
   v.Subtract(w);
   ExpectElements(v, {1, 2, 3});
   // Adds 0.5 * w to what v holds: 1 + 5 = 6. SetMultiple below overwrites instead, so there the
   // earlier contents do not matter.
   v.AddMultiple(0.5, w);
   ExpectElements(v, {6, 12, 18});
   v.Multiply(2);
   ExpectElements(v, {12, 24, 36});
   v.Add(-2);
   ExpectElements(v, {10, 22, 34});
   v.Negate();
   ExpectElements(v, {-10, -22, -34});
   v.SetMultiple(-1, w);
   ExpectElements(v, {-10, -20, -30});
   v.Set(4);
   ExpectElements(v, {4, 4, 4});
   EXPECT_EQ(v.InnerProduct(w), 240);
   v.Zero();
   ExpectElements(v, {0, 0, 0});
}

TEST(MathVector, MatrixTimesVector)
{
   Matrix m(2, 3);
   const double values[2][3] = {{1, 2, 3}, {-1, 0, 4}};
   for (int i = 0; i < 2; i++)
      for (int j = 0; j < 3; j++)
         m[i][j] = values[i][j];

   // Powers of ten keep the columns apart in the result: 1 + 20 + 300 = 321 and -1 + 0 + 400 =
   // 399. The result vector starts empty and takes its dimension from the rows of the matrix.
   Vector v = Make({1, 10, 100});
   Vector result;
   result.Product(m, v);
   ExpectElements(result, {321, 399});
}

TEST(MathVector, InsertPushDeleteStackReverse)
{
   Vector v = Make({1, 2, 3});
   v.Insert(0, 0);
   ExpectElements(v, {0, 1, 2, 3});
   v.Insert(2, 1.5);
   ExpectElements(v, {0, 1, 1.5, 2, 3});
   // An index equal to the dimension is allowed and appends.
   v.Insert(5, 4);
   ExpectElements(v, {0, 1, 1.5, 2, 3, 4});

   int capacity = v.size;
   v.DeleteDimension(0);
   ExpectElements(v, {1, 1.5, 2, 3, 4});
   v.DeleteDimension(4);
   ExpectElements(v, {1, 1.5, 2, 3});
   EXPECT_EQ(v.size, capacity);

   v.Stack(Make({7, 8}));
   ExpectElements(v, {1, 1.5, 2, 3, 7, 8});
   v.Reverse();
   ExpectElements(v, {8, 7, 3, 2, 1.5, 1});

   Vector self = Make({1, 2});
   // The argument grows along with the target here, so the number of elements to append must be
   // the one from before the call, 2.
   self.Stack(self);
   ExpectElements(self, {1, 2, 1, 2});
}

TEST(MathVector, SwapExchangesStorageButNotLabels)
{
   Vector a = Make({1, 2, 3}, "a");
   Vector b = Make({4}, "b");
   double* storageA = a.data;
   a.Swap(b);
   ExpectElements(a, {4});
   ExpectElements(b, {1, 2, 3});
   // The same pointer under the other vector shows that the blocks change hands and no elements
   // are copied.
   EXPECT_EQ(b.data, storageA);
   EXPECT_STREQ(a.label.c_str(), "a");
   EXPECT_STREQ(b.label.c_str(), "b");
}

TEST(MathVector, EqualityComparesDimensionAndElements)
{
   EXPECT_TRUE(Make({1, 2}, "x") == Make({1, 2}, "y"));
   EXPECT_FALSE(Make({1, 2}) == Make({1, 2, 3}));
   EXPECT_FALSE(Make({1, 2}) == Make({1, 3}));
   EXPECT_TRUE(Vector() == Vector());
}

TEST(MathVector, SortingAndSearching)
{
   Vector v = Make({3, -1, 2, 2, 10, -1, 0});
   EXPECT_FALSE(v.isAscending());
   v.Sort();
   ExpectElements(v, {-1, -1, 0, 2, 2, 3, 10});
   EXPECT_TRUE(v.isAscending());
   EXPECT_FALSE(v.isDescending());

   struct Case
   {
      double x;
      bool found;
   };
   const Case cases[] = {{-1, true}, {0, true}, {2, true}, {10, true}, {1, false}, {11, false}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.x);
      // Where a value occurs twice, as -1 and 2 do, either position is a right answer, so the test
      // looks at the element found and not at the index itself.
      int index = v.BinarySearch(c.x);
      if (c.found)
      {
         ASSERT_GE(index, 0);
         EXPECT_EQ(v[index], c.x);
      }
      else
         EXPECT_EQ(index, -1);
   }
   EXPECT_EQ(Vector().BinarySearch(1), -1);

   // Relies on the sort above, which has put equal values next to each other.
   v.RemoveDuplicates();
   ExpectElements(v, {-1, 0, 2, 3, 10});

   v.InsertInSortedList(1);
   // 2 is already in the list and is not inserted again, so four calls add three elements. 11 and
   // -5 go to the two ends.
   v.InsertInSortedList(2);
   v.InsertInSortedList(11);
   v.InsertInSortedList(-5);
   ExpectElements(v, {-5, -1, 0, 1, 2, 3, 10, 11});

   v.Reverse();
   EXPECT_TRUE(v.isDescending());
}

TEST(MathVector, SortCarriesACompanionAlong)
{
   Vector keys = Make({3, 1, 2});
   Vector companion = Make({30, 10, 20});
   keys.Sort(companion);
   ExpectElements(keys, {1, 2, 3});
   ExpectElements(companion, {10, 20, 30});
}

TEST(MathVector, PrintShowsTheLabelAndElements)
{
   struct Case
   {
      const char* label;
      std::vector<double> values;
      int maxDim;
      const char* text;
   };
   // A maxDim of -1 prints all elements. The label is cut to 15 characters, and each number takes
   // at least 7 places with 3 decimals and a space after it; 1234.568 needs 8 and widens its
   // field.
   const Case cases[] = {
      {"beta", {1, -2.5, 1234.5678}, -1, "beta :   1.000  -2.500 1234.568 \n"},
      {"beta", {1, -2.5, 1234.5678}, 2, "beta :   1.000  -2.500 \n"},
      {"a label of twenty ch", {0.25}, -1, "a label of twen :   0.250 \n"},
      {"empty", {}, -1, "empty : \n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      Vector v = Make(c.values, c.label);
      EXPECT_EQ(PrintedToStream([&](FILE* f) { v.Print(f, c.maxDim); }), c.text);
   }
}

TEST(MathVector, DerivativeByExtrapolation)
{
   // f(v) = v0^2 + 3 v0 v1 + sin(v1) has the gradient (2 v0 + 3 v1, 3 v0 + cos(v1)).
   VectorFunc f([](Vector& v) { return v[0] * v[0] + 3 * v[0] * v[1] + std::sin(v[1]); });
   Vector x = Make({1, 2});
   Vector d;
   f.Derivative(x, d, 0.1);

   // The function takes its vector by non-const reference, and the derivative must leave x exactly
   // as it was given.
   ExpectElements(x, {1, 2});
   ASSERT_EQ(d.dim, 2);
   EXPECT_NEAR(d[0], 8, 1e-8);
   EXPECT_NEAR(d[1], 3 + std::cos(2.0), 1e-8);

   // The gradient is not zero, so some step away from x evaluates below f(x).
   double atX = f.Evaluate(x);
   EXPECT_LT(f.fmin, atX);
   EXPECT_EQ(f.point.dim, 2);
   // Exact equality holds because point keeps the very coordinates at which fmin was found.
   EXPECT_EQ(f.Evaluate(f.point), f.fmin);
}

TEST(MathVector, DimensionMismatchesAreFatal)
{
   struct Case
   {
      const char* what;
      // Put off as a function so that the failing call happens inside EXPECT_FATAL_ERROR and not
      // while the table is built.
      std::function<void()> action;
      const char* message;
   };
   Vector a = Make({1, 2}, "a");
   Vector b = Make({1, 2, 3}, "b");
   Vector empty("nothing");
   Matrix m("M", 2, 2);
   // The messages carry labels and dimensions of a and b, which the cases share by reference, so a
   // failing operation must not resize them: a stays at 2 and b at 3.
   const Case cases[] = {
      {"Add", [&] { a.Add(b); },
       "Vector::Add - vectors have different dimensions\nVectors     - a [2] + b [3] "},
      {"AddMultiple", [&] { a.AddMultiple(2, b); },
       "Vector::AddMultiple - vectors are incompatible\nVectors             - a [2] + b [3] "},
      {"Subtract", [&] { a.Subtract(b); },
       "Vector::Subtract - vectors have different dimensions\nVectors          - a [2] + b [3] "},
      {"InnerProduct", [&] { a.InnerProduct(b); },
       "Vector::InnerProduct - vectors have different dimensions\n"
       "Vectors              - a[2] * b[3] "},
      {"Product", [&] { a.Product(m, b); },
       "Vector::Product - Cannot Multiply Matrix by Vector\n"
       "Vectors         - [M] [2, 2] * b [3]\n"},
      {"Average", [&] { empty.Average(); }, "Average undefined for null vector nothing"},
      {"AveVar",
       [&]
       {
          double mean, var;
          empty.AveVar(mean, var);
       },
       "Average and Variance undefined for null vector nothing"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_FATAL_ERROR(c.action(), c.message);
   }
}

#ifndef NDEBUG
// The bound is dim and not the capacity: element 2 still lies in allocated memory after shrinking,
// yet using it must stop the program. The pattern is the text of the failed condition, so
// rewording that condition breaks the test.
TEST(MathVectorDeathTest, IndexAtOrPastTheDimensionIsAProgrammingError)
{
   Vector v = Make({1, 2, 3});
   v.Dimension(2); // capacity remains, the element is out of use
   EXPECT_DEATH(v[2] = 0, "n < dim");
   // Selects the const overload of the index operator, which needs the same check.
   const Vector& constant = v;
   EXPECT_DEATH((void)constant[5], "n < dim");
}
#endif
