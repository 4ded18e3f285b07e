/*
 * Computes tail probabilities of the normal, chi-square, t and F distributions, the normal
 * quantile and the special functions beneath them. The central chi-square tail, erff and erffc go
 * through gammq or gammp to a series or a continued fraction, while tdist and fdist go through
 * betai to betacf; these paths all rely on gammln for their scale factors. The functions keep no
 * state between calls. Iterations that do not converge, and arguments rejected by a range check,
 * end in error.
 */
#include "math/MathStats.h"

#include "base/Error.h"

#include <cmath>

namespace
{
// Iteration limit, relative accuracy and floor of the series and continued fractions.
const int ITMAX = 200;
const double EPS = 3e-7;
const double FPMIN = 1e-30;

// One step of the modified Lentz evaluation of a continued fraction, for the term
// an / (bn + ...): updates c and d, with the floor keeping a zero denominator from stopping
// it, and returns the factor d * c that the step applies to the value.
double LentzStep(double an, double bn, double& c, double& d)
{
   // c and d carry the state from one step to the next, so the caller must pass the same pair
   // throughout. d is inverted last, after its own floor check, and a returned factor near 1 means
   // that the value has settled.
   d = an * d + bn;
   if (std::fabs(d) < FPMIN)
      d = FPMIN;
   c = bn + an / c;
   if (std::fabs(c) < FPMIN)
      c = FPMIN;
   d = 1.0 / d;
   return d * c;
}

// P(a, x) by its series below a + 1, where the series converges fast, or else Q(a, x) by its
// continued fraction; returns true when value is P.
bool IncompleteGamma(double a, double x, double& value)
{
   double gln;
   // gser and gcf yield complementary quantities, hence the flag: gammp and gammq subtract from 1
   // only when they were handed the other one. The log-gamma value in gln is not needed here.
   if (x < (a + 1.0))
   {
      gser(&value, a, x, &gln);
      return true;
   }
   gcf(&value, a, x, &gln);
   return false;
}
} // namespace

double chidist(double x, double df)
{
   // Upper tail. For x = 2 and df = 2 this is gammq(1, 1), which takes the series branch and gives
   // 1 - 0.632 = 0.368.
   return gammq(df * 0.5, x * 0.5);
}

double gammq(double a, double x)
{
   if (x < 0.0 || a <= 0.0)
      error("Invalid arguments in routine gammq");

   double value;
   return IncompleteGamma(a, x, value) ? 1.0 - value : value;
}

double gammp(double a, double x)
{
   if (x < 0.0 || a <= 0.0)
      error("Invalid arguments in routine gammp");

   double value;
   return IncompleteGamma(a, x, value) ? value : 1.0 - value;
}

void gser(double* out, double a, double x, double* lg)
{
   *lg = gammln(a);

   // Handled apart because the scale factor below takes log(x). P(a, 0) is 0, and lg has been set
   // by now, so the caller gets it in this case too.
   if (x <= 0.0)
   {
      if (x < 0.0)
         error("x less than 0 in gamma series routine (gser)");
      *out = 0.0;
      return;
   }

   // Each term is the previous one times x / (a + n). For a = 1 and x = 1 the sum runs 1, 1.5,
   // 1.667 towards 1.718, and the factor exp(-1) turns that into 0.632.
   double ap = a;
   double del = 1.0 / a;
   double sum = del;

   for (int n = 1; n <= ITMAX; n++)
   {
      ap += 1.0;
      del = del * x / ap;
      sum += del;
      if (std::fabs(del) < std::fabs(sum) * EPS)
      {
         *out = sum * std::exp(-x + a * std::log(x) - *lg);
         return;
      }
   }

   error("a too large, ITMAX too small in gamma series routine (gser)");
}

void gcf(double* out, double a, double x, double* lg)
{
   *lg = gammln(a);

   // Modified Lentz evaluation.
   double b = x + 1.0 - a;
   // Stands in for infinity, so that an / c practically vanishes in the first step.
   // IncompleteGamma comes here with x of at least a + 1, which makes b at least 2 and the
   // division below harmless.
   double c = 1.0 / FPMIN;
   double d = 1.0 / b;
   double h = d;

   int i;
   for (i = 1; i <= ITMAX; i++)
   {
      // For a whole number a the numerator is zero at i = a; the step factor is then exactly 1 and
      // the loop ends there.
      double an = -i * (i - a);
      b += 2.0;
      double del = LentzStep(an, b, c, d);
      h *= del;
      if (std::fabs(del - 1.0) < EPS)
         break;
   }

   if (i > ITMAX)
      error("a too large, ITMAX too small in gamma countinued fraction (gcf)");

   *out = std::exp(-x + a * std::log(x) - *lg) * h;
}

double gammln(double x)
{
   // Lanczos approximation, six terms.
   static const double cof[6] = {76.18009172947146,     -86.50532032941677,
                                 24.01409824083091,     -1.231739572450155,
                                 0.1208650973866179e-2, -0.5395239384953e-5};

   // Needs x > 0 because of the logarithms. y is raised before each division, so the denominators
   // run from x + 1 to x + 6; the division by x at the end steps down from gamma(x + 1) to
   // gamma(x).
   double y = x;
   double tmp = x + 5.5;
   tmp -= (x + 0.5) * std::log(tmp);
   double ser = 1.000000000190015;
   for (int j = 0; j < 6; j++)
      ser += cof[j] / ++y;
   return std::log(2.5066282746310007 * ser / x) - tmp;
}

double erff(double x)
{
   // Squaring loses the sign of x, so it is put back by hand: the function is odd.
   return x < 0.0 ? -gammp(0.5, x * x) : gammp(0.5, x * x);
}

double erffc(double x)
{
   // For larger positive x gammq gets the small tail directly from the continued fraction, where 1
   // - erff(x) would lose its digits. For x = -1 the result is 1 + 0.843 = 1.843.
   return x < 0.0 ? 1.0 + gammp(0.5, x * x) : gammq(0.5, x * x);
}

double erfcc(double x)
{
   // The fit covers non-negative arguments; negative ones use erfc(-z) = 2 - erfc(z) in the
   // return. At 0, t is 1 and the exponent sums to almost 0, giving 1.
   double z = std::fabs(x);
   double t = 1.0 / (1.0 + 0.5 * z);
   double ans =
      t * std::exp(-z * z - 1.26551223 +
                   t * (1.00002368 +
                        t * (0.37409196 +
                             t * (0.09678418 +
                                  t * (-0.18628806 +
                                       t * (0.27886807 +
                                            t * (-1.13520398 +
                                                 t * (1.48851587 +
                                                      t * (-0.82215223 + t * 0.17087277)))))))));
   return x >= 0.0 ? ans : 2.0 - ans;
}

double ndist(double z, bool upper)
{
   // Hill's rational approximations to the normal tail area.
   if (z < 0)
   {
      // By symmetry the area below -z equals the area above z: ndist(-1.96, false) becomes the
      // upper tail at 1.96, about 0.025.
      upper = !upper;
      z = -z;
   }

   // The upper tail is below 1e-13 from here on, so the lower area is reported as 1. A requested
   // upper tail is still computed, up to z = 20.
   if (z > 7.5 && !upper)
      return 1.0;

   if (z > 20)
      return upper ? 0.0 : 1.0;

   double t;
   double y = 0.5 * z * z;

   if (z < 1.28)
      t = 0.5 - z * (0.398942280444 - 0.399903438504 * y /
                                         (y + 5.75885480458 -
                                          29.8213557808 / (y + 2.62433121679 +
                                                           48.6959930692 / (y + 5.92885724438))));
   else
      t = 0.398942270385 * std::exp(-y) /
          (z - 2.8052e-8 +
           1.00000615302 /
              (z + 0.000398064794 +
               1.98615381364 /
                  (z - 0.151679116635 +
                   5.29330324926 /
                      (z + 4.8385912808 -
                       15.1508972451 / (z + 0.742380924027 + 30.789933034 / (z + 3.99019417011))))));

   return upper ? t : 1.0 - t;
}

namespace
{
// Evaluates the polynomial with coefficients c[0] + c[1] r + ... + c[7] r^7.
double Polynomial8(const double c[8], double r)
{
   double value = c[7];
   for (int i = 6; i >= 0; i--)
      value = value * r + c[i];
   return value;
}
} // namespace

double ninv(double p)
{
   // Wichura's AS 241 (PPND16): rational approximations, about 16 significant digits.
   // The leading coefficient of every denominator is 1.
   static const double a[8] = {3.3871328727963666080e0, 1.3314166789178437745e+2,
                               1.9715909503065514427e+3, 1.3731693765509461125e+4,
                               4.5921953931549871457e+4, 6.7265770927008700853e+4,
                               3.3430575583588128105e+4, 2.5090809287301226727e+3};
   static const double b[8] = {1.0,
                               4.2313330701600911252e+1, 6.8718700749205790830e+2,
                               5.3941960214247511077e+3, 2.1213794301586595867e+4,
                               3.9307895800092710610e+4, 2.8729085735721942674e+4,
                               5.2264952788528545610e+3};
   static const double c[8] = {1.42343711074968357734e0, 4.63033784615654529590e0,
                               5.76949722146069140550e0, 3.64784832476320460504e0,
                               1.27045825245236838258e0, 2.41780725177450611770e-1,
                               2.27238449892691845833e-2, 7.74545014278341407640e-4};
   static const double d[8] = {1.0,
                               2.05319162663775882187e0, 1.67638483018380384940e0,
                               6.89767334985100004550e-1, 1.48103976427480074590e-1,
                               1.51986665636164571966e-2, 5.47593808499534494600e-4,
                               1.05075007164441684324e-9};
   static const double e[8] = {6.65790464350110377720e0, 5.46378491116411436990e0,
                               1.78482653991729133580e0, 2.96560571828504891230e-1,
                               2.65321895265761230930e-2, 1.24266094738807843860e-3,
                               2.71155556874348757815e-5, 2.01033439929228813265e-7};
   static const double f[8] = {1.0,
                               5.99832206555887937690e-1, 1.36929880922735805310e-1,
                               1.48753612908506148525e-2, 7.86869131145613259100e-4,
                               1.84631831751005468180e-5, 1.42151175831644588870e-7,
                               2.04426310338993978564e-15};

   // Not a number: no quantile exists; report an infinity rather than a tail formula's NaN.
   if (std::isnan(p))
      return HUGE_VAL;

   double q = p - 0.5;

   if (std::fabs(q) < 0.425)
   {
      // 0.180625 is 0.425 squared, so r runs from just above 0 at the edge of this branch to
      // 0.180625 at p = 0.5, where q = 0 makes the result 0.
      double r = 0.180625 - q * q;
      return q * Polynomial8(a, r) / Polynomial8(b, r);
   }

   // Works with the smaller tail and restores the sign at the end. For p = 0.975, r is 0.025, its
   // transformed value 1.921 uses the first tail formula, and the result is about 1.96.
   double r = q < 0.0 ? p : 1.0 - p;

   // Also catches p = 0, p = 1 and values outside 0 to 1, whose r is zero or negative and has no
   // usable logarithm. The message shows the tail r, not p.
   if (r < 1e-200)
      error("p-value [%.2g] outside range in ninv()", r);

   double value;
   r = std::sqrt(-std::log(r));

   if (r <= 5.0)
   {
      r -= 1.6;
      value = Polynomial8(c, r) / Polynomial8(d, r);
   }
   else
   {
      r -= 5.0;
      value = Polynomial8(e, r) / Polynomial8(f, r);
   }

   return q < 0.0 ? -value : value;
}

double betai(double a, double b, double x)
{
   if (x < 0.0 || x > 1.0)
      error("betai: Bad x");

   double bt;
   // Avoids log(0) at both ends. With bt = 0 and positive a and b, x = 0 then returns 0 and x = 1
   // returns 1.
   if (x == 0.0 || x == 1.0)
      bt = 0.0;
   else
      bt = std::exp(gammln(a + b) - gammln(a) - gammln(b) + a * std::log(x) +
                    b * std::log(1.0 - x));

   // The continued fraction converges fast only below the mean; use symmetry above it.
   if (x < (a + 1.0) / (a + b + 2.0))
      return bt * betacf(a, b, x) / a;
   // I_x(a, b) = 1 - I_(1-x)(b, a), and bt is the same for both sides, so it can be reused.
   return 1.0 - bt * betacf(b, a, 1.0 - x) / b;
}

double betacf(double a, double b, double x)
{
   double qab = a + b;
   double qap = a + 1.0;
   double qam = a - 1.0;
   double c = 1.0;
   double d = 1.0 - qab * x / qap;

   if (std::fabs(d) < FPMIN)
      d = FPMIN;
   d = 1.0 / d;
   double h = d;

   int m;
   for (m = 1; m <= ITMAX; m++)
   {
      // One pass applies two terms of the fraction, and convergence is judged on the second alone.
      int m2 = 2 * m;

      // Even step of the recurrence.
      double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
      h *= LentzStep(aa, 1.0, c, d);

      // Odd step.
      aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
      double del = LentzStep(aa, 1.0, c, d);
      h *= del;
      if (std::fabs(del - 1.0) < EPS)
         break;
   }

   if (m > ITMAX)
      error("betacf: a or b too big or ITMAX too small");

   return h;
}

double tdist(double t, double df)
{
   // Two-sided probability, as t enters only squared. For t = 0 the last argument is 1 and the
   // result 1; for t = 1 and df = 1 it is 0.5.
   return betai(df * 0.5, 0.5, df / (df + t * t));
}

double fdist(double f, double df1, double df2)
{
   // Upper tail: f = 0 gives 1, and f = 1 with df1 = df2 = 2 gives 0.5.
   return betai(df2 * 0.5, df1 * 0.5, df2 / (df2 + df1 * f));
}

double chidist(double x, double df, double ncp)
{
   // Ding's series for the lower tail (AS 275): Poisson-weighted central terms.
   const int itrmax = 200;
   const double errmax = 1e-10;

   if (x < 0.0 || df < 0.0 || ncp < 0.0)
      error("Invalid arguments in chidist function");

   if (x == 0.0)
      return 1.0;

   double lambda = ncp * 0.5;
   double u = std::exp(-lambda);
   double v = u;
   double x2 = x * 0.5;
   double f2 = df * 0.5;
   double t = std::pow(x2, f2) * std::exp(-x2) / std::exp(gammln(f2 + 1.0));
   double sum = v * t;
   int n = 1;

   // The error bound below holds only once the terms decrease, that is for df + 2n > x.
   while (df + 2 * n < x)
   {
      // u is the Poisson weight for n, v the sum of the weights so far and t the central term. v
      // must be updated before it multiplies t. With ncp = 0, v stays 1; for x = df = 2 the terms
      // 0.368, 0.184, 0.061 and so on sum to 0.632.
      u = u * lambda / n;
      v += u;
      t = t * x / (df + 2 * n);
      sum += v * t;
      n++;
   }

   // Later terms shrink at least by the ratio r = x / (df + 2n) and v is at most 1, so what is
   // left out cannot exceed t * r / (1 - r), which is this quotient.
   while (t * x / (df + 2 * n - x) > errmax)
   {
      // n runs on from the first loop, so the terms added there count towards the limit as well.
      if (n > itrmax)
         error("chidist function did not converge within %d iterations\n", itrmax);

      u = u * lambda / n;
      v += u;
      t = t * x / (df + 2 * n);
      sum += v * t;
      n++;
   }

   return 1.0 - sum;
}

int introot(int n)
{
   int v = 1, r = 1;

   // Starts from a rough guess, since 3 is close to the square root of 10. For n = 1000, r reaches
   // 27, and the three Newton steps below give 32, 31 and 31 in integer arithmetic.
   while (v < n)
   {
      v *= 10;
      r *= 3;
   }

   for (int i = 0; i < 3; i++)
      r = (r + n / r) / 2;

   return r;
}
