#include "fit/ScoreStatistic.h"

#include <algorithm>
#include <cmath>

#include "math/ChiSquareTail.h"

namespace
{

const double ln10 = 2.302585092994045684;
const double ln2 = 0.6931471805599453094;

// The logistic null fit: at most this many Newton steps, converged when the summed absolute
// step falls below the tolerance (the full fits' rule is 1e-6).
const int newtonRounds = 40;
const double tolerance = 1e-8;

// log(1 - mu + mu exp(a)) without overflow: log1p(mu expm1(a)) up to a = 700, else
// a + log1p((1 - mu) expm1(-a)).
double LogMixture(double mu, double a)
{
   if (a <= 700)
      return std::log1p(mu * std::expm1(a));
   return a + std::log1p((1 - mu) * std::expm1(-a));
}

// The probability of a case after the exponential tilt t g: logistic(eta + a), with its
// complement computed apart so that neither loses digits.
void Tilted(double eta, double a, double& p, double& q)
{
   double x = eta + a;
   if (x >= 0)
   {
      double e = std::exp(-x);
      p = 1 / (1 + e);
      q = e / (1 + e);
   }
   else
   {
      double e = std::exp(x);
      p = e / (1 + e);
      q = 1 / (1 + e);
   }
}

// log(exp(a) + exp(b)).
double LogAdd(double a, double b)
{
   if (a < b)
      std::swap(a, b);
   if (std::isinf(b) && b < 0)
      return a;
   return a + std::log1p(std::exp(b - a));
}

// The Cholesky factor L (row-major, p x p) of the symmetric a in place; false when a pivot is
// not positive beyond rounding of the diagonal.
bool Factorise(double* a, int p)
{
   for (int j = 0; j < p; j++)
   {
      double d = a[j * p + j];
      const double diagonal = d;
      for (int k = 0; k < j; k++)
         d -= a[j * p + k] * a[j * p + k];
      if (!(d > diagonal * 1e-12) || !(d > 0))
         return false;
      d = std::sqrt(d);
      a[j * p + j] = d;
      for (int i = j + 1; i < p; i++)
      {
         double s = a[i * p + j];
         for (int k = 0; k < j; k++)
            s -= a[i * p + k] * a[j * p + k];
         a[i * p + j] = s / d;
      }
      for (int i = 0; i < j; i++)
         a[i * p + j] = 0;
   }
   return true;
}

// x = L^-1 b in place (forward substitution).
void SolveLower(const double* l, int p, double* x)
{
   for (int i = 0; i < p; i++)
   {
      double s = x[i];
      for (int k = 0; k < i; k++)
         s -= l[i * p + k] * x[k];
      x[i] = s / l[i * p + i];
   }
}

// x = L^-T b in place (back substitution).
void SolveUpper(const double* l, int p, double* x)
{
   for (int i = p - 1; i >= 0; i--)
   {
      double s = x[i];
      for (int k = i + 1; k < p; k++)
         s -= l[k * p + i] * x[k];
      x[i] = s / l[i * p + i];
   }
}

} // namespace

double LogNormalUpperTail(double x)
{
   if (std::isnan(x))
      return x;
   if (x > 0)
      return -ChiSquareLog10Tail(x * x) * ln10 - ln2;
   // The tail at -x is 1 less that at x.
   return std::log1p(-0.5 * std::exp(-ChiSquareLog10Tail(x * x) * ln10));
}

double ChiSquareFromLog10Tail(double log10p)
{
   if (!(log10p > 0))
      return 0;
   if (std::isinf(log10p))
      return log10p;
   const double logp = -log10p * ln10;
   // A start from the tail's asymptotic form p ~ sqrt(2 / pi) exp(-x / 2) / sqrt(x) far out,
   // and from p ~ 1 - sqrt(2 x / pi) near 1.
   double x;
   if (log10p > 1)
   {
      x = -2 * logp;
      for (int i = 0; i < 3; i++)
         x = -2 * logp + std::log(2 / M_PI) - std::log(x);
   }
   else
   {
      double d = -std::expm1(logp);
      x = M_PI / 2 * d * d;
      if (x <= 0)
         return 0;
   }
   // Newton's method on f(x) = log tail(x) - log p, f'(x) = -density / tail, kept inside a
   // bracket by bisection.
   double lo = 0, hi = HUGE_VAL;
   for (int i = 0; i < 100; i++)
   {
      const double logTail = -ChiSquareLog10Tail(x) * ln10;
      const double f = logTail - logp;
      if (f > 0)
         lo = x;
      else
         hi = x;
      if (f == 0)
         break;
      // log density of 1 df: -x / 2 - log(2 pi x) / 2.
      const double logDensity = -0.5 * x - 0.5 * std::log(2 * M_PI * x);
      const double step = f / std::exp(logDensity - logTail);
      double next = x + step;
      if (!(next > lo && next < hi))
         next = std::isinf(hi) ? 2 * x : 0.5 * (lo + hi);
      if (std::fabs(next - x) <= 1e-15 * x)
      {
         x = next;
         break;
      }
      x = next;
   }
   return x;
}

void ScoreNull::Reserve(int rows, int columns)
{
   maxRows = rows;
   maxColumns = columns;
   mu.assign(rows, 0.0);
   w.assign(rows, 0.0);
   eta.assign(rows, 0.0);
   residual.assign(rows, 0.0);
   m.assign((size_t)rows * columns, 0.0);
   factor.assign((size_t)columns * columns, 0.0);
   b.assign(columns, 0.0);
   u.assign(columns, 0.0);
   fitted = false;
}

bool ScoreNull::FitLogistic(const double* const* design, int columns, const double* y, int rows,
                            const double* offset)
{
   fitted = false;
   logistic = true;
   n = rows;
   p = columns;
   if (n == 0 || n > maxRows || p > maxColumns)
      return false;
   // Newton's method from all-zero coefficients; the model is evaluated once more at the
   // coefficients of the step that fell below the tolerance.
   for (int c = 0; c < p; c++)
      b[c] = 0;
   bool converged = false;
   for (int round = 0; round < newtonRounds; round++)
   {
      for (int i = 0; i < n; i++)
      {
         double e = offset != nullptr ? offset[i] : 0;
         for (int c = 0; c < p; c++)
            e += design[c][i] * b[c];
         eta[i] = e;
         double q;
         Tilted(e, 0, mu[i], q);
         w[i] = mu[i] * q;
      }
      if (converged)
         break;
      double* a = factor.data();
      for (int r = 0; r < p; r++)
         for (int c = 0; c <= r; c++)
         {
            double s = 0;
            for (int i = 0; i < n; i++)
               s += design[r][i] * w[i] * design[c][i];
            a[r * p + c] = a[c * p + r] = s;
         }
      if (!Factorise(a, p))
         return false;
      for (int c = 0; c < p; c++)
      {
         double s = 0;
         for (int i = 0; i < n; i++)
            s += design[c][i] * (y[i] - mu[i]);
         u[c] = s;
      }
      SolveLower(a, p, u.data());
      SolveUpper(a, p, u.data());
      double change = 0;
      for (int c = 0; c < p; c++)
      {
         b[c] += u[c];
         change += std::fabs(u[c]);
      }
      if (!std::isfinite(change))
         return false;
      converged = change < tolerance;
   }
   if (!converged)
      return false;
   scale = 1;
   return Project(design, y);
}

bool ScoreNull::FitLinear(const double* const* design, int columns, const double* y, int rows,
                          const double* offset)
{
   fitted = false;
   logistic = false;
   n = rows;
   p = columns;
   if (n <= p || n > maxRows || p > maxColumns)
      return false;
   for (int i = 0; i < n; i++)
   {
      mu[i] = offset != nullptr ? offset[i] : 0;
      w[i] = 1;
   }
   // The fitted values come from the projection itself (Project): y - mu projected off the
   // design, mu the offsets, is the least-squares residual.
   if (!Project(design, y))
      return false;
   double rss = 0, yy = 0;
   for (int i = 0; i < n; i++)
   {
      rss += residual[i] * residual[i];
      yy += (y[i] - mu[i]) * (y[i] - mu[i]);
   }
   // A trait the covariates predict leaves only rounding.
   if (!(rss > 1e-24 * yy))
   {
      fitted = false;
      return false;
   }
   scale = rss / (n - p);
   return true;
}

bool ScoreNull::Project(const double* const* design, const double* y)
{
   const int rows = n, columns = p;
   // L L' = X'WX, M = X L^-T.
   double* a = factor.data();
   for (int r = 0; r < columns; r++)
      for (int c = 0; c <= r; c++)
      {
         double s = 0;
         for (int i = 0; i < rows; i++)
            s += design[r][i] * w[i] * design[c][i];
         a[r * columns + c] = a[c * columns + r] = s;
      }
   if (!Factorise(a, columns))
      return false;
   for (int i = 0; i < rows; i++)
   {
      double* mi = m.data() + (size_t)i * columns;
      for (int c = 0; c < columns; c++)
         mi[c] = design[c][i];
      SolveLower(a, columns, mi);
   }
   // residual = (y - mu) - W M (M'(y - mu)), twice: X'residual = 0 to rounding.
   for (int i = 0; i < rows; i++)
      residual[i] = y[i] - mu[i];
   for (int pass = 0; pass < 2; pass++)
   {
      double* c = u.data();
      for (int k = 0; k < columns; k++)
         c[k] = 0;
      for (int i = 0; i < rows; i++)
      {
         const double* mi = m.data() + (size_t)i * columns;
         for (int k = 0; k < columns; k++)
            c[k] += mi[k] * residual[i];
      }
      for (int i = 0; i < rows; i++)
      {
         const double* mi = m.data() + (size_t)i * columns;
         double s = 0;
         for (int k = 0; k < columns; k++)
            s += mi[k] * c[k];
         residual[i] -= w[i] * s;
      }
   }
   fitted = true;
   return true;
}

void ScoreStatistic::Reserve(int rows, int columns)
{
   z.assign(columns, 0.0);
   termG.assign(rows, 0.0);
   termMu.assign(rows, 0.0);
   termEta.assign(rows, 0.0);
   carriers.assign(rows, 0);
}

void ScoreStatistic::Test(const ScoreNull& null, const double* g, bool saddlePoint,
                          ScoreOutcome& outcome)
{
   outcome = ScoreOutcome();
   if (!null.fitted || (int)carriers.size() < null.n || (int)z.size() < null.p)
      return;
   const int n = null.n, p = null.p;
   const double* residual = null.residual.data();
   const double* w = null.w.data();
   const double* mu = null.mu.data();
   const double* eta = null.eta.data();
   const double* m = null.m.data();
   const double scale = null.scale;
   // Carriers after the flip of a mean dosage above 1 (2 - g has the score and g~ of g,
   // negated, since the intercept spans the constant 2).
   double sum = 0;
   for (int i = 0; i < n; i++)
      sum += g[i];
   const bool flip = sum > n;
   const double shift = flip ? 2 : 0, sign = flip ? -1 : 1;
   int count = 0;
   for (int i = 0; i < n; i++)
   {
      carriers[count] = i;
      count += (g[i] != shift);
   }
   const bool rare = count < rareCarriers * n;

   // S, g'Wg and z = M'W g over the persons with h = sign (g - shift) != 0 (all of them for a
   // common marker).
   double* zz = z.data();
   for (int k = 0; k < p; k++)
      zz[k] = 0;
   double score = 0, gwg = 0;
   const int persons = rare ? count : n;
   for (int j = 0; j < persons; j++)
   {
      const int i = rare ? carriers[j] : j;
      const double h = sign * (g[i] - shift);
      score += h * residual[i];
      const double wh = w[i] * h;
      gwg += wh * h;
      const double* mi = m + (size_t)i * p;
      for (int k = 0; k < p; k++)
         zz[k] += mi[k] * wh;
   }
   double projected = 0;
   for (int k = 0; k < p; k++)
      projected += zz[k] * zz[k];
   const double variance = (gwg - projected) * scale;
   // A dosage the covariates explain leaves only rounding.
   if (!(variance > 1e-12 * gwg * scale))
      return;
   outcome.valid = true;
   outcome.score = sign * score;
   outcome.variance = variance;
   outcome.chisq = score * score / variance;
   outcome.effect = sign * score * scale / variance;
   outcome.residualVariance = scale;
   outcome.log10p = ChiSquareLog10Tail(outcome.chisq);
   outcome.equivalentChisq = outcome.chisq;
   if (!saddlePoint || !null.logistic || std::fabs(score) < saddleCutoff * std::sqrt(variance))
      return;

   // The terms of the cumulant generating function: g~ = h - M z of the persons kept.
   terms = persons;
   double kept = 0;
   lowest = highest = 0;
   for (int j = 0; j < persons; j++)
   {
      const int i = rare ? carriers[j] : j;
      const double* mi = m + (size_t)i * p;
      double s = 0;
      for (int k = 0; k < p; k++)
         s += mi[k] * zz[k];
      const double gt = sign * (g[i] - shift) - s;
      termG[j] = gt;
      termMu[j] = mu[i];
      termEta[j] = eta[i];
      kept += w[i] * gt * gt;
      // The range of S: every person's y at the end that lowers or raises g~ (y - mu).
      const double up = gt * (1 - mu[i]), down = -gt * mu[i];
      lowest += std::min(up, down);
      highest += std::max(up, down);
   }
   restVariance = rare ? std::max(0.0, variance - kept) : 0;
   if (restVariance > 0)
   {
      lowest = -HUGE_VAL;
      highest = HUGE_VAL;
   }

   outcome.saddlePoint = true;
   const double s = std::fabs(score);
   double upper, lower;
   if (!LogTail(s, upper) || !LogTail(-s, lower))
   {
      outcome.saddleFailed = true;
      return;
   }
   const double logp = std::min(0.0, LogAdd(upper, lower));
   outcome.log10p = -logp / ln10;
   outcome.equivalentChisq = ChiSquareFromLog10Tail(outcome.log10p);
}

void ScoreStatistic::Derivatives(double t, double& k1, double& k2) const
{
   double s1 = 0, s2 = 0;
   for (int j = 0; j < terms; j++)
   {
      const double gt = termG[j];
      double pj, qj;
      Tilted(termEta[j], t * gt, pj, qj);
      s1 += gt * (pj - termMu[j]);
      s2 += gt * gt * pj * qj;
   }
   k1 = s1 + restVariance * t;
   k2 = s2 + restVariance;
}

double ScoreStatistic::Cumulant(double t) const
{
   double s0 = 0;
   for (int j = 0; j < terms; j++)
   {
      const double a = t * termG[j];
      s0 += LogMixture(termMu[j], a) - a * termMu[j];
   }
   return s0 + 0.5 * restVariance * t * t;
}

bool ScoreStatistic::Root(double s, double& zeta) const
{
   // K' increases from sum of the negative g~ (less the mean) to that of the positive ones:
   // a bracket that grows until it holds the root, and Newton's steps kept inside it.
   double lo = -HUGE_VAL, hi = HUGE_VAL;
   double t = 0;
   for (int i = 0; i < 200; i++)
   {
      double k1, k2;
      Derivatives(t, k1, k2);
      const double f = k1 - s;
      if (f == 0)
         break;
      if (f < 0)
         lo = t;
      else
         hi = t;
      double next = t - f / k2;
      if (!(k2 > 0) || !(next > lo && next < hi))
      {
         if (std::isinf(lo))
            next = hi - std::max(1.0, std::fabs(hi));
         else if (std::isinf(hi))
            next = lo + std::max(1.0, std::fabs(lo));
         else
            next = 0.5 * (lo + hi);
      }
      if (std::fabs(next - t) <= 1e-12 * std::max(1.0, std::fabs(t)) ||
          (!std::isinf(lo) && !std::isinf(hi) && hi - lo <= 1e-15 * std::fabs(t)))
      {
         zeta = next;
         return std::isfinite(zeta);
      }
      t = next;
      if (!std::isfinite(t) || std::fabs(t) > 1e300)
         return false;
   }
   zeta = t;
   double k1, k2;
   Derivatives(t, k1, k2);
   return std::fabs(k1 - s) <= 1e-8 * std::max(1.0, std::fabs(s));
}

bool ScoreStatistic::LogTail(double s, double& logTail) const
{
   // K'(t) = s has a root only inside the range of S (K' tends to its ends).
   if (std::isfinite(highest))
   {
      const double margin = 1e-9 * (highest - lowest);
      if (!(s > lowest + margin && s < highest - margin))
         return false;
   }
   double zeta;
   if (!Root(s, zeta) || zeta == 0)
      return false;
   double k1, k2;
   Derivatives(zeta, k1, k2);
   const double twice = 2 * (zeta * s - Cumulant(zeta));
   if (!(twice > 0) || !(k2 > 0) || !std::isfinite(twice))
      return false;
   const double w = (zeta > 0 ? 1 : -1) * std::sqrt(twice);
   const double v = zeta * std::sqrt(k2);
   if (!(v / w > 0))
      return false;
   const double x = w + std::log(v / w) / w;
   // The upper tail at s > 0, the lower tail (the upper one at -x) at s < 0.
   logTail = s > 0 ? LogNormalUpperTail(x) : LogNormalUpperTail(-x);
   return std::isfinite(logTail);
}
