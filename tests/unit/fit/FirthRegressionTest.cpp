#include "fit/FirthRegression.h"

#include "FirthStudy.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

// Every allocation of the test program is counted, so that a test can check that a fit makes
// none. The replacements pass the blocks to malloc and free, which GCC, seeing the calls
// inlined, would take for a mismatch throughout this file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static size_t allocations = 0;

void* operator new(size_t size)
{
   allocations++;
   if (void* block = malloc(size ? size : 1))
      return block;
   throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
   free(block);
}

void operator delete(void* block, size_t) noexcept
{
   free(block);
}

namespace
{

// A design by columns and its responses, kept together.
struct Design
{
   std::vector<std::vector<double>> values; // values[j]: the n values of column j
   std::vector<double> y;
   std::vector<const double*> columns;

   void Point()
   {
      columns.clear();
      for (const std::vector<double>& v : values)
         columns.push_back(v.data());
   }
   int P() const { return (int)values.size(); }
   int N() const { return (int)y.size(); }
};

bool Fit(FirthRegression& model, Design& d, int maxIterations = 100)
{
   d.Point();
   return model.FitColumns(d.columns.data(), d.P(), d.y.data(), d.N(), maxIterations);
}

// Groups of identical rows: an intercept and one indicator for every group after the first;
// group g has groups[g].first cases among groups[g].second persons.
Design Groups(const std::vector<std::pair<int, int>>& groups)
{
   Design d;
   d.values.assign(groups.size(), {});
   for (size_t g = 0; g < groups.size(); g++)
      for (int i = 0; i < groups[g].second; i++)
      {
         for (size_t j = 0; j < groups.size(); j++)
            d.values[j].push_back(j == 0 || j == g ? 1.0 : 0.0);
         d.y.push_back(i < groups[g].first ? 1.0 : 0.0);
      }
   return d;
}

// An intercept-only design with k cases among n.
Design Proportion(int k, int n)
{
   return Groups({{k, n}});
}

// A 2 x 2 table: k0 cases among n0 persons of group 0 and k1 among n1 of group 1.
Design Table(int k0, int n0, int k1, int n1)
{
   return Groups({{k0, n0}, {k1, n1}});
}

void ExpectRelative(double actual, double expected, double tolerance, const char* what)
{
   EXPECT_NEAR(actual, expected, tolerance * fabs(expected)) << what;
}

using firth_study::Reference;

class FirthFixture : public ::testing::Test
{
 protected:
   static void SetUpTestSuite()
   {
      firth_study::Study study;
      firth_study::Load(TARNWICK_FIRTH_FIXTURE, study);
      y = study.y;
      age = study.age;
      bmi = study.bmi;
      dosages = study.dosages;
      references = study.references;
   }

   // The full model (intercept, age, bmi, the dosage of marker m) or the null model.
   static Design Model(int m, bool full)
   {
      Design d;
      d.values = {std::vector<double>(y.size(), 1.0), age, bmi};
      if (full)
         d.values.push_back(dosages[m]);
      d.y = y;
      return d;
   }

   static std::vector<double> y, age, bmi;
   static std::vector<std::vector<double>> dosages;
   static std::vector<Reference> references;
};

std::vector<double> FirthFixture::y, FirthFixture::age, FirthFixture::bmi;
std::vector<std::vector<double>> FirthFixture::dosages;
std::vector<Reference> FirthFixture::references;

const double relativeTolerance = 1e-6;

} // namespace

TEST_F(FirthFixture, MatchesTheIndependentFitsInR)
{
   // One object for every fit, as a worker thread uses it.
   FirthRegression model;
   int separated = 0, failing = 0;
   for (size_t m = 0; m < references.size(); m++)
   {
      const Reference& r = references[m];
      SCOPED_TRACE(r.marker);
      Design full = Model((int)m, true), null = Model((int)m, false);

      ASSERT_TRUE(Fit(model, null));
      for (int j = 0; j < 3; j++)
      {
         ExpectRelative(model.Coefficient(j), r.nullB[j], relativeTolerance, "null coefficient");
         ExpectRelative(model.StandardError(j), r.nullSe[j], relativeTolerance, "null error");
      }
      EXPECT_NEAR(model.PenalizedLogLikelihood(), r.nullPll, 1e-9 * fabs(r.nullPll));
      double nullPll = model.PenalizedLogLikelihood();

      if (!r.converges)
      {
         EXPECT_FALSE(Fit(model, full));
         failing++;
         continue;
      }
      ASSERT_TRUE(Fit(model, full));
      EXPECT_LE(model.Iterations(), 100);
      for (int j = 0; j < 4; j++)
      {
         SCOPED_TRACE(j);
         ExpectRelative(model.Coefficient(j), r.b[j], relativeTolerance, "coefficient");
         ExpectRelative(model.StandardError(j), r.se[j], relativeTolerance, "standard error");
      }
      EXPECT_NEAR(model.PenalizedLogLikelihood(), r.pll, 1e-9 * (1.0 + fabs(r.pll)));
      EXPECT_NEAR(2.0 * (model.PenalizedLogLikelihood() - nullPll), r.lrChisq, 1e-7);
      if (fabs(r.b[3]) > 10)
         separated++;
   }
   // The fixture holds what it is meant to: separated markers with large finite estimates,
   // and the two constant dosages, which fail.
   EXPECT_GE(separated, 3);
   EXPECT_EQ(failing, 2);
}

TEST(FirthRegression, MatchesClosedFormsOfSaturatedModels)
{
   // In a model with one parameter per group of identical rows, every hat value of a group
   // of size n_g is 1 / n_g, so U* = 0 gives pi_g = (k_g + 1/2) / (n_g + 1): the estimate
   // that adds half a case and half a control to every group. The intercept is the logit of
   // the first group, every other coefficient the difference of its group's logit from it;
   // the logits have variances v_g = 1 / (n_g pi_g (1 - pi_g)), so the intercept has v_0 and
   // coefficient g has v_0 + v_g; det I is the product of the n_g pi_g (1 - pi_g).
   struct Case
   {
      const char* name;
      std::vector<std::pair<int, int>> groups; // cases, persons
   };
   const Case cases[] = {
       {"ordinary proportion", {{3, 10}}},
       {"no cases", {{0, 7}}},
       {"cases only", {{5, 5}}},
       {"one person: l*'s curvature twice the information", {{1, 1}}},
       {"rare", {{1, 200}}},
       {"ordinary table", {{2, 9}, {3, 7}}},
       {"quasi-complete separation", {{3, 10}, {4, 4}}},
       {"complete separation", {{0, 6}, {5, 5}}},
       {"a single carrier, a case", {{0, 50}, {1, 1}}},
       {"three carriers, all controls", {{40, 60}, {0, 3}}},
       {"three groups, one without controls", {{10, 40}, {3, 8}, {2, 2}}},
       // Nine columns: the passes for any number of columns.
       {"nine groups", {{12, 40}, {3, 8}, {2, 2}, {0, 5}, {1, 1}, {4, 9}, {0, 1}, {6, 7}, {2, 30}}},
   };
   FirthRegression model;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      Design d = Groups(c.groups);
      ASSERT_TRUE(Fit(model, d));

      const int groups = (int)c.groups.size();
      std::vector<double> logit(groups), variance(groups);
      double pll = 0.0;
      for (int g = 0; g < groups; g++)
      {
         const int k = c.groups[g].first, n = c.groups[g].second;
         double pi = (k + 0.5) / (n + 1.0);
         logit[g] = log(pi / (1.0 - pi));
         variance[g] = 1.0 / (n * pi * (1.0 - pi));
         pll += k * log(pi) + (n - k) * log(1.0 - pi) - 0.5 * log(variance[g]);
      }
      // Steps below 1e-8 leave the estimate within about 1e-8 of the maximum.
      ExpectRelative(model.Coefficient(0), logit[0], 1e-7, "intercept");
      ExpectRelative(model.StandardError(0), sqrt(variance[0]), 1e-7, "its standard error");
      for (int g = 1; g < groups; g++)
      {
         SCOPED_TRACE(g);
         ExpectRelative(model.Coefficient(g), logit[g] - logit[0], 1e-7, "group effect");
         ExpectRelative(model.StandardError(g), sqrt(variance[0] + variance[g]), 1e-7,
                        "its standard error");
      }
      ExpectRelative(model.PenalizedLogLikelihood(), pll, 1e-12, "l*");
   }
}

TEST(FirthRegression, FailsOnASingularDesign)
{
   struct Case
   {
      const char* name;
      std::vector<std::vector<double>> columns;
   };
   const std::vector<double> ones(6, 1.0);
   const Case cases[] = {
       {"a column of zeros", {ones, {0, 0, 0, 0, 0, 0}}},
       {"a constant dosage", {ones, {0.614, 0.614, 0.614, 0.614, 0.614, 0.614}}},
       {"a column twice", {ones, {0.1, 0.7, 1.3, 0.2, 2.0, 0.9}, {0.1, 0.7, 1.3, 0.2, 2.0, 0.9}}},
       {"a sum of columns", {ones, {0.1, 0.7, 1.3, 0.2, 2.0, 0.9}, {1.1, 1.7, 2.3, 1.2, 3.0, 1.9}}},
       {"more columns than rows", {{1, 1}, {0.5, 1.5}, {2.0, 0.1}}},
   };
   FirthRegression model;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      Design d;
      d.values = c.columns;
      d.y.assign(c.columns[0].size(), 0.0);
      d.y[0] = 1.0;
      EXPECT_FALSE(Fit(model, d));
   }
}

TEST(FirthRegression, FailsOnValuesThatAreNotFinite)
{
   struct Case
   {
      const char* name;
      int column, row;
      double value;
   };
   const Case cases[] = {
       {"a dosage that is not a number", 1, 2, NAN},
       {"an infinite dosage", 1, 0, INFINITY},
       {"an infinite covariate", 0, 3, -INFINITY},
   };
   FirthRegression model;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      Design d = Table(2, 9, 3, 7);
      d.values[c.column][c.row] = c.value;
      EXPECT_FALSE(Fit(model, d));
   }
   // No observations at all.
   Design empty;
   empty.values.assign(2, {});
   EXPECT_FALSE(Fit(model, empty));
}

TEST(FirthRegression, StopsAtTheIterationLimit)
{
   struct Case
   {
      const char* name;
      Design design;
   };
   Case cases[] = {
       {"ordinary table", Table(2, 9, 3, 7)},
       {"quasi-complete separation", Table(3, 10, 4, 4)},
       {"complete separation", Table(0, 6, 5, 5)},
   };
   FirthRegression model;
   for (Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(Fit(model, c.design));
      const int needed = model.Iterations();
      const double estimate = model.Coefficient(1);
      EXPECT_GT(needed, 1);
      EXPECT_FALSE(Fit(model, c.design, needed - 1));
      EXPECT_FALSE(Fit(model, c.design, 0));
      ASSERT_TRUE(Fit(model, c.design, needed));
      EXPECT_EQ(model.Iterations(), needed);
      EXPECT_EQ(model.Coefficient(1), estimate);
   }
   // One case and one control: the start is the estimate, so no step is needed.
   Design even = Proportion(1, 2);
   ASSERT_TRUE(Fit(model, even, 0));
   EXPECT_EQ(model.Iterations(), 0);
   EXPECT_EQ(model.Coefficient(0), 0.0);
   EXPECT_NEAR(model.StandardError(0), sqrt(2.0), 1e-15);
}

TEST(FirthRegression, GivesTheSameNumbersWhateverItFittedBefore)
{
   // The workspaces of a larger fit and of a failed one are reused without effect.
   Design target = Table(3, 10, 4, 4);
   FirthRegression fresh;
   ASSERT_TRUE(Fit(fresh, target));

   FirthRegression reused;
   Design larger = Table(20, 100, 7, 40);
   larger.values.push_back(std::vector<double>(140));
   for (int i = 0; i < 140; i++)
      larger.values[2][i] = (i * 37 % 101) / 50.0;
   ASSERT_TRUE(Fit(reused, larger));
   Design singular = Table(2, 9, 3, 7);
   singular.values[1].assign(16, 0.0);
   ASSERT_FALSE(Fit(reused, singular));
   ASSERT_TRUE(Fit(reused, target));

   EXPECT_EQ(reused.Iterations(), fresh.Iterations());
   for (int j = 0; j < 2; j++)
   {
      EXPECT_EQ(reused.Coefficient(j), fresh.Coefficient(j));
      EXPECT_EQ(reused.StandardError(j), fresh.StandardError(j));
   }
   EXPECT_EQ(reused.PenalizedLogLikelihood(), fresh.PenalizedLogLikelihood());
}

TEST(FirthRegression, AllocatesNothingOnceItsWorkspacesHaveGrown)
{
   Design larger = Table(20, 100, 7, 40), smaller = Table(3, 10, 4, 4), failing = Table(0, 7, 0, 0);
   larger.Point();
   smaller.Point();
   failing.values[1].assign(7, 0.0);
   failing.Point();
   FirthRegression model;
   ASSERT_TRUE(model.FitColumns(larger.columns.data(), 2, larger.y.data(), larger.N(), 100));

   size_t before = allocations;
   bool fitted[3];
   fitted[0] = model.FitColumns(smaller.columns.data(), 2, smaller.y.data(), smaller.N(), 100);
   fitted[1] = model.FitColumns(larger.columns.data(), 2, larger.y.data(), larger.N(), 100);
   fitted[2] = model.FitColumns(failing.columns.data(), 2, failing.y.data(), failing.N(), 100);
   EXPECT_EQ(allocations, before);
   EXPECT_TRUE(fitted[0]);
   EXPECT_TRUE(fitted[1]);
   EXPECT_FALSE(fitted[2]);
   // A fit with more columns than any before grows them.
   EXPECT_TRUE(model.FitColumns(larger.columns.data(), 1, larger.y.data(), larger.N(), 100));
   EXPECT_EQ(allocations, before);
}
