#include "fit/LinearRegression.h"

#include <cmath>

namespace
{

// Inner product with four partial sums, so that the additions do not wait on one another
// (and the compiler may pair them in vector registers); the order is fixed, so every thread
// gets the same sums.
double Dot(const double* a, const double* b, int n)
{
   double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
   int i = 0;
   for (; i + 4 <= n; i += 4)
   {
      s0 += a[i] * b[i];
      s1 += a[i + 1] * b[i + 1];
      s2 += a[i + 2] * b[i + 2];
      s3 += a[i + 3] * b[i + 3];
   }
   for (; i < n; i++)
      s0 += a[i] * b[i];
   return (s0 + s1) + (s2 + s3);
}

// v -= c u.
void SubtractMultiple(double* v, double c, const double* u, int n)
{
   for (int i = 0; i < n; i++)
      v[i] -= c * u[i];
}

} // namespace

void LinearRegression::Reserve(int rows, int columns)
{
   this->rows = rows;
   maxColumns = columns;
   q.assign((size_t)rows * columns, 0.0);
   yRes.assign(rows, 0.0);
   r.assign(rows, 0.0);
   coefficients.assign(columns, 0.0);
   nullFitted = false;
}

void LinearRegression::ProjectOut(double* v, int k)
{
   // Classical Gram-Schmidt: the k inner products first, then the subtraction of the
   // projection.
   double* c = coefficients.data();
   for (int j = 0; j < k; j++)
      c[j] = Dot(q.data() + (size_t)j * rows, v, n);
   for (int j = 0; j < k; j++)
      SubtractMultiple(v, c[j], q.data() + (size_t)j * rows, n);
}

bool LinearRegression::FitNull(const double* const* design, int columns, const double* y, int n)
{
   nullFitted = false;
   this->n = n;
   this->columns = columns;
   if (n <= 0 || n > rows || columns < 1 || columns > maxColumns)
      return false;

   for (int c = 0; c < columns; c++)
   {
      double* column = q.data() + (size_t)c * rows;
      for (int i = 0; i < n; i++)
         column[i] = design[c][i];
      const double before = Dot(column, column, n);
      // Twice: the second pass removes what the rounding of the first left in the span of Q,
      // so that Q is orthonormal to working precision.
      ProjectOut(column, c);
      ProjectOut(column, c);
      const double after = Dot(column, column, n);
      if (!(before > 0) || !std::isfinite(before) ||
          !(after > collinearTolerance * collinearTolerance * before))
         return false;
      const double scale = 1.0 / std::sqrt(after);
      for (int i = 0; i < n; i++)
         column[i] *= scale;
   }

   for (int i = 0; i < n; i++)
      yRes[i] = y[i];
   yNorm = Dot(yRes.data(), yRes.data(), n);
   ProjectOut(yRes.data(), columns);
   ProjectOut(yRes.data(), columns);
   rssNull = Dot(yRes.data(), yRes.data(), n);
   nullFitted = std::isfinite(rssNull);
   return nullFitted;
}

bool LinearRegression::FitDosage(const double* dosage, LinearFit& fit)
{
   // One degree of freedom at least is left for the residual variance, and the covariates
   // leave some variation of the trait to explain.
   const double tolerance2 = collinearTolerance * collinearTolerance;
   const double rounding = residualTolerance * residualTolerance * yNorm;
   if (!nullFitted || n <= columns + 1 || !(rssNull > rounding))
      return false;

   double* d = r.data();
   for (int i = 0; i < n; i++)
      d[i] = dosage[i];
   const double before = Dot(d, d, n);
   if (!(before > 0) || !std::isfinite(before))
      return false;
   ProjectOut(d, columns);
   double dd = Dot(d, d, n);
   // One pass leaves in r an error of about the rounding unit times |d| / |r|. Where the
   // projection took away more than 99% of d's sum of squares (a dosage that hardly varies
   // about a mean far from 0), a second pass removes it.
   if (dd < 0.01 * before)
   {
      ProjectOut(d, columns);
      dd = Dot(d, d, n);
   }
   // A constant dosage, or one that the covariates predict, has no coefficient of its own.
   if (!(dd > tolerance2 * before))
      return false;
   const double dy = Dot(d, yRes.data(), n);

   const double beta = dy / dd;
   // The residual sum of squares from the residuals themselves, written over r.
   for (int i = 0; i < n; i++)
      d[i] = yRes[i] - beta * d[i];
   const double rss = Dot(d, d, n);
   if (!(rss > rounding) || !std::isfinite(rss))
      return false;

   const int p = columns + 1;
   const double s2 = rss / (n - p);
   fit.n = n;
   fit.effect = beta;
   fit.stderror = std::sqrt(s2 / dd);
   const double ratio = beta / fit.stderror;
   fit.chisq = ratio * ratio;
   // RSS_null - RSS_full from the coefficient, not as the difference of two large sums.
   const double explained = beta * beta * dd;
   fit.lrStatistic = n * std::log1p(explained / rss);
   fit.rssNull = rssNull;
   fit.rssFull = rss;
   return true;
}
