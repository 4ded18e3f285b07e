#pragma once

#include <vector>

// What the score test gives for one marker. The score and its variance are in the orientation
// of the dosages given; log10p and equivalentChisq belong to the p-value the test chose (the
// normal one, or the saddle-point one of a binary trait).
struct ScoreOutcome
{
   bool valid = false;          // false when the variance is not positive (no test)
   double score = 0;            // S = g~'(y - mu)
   double variance = 0;         // Var = g~'W g~ (sigma0^2 g~'g~ for a trait)
   // The one-step estimate from the null model: S / Var for a binary trait, S / g~'g~ =
   // sigma0^2 S / Var (in the trait's units) for a trait; sigma0^2 (1 for a binary trait).
   double effect = 0;
   double residualVariance = 1;
   double chisq = 0;            // S^2 / Var
   double log10p = 0;           // -log10 of the two-sided p-value
   double equivalentChisq = 0;  // the 1-df chi-square whose upper tail is that p-value
   bool saddlePoint = false;    // the saddle-point tail gave the p-value
   bool saddleFailed = false;   // a root was not found: the normal p-value stands
};

// The null model of one trait for the score test: for a binary trait the logistic fit on the
// covariates (mu, W = diag(mu (1 - mu))), for a quantitative one the least-squares fit (W = I,
// sigma0^2 = RSS0 / (n - p)). It keeps the projection as M = X L^-T, L the Cholesky factor
// of X'WX, one row of p values per person, and the residual y - mu projected off the design
// once (X'(y - mu) = 0 to rounding, so that a score needs the persons with g != 0 only).
//
// Reserve allocates, fits do not. A fitted null model is read only by the tests: several
// threads may share it.
class ScoreNull
{
public:
   // Sizes the workspaces for at most rows persons and columns null-design columns.
   void Reserve(int rows, int columns);

   // The null model of a binary trait (y 1 for a case, 0 for a control) on the design's
   // columns (design[c] holds the n values of column c, column 0 the intercept) and the n
   // offsets of the linear predictor (null for none), fitted by Newton's method from zero
   // until the summed absolute step falls below 1e-8 (the error of the estimate is then of
   // the order of that step squared); false when it did not converge in 40 steps or X'WX is
   // singular.
   bool FitLogistic(const double* const* design, int columns, const double* y, int n,
                    const double* offset = nullptr);

   // The null model of a quantitative trait (less its offsets, null for none), fitted by
   // least squares; false when the design is singular or leaves no residual degrees of
   // freedom or variation beyond rounding.
   bool FitLinear(const double* const* design, int columns, const double* y, int n,
                  const double* offset = nullptr);

   bool Fitted() const { return fitted; }
   bool Logistic() const { return logistic; }
   int Rows() const { return n; }
   // The persons Reserve sized for (0 before it).
   int Capacity() const { return maxRows; }
   // sigma0^2 = RSS0 / (n - p) of a trait's fit (1 for a binary trait).
   double ResidualVariance() const { return scale; }

private:
   friend class ScoreStatistic;
   bool Project(const double* const* design, const double* y);

   int maxRows = 0, maxColumns = 0;
   int n = 0, p = 0;
   bool logistic = false;
   bool fitted = false;
   double scale = 1;                // sigma0^2 for a trait, 1 for a binary trait
   std::vector<double> mu, w, eta;  // per person (eta the linear predictor)
   std::vector<double> residual;    // (y - mu) projected off the design
   std::vector<double> m;           // M, p values per person
   std::vector<double> factor;      // L, p x p, row-major
   std::vector<double> b, u;        // coefficients and a step, p each
};

// The score test of a marker's dosages g against a null model (ScoreNull): with
// g~ = g - X (X'WX)^-1 X'W g = g - M z, z = M'W g (O(n p)), the score S = g~'(y - mu), its
// variance g~'W g~ = g'Wg - z'z (times sigma0^2 for a trait) and the chi-square S^2 / Var.
//
// The saddle-point approximation of a binary trait's p-value: the cumulant generating
// function of S under y_i ~ Bernoulli(mu_i),
//    K(t) = sum log(1 - mu_i + mu_i exp(t g~_i)) - t sum mu_i g~_i,
// its root zeta of K'(zeta) = s by Newton's method kept inside a bracket by bisection (K'
// increases), and Barndorff-Nielsen's tail 1 - Phi(w + log(v / w) / w) with
// w = sign(zeta) sqrt(2 (zeta s - K(zeta))), v = zeta sqrt(K''(zeta)), on the log scale; the
// two-sided p-value is the upper tail at |S| plus the lower tail at -|S|. Where
// |S| / sqrt(Var) < 2 the normal p-value stands. A marker where fewer than 5% of the
// persons carry (g != 0 after g -> 2 - g for a mean dosage above 1) is tested on its
// carriers only: the score, its variance and the carriers' exact terms, and a normal term
// (variance Var less theirs) for the rest (fastSPA).
//
// Reserve allocates; tests do not. One object serves one thread.
class ScoreStatistic
{
public:
   // The fraction of carriers below which the carriers' terms alone are summed.
   static constexpr double rareCarriers = 0.05;
   // |S| / sqrt(Var) below which the normal p-value stands.
   static constexpr double saddleCutoff = 2;

   // Sizes the workspaces for at most rows persons and columns null-design columns.
   void Reserve(int rows, int columns);

   // The score test of the dosages g (null.Rows() of them, no missing ones) against null;
   // the saddle-point p-value when saddlePoint and the null model is logistic. Not valid
   // when null is not fitted.
   void Test(const ScoreNull& null, const double* g, bool saddlePoint, ScoreOutcome& outcome);

private:
   // K'(t) and K''(t), and K(t), over the kept terms.
   void Derivatives(double t, double& k1, double& k2) const;
   double Cumulant(double t) const;
   // The root of K'(t) = s; false when none was found.
   bool Root(double s, double& zeta) const;
   // The natural log of the tail of s at its root: the upper one for s > 0, the lower one
   // for s < 0; false when the tail cannot be had there.
   bool LogTail(double s, double& logTail) const;

   std::vector<double> z;  // p
   // The terms of the cumulant generating function: g~, mu and logit(mu) of the persons
   // kept, and the variance of the others' normal term.
   std::vector<double> termG, termMu, termEta;
   std::vector<int> carriers;
   int terms = 0;
   double restVariance = 0;
   double lowest = 0, highest = 0;  // the range of S over the responses
};

// The natural log of the upper tail 1 - Phi(x) of the standard normal distribution, exact far
// below the smallest double.
double LogNormalUpperTail(double x);

// The 1-df chi-square whose upper tail has -log10 log10p (log10p >= 0): the inverse of
// ChiSquareLog10Tail to rounding, also where the tail lies below the smallest double.
double ChiSquareFromLog10Tail(double log10p);
