#pragma once

#include <vector>

// The dosage's coefficient in a least-squares fit of y = intercept + covariates + dosage.
struct LinearFit
{
   int n = 0;              // observations in the fit
   double effect = 0;      // BETA
   double stderror = 0;    // sqrt(s2 [(X'X)^-1]_dd), s2 = RSS_full / (n - p)
   double chisq = 0;       // Wald chi-square (BETA / SE)^2
   double lrStatistic = 0; // n log1p((RSS_null - RSS_full) / RSS_full)
   double rssNull = 0, rssFull = 0;
};

// Least squares in double precision by a QR decomposition of the design, computed by
// classical Gram-Schmidt with one reorthogonalisation of every column of the null design
// (CGS2, "twice is enough": the columns of Q are orthonormal to rounding), and of the dosage
// column where its first pass cancels most of it. The design is never squared into
// X'X, so a dosage that hardly varies or covariates on large scales lose no more digits than
// the data hold. The dosage is the last column: the thin Q of the null design (intercept and
// covariates) and the residual of y on it are computed once by FitNull, and every marker only
// orthogonalises its dosage column r against Q, which makes
//   [(X'X)^-1]_dd = 1 / r'r,  BETA = r'y_res / r'r,  RSS_null - RSS_full = BETA^2 r'r.
// The first column of the design is the intercept, so the projection on it is the centring.
//
// A column counts as collinear with the ones before it when its norm after orthogonalisation
// falls to 1e-7 of its norm before, the tolerance with which R's lm drops an aliased column.
//
// An object owns its working storage: Reserve allocates it, fits do not. Objects share
// nothing, so every thread can own one.
class LinearRegression
{
 public:
   static constexpr double collinearTolerance = 1e-7;
   // A residual whose norm is at most this fraction of the norm of y is rounding alone.
   static constexpr double residualTolerance = 1e-12;

   // Sizes the workspaces for fits of at most rows observations and a null design of at
   // most columns columns.
   void Reserve(int rows, int columns);

   // Factorises the null design (design[c] holds the n values of column c, c < columns, column
   // 0 the intercept) and keeps the residual of y (n values) on it; the arrays must outlive
   // the fits that follow. Returns false when n is 0 or a column is collinear with the ones
   // before it (a singular design); the fits that follow then fail.
   bool FitNull(const double* const* design, int columns, const double* y, int n);

   // Fits y on the null design and the n dosages of the last FitNull. Returns false, leaving
   // fit unspecified, when the null design was singular, when there are no residual degrees of
   // freedom (n <= columns + 1), when the dosage is constant or collinear with the covariates,
   // or when a model leaves no residual variation beyond rounding: an RSS at most 1e-24 of
   // y'y (a constant trait, one that the covariates predict, or one that the full model
   // predicts, which has a standard error of 0).
   bool FitDosage(const double* dosage, LinearFit& fit);

   // RSS of the null model of the last successful FitNull.
   double NullRss() const { return rssNull; }

 private:
   // Removes from v (n values) its projection on the first k columns of Q, once.
   void ProjectOut(double* v, int k);

   int rows = 0, maxColumns = 0;
   int n = 0, columns = 0;
   bool nullFitted = false;
   std::vector<double> q;    // column c of Q at q[c * rows]
   std::vector<double> yRes; // y less its projection on Q
   std::vector<double> r;    // the dosage column being orthogonalised
   std::vector<double> coefficients;
   double rssNull = 0;
   double yNorm = 0; // y'y
};
