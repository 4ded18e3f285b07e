/*
 * Stores a dense matrix as an array of pointers to row vectors, with a parallel array of column
 * records for headings and print format. Dimension is the one place that grows either array, so
 * the constructors, Copy, Product, Transpose, the stacking methods and Read call it before they
 * write elements. Slots from rows up to size form a pool: they keep their vectors and come back
 * into use when the matrix grows again. Reduce, DeleteRow and Sort rearrange pointers instead of
 * elements, so a row's label travels with its values, and each slot must go on holding a vector of
 * its own for the destructor to delete.
 */
#include "math/MathMatrix.h"

#include "base/Error.h"
#include "base/Sort.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

namespace
{
// 6.66666e-66 marks a missing value; compare it exactly.
const double missingValue = 6.66666e-66;

// Min (before is less) and Max (greater) of the elements in row order: the first element
// that no later one comes before; 0 for an empty matrix.
template <class Before> double Extreme(const Matrix& m, Before before)
{
   if (m.rows == 0 || m.cols == 0)
      return 0.0;

   double extreme = m.data[0]->data[0];
   for (int i = 0; i < m.rows; i++)
      for (int j = 0; j < m.cols; j++)
         if (before(m.data[i]->data[j], extreme))
            extreme = m.data[i]->data[j];
   return extreme;
}

// The same skipping missing values; the missing value when all are missing.
template <class Before> double SafeExtreme(const Matrix& m, Before before)
{
   if (m.rows == 0 || m.cols == 0)
      return 0.0;

   bool found = false;
   double extreme = missingValue;
   for (int i = 0; i < m.rows; i++)
      for (int j = 0; j < m.cols; j++)
      {
         double value = m.data[i]->data[j];
         // The found flag is needed because extreme starts as the missing code itself, a tiny
         // positive number that a search for the minimum would keep against larger positive
         // elements. For 5, missing, 3 SafeMin takes 5 unconditionally, skips the code and then
         // takes 3.
         if (value != missingValue && (!found || before(value, extreme)))
         {
            extreme = value;
            found = true;
         }
      }
   return extreme;
}

// Prints the heading of SetupPrint and the first maxRows rows and maxCols columns (all of
// them when negative or too many); a cell for which shown(row, column) is false is blank.
template <class Shown> void PrintCells(Matrix& m, FILE* file, int maxRows, int maxCols, Shown shown)
{
   // For a matrix of 4 rows both -1 and 9 become 4, while 0 is kept and prints the heading alone.
   int printRows = maxRows < 0 || maxRows > m.rows ? m.rows : maxRows;
   int printCols = maxCols < 0 || maxCols > m.cols ? m.cols : maxCols;

   int width = m.SetupPrint(file, printRows, printCols);

   for (int i = 0; i < printRows; i++)
   {
      std::fprintf(file, "\n%*s ", width, m.data[i]->label.c_str());
      for (int j = 0; j < printCols; j++)
      {
         // Blank cells are padded to the same width as numbers, which keeps the columns under
         // their headings. A number too wide for its column is still printed in full and pushes
         // the rest of the line to the right.
         int columnWidth = m.extras[j].GetWidth();
         if (shown(i, j))
            std::fprintf(file, "%*.*f ", columnWidth, m.extras[j].precision, m.data[i]->data[j]);
         else
            std::fprintf(file, "%*.*s ", columnWidth, columnWidth, "");
      }
   }

   std::fprintf(file, "\n");
}
} // namespace

void ColumnExtras::Init()
{
   dirty = true;
   precision = 3;
   width = 7;
   label = "column";
}

void ColumnExtras::Copy(const ColumnExtras& other)
{
   dirty = other.dirty;
   precision = other.precision;
   width = other.width;
   label = other.label;
}

void ColumnExtras::Swap(ColumnExtras& other)
{
   std::swap(dirty, other.dirty);
   std::swap(precision, other.precision);
   std::swap(width, other.width);
   label.Swap(other.label);
}

void ColumnExtras::SetLabel(const char* text)
{
   label = text;
   dirty = true;
}

int ColumnExtras::GetWidth()
{
   // Code that sets precision or label directly must also set dirty, or the old width stays in
   // use. The extra 2 makes room for one digit and the decimal point. With precision 3 and width 7
   // a 6-character label leaves 7, and a 10-character label raises it to 10; a shorter label later
   // does not shrink it again.
   if (dirty)
   {
      if (precision + 2 > width)
         width = precision + 2;
      if (label.Length() > width)
         width = label.Length();
      dirty = false;
   }
   return width;
}

// Shared by all matrices. Dimension divides by it, so it must stay above zero; a new value affects
// later growth only.
int Matrix::alloc = 2;

Matrix::Matrix()
   : label("[Matrix]"), extras(nullptr), rows(0), cols(0), size(0), extraSize(0), data(nullptr)
{
}

Matrix::Matrix(const char* text)
   : extras(nullptr), rows(0), cols(0), size(0), extraSize(0), data(nullptr)
{
   SetLabel(text);
}

Matrix::Matrix(int r, int c)
   : label("[Matrix]"), extras(nullptr), rows(0), cols(0), size(0), extraSize(0), data(nullptr)
{
   // Dimension compares with the current counts and frees the old arrays, so the members must
   // already be zero and null here.
   Dimension(r, c);
}

Matrix::Matrix(const char* text, int r, int c)
   : extras(nullptr), rows(0), cols(0), size(0), extraSize(0), data(nullptr)
{
   SetLabel(text);
   Dimension(r, c);
}

Matrix::Matrix(const Matrix& m)
   : label("[Matrix]"), extras(nullptr), rows(0), cols(0), size(0), extraSize(0), data(nullptr)
{
   Copy(m);
}

Matrix::~Matrix()
{
   // Runs to size, not rows, because the pooled slots own vectors too.
   for (int i = 0; i < size; i++)
      delete data[i];
   delete[] data;
   delete[] extras;
}

void Matrix::Dimension(int r, int c)
{
   if (r == rows && c == cols)
      return;

   if (extraSize < c)
   {
      // Rounds up to a multiple of alloc that is strictly greater than c: with alloc 2, c = 3
      // gives 4 and c = 4 gives 6. The row slots below grow by the same rule.
      int newSize = ((c + alloc) / alloc) * alloc;
      ColumnExtras* newExtras = new ColumnExtras[newSize];
      for (int i = 0; i < newSize; i++)
         newExtras[i].Init();
      // Takes over all old records, including those beyond cols. Shrinking through Dimension does
      // not reset records, so a column that comes back this way has its former label and format.
      for (int i = 0; i < extraSize; i++)
         newExtras[i].Copy(extras[i]);
      delete[] extras;

      extras = newExtras;
      extraSize = newSize;
   }

   if (size < r)
   {
      int newSize = ((r + alloc) / alloc) * alloc;
      Vector** newData = new Vector*[newSize];
      // Only the pointers move to the larger array. A reference to a row vector therefore stays
      // valid across growth, but a copy of the data pointer does not.
      for (int i = 0; i < size; i++)
         newData[i] = data[i];
      for (int i = size; i < newSize; i++)
      {
         newData[i] = new Vector;
         newData[i]->Dimension(c);
      }
      delete[] data;

      data = newData;
      size = newSize;
   }

   // Resizes the rows that were in use before the call. When the matrix shrinks this includes rows
   // about to enter the pool; rows already there wait until they are needed.
   if (c != cols)
      for (int i = 0; i < rows; i++)
         data[i]->Dimension(c);

   // Pooled rows coming back into use may have another length.
   for (int i = rows; i < r; i++)
      data[i]->Dimension(c);

   rows = r;
   cols = c;
}

void Matrix::Zero()
{
   for (int i = 0; i < rows; i++)
      data[i]->Zero();
}

void Matrix::Identity()
{
   if (rows != cols)
      error("Matrix.Identity - Identity matrices must be square");

   for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++)
         data[i]->data[j] = i == j ? 1.0 : 0.0;
}

void Matrix::Set(double x)
{
   for (int i = 0; i < rows; i++)
      data[i]->Set(x);
}

void Matrix::Negate()
{
   for (int i = 0; i < rows; i++)
      data[i]->Negate();
}

void Matrix::SetLabel(const char* text)
{
   label = "[";
   label += text;
   label += "]";
}

void Matrix::Copy(const Matrix& m)
{
   if (&m == this)
      return;

   Dimension(m.rows, m.cols);

   if (m.data == nullptr)
      return;

   for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++)
         data[i]->data[j] = m.data[i]->data[j];
}

Matrix& Matrix::operator=(const Matrix& m)
{
   Copy(m);
   return *this;
}

bool Matrix::operator==(const Matrix& m) const
{
   if (rows != m.rows || cols != m.cols)
      return false;

   for (int i = 0; i < rows; i++)
      if (!(*data[i] == *m.data[i]))
         return false;

   return true;
}

void Matrix::Add(double x)
{
   for (int i = 0; i < rows; i++)
      data[i]->Add(x);
}

void Matrix::Multiply(double x)
{
   for (int i = 0; i < rows; i++)
      data[i]->Multiply(x);
}

void Matrix::Add(const Matrix& m)
{
   if (rows != m.rows || cols != m.cols)
      error("Matrix.Add - Attempted to add incompatible matrices\n"
            "Matrices   - %s [%d, %d] + %s [%d, %d]\n",
            label.c_str(), rows, cols, m.label.c_str(), m.rows, m.cols);

   for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++)
         data[i]->data[j] += m.data[i]->data[j];
}

void Matrix::AddMultiple(double k, const Matrix& m)
{
   if (rows != m.rows || cols != m.cols)
      error("Matrix.AddMultiple - Attempted to add incompatible matrices\n"
            "Matrices           - %s [%d, %d] + k * %s [%d, %d]\n",
            label.c_str(), rows, cols, m.label.c_str(), m.rows, m.cols);

   for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++)
         data[i]->data[j] += k * m.data[i]->data[j];
}

void Matrix::Product(const Matrix& a, const Matrix& b)
{
   if (a.cols != b.rows)
      error("Matrix.Multiply - Attempted to multiply incompatible matrices\n"
            "Matrices        - %s [%d, %d] + %s [%d, %d]\n",
            a.label.c_str(), a.rows, a.cols, b.label.c_str(), b.rows, b.cols);

   // The product would overwrite its own operand: build it apart.
   if (&a == this || &b == this)
   {
      Matrix result;
      result.Product(a, b);
      Copy(result);
      return;
   }

   Dimension(a.rows, b.cols);
   // Dimension keeps old elements, and the loops below only add to them, so the target must start
   // at zero.
   Zero();

   for (int k = 0; k < a.cols; k++)
      for (int i = 0; i < rows; i++)
         for (int j = 0; j < cols; j++)
            data[i]->data[j] += a.data[i]->data[k] * b.data[k]->data[j];
}

void Matrix::Transpose(const Matrix& m)
{
   if (&m == this)
   {
      // In place, elements would be overwritten before they are read, and a matrix that is not
      // square also changes shape, so the source has to be a separate copy.
      Matrix original(m);
      Transpose(original);
      return;
   }

   Dimension(m.cols, m.rows);

   for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++)
         data[i]->data[j] = m.data[j]->data[i];
}

void Matrix::AddRows(double k, int from, int to)
{
   // The copy gives the addition a source that does not change while row to is written, even when
   // from and to are the same row.
   Vector temp(*data[from]);
   data[to]->AddMultiple(k, temp);
}

void Matrix::AddRows(int from, int to)
{
   data[to]->Add(*data[from]);
}

void Matrix::MultiplyRow(int r, double k)
{
   data[r]->Multiply(k);
}

void Matrix::Reduce(double tol)
{
   // Counts the pivot rows finished so far, and is also the next row to fill. With tol 0 the rows
   // (0, 2) and (4, 8) are exchanged for column 0 and the new first row is scaled to (1, 2);
   // column 1 then scales the second row to (0, 1).
   int pivot = 0;

   for (int j = 0; j < cols && pivot < rows; j++)
   {
      int best = pivot;
      double largest = std::fabs(data[pivot]->data[j]);
      for (int l = pivot + 1; l < rows; l++)
         if (std::fabs(data[l]->data[j]) > largest)
         {
            best = l;
            largest = std::fabs(data[l]->data[j]);
         }

      if (largest <= tol)
      {
         // No usable pivot in this column: the small leftovers become exact zeros to keep the
         // echelon shape, and pivot stays, so the same row is tried with the next column.
         for (int l = pivot; l < rows; l++)
            data[l]->data[j] = 0.0;
         continue;
      }

      // Exchanging the pointers moves whole rows, labels included, without touching an element.
      Vector* swap = data[pivot];
      data[pivot] = data[best];
      data[best] = swap;

      Vector& row = *data[pivot];
      // Saved before the pivot cell is set to 1. The division starts at j + 1 because the cells to
      // the left are zero already, cleared by earlier columns.
      double scale = row.data[j];
      for (int k = j + 1; k < cols; k++)
         row.data[k] /= scale;
      row.data[j] = 1.0;

      for (int l = pivot + 1; l < rows; l++)
      {
         Vector& other = *data[l];
         // The factor must be read before its cell is cleared. Writing the zero directly, instead
         // of computing it, leaves no rounding residue below the pivot.
         double f = other.data[j];
         other.data[j] = 0.0;
         for (int k = j + 1; k < cols; k++)
            other.data[k] -= f * row.data[k];
      }

      pivot++;
   }
}

void Matrix::DeleteRow(int r)
{
   // The removed vector goes to the last used slot, which then becomes the first pooled one.
   // Deleting row 1 of A, B, C, D leaves A, C, D in use and B in the pool; dropping the pointer
   // instead would leak it and leave D in two slots.
   Vector* removed = data[r];

   for (int i = r; i < rows - 1; i++)
      data[i] = data[i + 1];

   data[rows - 1] = removed;
   rows--;
}

void Matrix::DeleteColumn(int c)
{
   for (int i = 0; i < rows; i++)
      data[i]->DeleteDimension(c);

   // Neighbouring swaps carry the deleted column's record to the end while the others shift left
   // in order: deleting the first of a, b, c gives b, c, a, and the last one is then reset.
   for (int j = c; j < cols - 1; j++)
      extras[j].Swap(extras[j + 1]);

   if (cols == 0)
      return;

   // The freed record is fresh again for a column added later.
   extras[cols - 1].Init();
   cols--;
}

void Matrix::SwapColumns(int a, int b)
{
   for (int i = 0; i < rows; i++)
   {
      double swap = data[i]->data[a];
      data[i]->data[a] = data[i]->data[b];
      data[i]->data[b] = swap;
   }

   extras[a].Swap(extras[b]);
}

int Matrix::CompareRows(const void* r1, const void* r2)
{
   // The sorted items are the row pointers, so each argument is the address of a slot and needs
   // one more dereference to reach the vector.
   const Vector* a = *static_cast<Vector* const*>(r1);
   const Vector* b = *static_cast<Vector* const*>(r2);

   if (a->data[0] < b->data[0])
      return -1;
   if (a->data[0] > b->data[0])
      return 1;
   return 0;
}

void Matrix::Sort()
{
   // Rows without elements have no first element to order by.
   if (rows > 0 && cols > 0)
      QuickSort(data, rows, sizeof(Vector*), CompareRows);
}

void Matrix::StackBottom(const Matrix& m)
{
   if (cols != m.cols)
      error("Attempted to stack matrices with different number of columns");

   // Read m's count first: m may be this matrix.
   int end = rows;
   int count = m.rows;

   // Growth may replace the slot array, but the loop reads m.data afresh, so a matrix can be
   // stacked on itself: with 3 rows, rows 3 to 5 are filled from rows 0 to 2.
   Dimension(rows + count, cols);

   for (int i = 0; i < count; i++)
   {
      data[end + i]->Copy(*m.data[i]);
      data[end + i]->label = m.data[i]->label;
   }
}

void Matrix::StackLeft(const Matrix& m)
{
   if (rows != m.rows)
      error("Attempted to stack matrics with different numbers of rows");

   // Both counts are taken before Dimension changes cols, which matters when m is this matrix.
   int end = cols;
   int count = m.cols;

   Dimension(rows, cols + count);

   for (int j = 0; j < count; j++)
      extras[end + j].Copy(m.extras[j]);

   for (int i = 0; i < rows; i++)
      for (int j = 0; j < count; j++)
         data[i]->data[end + j] = m.data[i]->data[j];
}

void Matrix::Swap(Matrix& m)
{
   // Exchanges ownership by swapping the pointers, so no element is copied. The capacities must
   // move with their arrays, or Dimension and the destructor would run past the shorter one.
   label.Swap(m.label);
   std::swap(extras, m.extras);
   std::swap(data, m.data);
   std::swap(rows, m.rows);
   std::swap(cols, m.cols);
   std::swap(size, m.size);
   std::swap(extraSize, m.extraSize);
}

double Matrix::Min() const
{
   return Extreme(*this, std::less<double>());
}

double Matrix::Max() const
{
   return Extreme(*this, std::greater<double>());
}

double Matrix::Mean() const
{
   if (rows == 0 || cols == 0)
      return 0.0;

   double sum = 0.0;
   for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++)
         sum += data[i]->data[j];
   return sum / (rows * cols);
}

double Matrix::SafeMin() const
{
   return SafeExtreme(*this, std::less<double>());
}

double Matrix::SafeMax() const
{
   return SafeExtreme(*this, std::greater<double>());
}

double Matrix::SafeMean() const
{
   double sum = 0.0;
   int count = 0;
   for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++)
         if (data[i]->data[j] != missingValue)
         {
            sum += data[i]->data[j];
            count++;
         }
   return count == 0 ? 0.0 : sum / count;
}

int Matrix::SafeCount() const
{
   int count = 0;
   for (int i = 0; i < rows; i++)
      count += data[i]->SafeCount();
   return count;
}

void Matrix::CopyLabels(const Matrix& m)
{
   for (int i = 0; i < rows && i < m.rows; i++)
      data[i]->label = m.data[i]->label;

   // Goes through SetLabel so that the column is marked dirty and its width is worked out again at
   // the next print.
   for (int j = 0; j < cols && j < m.cols; j++)
      extras[j].SetLabel(m.extras[j].label);
}

int Matrix::SetupPrint(FILE* file, int printRows, int printCols)
{
   int width = label.Length() < 15 ? 15 : label.Length();

   String shape;
   // Shows the printed shape, not the full one: a 10 x 4 matrix limited to 3 rows is headed [3 x
   // 4].
   shape.printf("[%d x %d]", printRows, printCols);

   std::fprintf(file, "\n%*s =\n%*s ", width, label.c_str(), width, shape.c_str());

   for (int j = 0; j < printCols; j++)
      std::fprintf(file, "%*s ", extras[j].GetWidth(), extras[j].label.c_str());

   return width;
}

void Matrix::Print(FILE* file, int maxRows, int maxCols)
{
   PrintCells(*this, file, maxRows, maxCols, [](int, int) { return true; });
}

void Matrix::PrintTriangle(FILE* file, int maxRows, int maxCols, bool upper, bool withDiagonal)
{
   // The diagonal is decided first and the triangle test covers the other cells. In a 3 x 3
   // matrix, upper without the diagonal shows (0, 1), (0, 2) and (1, 2).
   PrintCells(*this, file, maxRows, maxCols,
              [upper, withDiagonal](int i, int j)
              { return j == i ? withDiagonal : (upper ? j > i : j < i); });
}

void Matrix::PrintUpper(FILE* file, int maxRows, int maxCols, bool withDiagonal)
{
   PrintTriangle(file, maxRows, maxCols, true, withDiagonal);
}

void Matrix::PrintLower(FILE* file, int maxRows, int maxCols, bool withDiagonal)
{
   PrintTriangle(file, maxRows, maxCols, false, withDiagonal);
}

void Matrix::Read(FILE* file)
{
   // Tokens are read into a bounded buffer: an overlong token is split, never overflows.
   char buffer[256];

   buffer[0] = 0;
   // The result counts stored tokens, so it is 1 whether or not the "=" follows. At the end of the
   // input the old label stays.
   if (std::fscanf(file, " %255s =", buffer) == 1)
   {
      size_t length = std::strlen(buffer);
      if (length > 0)
         buffer[length - 1] = 0;
      SetLabel(buffer);
   }

   int r = 0, c = 0;
   // A partly read or negative shape becomes 0 x 0, and the loops below then have nothing to do.
   if (std::fscanf(file, " [ %d x %d ]", &r, &c) != 2 || r < 0 || c < 0)
      r = c = 0;
   Dimension(r, c);

   for (int j = 0; j < cols; j++)
   {
      buffer[0] = 0;
      // Emptied on failure so that a column without a heading does not inherit the previous token.
      if (std::fscanf(file, " %255s", buffer) != 1)
         buffer[0] = 0;
      extras[j].SetLabel(buffer);
   }

   // After an early return the shape and labels already read stay in place, and the remaining
   // elements hold whatever Dimension left there.
   for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++)
         if (std::fscanf(file, " %lf", &data[i]->data[j]) != 1)
            return;
}
