#include "base/MemoryAllocators.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace
{

#if !defined(__SANITIZE_ADDRESS__)
// Bytes of address space the process uses now.
long AddressSpaceInUse()
{
   long pages = 0;
   FILE* statm = std::fopen("/proc/self/statm", "r");
   if (statm == nullptr)
      return -1;
   if (std::fscanf(statm, "%ld", &pages) != 1)
      pages = -1;
   std::fclose(statm);
   return pages < 0 ? -1 : pages * 4096L;
}

// Keeps the child process within limit more bytes of address space.
bool LimitAddressSpace(long extra)
{
   long inUse = AddressSpaceInUse();
   if (inUse < 0)
      return false;
   rlimit limit;
   limit.rlim_cur = static_cast<rlim_t>(inUse + extra);
   limit.rlim_max = static_cast<rlim_t>(inUse + extra);
   return setrlimit(RLIMIT_AS, &limit) == 0;
}
#endif

} // namespace

TEST(MemoryAllocators, FloatMatrixHasRowsOfColumns)
{
   float** matrix = AllocateFloatMatrix(3, 4);
   ASSERT_NE(matrix, nullptr);
   for (int i = 0; i < 3; i++)
      for (int j = 0; j < 4; j++)
         matrix[i][j] = i * 10.0f + j;
   for (int i = 0; i < 3; i++)
      for (int j = 0; j < 4; j++)
         EXPECT_EQ(matrix[i][j], i * 10.0f + j);
   // Rows are separate arrays.
   EXPECT_NE(matrix[0], matrix[1]);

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
   float** matrix = AllocateFloatMatrix(0, 4);
   ASSERT_NE(matrix, nullptr);
   FreeFloatMatrix(matrix, 0);
   EXPECT_EQ(matrix, nullptr);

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
