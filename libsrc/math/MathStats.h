#pragma once

// Distribution functions that turn test statistics into tail probabilities. Every invalid
// argument and every exhausted iteration limit is fatal through error().

// Upper-tail probability of the chi-square distribution with df degrees of freedom at x,
// gammq(df / 2, x / 2). Fatal for x < 0 or df <= 0.
double chidist(double x, double df);

// Upper-tail probability of the noncentral chi-square distribution with noncentrality ncp
// (Ding's series, AS 275). 1 for x = 0; fatal for any negative argument or when more than
// 200 terms would be needed.
double chidist(double x, double df, double ncp);

// Regularised upper incomplete gamma function Q(a, x); fatal for x < 0 or a <= 0.
double gammq(double a, double x);

// Regularised lower incomplete gamma function P(a, x); fatal for x < 0 or a <= 0.
double gammp(double a, double x);

// Stores P(a, x) by its series into *out and ln Gamma(a) into *lg. Fatal for x < 0 and
// when 200 terms do not reach a relative accuracy of 3e-7.
void gser(double* out, double a, double x, double* lg);

// Stores Q(a, x) by its continued fraction (modified Lentz) into *out and ln Gamma(a) into
// *lg. Fatal when 200 iterations do not reach a relative accuracy of 3e-7.
void gcf(double* out, double a, double x, double* lg);

// ln Gamma(x) for x > 0 by the six-term Lanczos approximation.
double gammln(double x);

// Error function and complementary error function, through the incomplete gamma function.
// These overload the C library's float erff: pass a double.
double erff(double x);
double erffc(double x);

// Complementary error function by a Chebyshev fit (fractional error below 1.2e-7).
double erfcc(double x);

// Tail area of the standard normal distribution: above x when upper is true, below x
// otherwise.
double ndist(double x, bool upper);

// Quantile of the standard normal distribution (Wichura, AS 241 PPND16). Fatal when the
// smaller tail area min(p, 1 - p) is below 1e-200; an infinity for a p that is not a number.
double ninv(double p);

// Regularised incomplete beta function I_x(a, b); fatal for x outside [0, 1].
double betai(double a, double b, double x);

// Continued fraction for the incomplete beta function (modified Lentz); fatal when 200
// iterations do not reach a relative accuracy of 3e-7.
double betacf(double a, double b, double x);

// Two-sided tail probability of Student's t with df degrees of freedom.
double tdist(double t, double df);

// Upper-tail probability of the F distribution with df1 and df2 degrees of freedom.
double fdist(double f, double df1, double df2);

// Integer square root of n: three integer Newton steps from a power of three near the root.
int introot(int n);
