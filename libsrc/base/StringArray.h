#pragma once

#include <cstdio>

#include "base/InputFile.h"
#include "base/StringBasics.h"

// Growable array of Strings, each held in its own heap String; used for the lines of a file
// and the fields of a line. Growing and sorting move only pointers.
class StringArray
{
public:
   // Allocation granularity in slots.
   static int alloc;

   // n empty strings.
   explicit StringArray(int n = 0);
   StringArray(const StringArray& source);
   virtual ~StringArray();

   int Length() const { return count; }

   // Element access by index; no bounds check.
   String& operator[](int i) { return *strings[i]; }
   const String& operator[](int i) const { return *strings[i]; }

   // Makes room for n strings; existing strings remain.
   void Grow(int n);

   // Appends a copy of s; returns the new count.
   int Add(const String& s);

   // Appends the tokens of line: runs of characters not in separators. Runs of separators
   // count as one; leading and trailing separators give no empty tokens. Membership follows
   // String::caseSensitive. Returns the new count.
   int AddTokens(const String& line, const String& separators = " \t\r\n");
   int AddTokens(const String& line, char separator);

   // Appends the columns of line: every separator delimits a column, so empty columns are
   // kept ("a,,b," gives "a", "", "b", ""). Returns the new count.
   int AddColumns(const String& line, char separator);

   // Appends empty strings up to n or destroys the strings from n on; returns n.
   int Dimension(int n);

   // Destroys all strings; the capacity is kept.
   void Clear();

   // Stores a copy of s at i, shifting the strings from i up by one.
   void InsertAt(int i, const String& s);
   // Destroys string i and shifts the later ones down.
   void Delete(int i);

   // The last string; fatal ("StringArray: Null String Access") when the array is empty.
   String& Last() const;
   // Removes the last string and returns a copy; fatal like Last() when the array is empty.
   String Pop();

   // Index of the first string equal to s (Compare, FastCompare or SlowCompare), or -1.
   int Find(const String& s) const;
   int FastFind(const String& s) const;
   int SlowFind(const String& s) const;

   // Equal counts and every pair equal under String::Compare.
   bool operator==(const StringArray& rhs) const;
   bool operator!=(const StringArray& rhs) const { return !(*this == rhs); }

   StringArray& operator=(const StringArray& rhs);

   // Sorts in place by String::Compare.
   void Sort();
   // Comparison of two slots (pointers to String*) for QuickSort.
   static int ComparisonForSort(const void* a, const void* b);

   // Sum of the lengths of all strings.
   int CharLength() const;

   // Trims every string.
   void Trim();

   // Writes every string and a line feed to standard output.
   void Print() const;

   // Appends the lines of the file named filename, opened as an IFILE with mode "rb"; leaves
   // the array unchanged, silently, when the file cannot be opened. A file whose last line
   // ends with a line break gives a final empty string.
   void Read(const char* filename);
   void Read(IFILE file);
   void Read(FILE* f);

   // Writes every string and a line feed.
   void Write(FILE* f) const;
   // Creates filename (mode "wt") and writes the strings; does nothing when it cannot be
   // created.
   void Write(const char* filename) const;

protected:
   String** strings;
   int size;
   int count;
};
