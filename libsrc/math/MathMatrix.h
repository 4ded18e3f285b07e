#pragma once

#include "base/StringBasics.h"
#include "math/MathVector.h"

#include <cassert>
#include <cstdio>

// Label and print format of one matrix column.
class ColumnExtras
{
public:
   bool dirty;    // width must be recomputed before printing
   int precision; // digits after the decimal point
   int width;     // print width
   String label;  // column heading

   ColumnExtras() { Init(); }

   // dirty, precision 3, width 7, label "column".
   void Init();
   void Copy(const ColumnExtras& other);
   void Swap(ColumnExtras& other);
   void SetLabel(const char* text);
   // The print width: when dirty, first raised to precision + 2 and to the label length.
   int GetWidth();
};

// Dense matrix of doubles whose rows are Vectors. Row slots beyond rows stay allocated with
// their contents and are reused by Dimension, so that shrinking and regrowing (and
// DeleteRow) allocate only when the pool or a row's capacity is exceeded.
class Matrix
{
public:
   String label;         // "[Matrix]", or the SetLabel text inside square brackets
   ColumnExtras* extras; // extraSize column records
   int rows, cols;       // in use
   int size;             // row slots in data
   int extraSize;        // records in extras
   Vector** data;        // size row slots, each holding its own vector

   // Growth step for row slots and column records.
   static int alloc;

   Matrix();
   Matrix(const char* text);
   Matrix(int r, int c);
   Matrix(const char* text, int r, int c);
   // Copies the elements, neither the label nor the column records.
   Matrix(const Matrix& m);
   ~Matrix();

   // Row i; a programming error (assertion "i < rows") when i is out of range.
   Vector& operator[](int i)
   {
      assert(i < rows);
      return *data[i];
   }
   const Vector& operator[](int i) const
   {
      assert(i < rows);
      return *data[i];
   }

   // Sets the shape to r x c. Elements inside both the old and the new bounds keep their
   // values; all others are unspecified.
   void Dimension(int r, int c);
   void Zero();
   // Fatal when the matrix is not square.
   void Identity();
   void Set(double x);
   void Negate();
   void SetLabel(const char* text);

   // Value copy: shape and elements, neither label nor column records.
   void Copy(const Matrix& m);
   Matrix& operator=(const Matrix& m);

   bool operator==(const Matrix& m) const;
   bool operator!=(const Matrix& m) const { return !(*this == m); }

   void Add(double x);
   void Multiply(double x);
   // Element-wise; fatal when the shapes differ.
   void Add(const Matrix& m);
   void AddMultiple(double k, const Matrix& m);

   // Becomes a x b, accumulating over k outermost; fatal when a's column count differs
   // from b's row count.
   void Product(const Matrix& a, const Matrix& b);
   // Becomes the transpose of m.
   void Transpose(const Matrix& m);

   // Row to gains k times (or once) row from; row r is multiplied by k.
   void AddRows(double k, int from, int to);
   void AddRows(int from, int to);
   void MultiplyRow(int r, double k);

   // Gaussian elimination to row-echelon form with partial pivoting; pivots whose
   // magnitude does not exceed tol count as zero.
   void Reduce(double tol);

   // Removes row r (not validated); its vector stays in the slot pool.
   void DeleteRow(int r);
   // Removes column c from every row and its column record.
   void DeleteColumn(int c);
   // Exchanges two columns' values and records.
   void SwapColumns(int a, int b);

   // Sorts the rows in use ascending by their first element.
   static int CompareRows(const void* r1, const void* r2);
   void Sort();

   // Appends m's rows below (fatal when the column counts differ) or m's columns to the
   // right (fatal when the row counts differ); the row labels or column records come along.
   void StackBottom(const Matrix& m);
   void StackLeft(const Matrix& m);

   // Exchanges labels, column records, counts and row slots.
   void Swap(Matrix& m);

   // Over all elements in use; 0 for an empty matrix.
   double Min() const;
   double Max() const;
   double Mean() const;
   // Skipping the missing value 6.66666e-66. SafeMin and SafeMax: 0 for an empty matrix,
   // the missing value when every element is missing; SafeMean: 0 when none is left.
   double SafeMin() const;
   double SafeMax() const;
   double SafeMean() const;
   int SafeCount() const;

   // Takes the row and column labels of m where m has that row or column.
   void CopyLabels(const Matrix& m);

   // Prints the label, the printed shape, the column headings and the rows; -1 (any
   // negative count) means all rows or columns.
   void Print(FILE* file, int maxRows = -1, int maxCols = -1);
   void Print(int maxRows = -1, int maxCols = -1) { Print(stdout, maxRows, maxCols); }
   // The same with only the upper (lower) triangle filled in; other cells are blank.
   void PrintUpper(FILE* file, int maxRows, int maxCols, bool withDiagonal);
   void PrintLower(FILE* file, int maxRows, int maxCols, bool withDiagonal);
   // Writes the heading shared by the printing operations for printRows x printCols and
   // returns the width of the row-label column.
   int SetupPrint(FILE* file, int printRows, int printCols);

   // Reads a label token followed by "=" (the token's last character is dropped), the shape
   // "[ r x c ]", one column label per column and then rows x cols values. Stops quietly at
   // the first value that cannot be read.
   void Read(FILE* file);

private:
   void PrintTriangle(FILE* file, int maxRows, int maxCols, bool upper, bool withDiagonal);
};
