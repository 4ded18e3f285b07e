/*
 * Checks that the matrix and cube allocators give usable rows, clear the caller's pointer on
 * release and return null when memory runs out, and that capacity growth stays within an int. The
 * tests that limit the address space do so in a child process, which reports through its exit
 * status: 0 for success, 2 for a wrong result, 3 when the limit could not be set.
 * StopOnAllocationFailure is called only inside death-test statements, because what it installs
 * holds for the whole process.
 */
#include "base/MemoryAllocators.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/StringBasics.h"

TEST(MemoryAllocators, FloatMatrixHasRowsOfColumns)
{
   float** matrix = AllocateFloatMatrix(3, 4);
   ASSERT_NE(matrix, nullptr);
   // Every element gets its own value, from 0 to 23, and is read back in a second pass. If two
   // rows shared storage, the later writes would have changed the earlier values by then.
   for (int i = 0; i < 3; i++)
      for (int j = 0; j < 4; j++)
         matrix[i][j] = i * 10.0f + j;
   for (int i = 0; i < 3; i++)
      for (int j = 0; j < 4; j++)
         EXPECT_EQ(matrix[i][j], i * 10.0f + j);
   // Rows are separate arrays.
   EXPECT_NE(matrix[0], matrix[1]);

   // The row count is passed again and has to be the one used for the allocation. The pointer is
   // cleared in the caller's variable, so a second release would see null.
   FreeFloatMatrix(matrix, 3);
   EXPECT_EQ(matrix, nullptr);
}

TEST(MemoryAllocators, EveryElementTypeAllocatesAndReleases)
{
   char** c = AllocateCharMatrix(2, 5);
   short** s = AllocateShortMatrix(3, 2);
   int** n = AllocateIntMatrix(4, 3);
   double** d = AllocateDoubleMatrix(2, 2);
   ASSERT_NE(c, nullptr);
   ASSERT_NE(s, nullptr);
   ASSERT_NE(n, nullptr);
   ASSERT_NE(d, nullptr);

   // Each write goes to the last element of the last row, where a matrix made too small or with
   // rows and columns exchanged would be overrun. The short and the int hold extreme values of
   // their types, so a narrower element would not give them back.
   c[1][4] = 'z';
   s[2][1] = -32768;
   n[3][2] = 2147483647;
   d[1][1] = 6.66666e-66;
   EXPECT_EQ(c[1][4], 'z');
   EXPECT_EQ(s[2][1], -32768);
   EXPECT_EQ(n[3][2], 2147483647);
   EXPECT_EQ(d[1][1], 6.66666e-66);

   FreeCharMatrix(c, 2);
   FreeShortMatrix(s, 3);
   FreeIntMatrix(n, 4);
   FreeDoubleMatrix(d, 2);
   EXPECT_EQ(c, nullptr);
   EXPECT_EQ(s, nullptr);
   EXPECT_EQ(n, nullptr);
   EXPECT_EQ(d, nullptr);
}

TEST(MemoryAllocators, CharCubeHoldsMatricesOfRows)
{
   char*** cube = AllocateCharCube(2, 3, 4);
   ASSERT_NE(cube, nullptr);
   // Each cell is numbered in order: cube[1][2][3] gets 'a' + 12 + 8 + 3, which is 'x', the 24th
   // and last letter used.
   for (int i = 0; i < 2; i++)
      for (int j = 0; j < 3; j++)
         for (int k = 0; k < 4; k++)
            cube[i][j][k] = static_cast<char>('a' + i * 12 + j * 4 + k);
   EXPECT_EQ(cube[0][0][0], 'a');
   EXPECT_EQ(cube[1][2][3], 'x');
   FreeCharCube(cube, 2, 3);
   EXPECT_EQ(cube, nullptr);
}

TEST(MemoryAllocators, ReleasingANullPointerDoesNothing)
{
   char** c = nullptr;
   short** s = nullptr;
   int** n = nullptr;
   float** f = nullptr;
   double** d = nullptr;
   char*** cube = nullptr;
   // The row counts are not zero, so the pointer has to be tested before the rows are walked.
   FreeCharMatrix(c, 3);
   FreeShortMatrix(s, 3);
   FreeIntMatrix(n, 3);
   FreeFloatMatrix(f, 3);
   FreeDoubleMatrix(d, 3);
   FreeCharCube(cube, 3, 3);
   EXPECT_EQ(c, nullptr);
   EXPECT_EQ(f, nullptr);
   EXPECT_EQ(cube, nullptr);
}

TEST(MemoryAllocators, EmptyMatricesAreValid)
{
   // Without rows the result is still not null, since callers take null as the sign of failure.
   float** matrix = AllocateFloatMatrix(0, 4);
   ASSERT_NE(matrix, nullptr);
   FreeFloatMatrix(matrix, 0);
   EXPECT_EQ(matrix, nullptr);

   // Here three rows of no elements exist, and they have to be released like others.
   double** rowsWithoutColumns = AllocateDoubleMatrix(3, 0);
   ASSERT_NE(rowsWithoutColumns, nullptr);
   FreeDoubleMatrix(rowsWithoutColumns, 3);
   EXPECT_EQ(rowsWithoutColumns, nullptr);
}

TEST(MemoryAllocators, FailedAllocationReturnsNullAndReleasesTheRowsMade)
{
#if defined(__SANITIZE_ADDRESS__)
   GTEST_SKIP() << "an address-space limit cannot be combined with the address sanitizer";
#else
   // In a child with 64 MB of address space to spare, a matrix of 400 MB fails part way;
   // the rows made before the failure are released, so 40 MB can be had afterwards.
   const int megabyte = 1 << 20;
   struct Case
   {
      const char* name;
      bool (*attempt)();
   };
   // Each attempt asks for about 400 MB and then 40 MB: for double, 50 rows of 8 MB and then 5. If
   // the rows of the failed attempt were kept, they would fill most of the 64 MB to spare and the
   // second request would fail too.
   const Case cases[] = {
      {"float",
       [] {
          float** big = AllocateFloatMatrix(100, megabyte);
          float** after = AllocateFloatMatrix(10, megabyte);
          return big == nullptr && after != nullptr;
       }},
      {"double",
       [] {
          double** big = AllocateDoubleMatrix(50, megabyte);
          double** after = AllocateDoubleMatrix(5, megabyte);
          return big == nullptr && after != nullptr;
       }},
      {"char cube",
       [] {
          char*** big = AllocateCharCube(100, 4, megabyte);
          char*** after = AllocateCharCube(10, 4, megabyte);
          return big == nullptr && after != nullptr;
       }},
   };

   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      bool (*attempt)() = c.attempt;
      EXPECT_EXIT(
         {
            if (!LimitAddressSpace(64L * megabyte))
               std::exit(3);
            std::exit(attempt() ? 0 : 2);
         },
         ::testing::ExitedWithCode(0), "");
   }
#endif
}

TEST(MemoryAllocators, GrowthDoublesSmallStepsServesLargeOnesAndNeverPassesTheLargestInt)
{
   struct Case
   {
      int size, n, alloc, capacity;
   };
   // The capacity is always greater than n, so n can serve as an index. With steps of 8, a size of
   // 8 and n of 9 double to 16, while n of 100 is past the double and is rounded up to 104. A size
   // of 16 with n of 16 already has to grow.
   const Case cases[] = {
       {8, 9, 8, 16},   {16, 16, 8, 32}, {8, 100, 8, 104}, {0, 0, 4, 4}, {4, 5, 4, 8},
       // Doubling would pass 2^31: the request is served exactly instead.
       {(1 << 30) - 8, (1 << 30) + 5, 8, (1 << 30) + 8},
       // The largest request that an int capacity can hold.
       {8, INT_MAX - 8, 8, INT_MAX - 7},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.n);
      EXPECT_EQ(GrownCapacity(c.size, c.n, c.alloc), c.capacity);
   }
}

TEST(MemoryAllocatorsDeathTest, ACapacityAnIntCannotHoldStopsTheRun)
{
   // The next multiple of 8 above INT_MAX - 7 is 2^31, one more than an int can hold. The request
   // one smaller is served in the test above.
   EXPECT_FATAL_ERROR(GrownCapacity(8, INT_MAX - 7, 8), "Not enough memory\n");
   EXPECT_FATAL_ERROR(GrownCapacity(1 << 30, INT_MAX, 4), "Not enough memory\n");
}

namespace
{

// Sizes that no allocator can serve, so that the request fails without using memory.
const size_t impossible = (size_t)1 << 62;

// A store to a volatile object has to be carried out, so the compiler cannot drop an allocation
// whose result is otherwise unused.
void* volatile kept = nullptr;

} // namespace

TEST(MemoryAllocatorsDeathTest, AFailedAllocationStopsTheRunWithTheMessage)
{
#if defined(__SANITIZE_ADDRESS__)
   GTEST_SKIP() << "the address sanitizer reports requests this large itself";
#else
   struct Case
   {
      const char* name;
      void (*allocate)();
   };
   // The string asks for half of its max_size because a request above max_size throws
   // std::length_error without trying to allocate.
   const Case cases[] = {
       {"operator new", [] { kept = ::operator new(impossible); }},
       {"new[]", [] { kept = new char[impossible]; }},
       {"a vector", [] { std::vector<char>().reserve(impossible); }},
       {"a string", [] { std::string().reserve(std::string().max_size() / 2); }},
       // new with std::nothrow asks the handler as well.
       {"new (std::nothrow)", [] { kept = new (std::nothrow) char[impossible]; }},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      void (*allocate)() = c.allocate;
      EXPECT_FATAL_ERROR(
         {
            StopOnAllocationFailure();
            allocate();
         },
         "Not enough memory\n");
   }
#endif
}

namespace
{

// The test harness catches what a death test throws; an exception that leaves a noexcept
// function goes to the terminate handler, as an uncaught one does.
void Uncaught(void (*body)()) noexcept
{
   // An exception thrown here cannot pass the noexcept boundary, so std::terminate is called
   // before the harness can catch it.
   body();
}

} // namespace

TEST(MemoryAllocatorsDeathTest, AnArrayLengthThatCannotBeRepresentedStopsTheRunWithTheMessage)
{
   // new[] of a negative length throws std::bad_array_new_length without asking operator new.
   EXPECT_FATAL_ERROR(
      {
         StopOnAllocationFailure();
         Uncaught([] {
            // Being volatile, the length is unknown to the compiler, so the negative value is met
            // when the program runs and not rejected as a constant.
            volatile int length = -1;
            kept = new int[length];
         });
      },
      "Not enough memory\n");
}

TEST(MemoryAllocatorsDeathTest, OtherUncaughtExceptionsStillAbort)
{
   // The message is the one the standard library's own terminate handler prints, so exceptions
   // unrelated to memory must still reach that handler.
   EXPECT_DEATH(
      {
         StopOnAllocationFailure();
         Uncaught([] { throw 42; });
      },
      "terminate called after throwing an instance of 'int'");
}

TEST(MemoryAllocatorsDeathTest, TheMatricesStillReturnNullWhenTheHandlerIsInstalled)
{
#if defined(__SANITIZE_ADDRESS__)
   GTEST_SKIP() << "an address-space limit cannot be combined with the address sanitizer";
#else
   // The callers of the Allocate functions report a failure with their own messages.
   const int megabyte = 1 << 20;
   // Both requests are 400 MB against a spare 64 MB. A plain new, even with std::nothrow, would
   // run the installed handler and end the child with its message instead of status 0.
   EXPECT_EXIT(
      {
         StopOnAllocationFailure();
         if (!LimitAddressSpace(64L * megabyte))
            std::exit(3);
         float** matrix = AllocateFloatMatrix(100, megabyte);
         char*** cube = AllocateCharCube(100, 4, megabyte);
         std::exit(matrix == nullptr && cube == nullptr ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}
