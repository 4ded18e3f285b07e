#include "math/ChiSquareTail.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

const double ln10 = 2.302585092994045684;
const double logSqrtPi = 0.5723649429247000871; // log(sqrt(pi))

// log erfc(z) for z >= 20, where erfc itself would underflow soon: erfc(z) =
// exp(-z^2) / sqrt(pi) * K(z) with Laplace's continued fraction
// K(z) = 1 / (z + (1/2) / (z + (2/2) / (z + (3/2) / (z + ...)))), evaluated from the back.
// At z >= 20 forty terms leave an error far below a double's rounding.
double LogErfcLarge(double z)
{
   double tail = z;
   for (int n = 40; n >= 1; n--)
      tail = z + (n * 0.5) / tail;
   return -z * z - logSqrtPi - std::log(tail);
}

} // namespace

double ChiSquareLog10Tail(double x)
{
   if (std::isnan(x))
      return x;
   if (x <= 0)
      return 0;
   if (std::isinf(x))
      return x;
   // The tail of one degree of freedom is erfc(sqrt(x / 2)).
   const double z = std::sqrt(x * 0.5);
   double logp;
   if (z < 0.5)
      logp = std::log1p(-std::erf(z)); // p near 1: log1p keeps the small difference
   else if (z < 20)
      logp = std::log(std::erfc(z));
   else
      logp = LogErfcLarge(z);
   return -logp / ln10;
}

const char* PowerOfTenText(double log10p, int digits, char* text, int size)
{
   if (std::isinf(log10p) && log10p > 0)
   {
      std::snprintf(text, size, "0");
      return text;
   }
   // 10^-L = m * 10^e with e = floor(-L) and m = 10^(-L - e) in [1, 10).
   double exponent = std::floor(-log10p);
   double mantissa = std::pow(10.0, -log10p - exponent);
   // Rounding to `digits` digits may carry the mantissa to 10.
   char digitsText[32];
   std::snprintf(digitsText, sizeof(digitsText), "%.*f", digits - 1, mantissa);
   if (std::atof(digitsText) >= 10)
   {
      exponent += 1;
      std::snprintf(digitsText, sizeof(digitsText), "%.*f", digits - 1, mantissa / 10);
   }
   // Trailing zeros of the mantissa say nothing.
   char* end = digitsText + std::strlen(digitsText);
   if (std::strchr(digitsText, '.') != nullptr)
   {
      while (end[-1] == '0')
         *--end = '\0';
      if (end[-1] == '.')
         *--end = '\0';
   }
   std::snprintf(text, size, "%se%s%02.0f", digitsText, exponent < 0 ? "-" : "+",
                 std::fabs(exponent));
   return text;
}
