#pragma once

#include <memory>
#include <vector>

#include "fit/Fitter.h"
#include "fit/LogisticRegression.h"
#include "math/MathCholesky.h"
#include "math/MathMatrix.h"

class Simplex;

// Newton-Raphson iterations (LogisticRegression) with at most nrrounds iterations; the
// standard error from the covariance of the last iteration.
class NewtonFitter : public Fitter
{
public:
   explicit NewtonFitter(int nrrounds) : nrrounds(nrrounds) {}

   bool FitNull(const double* const* design, int columns, const double* y, int n,
                double& deviance) override;
   bool FitFull(const double* const* design, int columns, const double* y, int n,
                FullFit& fit) override;
   double FullDeviance() override;

private:
   int nrrounds;
   LogisticRegression regression;
   const double* const* lastDesign = nullptr;
   int lastColumns = 0;
   const double* lastY = nullptr;
   const double* lastOffset = nullptr;
   int lastN = 0;
};

// The downhill simplex minimiser of minus the log-likelihood from all-zero coefficients; the
// standard error from the inverse of the information matrix at the minimum.
class SimplexFitter : public Fitter
{
public:
   // rows: the most observations a fit will have; columns: the full model's columns.
   SimplexFitter(int rows, int columns);
   ~SimplexFitter() override;

   bool FitNull(const double* const* design, int columns, const double* y, int n,
                double& deviance) override;
   bool FitFull(const double* const* design, int columns, const double* y, int n,
                FullFit& fit) override;
   double FullDeviance() override { return fullDeviance; }

private:
   // Copies the design into the rows of minimiser and minimises; false when it gave up.
   bool Minimise(Simplex& minimiser, const double* const* design, int columns, const double* y,
                 int n, std::vector<double>& start, double& minimum);

   std::unique_ptr<Simplex> full, null;
   std::vector<double> start, nullStart;
   double fullDeviance = 0;
   Matrix X, weighted, product, information;
   Cholesky cholesky;
};
