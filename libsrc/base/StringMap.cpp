/*
 * Keeps each map as two parallel arrays, owned String copies in SlowCompare order and their
 * values, with entry i of one belonging to entry i of the other. The public methods of both maps
 * build a short-lived MapSlots over the map's own fields and let it do the work. Additions pass
 * through a binary search that yields either the match or the insertion point, so the order holds
 * without sorting. Only the first count entries are meaningful; the rest of both arrays is
 * uninitialised.
 */
#include "base/StringMap.h"

#include "base/MemoryAllocators.h"

namespace
{

// The storage of one map: the two maps share their layout and differ only in the type V of
// the values, so every operation on the sorted keys is written once here.
template <class V> struct MapSlots
{
   // References into the map, so replacing an array or changing count here changes the map itself.
   String**& strings;
   V*& values;
   int& count;
   int& size;
   int alloc;

   void Create(int n)
   {
      // Rounds up to a multiple of alloc strictly above n: with alloc 8, n = 0 gives 8, n = 7
      // gives 8 and n = 8 gives 16. alloc must not be zero.
      size = alloc * ((n + alloc) / alloc);
      count = 0;
      strings = new String*[size];
      values = new V[size];
   }

   void Destroy()
   {
      // Stops at count because later entries hold no valid pointers. The values are left alone, as
      // the map does not own what they point to.
      for (int i = 0; i < count; i++)
         delete strings[i];
      delete[] strings;
      delete[] values;
   }

   // Makes room for n keys by the shared growth policy.
   void Grow(int n)
   {
      // An equal size is not enough: with 7 keys in 8 slots, inserting asks for 8 and already
      // reallocates.
      if (size > n)
         return;

      int newSize = GrownCapacity(size, n, alloc);
      String** newStrings = new String*[newSize];
      V* newValues = new V[newSize];
      for (int i = 0; i < count; i++)
      {
         // Only the pointers move, so references to the keys stay valid across growth.
         newStrings[i] = strings[i];
         newValues[i] = values[i];
      }
      delete[] strings;
      delete[] values;

      strings = newStrings;
      values = newValues;
      size = newSize;
   }

   // Binary search by SlowCompare: the key's position with found set, or the position of
   // the first key above it.
   int Search(const String& key, bool& found) const
   {
      int lo = 0;
      int hi = count - 1;
      found = false;

      while (lo <= hi)
      {
         int mid = (lo + hi) / 2;
         int test = key.SlowCompare(*strings[mid]);
         if (test == 0)
         {
            found = true;
            return mid;
         }
         if (test < 0)
            hi = mid - 1;
         else
            lo = mid + 1;
      }

      // With keys a, c, e and the key d, lo goes to 2 at c, hi drops to 1 at e, and 2 is returned,
      // the place where d belongs.
      return lo;
   }

   int Find(const String& key) const
   {
      bool found;
      int position = Search(key, found);
      return found ? position : -1;
   }

   // Inserts a copy of key at position; later keys and values move up by one.
   void InsertAt(int position, const String& key, V value)
   {
      Grow(count + 1);
      // Runs from the top down so that no entry is overwritten before it has been moved.
      for (int i = count; i > position; i--)
      {
         strings[i] = strings[i - 1];
         values[i] = values[i - 1];
      }
      strings[position] = new String(key);
      values[position] = value;
      count++;
   }

   int Insert(const String& key, V value, bool replace)
   {
      bool found;
      int position = Search(key, found);
      if (!found)
         InsertAt(position, key, value);
      else if (replace)
         values[position] = value;
      return position;
   }

   // Keys outside lo..hi have been ruled out, so neighbours need testing only within that range.
   int FindStem(const String& stem) const
   {
      if (count == 0)
         return -1;

      int lo = 0;
      int hi = count - 1;

      while (hi > lo)
      {
         int mid = (lo + hi) / 2;
         int test = strings[mid]->SlowCompareToStem(stem);

         if (test == 0)
         {
            // The keys that begin with stem are neighbours; one more of them next to mid
            // makes the stem ambiguous.
            if ((lo < mid && strings[mid - 1]->SlowCompareToStem(stem) == 0) ||
                (mid < hi && strings[mid + 1]->SlowCompareToStem(stem) == 0))
               return -2;
            return mid;
         }

         if (test > 0)
            hi = mid - 1;
         else
            lo = mid + 1;
      }

      // lo is still a valid index here, but the key left there may never have been compared with
      // the stem.
      return strings[lo]->SlowCompareToStem(stem) == 0 ? lo : -1;
   }

   void Clear()
   {
      for (int i = 0; i < count; i++)
         delete strings[i];
      count = 0;
   }

   void Delete(int position)
   {
      delete strings[position];
      // Lowered first, so that the last read, at i + 1, is the old final entry. The position must
      // be that of an existing key.
      count--;
      for (int i = position; i < count; i++)
      {
         strings[i] = strings[i + 1];
         values[i] = values[i + 1];
      }
   }
};

MapSlots<void*> SlotsOf(StringMap& map)
{
   return {map.strings, map.objects, map.count, map.size, StringMap::alloc};
}

MapSlots<int> SlotsOf(StringIntMap& map)
{
   return {map.strings, map.integers, map.count, map.size, StringIntMap::alloc};
}

// Lookups do not change the map; the keys are reached through the same helper.
template <class Map> auto SlotsOf(const Map& map)
{
   // Casting const away is sound as long as callers use only the searching methods on the result.
   return SlotsOf(const_cast<Map&>(map));
}

} // namespace

// StringMap

int StringMap::alloc = 8;

StringMap::StringMap(int startsize)
{
   SlotsOf(*this).Create(startsize);
}

StringMap::~StringMap()
{
   SlotsOf(*this).Destroy();
}

void StringMap::Grow(int n)
{
   SlotsOf(*this).Grow(n);
}

int StringMap::Add(const String& key, void* object)
{
   return SlotsOf(*this).Insert(key, object, true);
}

int StringMap::Find(const String& key) const
{
   return SlotsOf(*this).Find(key);
}

int StringMap::Find(const String& key, void* (*creator)())
{
   bool found;
   MapSlots<void*> slots = SlotsOf(*this);
   int position = slots.Search(key, found);
   if (found)
      return position;
   if (creator == nullptr)
      return -1;
   // The creator runs after the position was found, so it must not add or delete keys in this same
   // map.
   slots.InsertAt(position, key, creator());
   return position;
}

int StringMap::FindStem(const String& stem) const
{
   return SlotsOf(*this).FindStem(stem);
}

void StringMap::Clear()
{
   SlotsOf(*this).Clear();
}

void StringMap::Delete(int position)
{
   SlotsOf(*this).Delete(position);
}

void* StringMap::Object(const String& key) const
{
   int position = Find(key);
   return position < 0 ? nullptr : objects[position];
}

void* StringMap::CreateMap()
{
   return new StringMap();
}

// StringIntMap

int StringIntMap::alloc = 8;

StringIntMap::StringIntMap(int startsize)
{
   SlotsOf(*this).Create(startsize);
}

StringIntMap::~StringIntMap()
{
   SlotsOf(*this).Destroy();
}

void StringIntMap::Grow(int n)
{
   SlotsOf(*this).Grow(n);
}

int StringIntMap::Add(const String& key, int value)
{
   return SlotsOf(*this).Insert(key, value, true);
}

int StringIntMap::Find(const String& key) const
{
   return SlotsOf(*this).Find(key);
}

int StringIntMap::Find(const String& key, int value)
{
   // Passing false for replace keeps the value of a key that is already present.
   return SlotsOf(*this).Insert(key, value, false);
}

int StringIntMap::FindStem(const String& stem) const
{
   return SlotsOf(*this).FindStem(stem);
}

void StringIntMap::Clear()
{
   SlotsOf(*this).Clear();
}

void StringIntMap::Delete(int position)
{
   SlotsOf(*this).Delete(position);
}

int StringIntMap::GetCount(const String& key) const
{
   int position = Find(key);
   // A stored 0 and an absent key give the same answer; Find tells them apart.
   return position < 0 ? 0 : integers[position];
}

int StringIntMap::IncrementCount(const String& key)
{
   int position = Find(key);
   if (position < 0)
   {
      Add(key, 1);
      return 1;
   }
   return ++integers[position];
}

int StringIntMap::DecrementCount(const String& key)
{
   int position = Find(key);
   if (position < 0)
   {
      Add(key, -1);
      return -1;
   }
   return --integers[position];
}
