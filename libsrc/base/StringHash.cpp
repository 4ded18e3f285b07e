/*
 * Keeps pointers, ints or doubles under case-insensitive text keys in open-addressed hash tables
 * whose size must be a power of two. The table methods wrap their own arrays and counters in a
 * HashSlots of references, built by SlotsOf, so the shared template code changes the table
 * directly. A key is hashed, masked to a home slot and probed forward to its match or the first
 * empty slot. Slot numbers handed back hold only until an insertion, deletion, clear or resize
 * moves entries. The tables own their copies of the keys but do not delete what a stored pointer
 * refers to.
 */
#include "base/StringHash.h"

#include "base/Error.h"
#include "base/Hash.h"

namespace
{

bool IsPowerOfTwo(int n)
{
   // Clearing the lowest set bit leaves zero for a single-bit value: 8 & 7 is 0, while 6 & 5 is 4.
   // Zero would pass that test too, hence n > 0.
   return n > 0 && (n & (n - 1)) == 0;
}

// Keys are hashed on their upper-cased bytes, so that keys differing only in case meet.
unsigned int HashKey(const String& key)
{
   return hash_no_case(reinterpret_cast<const unsigned char*>(key.c_str()),
                       static_cast<unsigned int>(key.Length()), 0);
}

// The storage of one table: the three tables share their layout and differ only in the
// type V of the values, so every operation on the slots is written once here.
template <class V> struct HashSlots
{
   // A null pointer is the sole mark of an empty slot; values and keys are left uninitialized
   // there.
   String**& strings;
   V*& values;
   // The full hash, not the masked one, so that a resize can find new home slots without hashing
   // the text again.
   unsigned int*& keys;
   unsigned int& count;
   unsigned int& size;
   unsigned int& mask;

   // Overwrites the array pointers without freeing them, so SetSize must save the old ones first.
   void Create(unsigned int n)
   {
      strings = new String*[n];
      values = new V[n];
      keys = new unsigned int[n];
      for (unsigned int i = 0; i < n; i++)
         strings[i] = nullptr;
      count = 0;
      size = n;
      mask = n - 1;
   }

   void Destroy()
   {
      for (unsigned int i = 0; i < size; i++)
         delete strings[i];
      delete[] strings;
      delete[] values;
      delete[] keys;
   }

   // Linear probing from the home slot: the slot holding key, or the first empty slot.
   unsigned int Probe(unsigned int h, const String& key) const
   {
      unsigned int slot = h & mask;
      // Texts are compared only when the full hashes agree, and without regard to case whatever
      // String::caseSensitive says, to match HashKey. The loop needs an empty slot to end a failed
      // search; the growth rule in Insert leaves one.
      while (strings[slot] != nullptr &&
             (keys[slot] != h || key.SlowCompare(*strings[slot]) != 0))
         slot = (slot + 1) & mask;
      return slot;
   }

   int Find(const String& key) const
   {
      unsigned int slot = Probe(HashKey(key), key);
      return strings[slot] == nullptr ? -1 : static_cast<int>(slot);
   }

   // Inserts key when it is new; stores value when the key is new or replace is set.
   // Doubles the table when it is more than half full. Returns the key's slot.
   int Insert(const String& key, V value, bool replace)
   {
      unsigned int h = HashKey(key);
      unsigned int slot = Probe(h, key);

      if (strings[slot] == nullptr)
      {
         strings[slot] = new String(key);
         keys[slot] = h;
         values[slot] = value;
         count++;
      }
      else if (replace)
         values[slot] = value;

      // With 32 slots, the 16th key changes nothing (32 < 32 fails) and the 17th doubles the table
      // (32 < 34). The key is then probed again because its slot number belonged to the old
      // arrays.
      if (size < 2 * count)
      {
         SetSize(2 * size);
         slot = Probe(h, key);
      }

      return static_cast<int>(slot);
   }

   // Re-inserts every entry by its stored hash into n empty slots.
   void SetSize(unsigned int n)
   {
      // n must be a power of two greater than count, or a later probe for a missing key would find
      // no empty slot and never end.
      String** oldStrings = strings;
      V* oldValues = values;
      unsigned int* oldKeys = keys;
      unsigned int oldSize = size;
      unsigned int oldCount = count;

      Create(n);

      for (unsigned int i = 0; i < oldSize; i++)
         if (oldStrings[i] != nullptr)
         {
            // Stored keys are already distinct, so no text is compared, and the String objects
            // move by pointer. A hash of 37 has home slot 5 among 32 slots and 37 among 64.
            unsigned int slot = oldKeys[i] & mask;
            while (strings[slot] != nullptr)
               slot = (slot + 1) & mask;
            strings[slot] = oldStrings[i];
            values[slot] = oldValues[i];
            keys[slot] = oldKeys[i];
         }
      count = oldCount;

      delete[] oldStrings;
      delete[] oldValues;
      delete[] oldKeys;
   }

   void Delete(int position)
   {
      // The -1 of a failed Find may be passed in and does nothing.
      if (position < 0 || static_cast<unsigned int>(position) >= size ||
          strings[position] == nullptr)
         return;

      unsigned int slot = static_cast<unsigned int>(position);
      delete strings[slot];
      strings[slot] = nullptr;
      count--;

      // With 64 slots, dropping from 8 entries to 7 halves the table (56 < 64). The rebuild leaves
      // no hole in a probe run, so the repair below is not needed then.
      if (8 * count < size && size > 32)
      {
         SetSize(size / 2);
         return;
      }

      // Entries after the hole in the same probe run may have probed past it; move each
      // back to the first free slot on its own probe path so that lookups still reach it.
      for (unsigned int i = (slot + 1) & mask; strings[i] != nullptr; i = (i + 1) & mask)
      {
         // With 8 slots, hashes 3 and 11 share home slot 3 and can sit in slots 3 and 4. Once slot
         // 3 is emptied, 11 moves back into it, and slot 4 becomes a hole for later entries of the
         // run.
         unsigned int target = keys[i] & mask;
         while (strings[target] != nullptr && target != i)
            target = (target + 1) & mask;

         if (target != i)
         {
            strings[target] = strings[i];
            values[target] = values[i];
            keys[target] = keys[i];
            strings[i] = nullptr;
         }
      }
   }

   void Clear()
   {
      for (unsigned int i = 0; i < size; i++)
      {
         delete strings[i];
         strings[i] = nullptr;
      }
      count = 0;

      if (size > 256)
         SetSize(256);
   }
};

HashSlots<void*> SlotsOf(StringHash& table)
{
   return {table.strings, table.objects, table.keys, table.count, table.size, table.mask};
}

HashSlots<int> SlotsOf(StringIntHash& table)
{
   return {table.strings, table.integers, table.keys, table.count, table.size, table.mask};
}

HashSlots<double> SlotsOf(StringDoubleHash& table)
{
   return {table.strings, table.doubles, table.keys, table.count, table.size, table.mask};
}

// Lookups do not change the table; the slots are reached through the same helper.
template <class Table> auto SlotsOf(const Table& table)
{
   // HashSlots holds non-const references, so the cast is needed; const methods may use the result
   // only to read.
   return SlotsOf(const_cast<Table&>(table));
}

} // namespace

// StringHash

StringHash::StringHash(int startsize)
{
   if (!IsPowerOfTwo(startsize))
      error("StringHash: Hash table size must be a power of two.\n");
   SlotsOf(*this).Create(static_cast<unsigned int>(startsize));
}

StringHash::~StringHash()
{
   SlotsOf(*this).Destroy();
}

int StringHash::Add(const String& key, void* object)
{
   return SlotsOf(*this).Insert(key, object, true);
}

int StringHash::Find(const String& key) const
{
   return SlotsOf(*this).Find(key);
}

int StringHash::Find(const String& key, void* (*creator)())
{
   int slot = Find(key);
   // The creator runs only for a missing key. Without a creator this is a plain lookup that can
   // return -1.
   if (slot >= 0 || creator == nullptr)
      return slot;
   return SlotsOf(*this).Insert(key, creator(), true);
}

void StringHash::Delete(int slot)
{
   SlotsOf(*this).Delete(slot);
}

void StringHash::Clear()
{
   SlotsOf(*this).Clear();
}

void StringHash::SetSize(int n)
{
   SlotsOf(*this).SetSize(static_cast<unsigned int>(n));
}

void* StringHash::Object(const String& key) const
{
   int slot = Find(key);
   // Null means either a missing key or a stored null; Find tells them apart.
   return slot < 0 ? nullptr : objects[slot];
}

int StringHash::ReadLinesFromFile(const char* filename)
{
   IFILE file(filename, "rb");
   if (file.OpenFailed())
      return 1;
   ReadLinesFromFile(file);
   ifclose(file);
   return 0;
}

int StringHash::ReadLinesFromFile(IFILE file)
{
   if (file.OpenFailed())
      return 1;

   String buffer;
   while (!ifeof(file))
   {
      buffer.ReadLine(file);
      buffer.Trim();
      // Repeated lines, even in different case, share one entry, and a key already present has its
      // object replaced by null.
      Add(buffer, nullptr);
   }
   return 0;
}

int StringHash::ReadLinesFromFile(FILE* file)
{
   if (file == nullptr)
      return 1;

   String buffer;
   while (!std::feof(file))
   {
      buffer.ReadLine(file);
      buffer.Trim();
      Add(buffer, nullptr);
   }
   return 0;
}

void StringHash::Print(FILE* output) const
{
   // Keys come out in slot order, not in the order of insertion.
   for (unsigned int i = 0; i < size; i++)
      if (strings[i] != nullptr)
         strings[i]->WriteLine(output);
}

void StringHash::Print(const char* filename) const
{
   FILE* output = std::fopen(filename, "wt");
   if (output == nullptr)
      return;
   Print(output);
   std::fclose(output);
}

void StringHash::Print() const
{
   Print(stdout);
}

void* StringHash::CreateHash()
{
   // The receiver must delete the table, after casting it back to StringHash so that its
   // destructor runs.
   return new StringHash(32);
}

// StringIntHash

StringIntHash::StringIntHash(int startsize)
{
   if (!IsPowerOfTwo(startsize))
      error("StringIntHash: Hash table size must be a power of two.\n");
   SlotsOf(*this).Create(static_cast<unsigned int>(startsize));
}

StringIntHash::~StringIntHash()
{
   SlotsOf(*this).Destroy();
}

int StringIntHash::Add(const String& key, int value)
{
   return SlotsOf(*this).Insert(key, value, true);
}

int StringIntHash::Find(const String& key) const
{
   return SlotsOf(*this).Find(key);
}

// Unlike Add, this leaves the value of an existing key alone.
int StringIntHash::Find(const String& key, int value)
{
   return SlotsOf(*this).Insert(key, value, false);
}

void StringIntHash::Delete(int slot)
{
   SlotsOf(*this).Delete(slot);
}

void StringIntHash::Clear()
{
   SlotsOf(*this).Clear();
}

void StringIntHash::SetSize(int n)
{
   SlotsOf(*this).SetSize(static_cast<unsigned int>(n));
}

int StringIntHash::GetCount(const String& key) const
{
   int slot = Find(key);
   return slot < 0 ? 0 : integers[slot];
}

int StringIntHash::IncrementCount(const String& key)
{
   int slot = Find(key);
   if (slot < 0)
   {
      Add(key, 1);
      return 1;
   }
   return ++integers[slot];
}

int StringIntHash::DecrementCount(const String& key)
{
   int slot = Find(key);
   if (slot < 0)
   {
      // A missing key counts as zero, so -1 is stored. An entry that later reaches zero stays in
      // the table.
      Add(key, -1);
      return -1;
   }
   return --integers[slot];
}

// StringDoubleHash

StringDoubleHash::StringDoubleHash(int startsize)
{
   if (!IsPowerOfTwo(startsize))
      error("StringDoubleHash: Hash table size must be a power of two.\n");
   SlotsOf(*this).Create(static_cast<unsigned int>(startsize));
}

StringDoubleHash::~StringDoubleHash()
{
   SlotsOf(*this).Destroy();
}

int StringDoubleHash::Add(const String& key, double value)
{
   return SlotsOf(*this).Insert(key, value, true);
}

int StringDoubleHash::Find(const String& key) const
{
   return SlotsOf(*this).Find(key);
}

int StringDoubleHash::Find(const String& key, double value)
{
   return SlotsOf(*this).Insert(key, value, false);
}

void StringDoubleHash::Delete(int slot)
{
   SlotsOf(*this).Delete(slot);
}

void StringDoubleHash::Clear()
{
   SlotsOf(*this).Clear();
}

void StringDoubleHash::SetSize(int n)
{
   SlotsOf(*this).SetSize(static_cast<unsigned int>(n));
}
