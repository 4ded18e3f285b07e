/*
 * Two ways of fitting a logistic model, behind the same null and full calls. NewtonFitter hands
 * the columns to its regression object and reads the dosage's coefficient and variance from the
 * last position. SimplexFitter copies the data into row-wise buffers, minimises llk with amoeba,
 * and then builds the information matrix itself to get a standard error. Both keep state from the
 * full fit for FullDeviance.
 */
#include "fit/Fitters.h"

#include <cmath>

#include "fit/simplex.h"

bool NewtonFitter::FitNull(const double* const* design, int columns, const double* y, int n,
                           double& deviance)
{
   lastDesign = nullptr;
   if (!regression.FitColumns(design, columns, y, n, nrrounds, offset))
      return false;
   deviance = regression.GetDevianceColumns(design, columns, y, n, offset);
   return true;
}

bool NewtonFitter::FitFull(const double* const* design, int columns, const double* y, int n,
                           FullFit& fit)
{
   fit.model = FitModel::Logistic;
   lastDesign = nullptr;
   if (!regression.FitColumns(design, columns, y, n, nrrounds, offset))
      return false;
   lastDesign = design;
   lastColumns = columns;
   lastY = y;
   lastN = n;
   lastOffset = offset;
   const int k = columns - 1;
   fit.estimable = true;
   fit.effect = regression.B[k];
   // The tiny term keeps a zero variance from giving a zero standard error: sqrt(1e-30) is 1e-15.
   fit.stderror = std::sqrt(regression.covB[k][k] + 1e-30);
   return true;
}

// Computed on demand from the pointers FitFull kept, so the caller's arrays must still be alive
// and unchanged.
double NewtonFitter::FullDeviance()
{
   return regression.GetDevianceColumns(lastDesign, lastColumns, lastY, lastN, lastOffset);
}

namespace
{

// amoeba counts one past its limit of 1000 iterations when it gives up.
const int iterationLimit = 1000;

} // namespace

SimplexFitter::SimplexFitter(int rows, int columns)
   : full(new Simplex(rows > 0 ? rows : 1, columns)),
     null(new Simplex(rows > 0 ? rows : 1, columns - 1))
{
}

SimplexFitter::~SimplexFitter() = default;

bool SimplexFitter::Minimise(Simplex& minimiser, const double* const* design, int columns,
                             const double* y, int n, std::vector<double>& point, double& minimum)
{
   for (int i = 0; i < n; i++)
   {
      double* row = minimiser.design[i];
      for (int c = 0; c < columns; c++)
         row[c] = design[c][i];
      minimiser.response[i] = y[i];
   }
   rowdim = n;
   coldim = columns;
   point.assign(columns, 0.0);
   minimiser.iterations = 0;
   // None of these is an argument of amoeba, so they must be set before it evaluates llk.
   xpllk = minimiser.design;
   yllk = minimiser.response;
   offsetllk = offset;
   minimum = minimiser.amoeba(point.data(), columns, n, llk, 1e-15);
   // A count of 1000 still passes; 1001 means that amoeba gave up.
   return minimiser.iterations <= iterationLimit;
}

bool SimplexFitter::FitNull(const double* const* design, int columns, const double* y, int n,
                            double& deviance)
{
   double minimum;
   if (!Minimise(*null, design, columns, y, n, nullStart, minimum))
      return false;
   deviance = 2 * minimum;
   return true;
}

bool SimplexFitter::FitFull(const double* const* design, int columns, const double* y, int n,
                            FullFit& fit)
{
   fit.model = FitModel::Logistic;
   double minimum;
   if (!Minimise(*full, design, columns, y, n, start, minimum))
      return false;
   fullDeviance = 2 * minimum;

   // The information matrix X'WX at the minimum.
   X.Dimension(n, columns);
   X.Zero();
   for (int i = 0; i < n; i++)
      for (int c = 0; c < columns; c++)
         X[i][c] = full->design[i][c];
   // Stored transposed, columns by n, so that the product with X is directly X'WX. With eta 0, p
   // is 0.5 and the weight 0.25.
   weighted.Dimension(columns, n);
   for (int i = 0; i < n; i++)
   {
      double eta = offset != nullptr ? offset[i] : 0;
      for (int c = 0; c < columns; c++)
         eta += X[i][c] * start[c];
      double p = 1.0 / (1.0 + std::exp(-eta));
      double w = p * (1 - p);
      for (int c = 0; c < columns; c++)
         weighted[c][i] = w * X[i][c];
   }
   product.Product(weighted, X);
   information.Copy(product);

   // A matrix that cannot be decomposed leaves the fit without an estimate, yet the call still
   // succeeds because the deviance is already set.
   fit.estimable = false;
   if (cholesky.TryDecompose(information))
   {
      cholesky.Decompose(information);
      cholesky.Invert();
      const int k = columns - 1;
      fit.effect = start[k];
      fit.stderror = std::sqrt(cholesky.inverse[k][k] + 1e-30);
      fit.estimable = true;
   }
   return true;
}
