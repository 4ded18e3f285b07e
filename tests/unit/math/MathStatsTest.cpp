/*
 * Compares the statistical functions with fixed references, from gamma and beta building blocks up
 * to the chi-square, normal, t and F tails. Each table is looped over with a tolerance suited to
 * the function, and special points such as zero or the far tails are checked separately for exact
 * results. The building blocks are called directly as well, which helps to tell a fault in one of
 * them from a fault in a distribution built on it. The last test covers invalid arguments and
 * iterations that run out, which end in fatal errors.
 */
#include "math/MathStats.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// Reference values below were computed with R 4 (pchisq, pnorm, qnorm, pt, pf, pbeta,
// pgamma, lgamma), printed with 17 significant digits.

namespace
{

// The tolerance is a fraction of the expected value, so a tail near 1e-306 is tested as strictly
// as one near 1. An expected zero demands an exact zero, as there is nothing to divide by. A NaN
// result fails, since its comparison with the tolerance is false.
void ExpectRelative(double actual, double expected, double tolerance)
{
   if (expected == 0.0)
      EXPECT_EQ(actual, 0.0);
   else
      EXPECT_LE(std::fabs(actual - expected) / std::fabs(expected), tolerance)
         << "actual " << actual << ", expected " << expected;
}
} // namespace

TEST(MathStats, ChiSquareTailsOfOneDegreeMeetTheUsualLevels)
{
   struct Case
   {
      double x;
      double p;
   };
   const Case cases[] = {{3.841458820694124, 0.05},
                         {6.634896601021214, 0.01},
                         {10.827566170662733, 0.001}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.x);
      ExpectRelative(chidist(c.x, 1), c.p, 3e-7);
   }
}

TEST(MathStats, ChiSquareTailsMatchReferenceValues)
{
   struct Case
   {
      double x;
      double df;
      double p;
   };
   // The close pair 2.999 and 3 would expose a jump in the result between them. With two degrees
   // of freedom the tail is exp(-x / 2), so the case {2, 2} gives 1 / e. Degrees of freedom need
   // not be whole numbers, as the 0.5 shows.
   const Case cases[] = {
      {0.001, 1, 0.97477287936996038},  {0.5, 1, 0.47950012218695348},
      {1, 1, 0.31731050786291415},      {2.5, 1, 0.11384629800665812},
      {2.999, 1, 0.083315927242249788}, {3, 1, 0.083264516663550558},
      {3.5, 1, 0.061368829139401948},   {20, 1, 7.7442164310440858e-06},
      {50, 1, 1.5374597944280343e-12},  {100, 1, 1.5239706048321054e-23},
      {300, 1, 3.294362383314041e-67},  {1400, 1, 2.1010145162641344e-306},
      {2, 2, 0.36787944117144233},      {5, 3, 0.17179714429673321},
      {0.5, 4, 0.97350097883925613},    {15, 10, 0.13206185628772063},
      {40, 25, 0.029164395623152303},   {1, 0.5, 0.15351359580832244},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << "x " << c.x << " df " << c.df);
      ExpectRelative(chidist(c.x, c.df), c.p, 3e-7);
   }
}

TEST(MathStats, ChiSquareOfZeroIsExactlyOneAndHugeStatisticsUnderflowQuietly)
{
   EXPECT_EQ(chidist(0, 1), 1.0);
   // The true tail, near 1e-436, lies below the smallest double. Either zero or a tiny positive
   // number is accepted, but not a negative one or NaN.
   EXPECT_GE(chidist(2000, 1), 0.0);
   EXPECT_LT(chidist(2000, 1), 1e-300);
   EXPECT_EQ(chidist(1e6, 1), 0.0);
}

TEST(MathStats, IncompleteGammaHalvesAddToOne)
{
   struct Case
   {
      double a;
      double x;
      double lower;
      double upper;
   };
   // The first two use the series, the others the continued fraction.
   const Case cases[] = {{3, 5, 0.87534798051691887, 0.12465201948308116},
                         {0.5, 0.2, 0.47291074313446191, 0.52708925686553809},
                         {2, 1, 0.26424111765711528, 0.73575888234288467},
                         {7.5, 4, 0.076217296684532421, 0.92378270331546752}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << "a " << c.a << " x " << c.x);
      // The halves are checked separately against references, so errors that cancel in their sum
      // would still be found.
      ExpectRelative(gammp(c.a, c.x), c.lower, 3e-7);
      ExpectRelative(gammq(c.a, c.x), c.upper, 3e-7);
   }
}

TEST(MathStats, SeriesAndContinuedFractionReportTheLogGamma)
{
   // Both results come back through pointers, and the starting -1 is a value that neither expected
   // result could match.
   double value = -1, lg = -1;
   // gser yields the lower half of the incomplete gamma function, and the log gamma of 2 is ln(1)
   // = 0. That zero is why the next check uses an absolute tolerance.
   gser(&value, 2, 1, &lg);
   ExpectRelative(value, 0.26424111765711528, 3e-7);
   EXPECT_NEAR(lg, 0.0, 1e-10);

   // gcf yields the upper half instead. For a = 0.5 and x = 4 it equals erfc(2), and the log gamma
   // of 0.5 is ln(sqrt(pi)) = 0.5724.
   gcf(&value, 0.5, 4, &lg);
   ExpectRelative(value, 0.004677734981047268, 3e-7);
   EXPECT_NEAR(lg, 0.57236494292470008, 1e-10);

   // At x = 0 nothing has accumulated, so the lower half is exactly zero; lg is not examined here.
   gser(&value, 1.5, 0, &lg);
   EXPECT_EQ(value, 0.0);
}

TEST(MathStats, LogGammaMatchesReferenceValues)
{
   struct Case
   {
      double x;
      double value;
   };
   const Case cases[] = {{0.5, 0.57236494292470008}, {1, 0},
                         {1.5, -0.12078223763524518}, {2, 0},
                         {3.7, 1.4280723266653881},   {10, 12.801827480081469},
                         {100, 359.1342053695754}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.x);
      // The allowance is absolute near zero and relative for large values: 1e-10 at x = 1, where
      // the result is 0, and about 3.6e-8 at x = 100.
      EXPECT_NEAR(gammln(c.x), c.value, 1e-10 * (1 + std::fabs(c.value)));
   }
}

TEST(MathStats, ErrorFunctionsMatchReferenceValues)
{
   struct Case
   {
      double x;
      double erf;
      double erfc;
   };
   // For negative x the complement exceeds 1: erfc(-2) = 2 - erfc(2) = 1.9953. At x = 3 it is
   // checked directly because 1 - erf(3) would lose leading digits.
   const Case cases[] = {{-2, -0.99532226501895271, 1.9953222650189528},
                         {-0.5, -0.52049987781304652, 1.5204998778130465},
                         {0.1, 0.11246291601828484, 0.88753708398171516},
                         {0.5, 0.52049987781304652, 0.47950012218695348},
                         {1, 0.84270079294971478, 0.15729920705028513},
                         {2, 0.99532226501895282, 0.0046777349810472636},
                         {3, 0.99997790950300147, 2.2090496998585394e-05}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.x);
      ExpectRelative(erff(c.x), c.erf, 3e-7);
      ExpectRelative(erffc(c.x), c.erfc, 3e-7);
      // erfcc is a separate route to the same values and is held to a tighter bound than erffc.
      ExpectRelative(erfcc(c.x), c.erfc, 1.2e-7);
   }
   EXPECT_EQ(erff(0.0), 0.0);
   EXPECT_EQ(erffc(0.0), 1.0);
}

TEST(MathStats, NormalTailsMatchReferenceValues)
{
   struct Case
   {
      double x;
      double upper;
      double lower;
   };
   // The second argument of ndist selects the upper tail when true. The pairs 1.279 and 1.281, and
   // 7 and 7.6, would show a jump between neighbouring arguments. From 7.6 on the lower tail is so
   // close to 1 that only the upper one still carries information.
   const Case cases[] = {{-3, 0.9986501019683699, 0.0013498980316300946},
                         {-1.5, 0.93319279873114191, 0.066807201268858071},
                         {-0.5, 0.69146246127401301, 0.30853753872598694},
                         {0.3, 0.38208857781104733, 0.61791142218895267},
                         {1, 0.15865525393145705, 0.84134474606854293},
                         {1.279, 0.10044852794579255, 0.89955147205420749},
                         {1.281, 0.10009683304777692, 0.89990316695222305},
                         {1.96, 0.024997895148220428, 0.97500210485177963},
                         {2.5, 0.0062096653257761349, 0.99379033467422384},
                         {5, 2.8665157187919391e-07, 0.99999971334842808},
                         {7, 1.2798125438858352e-12, 0.99999999999872013},
                         {7.6, 1.4806537490048088e-14, 1},
                         {10, 7.6198530241605269e-24, 1},
                         {15, 3.6709661993127514e-51, 1}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.x);
      ExpectRelative(ndist(c.x, true), c.upper, 1e-7);
      ExpectRelative(ndist(c.x, false), c.lower, 1e-7);
      // The tails are mirror images.
      ExpectRelative(ndist(-c.x, false), c.upper, 1e-7);
   }
}

TEST(MathStats, NormalTailsAtTheCentreAndFarOut)
{
   EXPECT_EQ(ndist(0, true), 0.5);
   EXPECT_EQ(ndist(0, false), 0.5);
   // The true tail at 25 is about 3e-138 and would fit in a double, yet the result is exactly
   // zero. At 15 the small value is still returned, so the cut-off lies between the two.
   EXPECT_EQ(ndist(25, true), 0.0);
   EXPECT_EQ(ndist(25, false), 1.0);
   EXPECT_EQ(ndist(-25, true), 1.0);
   EXPECT_EQ(ndist(-25, false), 0.0);
   EXPECT_EQ(ndist(8, false), 1.0);
}

TEST(MathStats, NormalQuantilesMatchReferenceValues)
{
   struct Case
   {
      double p;
      double z;
   };
   // The pairs 0.1 and 0.9, and 0.001 and 0.999, must give opposite values. In the last case 1 -
   // 1e-12 is rounded to a double before ninv sees it, so the reference has to belong to the
   // rounded argument.
   const Case cases[] = {{1e-199, -30.129351024710243},
                         {1e-20, -9.2623400897984052},
                         {1e-10, -6.3613409024040557},
                         {0.001, -3.0902323061678132},
                         {0.025, -1.9599639845400538},
                         {0.075, -1.4395314709384557},
                         {0.1, -1.2815515655446008},
                         {0.3, -0.52440051270804067},
                         {0.6, 0.25334710313579978},
                         {0.9, 1.2815515655446008},
                         {0.97, 1.8807936081512504},
                         {0.999, 3.0902323061678132},
                         {1 - 1e-12, 7.0344869100478356}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.p);
      ExpectRelative(ninv(c.p), c.z, 1e-13);
   }
   EXPECT_EQ(ninv(0.5), 0.0);
   // NaN does not end in the fatal error that 0 and 1 cause; it comes back as an infinity, whose
   // sign is left open.
   EXPECT_TRUE(std::isinf(ninv(std::nan(""))));
}

TEST(MathStats, BetaBasedTailsMatchReferenceValues)
{
   struct TCase
   {
      double t;
      double df;
      double p;
   };
   // The result covers both tails, so the sign of t does not matter and t = 0 gives 1. The case t
   // = 3 with one degree of freedom equals betai(0.5, 0.5, 0.1) below, where 0.1 = df / (df + t *
   // t) = 1 / 10.
   const TCase tCases[] = {{2, 5, 0.10193947882985828},    {-1, 3, 0.39100221895577053},
                           {0.5, 10, 0.62789360574297293}, {3, 1, 0.20483276469913345},
                           {2.5, 30, 0.018115649068066706}, {1.2, 2.5, 0.33143883766587712}};
   for (const TCase& c : tCases)
   {
      SCOPED_TRACE(testing::Message() << "t " << c.t << " df " << c.df);
      ExpectRelative(tdist(c.t, c.df), c.p, 1e-6);
   }
   EXPECT_EQ(tdist(0, 4), 1.0);

   struct FCase
   {
      double f;
      double df1;
      double df2;
      double p;
   };
   // The first case has a closed form: (1 + 2 * 3 / 10)^-5 = 1.6^-5 = 0.0953674.
   const FCase fCases[] = {{3, 2, 10, 0.095367431640624972},
                           {1, 1, 1, 0.5},
                           {0.5, 4, 6, 0.73828125},
                           {4, 3, 20, 0.022076999662362429},
                           {2.2, 5, 5.5, 0.19228232382114094}};
   for (const FCase& c : fCases)
   {
      SCOPED_TRACE(testing::Message() << "f " << c.f << " df " << c.df1 << ", " << c.df2);
      ExpectRelative(fdist(c.f, c.df1, c.df2), c.p, 1e-6);
   }

   struct BCase
   {
      double a;
      double b;
      double x;
      double value;
   };
   // With b = 1 the function is x^a, so {5, 1, 0.9} gives 0.9^5 = 0.59049. The last two cases are
   // the ends of the allowed range of x, which are valid input.
   const BCase bCases[] = {{2, 3, 0.4, 0.5248},
                           {0.5, 0.5, 0.1, 0.20483276469913345},
                           {5, 1, 0.9, 0.59049},
                           {10, 20, 0.3, 0.36400408107194376},
                           {2, 3, 0, 0},
                           {2, 3, 1, 1}};
   for (const BCase& c : bCases)
   {
      SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b << " x " << c.x);
      ExpectRelative(betai(c.a, c.b, c.x), c.value, 1e-6);
   }
}

TEST(MathStats, NoncentralChiSquareTailsMatchReferenceValues)
{
   struct Case
   {
      double x;
      double df;
      double ncp;
      double p;
   };
   // With a noncentrality of 0 the three-argument form must agree with the central one, so 0.3173
   // and 0.0833 also appear in the central table.
   const Case cases[] = {{1, 1, 0, 0.31731050786291415},   {3, 1, 0, 0.083264516663550558},
                         {3, 1, 2, 0.37613105072179037},   {10, 3, 4, 0.22407800430132777},
                         {5, 2, 1.5, 0.24453885586795979}, {0.5, 1, 0.3, 0.54145344368402948},
                         {20, 4, 10, 0.18168808048289842}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << "x " << c.x << " df " << c.df << " ncp " << c.ncp);
      // The tolerance here is absolute, unlike that of the central tails.
      EXPECT_NEAR(chidist(c.x, c.df, c.ncp), c.p, 1e-9);
   }
   EXPECT_EQ(chidist(0, 3, 2), 1.0);
}

TEST(MathStats, IntegerRootsOfSmallNumbers)
{
   struct Case
   {
      int n;
      int root;
   };
   // The root is rounded down: 50 gives 7, since 49 <= 50 < 64.
   const Case cases[] = {{1, 1}, {2, 1}, {4, 2}, {9, 3}, {50, 7}, {100, 10}, {1000000, 1000}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.n);
      EXPECT_EQ(introot(c.n), c.root);
   }
}

TEST(MathStats, InvalidArgumentsAndExhaustedIterationsAreFatal)
{
   struct Case
   {
      const char* what;
      std::function<void()> action;
      const char* message;
   };
   // Only destinations for gser and gcf; no check reads them, so they need no starting value. The
   // lambdas that use them capture by reference.
   double out, lg;
   // The two-argument chidist reports its bad input through gammq, so the message names that
   // routine. The cases with a huge argument are valid but exhaust the iteration limit. For ninv,
   // 1e-201 is rejected while 1e-199 is accepted in the quantile table, so the lower limit lies
   // between them.
   const Case cases[] = {
      {"chidist with no degrees of freedom", [] { chidist(1, 0); },
       "Invalid arguments in routine gammq"},
      {"chidist of a negative statistic", [] { chidist(-1, 1); },
       "Invalid arguments in routine gammq"},
      {"gammp with a = 0", [] { gammp(0, 1); }, "Invalid arguments in routine gammp"},
      {"gammp of negative x", [] { gammp(1, -0.5); }, "Invalid arguments in routine gammp"},
      {"gser of negative x", [&] { gser(&out, 1, -1, &lg); },
       "x less than 0 in gamma series routine (gser)"},
      {"gser with a huge a", [&] { gser(&out, 1e5, 1e5, &lg); },
       "a too large, ITMAX too small in gamma series routine (gser)"},
      {"gcf with a huge a", [&] { gcf(&out, 1e6, 1e6 + 2, &lg); },
       "a too large, ITMAX too small in gamma countinued fraction (gcf)"},
      {"ninv(0)", [] { ninv(0); }, "p-value [0] outside range in ninv()"},
      {"ninv(1)", [] { ninv(1); }, "p-value [0] outside range in ninv()"},
      {"ninv(1e-201)", [] { ninv(1e-201); }, "p-value [1e-201] outside range in ninv()"},
      {"betai above 1", [] { betai(1, 1, 1.5); }, "betai: Bad x"},
      {"betai below 0", [] { betai(1, 1, -0.1); }, "betai: Bad x"},
      {"betacf with huge a and b", [] { betacf(1e6, 1e6, 0.5); },
       "betacf: a or b too big or ITMAX too small"},
      {"noncentral with negative x", [] { chidist(-1, 1, 1); },
       "Invalid arguments in chidist function"},
      {"noncentral with negative df", [] { chidist(1, -1, 1); },
       "Invalid arguments in chidist function"},
      {"noncentral with negative ncp", [] { chidist(1, 1, -1); },
       "Invalid arguments in chidist function"},
      {"noncentral with a huge statistic", [] { chidist(1000, 1, 1); },
       "chidist function did not converge within 200 iterations\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_FATAL_ERROR(c.action(), c.message);
   }
}
