/*
 * Implements a growable int array over one owned heap buffer, where size is the number of slots
 * and count how many are in use. Whatever may lengthen the array goes through Grow before it
 * writes, and Grow may replace the buffer, so pointers and references to elements do not survive
 * such a call. Shrinking only lowers count and keeps the buffer. Arithmetic, searches and
 * comparisons are plain passes over the first count slots, while sorting is handed to the
 * QuickSort routines with Compare as the ordering.
 */
#include "base/IntArray.h"

#include "base/Error.h"
#include "base/Hash.h"
#include "base/MemoryAllocators.h"
#include "base/Sort.h"

#include <cstring>
#include <functional>
#include <utility>

// Shared by all arrays and read at each allocation, so a change affects only later ones. It must
// stay positive because capacities are computed by dividing by it.
int IntArray::alloc = 4;

namespace
{
// Max (before is greater) and Min (less) of items[first..last]: the first item that no later
// one comes before; 0 when first is at or past the count.
template <class Before> int Extreme(const int* items, int count, int first, int last, Before before)
{
   // Covers the empty array: Max() and Min() then ask for 0..-1 and get 0. Only first is tested
   // against the count; last is the caller's responsibility.
   if (first >= count)
      return 0;

   int result = items[first];
   for (int i = first + 1; i <= last; i++)
      if (before(items[i], result))
         result = items[i];
   return result;
}
} // namespace

IntArray::IntArray(int n)
{
   count = n;
   // Rounds up past n, so at least one slot is spare and the buffer is never empty: with alloc 4,
   // n = 3 gives 4 slots and n = 4 gives 8.
   size = alloc * ((n + alloc) / alloc);
   items = new int[size];
}

IntArray::IntArray(const IntArray& source)
{
   count = source.count;
   size = source.size;
   items = new int[size];
   if (count > 0)
      std::memcpy(items, source.items, sizeof(int) * count);
}

IntArray::~IntArray()
{
   delete[] items;
}

void IntArray::Grow(int n)
{
   if (size >= n)
      return;

   // With alloc 4 and 4 slots, a fifth element doubles the capacity to 8, whereas a request for 20
   // is not below twice the size and gets 24.
   int newSize = GrownCapacity(size, n, alloc);
   int* newItems = new int[newSize];
   if (count > 0)
      std::memcpy(newItems, items, sizeof(int) * count);
   delete[] items;

   items = newItems;
   size = newSize;
}

void IntArray::Dimension(int n)
{
   Grow(n);
   count = n;
}

IntArray& IntArray::operator=(const IntArray& other)
{
   // Copying a buffer onto itself with memcpy would be undefined, so self-assignment leaves early.
   if (this == &other)
      return *this;

   Grow(other.count);
   count = other.count;
   if (count > 0)
      std::memcpy(items, other.items, sizeof(int) * count);
   return *this;
}

int IntArray::Append(int v)
{
   // v is a copy, so appending an element of this same array works even when Grow frees the buffer
   // it came from.
   Grow(count + 1);
   items[count++] = v;
   return count;
}

void IntArray::Append(const IntArray& other)
{
   // other may be this array, so take its count before growing.
   int extra = other.count;
   Grow(count + extra);
   // other.items is read only after Grow, so when other is this array it already names the new
   // buffer.
   if (extra > 0)
      std::memmove(items + count, other.items, sizeof(int) * extra);
   count += extra;
}

int IntArray::PushIfNew(int v)
{
   int index = Find(v);
   if (index >= 0)
      return index;
   return Append(v);
}

void IntArray::InsertAt(int index, int v)
{
   Grow(count + 1);
   // The ranges overlap, hence memmove. An index equal to the count moves nothing and appends.
   if (count > index)
      std::memmove(items + index + 1, items + index, sizeof(int) * (count - index));
   items[index] = v;
   count++;
}

void IntArray::Delete(int index)
{
   // Lowered first so that count - index is the number of later elements: deleting index 1 of 5
   // moves 3.
   count--;
   if (count > index)
      std::memmove(items + index, items + index + 1, sizeof(int) * (count - index));
}

void IntArray::Set(int v)
{
   for (int i = 0; i < count; i++)
      items[i] = v;
}

void IntArray::SetSequence(int start, int step)
{
   for (int i = 0; i < count; i++)
      items[i] = start + i * step;
}

void IntArray::Add(int v)
{
   for (int i = 0; i < count; i++)
      items[i] += v;
}

void IntArray::Multiply(int v)
{
   for (int i = 0; i < count; i++)
      items[i] *= v;
}

void IntArray::Divide(int v)
{
   // Division truncates toward zero, so -7 / 2 gives -3; v must not be 0.
   for (int i = 0; i < count; i++)
      items[i] /= v;
}

void IntArray::Add(const IntArray& other)
{
   if (count != other.count)
      error("IntArray::Add - vectors have different lengths\n"
            "IntArrays     - Left[%d] += Right[%d] ",
            count, other.count);

   for (int i = 0; i < count; i++)
      items[i] += other.items[i];
}

int IntArray::InnerProduct(const IntArray& other) const
{
   if (count != other.count)
      error("IntArray::InnerProduct - vectors have different dimensions\n"
            "IntArrays              - Left[%d] * Right[%d] ",
            count, other.count);

   int result = 0;
   for (int i = 0; i < count; i++)
      result += items[i] * other.items[i];
   return result;
}

int IntArray::Sum(int first, int last) const
{
   int result = 0;
   for (int i = first; i <= last; i++)
      result += items[i];
   return result;
}

int IntArray::Max(int first, int last) const
{
   return Extreme(items, count, first, last, std::greater<int>());
}

int IntArray::Min(int first, int last) const
{
   return Extreme(items, count, first, last, std::less<int>());
}

int IntArray::Product() const
{
   int result = 1;
   for (int i = 0; i < count; i++)
      result *= items[i];
   return result;
}

double IntArray::DoubleProduct() const
{
   // Accumulating in double keeps products beyond the int range, such as 100000 * 100000.
   double result = 1.0;
   for (int i = 0; i < count; i++)
      result *= items[i];
   return result;
}

int IntArray::CountIfGreater(int v) const
{
   int result = 0;
   for (int i = 0; i < count; i++)
      if (items[i] > v)
         result++;
   return result;
}

int IntArray::CountIfGreaterOrEqual(int v) const
{
   int result = 0;
   for (int i = 0; i < count; i++)
      if (items[i] >= v)
         result++;
   return result;
}

int IntArray::Find(int v) const
{
   for (int i = 0; i < count; i++)
      if (items[i] == v)
         return i;
   return -1;
}

int IntArray::BinarySearch(int v) const
{
   int lo = 0;
   int hi = count - 1;

   while (lo <= hi)
   {
      int mid = (lo + hi) / 2;
      // With duplicates this is whichever one the halving meets first: in {2, 2, 2} a search for 2
      // returns 1, where Find returns 0.
      if (items[mid] == v)
         return mid;
      if (v < items[mid])
         hi = mid - 1;
      else
         lo = mid + 1;
   }

   return -1;
}

void IntArray::Sort()
{
   QuickSort(items, count, sizeof(int), Compare);
}

void IntArray::Sort(IntArray& companion)
{
   // Companion elements travel with their keys, but those of equal keys may end up in any order.
   QuickSort2(items, companion.items, count, sizeof(int), Compare);
}

void IntArray::Reverse()
{
   for (int i = 0, j = count - 1; i < j; i++, j--)
   {
      int swap = items[i];
      items[i] = items[j];
      items[j] = swap;
   }
}

bool IntArray::isAscending() const
{
   for (int i = 1; i < count; i++)
      if (items[i] < items[i - 1])
         return false;
   return true;
}

bool IntArray::isDescending() const
{
   for (int i = 1; i < count; i++)
      if (items[i] > items[i - 1])
         return false;
   return true;
}

bool IntArray::operator==(const IntArray& other) const
{
   if (count != other.count)
      return false;
   for (int i = 0; i < count; i++)
      if (items[i] != other.items[i])
         return false;
   return true;
}

void IntArray::Swap(IntArray& other)
{
   // Only the pointers change hands, so no element is copied and a pointer to an element now
   // belongs to the other array.
   std::swap(items, other.items);
   std::swap(size, other.size);
   std::swap(count, other.count);
}

void IntArray::Print(FILE* output, const char* label) const
{
   std::fprintf(output, "%s [%d elements]: ", label, count);
   for (int i = 0; i < count; i++)
      std::fprintf(output, "%d ", items[i]);
   std::fprintf(output, "\n");
}

unsigned int IntArray::Hash(unsigned int initval) const
{
   // Capacity does not enter the hash, so arrays that compare equal hash alike for the same
   // initval.
   return hash(reinterpret_cast<const unsigned char*>(items), sizeof(int) * count, initval);
}

int IntArray::Compare(const void* a, const void* b)
{
   // Comparisons rather than a difference, which would overflow for distant values.
   int left = *static_cast<const int*>(a);
   int right = *static_cast<const int*>(b);
   return left < right ? -1 : (left > right ? 1 : 0);
}
