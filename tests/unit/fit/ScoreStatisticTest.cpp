/*
 * Compares the score test and its tail functions with values worked out in R or by hand. For the
 * fixture studies, Load reads the files, FitNull fits one null model per study, and
 * TestEveryMarker runs each marker against that null and passes the fixture's row and the outcome
 * to the calling test's lambda. The other tests build small inputs for the edges: dosages without
 * variation, a score with no saddle-point root, flipped alleles and p-values too small for a
 * double.
 */
#include "fit/ScoreStatistic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "math/ChiSquareTail.h"

namespace
{

// A study of tools/score_fixture.R: per person the response, two covariates and the markers'
// dosages; per marker R's values.
struct Study
{
   int n = 0;
   std::vector<double> y;
   std::vector<std::vector<double>> design;  // intercept, age, sex
   std::vector<std::vector<double>> markers;
   struct Expected
   {
      // rao and offset are chi-squares, without and with the offsets in the null model. normal,
      // spa and fast are p-values as minus log10, so 300 stands for 1e-300.
      double rao = 0, normal = 0, spa = 0, fast = 0, offset = 0;
      int carriers = 0;
   };
   std::vector<Expected> expected;
   // Pointers into the inner vectors of design, in the form the fits take. They outlive the move
   // out of Load, but in a copy of a Study they would still point into the first one's design.
   std::vector<const double*> columns;
   std::vector<double> offset;
};

Study Load(const std::string& name, bool binary)
{
   Study study;
   const std::string base = std::string(TARNWICK_SCORE_FIXTURE) + "/" + name;
   std::ifstream data(base + ".data");
   std::string line;
   study.design.resize(3);
   while (std::getline(data, line))
   {
      std::istringstream fields(line);
      std::vector<double> values;
      double v;
      while (fields >> v)
         values.push_back(v);
      // A line holds the response, the two covariates and then one dosage per marker, so 3 + M
      // numbers. Every line must have the same count, and at least three, because the subtraction
      // is unsigned.
      study.markers.resize(values.size() - 3);
      study.y.push_back(values[0]);
      study.design[0].push_back(1);
      study.design[1].push_back(values[1]);
      study.design[2].push_back(values[2]);
      for (size_t j = 3; j < values.size(); j++)
         study.markers[j - 3].push_back(values[j]);
   }
   study.n = (int)study.y.size();
   std::ifstream expected(base + ".expected");
   // The first line holds no marker's values; it is read and dropped.
   std::getline(expected, line);
   while (std::getline(expected, line))
   {
      std::istringstream fields(line);
      // Read just to get past it. Rows are matched to markers by their order, not by this number.
      int marker;
      Study::Expected e;
      // A trait's rows are read no further than this value, so the remaining fields of its
      // Expected stay 0.
      fields >> marker >> e.rao;
      if (binary)
         fields >> e.normal >> e.spa >> e.fast >> e.carriers >> e.offset;
      study.expected.push_back(e);
   }
   // The addresses are taken after the last push_back, which could have moved the columns'
   // storage.
   for (const std::vector<double>& c : study.design)
      study.columns.push_back(c.data());
   std::ifstream offsets(base + ".offset");
   double o;
   while (offsets >> o)
      study.offset.push_back(o);
   // TestEveryMarker looks up expected by the marker's index, so there must be a row for each.
   // With no data at all this would pass as 0 against 0, which is why n is checked as well.
   EXPECT_EQ(study.expected.size(), study.markers.size()) << name;
   EXPECT_GT(study.n, 0) << name;
   return study;
}

// The allowed error scales with the expected value: at 1e-5 an expected 40 may be off by 0.0004.
// An expected 0 asks for an exact match, and a NaN fails because no comparison with it holds.
void ExpectRelative(double actual, double expected, double tolerance, const std::string& what)
{
   EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
      << what << ": " << actual << " against " << expected;
}

// The null model of a study: logistic (with the study's offsets where asked) or linear.
enum class NullKind { Logistic, LogisticWithOffsets, Linear };

// Sizes the null for three design columns and fits it. The result is the fit's own success flag,
// which callers must assert before testing markers against the null.
bool FitNull(const Study& study, NullKind kind, ScoreNull& null)
{
   null.Reserve(study.n, 3);
   if (kind == NullKind::Linear)
      return null.FitLinear(study.columns.data(), 3, study.y.data(), study.n);
   return null.FitLogistic(study.columns.data(), 3, study.y.data(), study.n,
                           kind == NullKind::LogisticWithOffsets ? study.offset.data() : nullptr);
}

// Tests every marker of a study against its null and hands each valid outcome to check.
template <class Check>
void TestEveryMarker(const Study& study, const ScoreNull& null, bool saddlePoint,
                     const std::string& name, Check check)
{
   // One object serves all markers of the study, so anything left over from one marker would show
   // up in the next one's values.
   ScoreStatistic score;
   score.Reserve(study.n, 3);
   for (size_t j = 0; j < study.markers.size(); j++)
   {
      const std::string what = name + " marker " + std::to_string(j + 1);
      ScoreOutcome outcome;
      score.Test(null, study.markers[j].data(), saddlePoint, outcome);
      // A failed assertion leaves this function, not the calling test: the study's remaining
      // markers are skipped and the caller goes on.
      ASSERT_TRUE(outcome.valid) << what;
      check(study.expected[j], outcome, what);
   }
}

TEST(ScoreStatistic, ScoreChiSquaresEqualRsRaoStatistics)
{
   for (const char* name : {"cases1", "cases10"})
   {
      Study study = Load(name, true);
      ScoreNull null;
      ASSERT_TRUE(FitNull(study, NullKind::Logistic, null));
      TestEveryMarker(study, null, false, name,
                      [](const Study::Expected& e, const ScoreOutcome& outcome, const std::string& what) {
                         EXPECT_FALSE(outcome.saddlePoint) << what;
                         ExpectRelative(outcome.chisq, e.rao, 1e-5, what);
                         ExpectRelative(outcome.log10p, e.normal, 1e-5, what);
                         // Exact on purpose: with no saddle-point p-value the chi-square has to be
                         // passed on as it is. A trip through the tail and back would come out
                         // merely close.
                         EXPECT_EQ(outcome.equivalentChisq, outcome.chisq) << what;
                      });
   }
}

TEST(ScoreStatistic, OffsetsEnterTheNullModel)
{
   for (const char* name : {"cases1", "cases10"})
   {
      Study study = Load(name, true);
      // FitNull hands over a bare pointer with no length, so a short or absent offset file has to
      // be caught before the fit.
      ASSERT_EQ((int)study.offset.size(), study.n);
      ScoreNull null;
      ASSERT_TRUE(FitNull(study, NullKind::LogisticWithOffsets, null));
      TestEveryMarker(study, null, false, name,
                      [](const Study::Expected& e, const ScoreOutcome& outcome, const std::string& what) {
                         ExpectRelative(outcome.chisq, e.offset, 1e-5, what);
                      });
   }
}

TEST(ScoreStatistic, SaddlePointPValuesEqualTheFormulas)
{
   // Counted over both studies by the lambda, which captures them by reference, and checked once
   // the loop is done.
   int rare = 0, common = 0, below300 = 0, adjusted = 0;
   for (const char* name : {"cases1", "cases10"})
   {
      Study study = Load(name, true);
      ScoreNull null;
      ASSERT_TRUE(FitNull(study, NullKind::Logistic, null));
      TestEveryMarker(study, null, true, name,
                      [&](const Study::Expected& e, const ScoreOutcome& outcome, const std::string& what) {
                         EXPECT_FALSE(outcome.saddleFailed) << what;
                         // The saddle point changes the p-value alone; chisq remains the plain
                         // score statistic.
                         ExpectRelative(outcome.chisq, e.rao, 1e-5, what);
                         // Markers with fewer than 5% carriers are tested on their carriers (fastSPA).
                         const bool fast = e.carriers < 0.05 * study.n;
                         ExpectRelative(outcome.log10p, fast ? e.fast : e.spa, 1e-4, what);
                         // The equivalent chi-square gives the p-value back.
                         ExpectRelative(ChiSquareLog10Tail(outcome.equivalentChisq), outcome.log10p,
                                        1e-12, what);
                         // The fixture repeats the normal p-value as spa where no saddle point
                         // applies, so the two differing is what tells that the outcome must be
                         // marked as adjusted.
                         EXPECT_EQ(outcome.saddlePoint, e.spa != e.normal) << what;
                         (fast ? rare : common)++;
                         below300 += e.spa > 300;
                         adjusted += outcome.saddlePoint;
                      });
   }
   // The studies hold what the comparison needs.
   EXPECT_GE(rare, 8);
   EXPECT_GE(common, 4);
   EXPECT_GE(below300, 1);
   EXPECT_GE(adjusted, 5);
}

TEST(ScoreStatistic, TraitScoreChiSquaresEqualTheFormula)
{
   Study study = Load("trait", false);
   ScoreNull null;
   ASSERT_TRUE(FitNull(study, NullKind::Linear, null));
   // A trait has no saddle-point p-value, even when one is asked for.
   TestEveryMarker(study, null, true, "trait",
                   [](const Study::Expected& e, const ScoreOutcome& outcome, const std::string& what) {
                      EXPECT_FALSE(outcome.saddlePoint) << what;
                      ExpectRelative(outcome.chisq, e.rao, 1e-5, what);
                   });
}

TEST(ScoreStatistic, ADosageWithoutVariationIsNotTested)
{
   Study study = Load("cases1", true);
   ScoreNull null;
   ASSERT_TRUE(FitNull(study, NullKind::Logistic, null));
   ScoreStatistic score;
   score.Reserve(study.n, 3);
   for (double value : {0.0, 1.0, 2.0})
   {
      // A constant dosage is a multiple of the intercept column, so nothing of it is left once the
      // design is accounted for. The values stand for no copy, one copy and two copies in
      // everybody.
      std::vector<double> constant(study.n, value);
      ScoreOutcome outcome;
      score.Test(null, constant.data(), true, outcome);
      EXPECT_FALSE(outcome.valid) << value;
   }
   // The sex column itself: collinear with the design.
   ScoreOutcome outcome;
   score.Test(null, study.design[2].data(), true, outcome);
   EXPECT_FALSE(outcome.valid);
}

TEST(ScoreStatistic, ARootAtTheEdgeOfTheRangeKeepsTheNormalPValue)
{
   // One case, who alone carries: the score is the largest the responses allow, where
   // K'(t) = s has no root.
   std::vector<double> y = {1, 0, 0, 0}, g = {1, 0, 0, 0}, one(4, 1.0);
   const double* design[] = {one.data()};
   ScoreNull null;
   null.Reserve(4, 1);
   // With an intercept alone, everyone's fitted probability is 1/4. So S = 1 - 0.25 = 0.75, and
   // Var = 0.25 x 0.75 x (0.75^2 + 3 x 0.25^2) = 0.1875 x 0.75 = 0.140625.
   ASSERT_TRUE(null.FitLogistic(design, 1, y.data(), 4));
   ScoreStatistic score;
   score.Reserve(4, 1);
   ScoreOutcome outcome;
   score.Test(null, g.data(), true, outcome);
   ASSERT_TRUE(outcome.valid);
   // S = 0.75, Var = 0.140625: |S| / sqrt(Var) = 2.
   ExpectRelative(outcome.score, 0.75, 1e-12, "score");
   ExpectRelative(outcome.variance, 0.140625, 1e-12, "variance");
   // Both flags are set: the saddle point was called for, and its failure is reported without
   // making the outcome invalid.
   EXPECT_TRUE(outcome.saddlePoint);
   EXPECT_TRUE(outcome.saddleFailed);
   // S^2 / Var = 0.5625 / 0.140625 = 4, the chi-square whose tail must be returned.
   ExpectRelative(outcome.log10p, ChiSquareLog10Tail(4), 1e-12, "normal p");
}

TEST(ScoreStatistic, ScoresKeepTheOrientationOfTheDosages)
{
   Study study = Load("cases10", true);
   ScoreNull null;
   ASSERT_TRUE(FitNull(study, NullKind::Logistic, null));
   ScoreStatistic score;
   score.Reserve(study.n, 3);
   // The marker of the dosages near 2 against its flip: the same test, the score negated.
   const std::vector<double>& g = study.markers[10];
   // The residuals sum to 0 because the design has an intercept, so the sum of (2 - g) r equals
   // minus the sum of g r. The p-value must not depend on which allele is counted.
   std::vector<double> flipped(g.size());
   for (size_t i = 0; i < g.size(); i++)
      flipped[i] = 2 - g[i];
   ScoreOutcome a, b;
   score.Test(null, g.data(), true, a);
   score.Test(null, flipped.data(), true, b);
   ExpectRelative(a.score, -b.score, 1e-12, "score");
   ExpectRelative(a.variance, b.variance, 1e-12, "variance");
   ExpectRelative(a.log10p, b.log10p, 1e-12, "p");
}

TEST(ScoreStatistic, NormalTailsOnTheLogScale)
{
   // R: pnorm(x, lower.tail = FALSE, log.p = TRUE).
   const struct
   {
      // Natural logarithms. The tail at 40 is about 1e-349, too small for a double, so taking the
      // logarithm of a computed tail would give minus infinity. At -3 the tail is near 1 and its
      // logarithm near 0.
      double x, expected;
   } cases[] = {{40, -8.0460844201375380e+02},
                {50, -1.2548313611394199e+03},
                {3, -6.6077262215103492e+00},
                {0.5, -1.1759117615936185e+00},
                {-3, -1.3508099647481938e-03}};
   for (const auto& c : cases)
      ExpectRelative(LogNormalUpperTail(c.x), c.expected, 1e-13, std::to_string(c.x));
}

TEST(ScoreStatistic, ChiSquaresOfTails)
{
   // R: qchisq(p, 1, lower.tail = FALSE), on the log scale beyond the smallest double.
   const struct
   {
      // Here log10p is minus log10 of p. The last row is the other end, p = 1 - 1e-6, where the
      // chi-square is tiny and a tail rounded to 1 would lose it.
      double log10p, expected;
   } cases[] = {{-std::log10(0.5), 0.45493642311957283},
                {10, 41.82145636476129624},
                {300, 1373.87263122239392032},
                {400, 1834.1010929470290},
                {1000, 4596.2851647018906},
                {-std::log10(1 - 1e-6), 1.5707963268860577e-12}};
   for (const auto& c : cases)
      ExpectRelative(ChiSquareFromLog10Tail(c.log10p), c.expected, 1e-9,
                     std::to_string(c.log10p));
   // A p-value of 1 has to give exactly 0.
   EXPECT_EQ(ChiSquareFromLog10Tail(0), 0);
}

} // namespace
