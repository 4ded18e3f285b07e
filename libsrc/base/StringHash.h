#pragma once

#include "base/InputFile.h"
#include "base/StringBasics.h"

#include <cstdio>

// Open-addressing hash tables keyed by strings that are matched without regard to case:
// StringHash maps keys to untyped pointers (not owned), StringIntHash to ints and
// StringDoubleHash to doubles. Lookups give slot numbers (or -1 when the key is absent);
// the value of a slot is read and written through the slot accessors. Tables double when
// more than half full and halve when less than one eighth full and larger than 32 slots.
// Slot numbers change when a table grows or shrinks, and on Delete.

class StringHash
{
public:
   // An empty table of startsize slots; fatal when startsize is not a power of two.
   explicit StringHash(int startsize = 32);
   virtual ~StringHash();

   StringHash(const StringHash&) = delete;
   StringHash& operator=(const StringHash&) = delete;

   // Stores object under key, inserting the key when it is new; returns the key's slot.
   int Add(const String& key, void* object = nullptr);
   // The slot of key, or -1.
   int Find(const String& key) const;
   // The slot of key; when absent and creator is not null, inserts the key with the object
   // creator returns and gives its slot, otherwise -1.
   int Find(const String& key, void* (*creator)());
   // Removes the entry at slot; slots outside the table and empty slots are ignored. The
   // object is not released.
   void Delete(int slot);
   // Removes every key; a table of more than 256 slots becomes one of 256.
   void Clear();
   // Re-inserts every entry into a table of n slots (a power of two above the count).
   void SetSize(int n);

   int Capacity() const { return static_cast<int>(size); }
   int Entries() const { return static_cast<int>(count); }
   bool SlotInUse(int slot) const { return strings[slot] != nullptr; }
   // The key at an occupied slot.
   const String& operator[](int slot) const { return *strings[slot]; }
   void* Object(int slot) const { return objects[slot]; }
   // The object under key, or null when the key is absent.
   void* Object(const String& key) const;
   void SetObject(int slot, void* object) { objects[slot] = object; }

   // Adds every line, trimmed of white space, as a key with a null object. By name the
   // file is opened with mode "rb" and closed afterwards. Returns non-zero when there is
   // no file to read.
   int ReadLinesFromFile(const char* filename);
   int ReadLinesFromFile(IFILE file);
   int ReadLinesFromFile(FILE* file);

   // Writes every key, one per line, in slot order; by name to a file created with mode
   // "wt" (nothing is written when it cannot be created); with no argument to standard
   // output.
   void Print(FILE* output) const;
   void Print(const char* filename) const;
   void Print() const;

   // A new empty StringHash of 32 slots; serves as a creator for tables of tables.
   static void* CreateHash();

   String** strings;
   void** objects;
   unsigned int* keys;
   unsigned int count;
   unsigned int size;
   unsigned int mask;
};

class StringIntHash
{
public:
   // An empty table of startsize slots; fatal when startsize is not a power of two.
   explicit StringIntHash(int startsize = 32);
   virtual ~StringIntHash();

   StringIntHash(const StringIntHash&) = delete;
   StringIntHash& operator=(const StringIntHash&) = delete;

   // Stores value under key, inserting the key when it is new; returns the key's slot.
   int Add(const String& key, int value);
   // The slot of key, or -1.
   int Find(const String& key) const;
   // The slot of key; an absent key is first inserted with value.
   int Find(const String& key, int value);
   void Delete(int slot);
   void Clear();
   void SetSize(int n);

   int Capacity() const { return static_cast<int>(size); }
   int Entries() const { return static_cast<int>(count); }
   bool SlotInUse(int slot) const { return strings[slot] != nullptr; }
   const String& operator[](int slot) const { return *strings[slot]; }
   int Integer(int slot) const { return integers[slot]; }
   void SetInteger(int slot, int value) { integers[slot] = value; }

   // The integer under key, or 0 when the key is absent.
   int GetCount(const String& key) const;
   // Adds one to the integer under key (an absent key starts from 0); returns the new value.
   int IncrementCount(const String& key);
   // Takes one from the integer under key (an absent key starts from 0); returns the new
   // value.
   int DecrementCount(const String& key);

   String** strings;
   int* integers;
   unsigned int* keys;
   unsigned int count;
   unsigned int size;
   unsigned int mask;
};

class StringDoubleHash
{
public:
   // An empty table of startsize slots; fatal when startsize is not a power of two.
   explicit StringDoubleHash(int startsize = 32);
   virtual ~StringDoubleHash();

   StringDoubleHash(const StringDoubleHash&) = delete;
   StringDoubleHash& operator=(const StringDoubleHash&) = delete;

   // Stores value under key, inserting the key when it is new; returns the key's slot.
   int Add(const String& key, double value);
   // The slot of key, or -1.
   int Find(const String& key) const;
   // The slot of key; an absent key is first inserted with value.
   int Find(const String& key, double value);
   void Delete(int slot);
   void Clear();
   void SetSize(int n);

   int Capacity() const { return static_cast<int>(size); }
   int Entries() const { return static_cast<int>(count); }
   bool SlotInUse(int slot) const { return strings[slot] != nullptr; }
   const String& operator[](int slot) const { return *strings[slot]; }
   double Double(int slot) const { return doubles[slot]; }
   void SetDouble(int slot, double value) { doubles[slot] = value; }

   String** strings;
   double* doubles;
   unsigned int* keys;
   unsigned int count;
   unsigned int size;
   unsigned int mask;
};
