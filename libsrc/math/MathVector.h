#pragma once

#include "base/StringBasics.h"

#include <cassert>
#include <cstdio>

class Matrix;

// Dense vector of doubles with a label used in messages and printing. Storage only grows,
// and only through Dimension; elements that a dimensioning brings into use are not
// initialised. Labels are never copied by the value-copy operations.
class Vector
{
public:
   int dim;      // elements in use
   int size;     // capacity of data
   double* data; // null until the first allocation
   String label; // "Unknown" unless given

   // Growth step for vectors whose capacity is below 1024 elements; above that the capacity
   // doubles.
   static int alloc;

   Vector();
   // Stores the label unchanged.
   Vector(const char* text);
   explicit Vector(int d);
   Vector(const char* text, int d);
   // Copies the elements, not the label.
   Vector(const Vector& v);
   ~Vector();

   // Element n; a programming error (assertion "n < dim") when n is out of range.
   double& operator[](int n)
   {
      assert(n < dim);
      return data[n];
   }
   double operator[](int n) const
   {
      assert(n < dim);
      return data[n];
   }

   // Sets the element count to d. Keeps the capacity when it suffices; otherwise grows to
   // the smallest multiple of alloc above d (capacity below 1024) or doubles the capacity
   // until it exceeds d. The leading elements are kept; new ones are unspecified.
   void Dimension(int d);
   void Zero();
   void Set(double x);
   void Negate();

   // Value copy: the dimension and elements of v, never its label.
   void Copy(const Vector& v);
   Vector& operator=(const Vector& v);

   bool operator==(const Vector& v) const;
   bool operator!=(const Vector& v) const { return !(*this == v); }

   void Add(double x);
   void Multiply(double x);
   // Element-wise arithmetic; fatal when the dimensions differ.
   void Add(const Vector& v);
   void AddMultiple(double k, const Vector& v);
   void Subtract(const Vector& v);
   // Becomes k times v.
   void SetMultiple(double k, const Vector& v);
   // Sum of products; fatal when the dimensions differ.
   double InnerProduct(const Vector& v) const;

   // Becomes m times v; fatal when m's column count differs from v's dimension.
   void Product(const Matrix& m, const Vector& v);

   // Appends x; inserts x at position n, moving later elements up.
   void Push(double x);
   void Insert(int n, double x);
   // Removes element n (not validated), moving later elements down; the capacity stays.
   void DeleteDimension(int n);
   // Appends the elements of v.
   void Stack(const Vector& v);
   void Reverse();
   // Exchanges dimension, capacity and storage; labels stay.
   void Swap(Vector& v);

   // Summaries; 0 for an empty vector (Product: 1). Min and Max keep the first element
   // unless a later one is strictly smaller (larger), so NaN never replaces it.
   double Sum() const;
   double SumSquares() const;
   double Product() const;
   double Min() const;
   double Max() const;
   // Sum / dim; fatal for an empty vector.
   double Average() const;
   // x for an empty vector, otherwise Average().
   double Average(double x) const;
   // Mean and variance (divisor n - 1; 0 for one element); fatal for an empty vector.
   void AveVar(double& mean, double& var) const;
   // x for an empty vector, otherwise the variance of AveVar.
   double Var(double x) const;

   int CountIfGreater(double x) const;
   int CountIfGreaterOrEqual(double x) const;

   // Skipping the missing value 6.66666e-66: the count of other elements, and their
   // minimum and maximum (the missing value itself when there is none).
   int SafeCount() const;
   double SafeMin() const;
   double SafeMax() const;

   // Ascending order.
   static int CompareDouble(const void* a, const void* b);
   void Sort();
   // Sorts ascending and applies the same reordering to v, which needs as many elements.
   void Sort(Vector& v);
   bool isAscending() const;
   bool isDescending() const;
   // In an ascending vector: the index of an element equal to x, or -1.
   int BinarySearch(double x) const;
   // In an ascending vector: keeps the first of each run of equal values.
   void RemoveDuplicates();
   // In an ascending vector: inserts value at its place unless an equal element is present.
   void InsertInSortedList(int value);

   // Writes "%.15s : " with the label and "%7.3f " for each of the first maxDim elements
   // (all when maxDim is negative), then a line break.
   void Print(FILE* file, int maxDim = -1) const;
   void Print(int maxDim = -1) const { Print(stdout, maxDim); }
};

// A function of a vector, for numerical differentiation.
class VectorFunc
{
public:
   double (*func)(Vector&); // null after default construction
   double fmin;             // lowest value met by Derivative
   Vector point;            // argument at which fmin was met

   VectorFunc();
   VectorFunc(double (*f)(Vector&));
   virtual ~VectorFunc() {}

   // func(v); derived classes may override.
   virtual double Evaluate(Vector& v);

   // Partial derivatives at x into d by Ridders' extrapolation of central differences,
   // starting with step h; x is restored. Evaluations lower than fmin (or the first of the
   // call) update fmin and point.
   virtual void Derivative(Vector& x, Vector& d, double h);
};
