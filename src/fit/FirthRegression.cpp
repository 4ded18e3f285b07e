#include "fit/FirthRegression.h"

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

// The probability 1 / (1 + e^-eta) and the weight p (1 - p), the weight as e^-|eta| /
// (1 + e^-|eta|)^2 so that it keeps its precision where p is near 1.
inline void Logistic(double eta, double& prob, double& weight)
{
   double t = exp(-fabs(eta));
   double s = 1.0 / (1.0 + t);
   prob = eta >= 0.0 ? s : t * s;
   weight = t * s * s;
}

#if defined(__clang__)
#define TARNWICK_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define TARNWICK_UNROLL _Pragma("GCC unroll 8")
#else
#define TARNWICK_UNROLL
#endif

} // namespace

// What the passes over the observations read and write.
struct FirthPass
{
   const double* const* columns; // p columns of n values
   const double* y;              // n responses
   const double* offset;         // n offsets added to the linear predictor, or null for none
   int n, p;
   const double* b;             // the coefficients evaluated
   const double* step;          // trial: the step from the current coefficients to b
   const double* inverseFactor; // score: L^-1 at the current coefficients, by rows
   const double* prob;          // the current probabilities and weights
   const double* weight;
   double* trialEta; // the model at b
   double* trialProb;
   double* trialWeight;
   double* packedInformation; // p (p + 1) / 2 sums each: the information at b, its change
   double* packedChange;
   double* score; // p sums
   double* row;   // p values: one observation
};

namespace
{

typedef FirthPass Pass;

// The passes for P columns (0: any number). With P fixed the loops over the columns unroll
// and the sums stay in registers; otherwise they are kept in the pass's storage.
template <int P> struct Passes
{
   static constexpr int terms = P * (P + 1) / 2;

   // Sets the trial model at b: predictors, probabilities, weights and the information.
   static void Evaluate(const Pass& a)
   {
      const int p = P > 0 ? P : a.p;
      double fixedRow[P > 0 ? P : 1], fixedInformation[P > 0 ? terms : 1];
      double* row = P > 0 ? fixedRow : a.row;
      double* information = P > 0 ? fixedInformation : a.packedInformation;
      const int t = p * (p + 1) / 2;
      for (int k = 0; k < t; k++)
         information[k] = 0.0;
      for (int i = 0; i < a.n; i++)
      {
         double eta = a.offset != nullptr ? a.offset[i] : 0.0;
         TARNWICK_UNROLL
         for (int j = 0; j < p; j++)
         {
            row[j] = a.columns[j][i];
            eta += row[j] * a.b[j];
         }
         double prob, weight;
         Logistic(eta, prob, weight);
         a.trialEta[i] = eta;
         a.trialProb[i] = prob;
         a.trialWeight[i] = weight;
         int k = 0;
         TARNWICK_UNROLL
         for (int l = 0; l < p; l++)
         {
            double wx = weight * row[l];
            TARNWICK_UNROLL
            for (int m = l; m < p; m++, k++)
               information[k] += wx * row[m];
         }
      }
      if (P > 0)
         for (int k = 0; k < t; k++)
            a.packedInformation[k] = information[k];
   }

   // The same, and the changes from the current model, observation by observation, of the
   // log-likelihood and of the weights, each from the change d of the linear predictor by
   // expm1 and log1p: with q the probability at the current coefficients,
   // log(1 + e^(eta + d)) - log(1 + e^eta) = log1p(q expm1(d)), and the probability moves by
   // q (1 - q) expm1(d) / (1 + q expm1(d)); for d > 0 both are rewritten over expm1(-d) to
   // stay finite. Returns the change of the log-likelihood.
   static double Trial(const Pass& a)
   {
      const int p = P > 0 ? P : a.p;
      double fixedRow[P > 0 ? P : 1], fixedInformation[P > 0 ? terms : 1],
          fixedChange[P > 0 ? terms : 1];
      double* row = P > 0 ? fixedRow : a.row;
      double* information = P > 0 ? fixedInformation : a.packedInformation;
      double* change = P > 0 ? fixedChange : a.packedChange;
      const int t = p * (p + 1) / 2;
      for (int k = 0; k < t; k++)
         information[k] = change[k] = 0.0;
      double logLikelihoodChange = 0.0;
      for (int i = 0; i < a.n; i++)
      {
         double eta = a.offset != nullptr ? a.offset[i] : 0.0, d = 0.0;
         TARNWICK_UNROLL
         for (int j = 0; j < p; j++)
         {
            row[j] = a.columns[j][i];
            eta += row[j] * a.b[j];
            d += row[j] * a.step[j];
         }
         double prob, weight;
         Logistic(eta, prob, weight);
         a.trialEta[i] = eta;
         a.trialProb[i] = prob;
         a.trialWeight[i] = weight;

         double q = a.prob[i], w = a.weight[i];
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
         logLikelihoodChange += a.y[i] * d - softplusChange;
         // p'(1 - p') - q(1 - q) = (p' - q)(1 - 2q - (p' - q)).
         double weightChange = probChange * (1.0 - 2.0 * q - probChange);

         int k = 0;
         TARNWICK_UNROLL
         for (int l = 0; l < p; l++)
         {
            double wx = weight * row[l], cx = weightChange * row[l];
            TARNWICK_UNROLL
            for (int m = l; m < p; m++, k++)
            {
               information[k] += wx * row[m];
               change[k] += cx * row[m];
            }
         }
      }
      if (P > 0)
         for (int k = 0; k < t; k++)
         {
            a.packedInformation[k] = information[k];
            a.packedChange[k] = change[k];
         }
      return logLikelihoodChange;
   }

   // The modified score U* = X'(y - p + h (1/2 - p)) at the current model, with
   // h_i = w_i x_i' I^-1 x_i = w_i |L^-1 x_i|^2.
   static void Score(const Pass& a)
   {
      const int p = P > 0 ? P : a.p;
      double fixedRow[P > 0 ? P : 1], fixedScore[P > 0 ? P : 1];
      double* row = P > 0 ? fixedRow : a.row;
      double* score = P > 0 ? fixedScore : a.score;
      const double* Li = a.inverseFactor;
      for (int j = 0; j < p; j++)
         score[j] = 0.0;
      for (int i = 0; i < a.n; i++)
      {
         TARNWICK_UNROLL
         for (int j = 0; j < p; j++)
            row[j] = a.columns[j][i];
         double squares = 0.0;
         TARNWICK_UNROLL
         for (int r = 0; r < p; r++)
         {
            double sum = 0.0;
            TARNWICK_UNROLL
            for (int k = 0; k <= r; k++)
               sum += Li[r * p + k] * row[k];
            squares += sum * sum;
         }
         double prob = a.prob[i];
         double h = a.weight[i] * squares;
         double residual = a.y[i] - prob + h * (0.5 - prob);
         TARNWICK_UNROLL
         for (int j = 0; j < p; j++)
            score[j] += residual * row[j];
      }
      if (P > 0)
         for (int j = 0; j < p; j++)
            a.score[j] = score[j];
   }
};

// The passes for a.p columns: unrolled for the common small models.
template <template <int> class Body> auto Dispatch(const Pass& a)
{
   switch (a.p)
   {
   case 1:
      return Body<1>::Run(a);
   case 2:
      return Body<2>::Run(a);
   case 3:
      return Body<3>::Run(a);
   case 4:
      return Body<4>::Run(a);
   case 5:
      return Body<5>::Run(a);
   case 6:
      return Body<6>::Run(a);
   case 7:
      return Body<7>::Run(a);
   case 8:
      return Body<8>::Run(a);
   default:
      return Body<0>::Run(a);
   }
}

template <int P> struct EvaluateBody
{
   static void Run(const Pass& a) { Passes<P>::Evaluate(a); }
};
template <int P> struct TrialBody
{
   static double Run(const Pass& a) { return Passes<P>::Trial(a); }
};
template <int P> struct ScoreBody
{
   static void Run(const Pass& a) { Passes<P>::Score(a); }
};

} // namespace

FirthRegression::FirthRegression() {}

bool FirthRegression::Evaluate()
{
   Pass a = Describe();
   Dispatch<EvaluateBody>(a);
   Unpack(packedInformation.data(), trial.information.data(), p);
   trialFactored = Factor(trial.information.data(), trial.factor.data(), p, pivotTolerance);
   return trialFactored;
}

double FirthRegression::Trial(const double* stepBy)
{
   for (int j = 0; j < p; j++)
      bTrial[j] = b[j] + stepBy[j];
   Pass a = Describe();
   a.step = stepBy;
   double logLikelihoodChange = Dispatch<TrialBody>(a);
   Unpack(packedInformation.data(), trial.information.data(), p);
   trialFactored = Factor(trial.information.data(), trial.factor.data(), p, pivotTolerance);
   if (!trialFactored)
      return -INFINITY;

   // The change of the penalty: 0.5 log det(I + D) - 0.5 log det I = 0.5 log det(1 + E),
   // E = L^-1 D L^-T with I = L L' at b and D the change of the information.
   double* D = change.data();
   Unpack(packedChange.data(), D, p);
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

FirthPass FirthRegression::Describe()
{
   Pass a;
   a.columns = columns;
   a.y = y;
   a.offset = offset;
   a.n = n;
   a.p = p;
   a.b = bTrial.data();
   a.step = nullptr;
   a.inverseFactor = inverseFactor.data();
   a.prob = current.prob.data();
   a.weight = current.weight.data();
   a.trialEta = trial.eta.data();
   a.trialProb = trial.prob.data();
   a.trialWeight = trial.weight.data();
   a.packedInformation = packedInformation.data();
   a.packedChange = packedChange.data();
   a.score = score.data();
   a.row = x.data();
   return a;
}

bool FirthRegression::FitColumns(const double* const* designColumns, int columnCount,
                                 const double* responses, int observations, int maxIterations,
                                 const double* offsets)
{
   columns = designColumns;
   y = responses;
   offset = offsets;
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

      // The modified score.
      Dispatch<ScoreBody>(Describe());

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
