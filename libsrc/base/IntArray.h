#pragma once

#include <cstdio>

// Growable array of ints. Elements are reached by index without bounds checks and are not
// initialised by construction or growth. Index arguments must lie within the count.
class IntArray
{
public:
   // Allocation granularity of every IntArray (initially 4).
   static int alloc;

   // An array of n uninitialised elements.
   explicit IntArray(int n = 0);
   IntArray(const IntArray& source);
   ~IntArray();

   IntArray& operator=(const IntArray& other);

   int& operator[](int index) { return items[index]; }
   int operator[](int index) const { return items[index]; }

   int Length() const { return count; }
   int Capacity() const { return size; }

   // Makes room for n elements; elements are kept.
   void Grow(int n);
   // Sets the count to n, growing as needed; new elements are uninitialised.
   void Dimension(int n);
   // Empties the array; the capacity is kept.
   void Clear() { count = 0; }

   // Adds v at the end; returns the new count.
   int Append(int v);
   // Appends all elements of other.
   void Append(const IntArray& other);
   void Stack(const IntArray& other) { Append(other); }

   // Stack use: Push appends v, Pop removes and returns the last element, Peek and Last
   // return it. The array must not be empty for Pop, Peek and Last.
   void Push(int v) { Append(v); }
   int Pop() { return items[--count]; }
   int Peek() const { return items[count - 1]; }
   int& Last() { return items[count - 1]; }

   // Returns the index of the first element equal to v; when there is none, appends v and
   // returns the new count.
   int PushIfNew(int v);

   // Moves the elements from index up by one and stores v at index.
   void InsertAt(int index, int v);
   // Removes the element at index, moving the later ones down.
   void Delete(int index);

   void Set(int v);
   void Zero() { Set(0); }
   // Element k becomes start + k * step.
   void SetSequence(int start = 0, int step = 1);

   void Add(int v);
   void Multiply(int v);
   // Integer division of every element.
   void Divide(int v);

   // Element-wise sum; fatal when the counts differ.
   void Add(const IntArray& other);
   // Sum of products; fatal when the counts differ.
   int InnerProduct(const IntArray& other) const;

   // Sum of elements first..last inclusive; 0 when last < first.
   int Sum(int first, int last) const;
   int Sum() const { return Sum(0, count - 1); }
   // Largest or smallest of elements first..last inclusive; 0 when first is not below the
   // count.
   int Max(int first, int last) const;
   int Max() const { return Max(0, count - 1); }
   int Min(int first, int last) const;
   int Min() const { return Min(0, count - 1); }

   // Product of all elements; 1 for an empty array.
   int Product() const;
   double DoubleProduct() const;

   int CountIfGreater(int v) const;
   int CountIfGreaterOrEqual(int v) const;

   // Index of the first element equal to v, or -1.
   int Find(int v) const;
   // Index of an element equal to v in an ascending array, or -1.
   int BinarySearch(int v) const;

   // Ascending order; the second form applies every exchange also to companion, which must
   // have at least as many elements.
   void Sort();
   void Sort(IntArray& companion);
   void Reverse();

   // True when no element is below (above) its predecessor; true for fewer than two.
   bool isAscending() const;
   bool isDescending() const;

   bool operator==(const IntArray& other) const;
   bool operator!=(const IntArray& other) const { return !(*this == other); }

   // Exchanges contents, capacity and count.
   void Swap(IntArray& other);

   // Writes "label [n elements]: " and every element followed by a blank, then a line feed.
   void Print(FILE* output, const char* label) const;
   void Print(FILE* output) const { Print(output, "Array of Integers"); }
   void Print(const char* label) const { Print(stdout, label); }
   void Print() const { Print(stdout); }

   // lookup2 hash of the bytes of the elements.
   unsigned int Hash(unsigned int initval = 0) const;

   // Comparison of two ints through their addresses, for sorting: negative, zero or
   // positive as *a is below, equal to or above *b.
   static int Compare(const void* a, const void* b);

   int* items;
   int size;
   int count;
};
