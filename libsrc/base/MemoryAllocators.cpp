#include "base/MemoryAllocators.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <exception>
#include <new>

#include <unistd.h>

#include "base/Error.h"

namespace
{

[[noreturn]] void OutOfMemory()
{
   // Threads that run out together: the first reports and ends the process, the others wait
   // for that. A report that itself runs out of memory ends the process at once.
   static std::atomic<bool> reporting{false};
   thread_local bool inHandler = false;
   if (inHandler)
      std::_Exit(1);
   inHandler = true;
   if (reporting.exchange(true))
      for (;;)
         pause();
   OutOfMemoryError();
}

std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void Terminate()
{
   if (std::exception_ptr current = std::current_exception())
   {
      try
      {
         std::rethrow_exception(current);
      }
      catch (const std::bad_alloc&)
      {
         OutOfMemory();
      }
      catch (...)
      {
      }
   }
   if (previousTerminate != nullptr)
      previousTerminate();
   std::abort();
}

// Elements of the matrices come from malloc, not new (std::nothrow): that new asks the
// handler of operator new, which would end the run before the caller could report.
template <class T> T* AllocateElements(int count)
{
   size_t bytes = sizeof(T) * (size_t)count;
   return static_cast<T*>(std::malloc(bytes > 0 ? bytes : 1));
}

template <class T> T** AllocateMatrix(int n, int m)
{
   if (n < 0 || m < 0)
      return nullptr;

   T** matrix = AllocateElements<T*>(n);
   if (matrix == nullptr)
      return nullptr;

   for (int i = 0; i < n; i++)
   {
      matrix[i] = AllocateElements<T>(m);
      if (matrix[i] == nullptr)
      {
         // Release the rows made so far before reporting the failure.
         while (i-- > 0)
            std::free(matrix[i]);
         std::free(matrix);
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
      std::free(matrix[i]);
   std::free(matrix);
   matrix = nullptr;
}

} // namespace

void StopOnAllocationFailure()
{
   std::set_new_handler(OutOfMemory);
   std::terminate_handler previous = std::set_terminate(Terminate);
   if (previous != Terminate)
      previousTerminate = previous;
}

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

   char*** cube = AllocateElements<char**>(n);
   if (cube == nullptr)
      return nullptr;

   for (int i = 0; i < n; i++)
   {
      cube[i] = AllocateCharMatrix(m, l);
      if (cube[i] == nullptr)
      {
         while (i-- > 0)
            FreeCharMatrix(cube[i], m);
         std::free(cube);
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
   std::free(cube);
   cube = nullptr;
}

int GrownCapacity(int size, int n, int alloc)
{
   // The exact capacity, n rounded up past a multiple of alloc, must be an int.
   if (n > INT_MAX - alloc)
      error("Not enough memory\n");
   if ((n >> 1) < size)
   {
      int capacity = alloc;
      while (capacity <= n && capacity <= INT_MAX / 2)
         capacity *= 2;
      if (capacity > n)
         return capacity;
   }
   return alloc * ((n + alloc) / alloc);
}
