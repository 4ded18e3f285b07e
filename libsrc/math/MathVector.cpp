/*
 * Keeps doubles in one owned array that grows on demand, with arithmetic, summaries, sorting and
 * searching on top, and estimates gradients of functions that take such an array. Growth goes
 * through Dimension, which may move the storage, so a pointer or reference to an element is stale
 * after a call that had to grow. Element-wise sums and inner products compare the two dimensions
 * before touching data and pass a mismatch to error(). VectorFunc::Derivative shifts one
 * coordinate of its argument at a time, calls the virtual Evaluate at each shifted point and keeps
 * the lowest value it meets.
 */
#include "math/MathVector.h"

#include "base/Error.h"
#include "base/Sort.h"
#include "math/MathMatrix.h"

#include <cmath>
#include <functional>
#include <utility>

namespace
{
// 6.66666e-66 marks a missing value; compare it exactly.
const double missingValue = 6.66666e-66;

// Min (before is less) and Max (greater) of the n values at data: the first value that no
// later one comes before; 0 when n is 0.
template <class Before> double Extreme(const double* data, int n, Before before)
{
   // An empty vector may have no storage at all, so data[0] must not be read.
   if (n == 0)
      return 0.0;

   double extreme = data[0];
   for (int i = 1; i < n; i++)
      if (before(data[i], extreme))
         extreme = data[i];
   return extreme;
}

// The same skipping missing values; the missing value when all are missing.
template <class Before> double SafeExtreme(const double* data, int n, Before before)
{
   // The search has to start from a real value: the marker is a tiny positive number, so as a
   // starting point it would win the minimum over ordinary positive data.
   int i = 0;
   while (i < n && data[i] == missingValue)
      i++;

   if (i == n)
      return missingValue;

   double extreme = data[i];
   for (; i < n; i++)
      if (data[i] != missingValue && before(data[i], extreme))
         extreme = data[i];
   return extreme;
}
} // namespace

// Shared by all vectors and read at each growth. Dimension divides by it, so it must stay above
// zero.
int Vector::alloc = 32;

Vector::Vector() : dim(0), size(0), data(nullptr), label("Unknown") {}

Vector::Vector(const char* text) : dim(0), size(0), data(nullptr), label(text) {}

Vector::Vector(int d) : dim(0), size(0), data(nullptr), label("Unknown")
{
   // Dimension reads size, dim and data, so the initialisers must have set them to the empty state
   // first.
   Dimension(d);
}

Vector::Vector(const char* text, int d) : dim(0), size(0), data(nullptr), label(text)
{
   Dimension(d);
}

Vector::Vector(const Vector& v) : dim(0), size(0), data(nullptr), label("Unknown")
{
   Copy(v);
}

Vector::~Vector()
{
   delete[] data;
}

// With alloc at 32, a new vector asked for 31 elements gets capacity 32, and one asked for 32 gets
// 64, because (32 + 32) / 32 * 32 leaves room for a later Push. Asking an empty vector for 0
// elements allocates nothing, and data stays null.
void Vector::Dimension(int d)
{
   if (size >= d)
   {
      dim = d;
      return;
   }

   int newSize;
   // The test looks at the old capacity, not the requested one: growing from 64 to 5000 elements
   // still uses the alloc step and gives 5024, while growing from 1024 to 5000 doubles through
   // 2048 and 4096 to 8192.
   if (size < 1024)
      newSize = ((d + alloc) / alloc) * alloc;
   else
   {
      newSize = size;
      while (newSize <= d)
         newSize *= 2;
   }

   double* newData = new double[newSize];
   // dim still holds the old count here, which limits the copy to elements that exist. The old
   // array can be freed only after this loop.
   for (int i = 0; i < dim; i++)
      newData[i] = data[i];
   delete[] data;

   data = newData;
   size = newSize;
   dim = d;
}

void Vector::Zero()
{
   for (int i = 0; i < dim; i++)
      data[i] = 0.0;
}

void Vector::Set(double x)
{
   for (int i = 0; i < dim; i++)
      data[i] = x;
}

void Vector::Negate()
{
   for (int i = 0; i < dim; i++)
      data[i] = -data[i];
}

void Vector::Copy(const Vector& v)
{
   if (&v == this)
      return;

   Dimension(v.dim);

   // A vector that never allocated has null data and nothing to copy.
   if (v.data != nullptr)
      for (int i = 0; i < dim; i++)
         data[i] = v.data[i];
}

Vector& Vector::operator=(const Vector& v)
{
   Copy(v);
   return *this;
}

// Exact comparison without tolerance, labels ignored. A vector that holds a NaN is unequal even to
// itself.
bool Vector::operator==(const Vector& v) const
{
   if (dim != v.dim)
      return false;

   for (int i = 0; i < dim; i++)
      if (data[i] != v.data[i])
         return false;

   return true;
}

void Vector::Add(double x)
{
   for (int i = 0; i < dim; i++)
      data[i] += x;
}

void Vector::Multiply(double x)
{
   for (int i = 0; i < dim; i++)
      data[i] *= x;
}

void Vector::Add(const Vector& v)
{
   if (dim != v.dim)
      error("Vector::Add - vectors have different dimensions\n"
            "Vectors     - %s [%d] + %s [%d] ",
            label.c_str(), dim, v.label.c_str(), v.dim);

   for (int i = 0; i < dim; i++)
      data[i] += v.data[i];
}

void Vector::AddMultiple(double k, const Vector& v)
{
   if (dim != v.dim)
      error("Vector::AddMultiple - vectors are incompatible\n"
            "Vectors             - %s [%d] + %s [%d] ",
            label.c_str(), dim, v.label.c_str(), v.dim);

   for (int i = 0; i < dim; i++)
      data[i] += k * v.data[i];
}

void Vector::Subtract(const Vector& v)
{
   if (dim != v.dim)
      error("Vector::Subtract - vectors have different dimensions\n"
            "Vectors          - %s [%d] + %s [%d] ",
            label.c_str(), dim, v.label.c_str(), v.dim);

   for (int i = 0; i < dim; i++)
      data[i] -= v.data[i];
}

void Vector::SetMultiple(double k, const Vector& v)
{
   // When v is this vector the dimension does not change, so the loop simply scales in place.
   Dimension(v.dim);

   for (int i = 0; i < dim; i++)
      data[i] = k * v.data[i];
}

double Vector::InnerProduct(const Vector& v) const
{
   if (dim != v.dim)
      error("Vector::InnerProduct - vectors have different dimensions\n"
            "Vectors              - %s[%d] * %s[%d] ",
            label.c_str(), dim, v.label.c_str(), v.dim);

   double sum = 0.0;
   for (int i = 0; i < dim; i++)
      sum += data[i] * v.data[i];

   return sum;
}

void Vector::Product(const Matrix& m, const Vector& v)
{
   // Checked before the aliasing case below, so that the message shows v's own label; the working
   // copy carries only "Unknown".
   if (m.cols != v.dim)
      error("Vector::Product - Cannot Multiply Matrix by Vector\n"
            "Vectors         - %s [%d, %d] * %s [%d]\n",
            m.label.c_str(), m.rows, m.cols, v.label.c_str(), v.dim);

   // The result would overwrite its own operand: work on a copy.
   if (&v == this)
   {
      Vector operand(v);
      Product(m, operand);
      return;
   }

   Dimension(m.rows);
   // The loops accumulate into data, and Dimension leaves old or unspecified values there.
   Zero();

   for (int i = 0; i < m.rows; i++)
      for (int j = 0; j < m.cols; j++)
         data[i] += m[i][j] * v.data[j];
}

// x arrives by value, so pushing one of the vector's own elements works even when Dimension moves
// the storage.
void Vector::Push(double x)
{
   Dimension(dim + 1);
   data[dim - 1] = x;
}

void Vector::Insert(int n, double x)
{
   Dimension(dim + 1);

   // Runs from the end so that no element is overwritten before it has moved. Inserting 2 at
   // position 1 of {1, 3, 4} moves 4, then 3, and then fills the gap. n may equal the old
   // dimension, which appends.
   for (int i = dim - 1; i > n; i--)
      data[i] = data[i - 1];

   data[n] = x;
}

void Vector::DeleteDimension(int n)
{
   // Runs upwards, since each slot is overwritten by its right-hand neighbour. Element n must
   // exist, because dim drops by one regardless.
   for (int i = n; i < dim - 1; i++)
      data[i] = data[i + 1];

   dim--;
}

void Vector::Stack(const Vector& v)
{
   // Read v's count first: v may be this vector.
   int end = dim;
   int count = v.dim;

   // May replace the storage. The loop below reads v.data only afterwards, so stacking a vector
   // onto itself copies from the new array.
   Dimension(dim + count);

   for (int i = 0; i < count; i++)
      data[end + i] = v.data[i];
}

void Vector::Reverse()
{
   // The indices meet in the middle, so with an odd count the central element stays where it is.
   for (int i = 0, j = dim - 1; i < j; i++, j--)
   {
      double swap = data[i];
      data[i] = data[j];
      data[j] = swap;
   }
}

void Vector::Swap(Vector& v)
{
   std::swap(data, v.data);
   std::swap(dim, v.dim);
   std::swap(size, v.size);
}

double Vector::Sum() const
{
   double sum = 0.0;
   for (int i = 0; i < dim; i++)
      sum += data[i];
   return sum;
}

double Vector::SumSquares() const
{
   double sum = 0.0;
   for (int i = 0; i < dim; i++)
      sum += data[i] * data[i];
   return sum;
}

double Vector::Product() const
{
   double product = 1.0;
   for (int i = 0; i < dim; i++)
      product *= data[i];
   return product;
}

double Vector::Min() const
{
   return Extreme(data, dim, std::less<double>());
}

double Vector::Max() const
{
   return Extreme(data, dim, std::greater<double>());
}

double Vector::Average() const
{
   if (dim == 0)
      error("Average undefined for null vector %s", label.c_str());

   return Sum() / dim;
}

double Vector::Average(double x) const
{
   if (dim == 0)
      return x;

   return Average();
}

void Vector::AveVar(double& mean, double& var) const
{
   if (dim == 0)
      error("Average and Variance undefined for null vector %s", label.c_str());

   mean = Sum() / dim;

   // One element would make the divisor dim - 1 zero.
   if (dim < 2)
   {
      var = 0.0;
      return;
   }

   // Two-pass form: the correction term cancels most of the rounding in the mean.
   double sum = 0.0, sumSquares = 0.0;
   // For {1, 2, 3, 4} the mean is 2.5, the deviations sum to 0 and their squares to 5, which gives
   // a variance of 5 / 3.
   for (int i = 0; i < dim; i++)
   {
      double deviation = data[i] - mean;
      sum += deviation;
      sumSquares += deviation * deviation;
   }

   var = (sumSquares - sum * sum / dim) / (dim - 1);
}

double Vector::Var(double x) const
{
   if (dim == 0)
      return x;

   double mean, var;
   AveVar(mean, var);
   return var;
}

int Vector::CountIfGreater(double x) const
{
   int count = 0;
   for (int i = 0; i < dim; i++)
      if (data[i] > x)
         count++;
   return count;
}

int Vector::CountIfGreaterOrEqual(double x) const
{
   int count = 0;
   for (int i = 0; i < dim; i++)
      if (data[i] >= x)
         count++;
   return count;
}

int Vector::SafeCount() const
{
   int count = 0;
   for (int i = 0; i < dim; i++)
      if (data[i] != missingValue)
         count++;
   return count;
}

double Vector::SafeMin() const
{
   return SafeExtreme(data, dim, std::less<double>());
}

double Vector::SafeMax() const
{
   return SafeExtreme(data, dim, std::greater<double>());
}

// Compares instead of returning a difference, because converting 0.3 to int would make unequal
// values look equal. A NaN yields 0 against anything, so data holding NaN has no defined order.
int Vector::CompareDouble(const void* a, const void* b)
{
   double x = *static_cast<const double*>(a);
   double y = *static_cast<const double*>(b);

   if (x < y)
      return -1;
   if (x > y)
      return 1;
   return 0;
}

void Vector::Sort()
{
   if (dim > 0)
      QuickSort(data, dim, sizeof(double), CompareDouble);
}

void Vector::Sort(Vector& v)
{
   if (dim > 0)
      QuickSort2(data, v.data, dim, sizeof(double), CompareDouble);
}

bool Vector::isAscending() const
{
   for (int i = 1; i < dim; i++)
      if (data[i] < data[i - 1])
         return false;
   return true;
}

bool Vector::isDescending() const
{
   for (int i = 1; i < dim; i++)
      if (data[i] > data[i - 1])
         return false;
   return true;
}

int Vector::BinarySearch(double x) const
{
   if (dim == 0)
      return -1;

   // The leading :: selects the global search function rather than this method. It returns a
   // pointer into data, which the subtraction below turns into an index.
   const void* found = ::BinarySearch(&x, data, dim, sizeof(double), CompareDouble);
   if (found == nullptr)
      return -1;

   return static_cast<int>(static_cast<const double*>(found) - data);
}

void Vector::RemoveDuplicates()
{
   if (dim == 0)
      return;

   int kept = 1;
   // kept is both the count so far and the next slot to write. It never passes i, so no unread
   // element is lost: {1, 1, 2, 2, 3} becomes {1, 2, 3}.
   for (int i = 1; i < dim; i++)
      if (data[i] != data[kept - 1])
         data[kept++] = data[i];

   dim = kept;
}

void Vector::InsertInSortedList(int value)
{
   // A linear scan for the first element not below value. For 7 in {2, 5, 9} it stops at position
   // 2, and Insert moves 9 up.
   int position = 0;
   while (position < dim && data[position] < value)
      position++;

   if (position < dim && data[position] == value)
      return;

   Insert(position, value);
}

void Vector::Print(FILE* file, int maxDim) const
{
   if (maxDim < 0 || maxDim > dim)
      maxDim = dim;

   std::fprintf(file, "%.15s : ", label.c_str());

   for (int i = 0; i < maxDim; i++)
      std::fprintf(file, "%7.3f ", data[i]);

   std::fprintf(file, "\n");
}

VectorFunc::VectorFunc() : func(nullptr), fmin(0.0) {}

VectorFunc::VectorFunc(double (*f)(Vector&)) : func(f), fmin(0.0) {}

// func must be set, or this method overridden, before the first call.
double VectorFunc::Evaluate(Vector& v)
{
   return func(v);
}

// h must not be zero, as it ends up in a divisor. d must be another vector than x, because d[i] is
// written while later coordinates still need x unchanged. Each coordinate costs between 4 and 20
// evaluations.
void VectorFunc::Derivative(Vector& x, Vector& d, double h)
{
   // Ridders' method: central differences with ever smaller steps, extrapolated to a zero
   // step by Neville's scheme.
   const int ntab = 10;
   // Each stage divides the step by the square root of 2. The error of a central difference
   // depends on even powers of the step, so the extrapolation weights grow by con2, that is by 2.
   const double con = std::sqrt(2.0);
   const double con2 = con * con;
   const double big = 1e30;
   const double safe = 2.0;

   // Makes the first evaluation replace whatever fmin and point held from an earlier call.
   bool first = true;
   auto evaluate = [&](Vector& v)
   {
      double value = Evaluate(v);
      if (first || value < fmin)
      {
         fmin = value;
         point.Copy(v);
         first = false;
      }
      return value;
   };

   double a[ntab][ntab];

   d.Dimension(x.dim);

   for (int i = 0; i < x.dim; i++)
   {
      // Kept so that x[i] is put back exactly; undoing the shifts by arithmetic could leave
      // rounding behind.
      double saved = x[i];
      double hh = h;

      x[i] = saved + hh;
      double up = evaluate(x);
      x[i] = saved - hh;
      double down = evaluate(x);
      x[i] = saved;

      a[0][0] = (up - down) / (2.0 * hh);
      double err = big;
      double answer = a[0][0];

      for (int stage = 1; stage < ntab; stage++)
      {
         hh /= con;

         x[i] = saved + hh;
         up = evaluate(x);
         x[i] = saved - hh;
         down = evaluate(x);
         x[i] = saved;

         a[0][stage] = (up - down) / (2.0 * hh);

         double fac = con2;
         // Column j combines two neighbouring estimates to cancel one more error term. For the
         // cube function at 1 with h = 0.1, the differences are 3.01 and 3.005, and (3.005 * 2 -
         // 3.01) / 1 gives the exact 3.
         for (int j = 1; j <= stage; j++)
         {
            a[j][stage] = (a[j - 1][stage] * fac - a[j - 1][stage - 1]) / (fac - 1.0);
            fac *= con2;

            double errt = std::fmax(std::fabs(a[j][stage] - a[j - 1][stage]),
                                    std::fabs(a[j][stage] - a[j - 1][stage - 1]));
            // The error estimate is the larger distance to the two entries just combined. err
            // starts at a huge value, so the first finite estimate is accepted.
            if (errt <= err)
            {
               err = errt;
               answer = a[j][stage];
            }
         }

         // Higher orders have started to diverge: stop early.
         if (std::fabs(a[stage][stage] - a[stage - 1][stage - 1]) >= safe * err)
            break;
      }

      d[i] = answer;
   }
}
