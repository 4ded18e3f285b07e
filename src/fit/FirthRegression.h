#pragma once

#include <vector>

struct FirthPass;

// Firth's penalized logistic regression (Firth 1993; Heinze and Schemper 2002): the
// coefficients b that maximise l*(b) = l(b) + 0.5 log det I(b), l the log-likelihood of the
// logistic model and I = X'WX its information matrix. The maximum is finite also where the
// maximum-likelihood estimate is not (complete or quasi-complete separation, rare markers).
//
// The fit is Newton-Raphson from all coefficients 0 on the modified score
// U*(b) = X'(y - p + h (1/2 - p)), h the diagonal of the hat matrix W^(1/2) X I^-1 X' W^(1/2):
// the step is I^-1 U*; a step whose largest element exceeds 5 is scaled down to 5; the step is
// halved, at most 25 times, while l* rises by less than a quarter of U*'step (the rise that
// the slope predicts: U* is the gradient of l*); converged when the largest absolute step and
// the largest absolute element of U* are both below 1e-8.
//
// Halving only while l* decreases is not enough: the information matrix can understate the
// curvature of l* by up to a factor 2 (exactly 2 for one observation on its own coefficient,
// nearly so for the lone carrier of a rare marker), and the full steps then jump back and
// forth across the maximum at an almost constant distance, where l* hardly changes. A full
// step that gains less than a quarter of the predicted rise has jumped past the maximum by
// more than a third of its length; half of it lands near the maximum. The change of l* is
// computed term by term, so that the test holds where l* itself cannot resolve the change.
//
// An object owns all of its working storage and reuses it: after the first fit of a given
// size no fit allocates. Objects share nothing, so every thread can own one.
class FirthRegression
{
public:
   // The bound on the largest absolute step and on the largest absolute element of U*.
   static constexpr double tolerance = 1e-8;
   // The largest element a step may have, and the most halvings of one step.
   static constexpr double maximumStep = 5.0;
   static constexpr int maximumHalvings = 25;
   // A step is halved while l* rises by less than this fraction of U*'step.
   static constexpr double sufficientIncrease = 0.25;
   // The information matrix counts as singular when a pivot of its Cholesky factorisation
   // falls to this fraction of its diagonal element (1 - R^2 of that column, weighted, on the
   // columns before it): exact collinearity leaves only rounding there.
   static constexpr double pivotTolerance = 1e-10;

   FirthRegression();

   // Fits the model of y (n responses, 1 for a case and 0 for a control) on a design given by
   // columns: columns[j] holds the n values of design column j (column 0 the intercept), for
   // p >= 1 columns, with at most maxIterations steps (0: only the start is tested). Returns
   // true with the coefficients, their standard errors and the penalized log-likelihood set
   // when the fit converges; false, leaving them unspecified, when it does not within
   // maxIterations steps, when an information matrix is singular (a column that is a
   // multiple of others, such as a constant dosage beside the intercept) or when a value is
   // not finite.
   // offset, where not null, holds n offsets added to the linear predictor.
   bool FitColumns(const double* const* columns, int p, const double* y, int n, int maxIterations,
                   const double* offset = nullptr);

   // Of the last successful fit: coefficient j, its standard error (the square root of
   // element j of the diagonal of I^-1 at the estimate), l* at the estimate, and the number
   // of steps taken. Twice the difference of l* between a model and the same model without
   // its last column is the penalized likelihood-ratio chi-square; each model carrying its own
   // penalty, it can fall slightly below 0 where the last column carries little information.
   double Coefficient(int j) const { return b[j]; }
   double StandardError(int j) const { return standardErrors[j]; }
   double PenalizedLogLikelihood() const { return penalizedLogLikelihood; }
   int Iterations() const { return iterations; }

private:
   // What is kept of the model at one set of coefficients: the linear predictors, fitted
   // probabilities and weights per observation, the information matrix and its Cholesky
   // factor, by rows.
   struct State
   {
      std::vector<double> eta, prob, weight;
      std::vector<double> information, factor;
   };

   // Sets trial to the model at coefficients + step and returns l*(coefficients + step) -
   // l*(coefficients), or minus infinity when the trial's information matrix is singular
   // (trialFactored then false).
   double Trial(const double* step);
   // The model at coefficients bTrial into trial; false when its information is singular.
   bool Evaluate();
   // What the passes over the observations read and write, for the current fit.
   FirthPass Describe();

   const double* const* columns = nullptr;
   const double* y = nullptr;
   const double* offset = nullptr;
   int n = 0, p = 0;

   State current, trial;
   bool trialFactored = false;
   std::vector<double> b, bTrial, score, step, standardErrors;
   std::vector<double> x;                      // one observation's row of the design
   std::vector<double> inverseFactor, inverse; // L^-1 (lower) and I^-1 at b, by rows
   // The trial's sums, packed upper triangles: its information and the change of it from b.
   std::vector<double> packedInformation, packedChange;
   // The change of the information, then L^-1 times it and the factor of 1 + L^-1 D L^-T.
   std::vector<double> change, product, changeFactor;
   double penalizedLogLikelihood = 0.0;
   int iterations = 0;
};
