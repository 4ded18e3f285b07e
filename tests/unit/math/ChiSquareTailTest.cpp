/*
 * Pins minus log10 of a one-degree chi-square tail against fixed references, then the step that
 * turns such a logarithm back into decimal text. Staying in logarithms lets results go far below
 * the smallest double, so the second function gets the logarithm and never the probability. Both
 * tables run in loops where SCOPED_TRACE names the failing input.
 */
#include "math/ChiSquareTail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// Reference values: R 4, -pchisq(x, 1, lower.tail = FALSE, log.p = TRUE) / log(10), printed
// with 17 significant digits; the mantissas from 10^(-L - floor(-L)) in R.

TEST(ChiSquareTail, MinusLog10OfTheTailAgreesWithRsLogSpaceTail)
{
   struct Case
   {
      double x;
      double log10p;
   };
   const Case cases[] = {
       {1e-12, 3.4651700019272655e-07}, {1e-6, 0.0003466551179578636},
       {0.001, 0.011096562482616874},   {0.1, 0.12388056017455268},
       {0.5, 0.31921127782572029},      {1, 0.49851554582798913},
       {2, 0.80327346666186161},        {3.841459, 1.3010300421057357},
       {10, 2.8053740440709194},        {25, 6.2416156767266724},
       {50, 11.813196232486758},        {100, 22.817023409822095},
       {200, 44.68016810230904},        {500, 110.02202970476327},
       {1000, 218.74573410420498},      {1300, 283.94677828443776},
       {1350, 294.81232321349927},      {1400, 305.67757094696975},
       {1500, 327.40725604416645},      {2000, 436.04327371607286},
       {5000, 1087.6838365143219},      {1e4, 2173.5705128733707},
       {1e5, 21717.322159443946},       {1e6, 217150.3390119987},
       {1e8, 21714728.19322253},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.x);
      double value = ChiSquareLog10Tail(c.x);
      // The error is relative because the references run from about 3e-07 to 2e+07. None of them
      // is zero, so the division is defined.
      EXPECT_LE(std::fabs(value - c.log10p) / c.log10p, 1e-12) << value;
   }
}

TEST(ChiSquareTail, GivesZeroForNoStatisticAndPassesMissingValuesOn)
{
   EXPECT_EQ(ChiSquareLog10Tail(0), 0);
   EXPECT_EQ(ChiSquareLog10Tail(-3.5), 0);
   // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs its own check.
   EXPECT_FALSE(std::signbit(ChiSquareLog10Tail(0)));
   EXPECT_TRUE(std::isnan(ChiSquareLog10Tail(std::nan(""))));
   EXPECT_EQ(ChiSquareLog10Tail(std::numeric_limits<double>::infinity()),
             std::numeric_limits<double>::infinity());
}

TEST(ChiSquareTail, WritesPowersOfTenBelowTheSmallestDouble)
{
   struct Case
   {
      double log10p;
      int digits;
      const char* text;
   };
   // The exponent is the logarithm rounded up and the mantissa is what remains: 7.3645 gives 10^(8
   // - 7.3645) = 4.32 with exponent -8.
   const Case cases[] = {
       {1087.6838365143219, 6, "2.07092e-1088"},
       {2173.5705128733707, 6, "2.68836e-2174"},
       {217150.3390119987, 6, "4.58129e-217151"},
       {305.67757094696975, 6, "2.10101e-306"},
       {7.3645, 3, "4.32e-08"},
       {3, 6, "1e-03"},            // an exact power of ten
       {2.0000000001, 3, "1e-02"}, // 9.9999999977e-3 rounds up to the next power
       {0, 4, "1e+00"},
       {std::numeric_limits<double>::infinity(), 6, "0"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.log10p);
      char text[64];
      EXPECT_EQ(std::string(PowerOfTenText(c.log10p, c.digits, text, sizeof(text))), c.text);
   }
}
