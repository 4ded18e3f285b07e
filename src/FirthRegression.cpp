#include "FirthRegression.h"

#include <math.h>

#include <algorithm>
#include <utility>

namespace
{

// Grows v to at least size elements; never shrinks, so that a smaller fit after a larger one
// does not allocate.
void Reserve(std::vector<double>& v, size_t size)
{
   if (v.size() < size)
      v.resize(size);
}

// The Cholesky factor L (lower, by rows, zero above the diagonal) of the p x p matrix A (by
// rows; the lower triangle is read). False when a pivot is not above pivotTolerance times its
// diagonal element, which also catches a zero, negative or not finite element.
bool Factor(const double* A, double* L, int p, double pivotTolerance)
{
   for (int i = 0; i < p; i++)
   {
      for (int j = 0; j < i; j++)
      {
         double sum = A[i * p + j];
         for (int k = 0; k < j; k++)
            sum -= L[i * p + k] * L[j * p + k];
         L[i * p + j] = sum / L[j * p + j];
      }
      double pivot = A[i * p + i];
      for (int k = 0; k < i; k++)
         pivot -= L[i * p + k] * L[i * p + k];
      if (!(pivot > pivotTolerance * A[i * p + i]) || !isfinite(pivot))
         return false;
      L[i * p + i] = sqrt(pivot);
      for (int j = i + 1; j < p; j++)
         L[i * p + j] = 0.0;
   }
   return true;
}

// log det(1 + E) for the symmetric p x p matrix E (by rows), by a Cholesky factorisation of
// 1 + E into G that carries every pivot less one, so that the logarithm (log1p) keeps its
// precision when E is small; minus infinity when 1 + E is not positive definite.
double LogDeterminantOfOnePlus(const double* E, double* G, int p)
{
   double logDeterminant = 0.0;
   for (int i = 0; i < p; i++)
   {
      for (int j = 0; j < i; j++)
      {
         double sum = E[i * p + j];
         for (int k = 0; k < j; k++)
            sum -= G[i * p + k] * G[j * p + k];
         G[i * p + j] = sum / G[j * p + j];
      }
      double pivotLessOne = E[i * p + i];
      for (int k = 0; k < i; k++)
         pivotLessOne -= G[i * p + k] * G[i * p + k];
      if (!(pivotLessOne > -1.0))
         return -INFINITY;
      logDeterminant += log1p(pivotLessOne);
      G[i * p + i] = sqrt(1.0 + pivotLessOne);
   }
   return logDeterminant;
}

// Adds weight * x x' to the upper triangle of a symmetric matrix, packed by rows.
inline void AddOuter(double* packed, const double* x, double weight, int p)
{
   for (int l = 0; l < p; l++)
   {
      double wx = weight * x[l];
      for (int m = l; m < p; m++)
         *packed++ += wx * x[m];
   }
}

// The full p x p matrix (by rows) of a packed upper triangle.
void Unpack(const double* packed, double* full, int p)
{
   for (int l = 0; l < p; l++)
      for (int m = l; m < p; m++)
         full[l * p + m] = full[m * p + l] = *packed++;
}

// log(1 + e^eta), without overflow.
inline double Softplus(double eta)
{
   return (eta > 0.0 ? eta : 0.0) + log1p(exp(-fabs(eta)));
}

} // namespace

FirthRegression::FirthRegression()
{
}

bool FirthRegression::Evaluate()
{
   const int terms = p * (p + 1) / 2;
   double* packed = packedInformation.data();
   std::fill(packed, packed + terms, 0.0);
   double* row = x.data();
   for (int i = 0; i < n; i++)
   {
      double eta = 0.0;
      for (int j = 0; j < p; j++)
      {
         row[j] = columns[j][i];
         eta += row[j] * bTrial[j];
      }
      double prob = 1.0 / (1.0 + exp(-eta));
      double weight = prob * (1.0 - prob);
      trial.eta[i] = eta;
      trial.prob[i] = prob;
      trial.weight[i] = weight;
      AddOuter(packed, row, weight, p);
   }
   Unpack(packed, trial.information.data(), p);
   trialFactored = Factor(trial.information.data(), trial.factor.data(), p, pivotTolerance);
   return trialFactored;
}

double FirthRegression::Trial(const double* stepBy)
{
   const int terms = p * (p + 1) / 2;
   for (int j = 0; j < p; j++)
      bTrial[j] = b[j] + stepBy[j];

   // One pass: the trial's predictors, probabilities, weights and information, and the
   // changes, observation by observation, of the log-likelihood and of the weights, each
   // from the change d of the linear predictor by expm1 and log1p. With q the probability at
   // b, log(1 + e^(eta + d)) - log(1 + e^eta) = log1p(q expm1(d)), and the probability moves
   // by q (1 - q) expm1(d) / (1 + q expm1(d)); for d > 0 both are rewritten over expm1(-d)
   // to stay finite.
   double* packed = packedInformation.data();
   double* packedStep = packedChange.data();
   std::fill(packed, packed + terms, 0.0);
   std::fill(packedStep, packedStep + terms, 0.0);
   double* row = x.data();
   double logLikelihoodChange = 0.0;
   for (int i = 0; i < n; i++)
   {
      double eta = 0.0, d = 0.0;
      for (int j = 0; j < p; j++)
      {
         row[j] = columns[j][i];
         eta += row[j] * bTrial[j];
         d += row[j] * stepBy[j];
      }
      double prob = 1.0 / (1.0 + exp(-eta));
      double weight = prob * (1.0 - prob);
      trial.eta[i] = eta;
      trial.prob[i] = prob;
      trial.weight[i] = weight;
      AddOuter(packed, row, weight, p);

      double q = current.prob[i], w = current.weight[i];
      double softplusChange, probChange;
      if (d > 0.0)
      {
         double em = expm1(-d);
         softplusChange = d + log1p((1.0 - q) * em);
         probChange = -w * em / (1.0 + em * (1.0 - q));
      }
      else
      {
         double e = expm1(d);
         softplusChange = log1p(q * e);
         probChange = w * e / (1.0 + q * e);
      }
      logLikelihoodChange += y[i] * d - softplusChange;
      // p'(1 - p') - q(1 - q) = (p' - q)(1 - 2q - (p' - q)).
      AddOuter(packedStep, row, probChange * (1.0 - 2.0 * q - probChange), p);
   }
   Unpack(packed, trial.information.data(), p);
   trialFactored = Factor(trial.information.data(), trial.factor.data(), p, pivotTolerance);
   if (!trialFactored)
      return -INFINITY;

   // The change of the penalty: 0.5 log det(I + D) - 0.5 log det I = 0.5 log det(1 + E),
   // E = L^-1 D L^-T with I = L L' at b and D the change of the information.
   double* D = change.data();
   Unpack(packedStep, D, p);
   const double* Li = inverseFactor.data();
   double* LiD = product.data();
   for (int r = 0; r < p; r++)
      for (int c = 0; c < p; c++)
      {
         double sum = 0.0;
         for (int k = 0; k <= r; k++)
            sum += Li[r * p + k] * D[k * p + c];
         LiD[r * p + c] = sum;
      }
   double* E = D; // D is no longer needed
   for (int r = 0; r < p; r++)
      for (int c = 0; c <= r; c++)
      {
         double sum = 0.0;
         for (int k = 0; k <= c; k++)
            sum += LiD[r * p + k] * Li[c * p + k];
         E[r * p + c] = E[c * p + r] = sum;
      }
   return logLikelihoodChange + 0.5 * LogDeterminantOfOnePlus(E, changeFactor.data(), p);
}

bool FirthRegression::FitColumns(const double* const* designColumns, int columnCount,
                                 const double* responses, int observations, int maxIterations)
{
   columns = designColumns;
   y = responses;
   n = observations;
   p = columnCount;
   iterations = 0;
   if (p < 1 || n < 1)
      return false;

   const size_t square = (size_t)p * p;
   for (State* s : {&current, &trial})
   {
      Reserve(s->eta, n);
      Reserve(s->prob, n);
      Reserve(s->weight, n);
      Reserve(s->information, square);
      Reserve(s->factor, square);
   }
   for (std::vector<double>* v : {&b, &bTrial, &score, &step, &standardErrors, &x})
      Reserve(*v, p);
   for (std::vector<double>* v : {&inverseFactor, &inverse, &change, &product, &changeFactor})
      Reserve(*v, square);
   Reserve(packedInformation, (size_t)p * (p + 1) / 2);
   Reserve(packedChange, (size_t)p * (p + 1) / 2);

   // The start: every coefficient 0.
   for (int j = 0; j < p; j++)
      b[j] = bTrial[j] = 0.0;
   if (!Evaluate())
      return false;
   std::swap(current, trial);

   for (int t = 0;; t++)
   {
      // L^-1 by forward substitution, column by column, and I^-1 = L^-T L^-1.
      const double* L = current.factor.data();
      double* Li = inverseFactor.data();
      for (int c = 0; c < p; c++)
         for (int r = 0; r < p; r++)
         {
            if (r < c)
            {
               Li[r * p + c] = 0.0;
               continue;
            }
            double sum = r == c ? 1.0 : 0.0;
            for (int k = c; k < r; k++)
               sum -= L[r * p + k] * Li[k * p + c];
            Li[r * p + c] = sum / L[r * p + r];
         }
      for (int r = 0; r < p; r++)
         for (int c = 0; c <= r; c++)
         {
            double sum = 0.0;
            for (int k = r; k < p; k++)
               sum += Li[k * p + r] * Li[k * p + c];
            inverse[r * p + c] = inverse[c * p + r] = sum;
         }

      // The modified score, with h_i = w_i x_i' I^-1 x_i = w_i |L^-1 x_i|^2.
      std::fill(score.begin(), score.begin() + p, 0.0);
      double* row = x.data();
      for (int i = 0; i < n; i++)
      {
         for (int j = 0; j < p; j++)
            row[j] = columns[j][i];
         double squares = 0.0;
         for (int r = 0; r < p; r++)
         {
            double sum = 0.0;
            for (int k = 0; k <= r; k++)
               sum += Li[r * p + k] * row[k];
            squares += sum * sum;
         }
         double prob = current.prob[i];
         double h = current.weight[i] * squares;
         double residual = y[i] - prob + h * (0.5 - prob);
         for (int j = 0; j < p; j++)
            score[j] += residual * row[j];
      }

      // The step I^-1 U*.
      double largestStep = 0.0, largestScore = 0.0;
      for (int r = 0; r < p; r++)
      {
         double sum = 0.0;
         for (int c = 0; c < p; c++)
            sum += inverse[r * p + c] * score[c];
         step[r] = sum;
         largestStep = std::max(largestStep, fabs(sum));
         largestScore = std::max(largestScore, fabs(score[r]));
      }
      if (!isfinite(largestStep) || !isfinite(largestScore))
         return false;

      if (largestStep < tolerance && largestScore < tolerance)
      {
         // Converged: the standard errors and l* at b.
         double logLikelihood = 0.0;
         for (int i = 0; i < n; i++)
            logLikelihood += y[i] * current.eta[i] - Softplus(current.eta[i]);
         double halfLogDeterminant = 0.0;
         for (int j = 0; j < p; j++)
         {
            halfLogDeterminant += log(L[j * p + j]);
            standardErrors[j] = sqrt(inverse[j * p + j]);
         }
         penalizedLogLikelihood = logLikelihood + halfLogDeterminant;
         return isfinite(penalizedLogLikelihood);
      }
      if (t >= maxIterations)
         return false;

      if (largestStep > maximumStep)
         for (int j = 0; j < p; j++)
            step[j] *= maximumStep / largestStep;
      // Halve while l* rises by less than sufficientIncrease times U*'step (U* is the
      // gradient of l*, so U*'step is the rise the slope at b predicts); a change that is
      // not a number counts as too small.
      for (int halvings = 0;; halvings++)
      {
         double predicted = 0.0;
         for (int j = 0; j < p; j++)
            predicted += score[j] * step[j];
         double gain = Trial(step.data());
         if (gain >= sufficientIncrease * predicted || halvings == maximumHalvings)
            break;
         for (int j = 0; j < p; j++)
            step[j] *= 0.5;
      }
      if (!trialFactored)
         return false;
      std::swap(b, bTrial);
      std::swap(current, trial);
      iterations++;
   }
}
