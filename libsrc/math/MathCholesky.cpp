#include "math/MathCholesky.h"

#include "base/Error.h"

#include <cmath>

Cholesky::Cholesky() : L("cholesky.L"), inverse("cholesky.inverse"), x("cholesky.x") {}

void Cholesky::Decompose(const Matrix& A)
{
   L.Dimension(A.rows, A.rows);
   L.Zero();
   FastDecompose(A);
}

void Cholesky::FastDecompose(const Matrix& A)
{
   Factor(A, true);
}

bool Cholesky::TryDecompose(const Matrix& A)
{
   L.Dimension(A.rows, A.rows);
   L.Zero();
   return Factor(A, false);
}

bool Cholesky::Factor(const Matrix& A, bool fatal)
{
   int n = A.rows;

   if (A.cols != n)
   {
      if (fatal)
         error("Cholesky.Decompose: Matrix %s is not square", A.label.c_str());
      return false;
   }

   L.Dimension(n, n);

   // Cholesky-Banachiewicz: row i of L, then the elements below it in column i.
   for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++)
      {
         double sum = A[i][j];
         for (int k = i - 1; k >= 0; k--)
            sum -= L[j][k] * L[i][k];

         if (j == i)
         {
            // A NaN passes this test and yields a factor of NaNs.
            if (sum <= 0.0)
            {
               if (fatal)
                  error("Cholesky - matrix %s is not positive definite", A.label.c_str());
               return false;
            }
            L[i][i] = std::sqrt(sum);
         }
         else
            L[j][i] = sum / L[i][i];
      }

   return true;
}

void Cholesky::BackSubst(const Vector& b)
{
   int n = L.rows;

   x.Dimension(n);

   // Forward pass: L y = b.
   for (int i = 0; i < n; i++)
   {
      double sum = b[i];
      for (int k = i - 1; k >= 0; k--)
         sum -= L[i][k] * x[k];
      x[i] = sum / L[i][i];
   }

   // Backward pass: L' x = y.
   for (int i = n - 1; i >= 0; i--)
   {
      double sum = x[i];
      for (int k = i + 1; k < n; k++)
         sum -= x[k] * L[k][i];
      x[i] = sum / L[i][i];
   }
}

void Cholesky::Invert()
{
   int n = L.rows;

   inverse.Dimension(n, n);
   inverse.Identity();

   // A is symmetric, so row i of the result is also its column i.
   for (int i = 0; i < n; i++)
   {
      BackSubst(inverse[i]);
      inverse[i] = x;
   }
}

double Cholesky::lnDeterminantL() const
{
   double sum = 0.0;
   for (int i = 0; i < L.rows; i++)
      sum += std::log(L[i][i]);
   return sum;
}

double Cholesky::DeterminantL() const
{
   double product = 1.0;
   for (int i = 0; i < L.rows; i++)
      product *= L[i][i];
   return product;
}
