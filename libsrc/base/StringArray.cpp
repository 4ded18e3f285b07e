/*
 * Keeps strings as an array of pointers to separately allocated String objects, so growing,
 * inserting, deleting and sorting shift pointers while the text stays put. The array owns each
 * String in slots 0 to count - 1; slots beyond that hold no valid pointer. Code that appends first
 * calls Grow, then fills slot count, and only then raises count. Splitting a line and reading a
 * file both append to what is already there, so a caller wanting a fresh result calls Clear first.
 */
#include "base/StringArray.h"

#include <cstring>

#include "base/Error.h"
#include "base/MemoryAllocators.h"
#include "base/Sort.h"

int StringArray::alloc = 32;

namespace
{

// Membership table of a set of separator characters, as String::FindChar decides it: exact
// bytes, or bytes equal after upper-casing when String::caseSensitive is false.
struct SeparatorTable
{
   bool member[256];

   explicit SeparatorTable(const String& separators)
   {
      memset(member, 0, sizeof(member));
      if (String::caseSensitive)
         for (int i = 0; i < separators.Length(); i++)
            member[static_cast<unsigned char>(separators[i])] = true;
      else
         for (int b = 1; b < 256; b++)
            member[b] = separators.SlowFindChar(static_cast<char>(b)) != -1;
   }

   bool operator()(char c) const { return member[static_cast<unsigned char>(c)]; }
};

} // namespace

StringArray::StringArray(int n)
{
   if (n < 0)
      n = 0;
   // Rounds up to a multiple of alloc strictly above n, so there is always a spare slot: with
   // alloc 32, n = 31 gives 32 and n = 32 gives 64.
   size = alloc * ((n + alloc) / alloc);
   strings = new String*[size];
   for (int i = 0; i < n; i++)
      strings[i] = new String;
   count = n;
}

StringArray::StringArray(const StringArray& source)
{
   // Capacity follows the number of strings in source, not its capacity, so a copy of a once large
   // array can be smaller.
   size = alloc * ((source.count + alloc) / alloc);
   strings = new String*[size];
   for (int i = 0; i < source.count; i++)
      strings[i] = new String(*source.strings[i]);
   count = source.count;
}

StringArray::~StringArray()
{
   for (int i = 0; i < count; i++)
      delete strings[i];
   delete[] strings;
}

void StringArray::Grow(int n)
{
   // The test is strict: with size 32, Grow(32) already reallocates.
   if (size > n)
      return;

   int newsize = GrownCapacity(size, n, alloc);
   String** tmp = new String*[newsize];
   if (count > 0)
      memcpy(tmp, strings, sizeof(String*) * count);
   delete[] strings;
   strings = tmp;
   size = newsize;
}

int StringArray::Add(const String& s)
{
   // s may be one of our own strings: those live on the heap and do not move with Grow.
   Grow(count + 1);
   strings[count] = new String(s);
   return ++count;
}

int StringArray::AddTokens(const String& line, const String& separators)
{
   SeparatorTable isSeparator(separators);
   int length = line.Length();
   int p = 0;
   while (p < length)
   {
      while (p < length && isSeparator(line[p]))
         p++;
      int start = p;
      while (p < length && !isSeparator(line[p]))
         p++;
      // Trailing separators leave start at length, and no token is added. For " a  b " the tokens
      // start at 1 and 4, and the last pass ends here with start = 6.
      if (start < length)
      {
         Grow(count + 1);
         strings[count] = new String;
         strings[count]->Copy(line, start, p - start);
         count++;
      }
      p++;
   }
   return count;
}

int StringArray::AddTokens(const String& line, char separator)
{
   return AddTokens(line, String(separator));
}

int StringArray::AddColumns(const String& line, char separator)
{
   int length = line.Length();
   int p = 0;
   // The bound includes length so that the column after a final separator is kept. For "a," the
   // passes start at p = 0 and p = 2, giving "a" and ""; an empty line gives one empty column.
   while (p <= length)
   {
      int end = line.FindChar(separator, p);
      if (end == -1)
         end = length;
      Grow(count + 1);
      strings[count] = new String;
      strings[count]->Copy(line, p, end - p);
      count++;
      p = end + 1;
   }
   return count;
}

int StringArray::Dimension(int n)
{
   if (n < 0)
      n = 0;
   if (n > count)
   {
      Grow(n);
      for (int i = count; i < n; i++)
         strings[i] = new String;
   }
   else
      for (int i = n; i < count; i++)
         delete strings[i];
   count = n;
   return count;
}

void StringArray::Clear()
{
   for (int i = 0; i < count; i++)
      delete strings[i];
   count = 0;
}

void StringArray::InsertAt(int i, const String& s)
{
   if (i < 0)
      i = 0;
   if (i > count)
      i = count;
   String* copy = new String(s);
   Grow(count + 1);
   // Regions overlap, hence memmove. Inserting at 1 among 3 strings moves 2 pointers; inserting at
   // the end moves none.
   memmove(strings + i + 1, strings + i, sizeof(String*) * (count - i));
   strings[i] = copy;
   count++;
}

void StringArray::Delete(int i)
{
   if (i < 0 || i >= count)
      return;
   delete strings[i];
   count--;
   // With count already lowered, count - i is the number of later strings: deleting 1 of 4 moves 2
   // pointers.
   memmove(strings + i, strings + i + 1, sizeof(String*) * (count - i));
}

String& StringArray::Last() const
{
   if (count == 0)
      error("StringArray: Null String Access");
   return *strings[count - 1];
}

String StringArray::Pop()
{
   // The copy must come before the delete, and Last stops an empty array before count could become
   // negative.
   String result(Last());
   delete strings[--count];
   return result;
}

int StringArray::Find(const String& s) const
{
   for (int i = 0; i < count; i++)
      if (strings[i]->Compare(s) == 0)
         return i;
   return -1;
}

int StringArray::FastFind(const String& s) const
{
   for (int i = 0; i < count; i++)
      if (strings[i]->FastCompare(s) == 0)
         return i;
   return -1;
}

int StringArray::SlowFind(const String& s) const
{
   for (int i = 0; i < count; i++)
      if (strings[i]->SlowCompare(s) == 0)
         return i;
   return -1;
}

bool StringArray::operator==(const StringArray& rhs) const
{
   if (count != rhs.count)
      return false;
   for (int i = 0; i < count; i++)
      if (strings[i]->Compare(*rhs.strings[i]) != 0)
         return false;
   return true;
}

StringArray& StringArray::operator=(const StringArray& rhs)
{
   // Without this test, Clear would destroy the strings about to be copied.
   if (&rhs == this)
      return *this;
   Clear();
   for (int i = 0; i < rhs.count; i++)
      Add(*rhs.strings[i]);
   return *this;
}

int StringArray::ComparisonForSort(const void* a, const void* b)
{
   // QuickSort passes slot addresses, so one dereference gives the String pointer.
   const String* first = *static_cast<String* const*>(a);
   const String* second = *static_cast<String* const*>(b);
   return first->Compare(*second);
}

void StringArray::Sort()
{
   // Compare ranks a longer digit run higher, so "a9" sorts before "a10". Strings that differ only
   // in case may end in either order when String::caseSensitive is false.
   QuickSort(strings, count, sizeof(String*), ComparisonForSort);
}

int StringArray::CharLength() const
{
   int total = 0;
   for (int i = 0; i < count; i++)
      total += strings[i]->Length();
   return total;
}

void StringArray::Trim()
{
   for (int i = 0; i < count; i++)
      strings[i]->Trim();
}

void StringArray::Print() const
{
   Write(stdout);
}

void StringArray::Read(const char* filename)
{
   IFILE file(filename, "rb");
   if (file.OpenFailed())
      return;
   Read(file);
   ifclose(file);
}

void StringArray::Read(IFILE file)
{
   // End of input shows only after a read that found nothing, so a final line break
   // yields a final empty string.
   while (!ifeof(file))
   {
      Grow(count + 1);
      strings[count] = new String;
      strings[count]->ReadLine(file);
      count++;
   }
}

void StringArray::Read(FILE* f)
{
   if (f == nullptr)
      return;
   // An empty file yields one empty string, because feof turns true only after the first ReadLine
   // has met the end.
   while (!feof(f))
   {
      Grow(count + 1);
      strings[count] = new String;
      strings[count]->ReadLine(f);
      count++;
   }
}

void StringArray::Write(FILE* f) const
{
   if (f == nullptr)
      return;
   for (int i = 0; i < count; i++)
      strings[i]->WriteLine(f);
}

void StringArray::Write(const char* filename) const
{
   FILE* f = fopen(filename, "wt");
   if (f == nullptr)
      return;
   Write(f);
   fclose(f);
}
