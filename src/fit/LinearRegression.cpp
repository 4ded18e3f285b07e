#include "fit/LinearRegression.h"

#include <cmath>

namespace
{

double SumOfSquares(const double* v, int n)
{
   double sum = 0;
   for (int i = 0; i < n; i++)
      sum += v[i] * v[i];
   return sum;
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

void LinearRegression::Orthogonalise(double* v, int k)
{
   if (k == 0)
      return;
   double* c = coefficients.data();
   // Classical Gram-Schmidt twice: each pass takes the k inner products in one sweep over the
   // observations and subtracts the projection in another. The second pass removes what the
   // rounding of the first left in the span of Q.
   for (int pass = 0; pass < 2; pass++)
   {
      for (int j = 0; j < k; j++)
         c[j] = 0;
      for (int i = 0; i < n; i++)
      {
         const double vi = v[i];
         for (int j = 0; j < k; j++)
            c[j] += q[(size_t)j * rows + i] * vi;
      }
      for (int i = 0; i < n; i++)
      {
         double projection = 0;
         for (int j = 0; j < k; j++)
            projection += c[j] * q[(size_t)j * rows + i];
         v[i] -= projection;
      }
   }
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
      const double before = SumOfSquares(column, n);
      Orthogonalise(column, c);
      const double after = SumOfSquares(column, n);
      if (!(before > 0) || !std::isfinite(before) ||
          !(after > collinearTolerance * collinearTolerance * before))
         return false;
      const double scale = 1.0 / std::sqrt(after);
      for (int i = 0; i < n; i++)
         column[i] *= scale;
   }

   for (int i = 0; i < n; i++)
      yRes[i] = y[i];
   yNorm = SumOfSquares(yRes.data(), n);
   Orthogonalise(yRes.data(), columns);
   rssNull = SumOfSquares(yRes.data(), n);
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
   const double before = SumOfSquares(d, n);
   Orthogonalise(d, columns);
   double dd = 0, dy = 0;
   for (int i = 0; i < n; i++)
   {
      dd += d[i] * d[i];
      dy += d[i] * yRes[i];
   }
   // A constant dosage, or one that the covariates predict, has no coefficient of its own.
   if (!(before > 0) || !std::isfinite(before) ||
       !(dd > tolerance2 * before))
      return false;

   const double beta = dy / dd;
   double rss = 0;
   for (int i = 0; i < n; i++)
   {
      const double e = yRes[i] - beta * d[i];
      rss += e * e;
   }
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
