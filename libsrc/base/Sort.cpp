#include "base/Sort.h"

#include "base/Error.h"

#include <cstdlib>
#include <cstring>

namespace
{

// One pending range of the quicksort.
struct SortRange
{
   size_t lo;
   size_t hi;
};

const int sortStackSize = 128;

// Iterative quicksort; when companion is not null every exchange is applied to it as well.
void SortWithCompanion(void* base, void* companion, size_t count, size_t width,
                       int (*cmp)(const void*, const void*))
{
   if (count < 2)
      return;

   SortRange* stack = static_cast<SortRange*>(std::malloc(sizeof(SortRange) * sortStackSize));
   void* temp = std::malloc(width);

   if (stack == nullptr || temp == nullptr)
   {
      std::free(stack);
      std::free(temp);
      error("Out of memory in QuickSort routine");
   }

   char* data = static_cast<char*>(base);
   char* partner = static_cast<char*>(companion);

   auto at = [&](size_t index) { return data + index * width; };
   auto exchange = [&](size_t a, size_t b) {
      if (a == b)
         return;
      std::memcpy(temp, at(a), width);
      std::memcpy(at(a), at(b), width);
      std::memcpy(at(b), temp, width);
      if (partner != nullptr)
      {
         char* pa = partner + a * width;
         char* pb = partner + b * width;
         std::memcpy(temp, pa, width);
         std::memcpy(pa, pb, width);
         std::memcpy(pb, temp, width);
      }
   };

   int stackDepth = 0;
   size_t lo = 0;
   size_t hi = count - 1;

   while (true)
   {
      while (hi > lo)
      {
         size_t p, i, j;

         if (hi - lo > 7)
         {
            // Median of three: afterwards lo <= mid <= hi, and the median sits at hi - 1.
            size_t mid = (lo + hi) / 2;
            if (cmp(at(mid), at(lo)) < 0)
               exchange(mid, lo);
            if (cmp(at(hi), at(lo)) < 0)
               exchange(hi, lo);
            if (cmp(at(hi), at(mid)) < 0)
               exchange(hi, mid);
            exchange(mid, hi - 1);
            p = hi - 1;
            i = lo + 1;
            j = hi - 2;
         }
         else
         {
            p = hi;
            i = lo;
            j = hi - 1;
         }

         while (true)
         {
            while (i < hi && cmp(at(i), at(p)) < 0)
               i++;
            while (j > lo && cmp(at(p), at(j)) < 0)
               j--;
            if (i >= j)
               break;
            exchange(i, j);
            if (i < hi)
               i++;
            if (j > lo)
               j--;
         }

         // The pivot is now final at i.
         exchange(p, i);

         // Push the longer part and go on with the shorter one, which bounds the depth of
         // the stack by the logarithm of the count.
         if (i - lo > hi - i)
         {
            if (stackDepth + 1 >= sortStackSize)
               error("Out of Stack in QuickSort routine");
            stack[stackDepth].lo = lo;
            stack[stackDepth].hi = i - 1;
            stackDepth++;
            lo = i + 1;
         }
         else
         {
            if (stackDepth + 1 >= sortStackSize)
               error("Out of Stack in QuickSort routine");
            stack[stackDepth].lo = i + 1;
            stack[stackDepth].hi = hi;
            stackDepth++;
            // The left part may be empty; with unsigned indices it must not become i - 1.
            if (i == lo)
               break;
            hi = i - 1;
         }
      }

      if (stackDepth == 0)
         break;

      stackDepth--;
      lo = stack[stackDepth].lo;
      hi = stack[stackDepth].hi;
   }

   std::free(stack);
   std::free(temp);
}

} // namespace

void QuickSort(void* base, size_t count, size_t width, int (*cmp)(const void*, const void*))
{
   SortWithCompanion(base, nullptr, count, width, cmp);
}

void QuickSort2(void* base, void* companion, size_t count, size_t width,
                int (*cmp)(const void*, const void*))
{
   SortWithCompanion(base, companion, count, width, cmp);
}

void* BinarySearch(const void* key, const void* base, size_t count, size_t width,
                   int (*cmp)(const void*, const void*))
{
   if (count == 0)
      return nullptr;

   const char* data = static_cast<const char*>(base);
   size_t lo = 0;
   size_t hi = count - 1;

   while (lo <= hi)
   {
      size_t mid = (lo + hi) / 2;
      const char* element = data + mid * width;
      int test = cmp(key, element);

      if (test == 0)
         return const_cast<char*>(element);

      if (test < 0)
      {
         // Unsigned indices: below position 0 there is nothing left to search.
         if (mid == 0)
            break;
         hi = mid - 1;
      }
      else
         lo = mid + 1;
   }

   return nullptr;
}
