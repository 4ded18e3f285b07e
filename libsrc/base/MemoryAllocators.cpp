#include "base/MemoryAllocators.h"

#include <new>

namespace
{

template <class T> T** AllocateMatrix(int n, int m)
{
   if (n < 0 || m < 0)
      return nullptr;

   T** matrix = new (std::nothrow) T*[n];
   if (matrix == nullptr)
      return nullptr;

   for (int i = 0; i < n; i++)
   {
      matrix[i] = new (std::nothrow) T[m];
      if (matrix[i] == nullptr)
      {
         // Release the rows made so far before reporting the failure.
         while (i-- > 0)
            delete[] matrix[i];
         delete[] matrix;
         return nullptr;
      }
   }

   return matrix;
}

template <class T> void FreeMatrix(T**& matrix, int n)
{
   if (matrix == nullptr)
      return;

   for (int i = 0; i < n; i++)
      delete[] matrix[i];
   delete[] matrix;
   matrix = nullptr;
}

} // namespace

char** AllocateCharMatrix(int n, int m)
{
   return AllocateMatrix<char>(n, m);
}

void FreeCharMatrix(char**& matrix, int n)
{
   FreeMatrix(matrix, n);
}

short** AllocateShortMatrix(int n, int m)
{
   return AllocateMatrix<short>(n, m);
}

void FreeShortMatrix(short**& matrix, int n)
{
   FreeMatrix(matrix, n);
}

int** AllocateIntMatrix(int n, int m)
{
   return AllocateMatrix<int>(n, m);
}

void FreeIntMatrix(int**& matrix, int n)
{
   FreeMatrix(matrix, n);
}

float** AllocateFloatMatrix(int n, int m)
{
   return AllocateMatrix<float>(n, m);
}

void FreeFloatMatrix(float**& matrix, int n)
{
   FreeMatrix(matrix, n);
}

double** AllocateDoubleMatrix(int n, int m)
{
   return AllocateMatrix<double>(n, m);
}

void FreeDoubleMatrix(double**& matrix, int n)
{
   FreeMatrix(matrix, n);
}

char*** AllocateCharCube(int n, int m, int l)
{
   if (n < 0 || m < 0 || l < 0)
      return nullptr;

   char*** cube = new (std::nothrow) char**[n];
   if (cube == nullptr)
      return nullptr;

   for (int i = 0; i < n; i++)
   {
      cube[i] = AllocateCharMatrix(m, l);
      if (cube[i] == nullptr)
      {
         while (i-- > 0)
            FreeCharMatrix(cube[i], m);
         delete[] cube;
         return nullptr;
      }
   }

   return cube;
}

void FreeCharCube(char***& cube, int n, int m)
{
   if (cube == nullptr)
      return;

   for (int i = 0; i < n; i++)
      FreeCharMatrix(cube[i], m);
   delete[] cube;
   cube = nullptr;
}

int GrownCapacity(int size, int n, int alloc)
{
   if ((n >> 1) < size)
   {
      int capacity = alloc;
      while (capacity <= n)
         capacity *= 2;
      return capacity;
   }
   return alloc * ((n + alloc) / alloc);
}
