#pragma once

#include "base/StringBasics.h"

// Sorted maps keyed by strings compared with the case-insensitive, numeric-aware
// String::SlowCompare: StringMap maps keys to untyped pointers (not owned), StringIntMap to
// ints. Keys are found by binary search, also by any unambiguous beginning (FindStem).
// Positions change when keys are added or deleted.

class StringMap
{
public:
   // Allocation granularity of every StringMap (initially 8).
   static int alloc;

   explicit StringMap(int startsize = 0);
   virtual ~StringMap();

   StringMap(const StringMap&) = delete;
   StringMap& operator=(const StringMap&) = delete;

   // Makes room for n keys.
   void Grow(int n);

   // Stores object under key, inserting a copy of the key at its sorted position when it is
   // new; returns the key's position.
   int Add(const String& key, void* object);
   // The key's position, or -1.
   int Find(const String& key) const;
   // The key's position; when absent and creator is not null, inserts the key with the
   // object creator returns and gives its position, otherwise -1.
   int Find(const String& key, void* (*creator)());
   // The position of the only key that begins with stem (ignoring case), -2 when more than
   // one does, -1 when none does.
   int FindStem(const String& stem) const;

   // Removes every key; the capacity is kept.
   void Clear();
   // Removes the key at position; later keys move down.
   void Delete(int position);

   int Length() const { return count; }
   const String& operator[](int position) const { return *strings[position]; }
   void* Object(int position) const { return objects[position]; }
   // The object under key, or null when the key is absent.
   void* Object(const String& key) const;
   void SetObject(int position, void* object) { objects[position] = object; }

   // A new empty StringMap; serves as a creator for maps of maps.
   static void* CreateMap();

   String** strings;
   void** objects;
   int count;
   int size;
};

class StringIntMap
{
public:
   // Allocation granularity of every StringIntMap (initially 8).
   static int alloc;

   explicit StringIntMap(int startsize = 0);
   virtual ~StringIntMap();

   StringIntMap(const StringIntMap&) = delete;
   StringIntMap& operator=(const StringIntMap&) = delete;

   void Grow(int n);

   // Stores value under key, inserting a copy of the key at its sorted position when it is
   // new; returns the key's position.
   int Add(const String& key, int value);
   // The key's position, or -1.
   int Find(const String& key) const;
   // The key's position; an absent key is first inserted with value.
   int Find(const String& key, int value);
   // As StringMap::FindStem.
   int FindStem(const String& stem) const;

   void Clear();
   void Delete(int position);

   int Length() const { return count; }
   const String& operator[](int position) const { return *strings[position]; }
   int Integer(int position) const { return integers[position]; }
   void SetInteger(int position, int value) { integers[position] = value; }

   // The integer under key, or 0 when the key is absent.
   int GetCount(const String& key) const;
   // Adds one to the integer under key (an absent key starts from 0); returns the new value.
   int IncrementCount(const String& key);
   // Takes one from the integer under key (an absent key starts from 0); returns the new
   // value.
   int DecrementCount(const String& key);

   String** strings;
   int* integers;
   int count;
   int size;
};
