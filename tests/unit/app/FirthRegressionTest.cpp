#include "FirthRegression.h"

#include <gtest/gtest.h>

#include <math.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A design by columns and its responses, kept together.
struct Design {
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

// An intercept-only design with k cases among n.
Design Proportion(int k, int n)
{
   Design d;
   d.values.assign(1, std::vector<double>(n, 1.0));
   d.y.assign(n, 0.0);
   for (int i = 0; i < k; i++)
      d.y[i] = 1.0;
   return d;
}

// A 2 x 2 table: an intercept and a group indicator, k0 cases among n0 persons of group 0
// and k1 among n1 of group 1.
Design Table(int k0, int n0, int k1, int n1)
{
   Design d;
   d.values.assign(2, {});
   const int groups[2][2] = {{k0, n0}, {k1, n1}};
   for (int g = 0; g < 2; g++)
      for (int i = 0; i < groups[g][1]; i++)
      {
         d.values[0].push_back(1.0);
         d.values[1].push_back(g);
         d.y.push_back(i < groups[g][0] ? 1.0 : 0.0);
      }
   return d;
}

void ExpectRelative(double actual, double expected, double tolerance, const char* what)
{
   EXPECT_NEAR(actual, expected, tolerance * fabs(expected)) << what;
}

// The study of tests/reference/firth and the rows that R computed for it
// (tools/firth_reference.R): brglm2 where it converges, otherwise R's own Firth iteration.
struct Reference {
   std::string marker;
   bool converges = false;
   std::vector<double> b, se, nullB, nullSe;
   double pll = NAN, nullPll = NAN, lrChisq = NAN;
};

std::vector<std::string> Fields(const std::string& line, char separator)
{
   std::vector<std::string> fields;
   std::stringstream in(line);
   std::string field;
   if (separator == '\t')
      while (std::getline(in, field, '\t'))
         fields.push_back(field);
   else
      while (in >> field)
         fields.push_back(field);
   return fields;
}

class FirthFixture : public ::testing::Test {
protected:
   static void SetUpTestSuite()
   {
      const std::string folder = TARNWICK_FIRTH_FIXTURE;
      // pheno.ped: family, person, father, mother, sex, status (2 case, 1 control), age, bmi.
      std::ifstream ped(folder + "/pheno.ped");
      std::map<std::string, int> row;
      std::string line;
      while (std::getline(ped, line))
      {
         std::vector<std::string> f = Fields(line, ' ');
         ASSERT_EQ(f.size(), 8u) << line;
         row[f[0] + "->" + f[1]] = (int)y.size();
         y.push_back(std::stod(f[5]) - 1.0);
         age.push_back(std::stod(f[6]));
         bmi.push_back(std::stod(f[7]));
      }
      // sample.mldose: key, type, then one dosage per marker, in the order of the persons.
      std::ifstream dose(folder + "/sample.mldose");
      int person = 0;
      while (std::getline(dose, line))
      {
         std::vector<std::string> f = Fields(line, ' ');
         ASSERT_EQ(row.at(f[0]), person++) << line;
         dosages.resize(f.size() - 2);
         for (size_t m = 2; m < f.size(); m++)
            dosages[m - 2].push_back(std::stod(f[m]));
      }
      ASSERT_EQ(person, (int)y.size());

      std::ifstream table(folder + "/firth.tsv");
      std::getline(table, line);
      const std::vector<std::string> header = Fields(line, '\t');
      while (std::getline(table, line))
      {
         std::vector<std::string> f = Fields(line, '\t');
         ASSERT_EQ(f.size(), header.size()) << line;
         std::map<std::string, std::string> at;
         for (size_t c = 0; c < f.size(); c++)
            at[header[c]] = f[c];
         Reference r;
         r.marker = at.at("marker");
         r.converges = at.at("fit") == "converges";
         const char* names[] = {"intercept", "age", "bmi", "dosage"};
         for (int j = 0; j < 4; j++)
         {
            if (r.converges)
            {
               r.b.push_back(std::stod(at.at(std::string("b_") + names[j])));
               r.se.push_back(std::stod(at.at(std::string("se_") + names[j])));
            }
            if (j < 3)
            {
               r.nullB.push_back(std::stod(at.at(std::string("null_b_") + names[j])));
               r.nullSe.push_back(std::stod(at.at(std::string("null_se_") + names[j])));
            }
         }
         if (r.converges)
         {
            r.pll = std::stod(at.at("pll"));
            r.lrChisq = std::stod(at.at("lrchisq"));
         }
         r.nullPll = std::stod(at.at("null_pll"));
         references.push_back(r);
      }
      ASSERT_EQ(references.size(), dosages.size());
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
   // that adds half a case and half a control to every group. The variances are
   // 1 / (n_g pi_g (1 - pi_g)), and det I is the product of the n_g pi_g (1 - pi_g).
   struct Case {
      int k0, n0, k1, n1; // k1 = n1 = 0: intercept only
   };
   const Case cases[] = {
       {3, 10, 0, 0},   // ordinary proportion
       {0, 7, 0, 0},    // no cases: no maximum-likelihood estimate
       {5, 5, 0, 0},    // cases only
       {1, 1, 0, 0},    // one person: l*'s curvature is twice the information
       {1, 200, 0, 0},  // rare
       {2, 9, 3, 7},    // ordinary table
       {3, 10, 4, 4},   // quasi-complete separation: group 1 all cases
       {0, 6, 5, 5},    // complete separation
       {0, 50, 1, 1},   // a single carrier, a case
       {40, 60, 0, 3},  // three carriers, all controls
   };
   FirthRegression model;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(::testing::Message() << c.k0 << "/" << c.n0 << " " << c.k1 << "/" << c.n1);
      const bool table = c.n1 > 0;
      Design d = table ? Table(c.k0, c.n0, c.k1, c.n1) : Proportion(c.k0, c.n0);
      ASSERT_TRUE(Fit(model, d));

      const int k[2] = {c.k0, c.k1}, n[2] = {c.n0, c.n1};
      double logit[2], variance[2], pll = 0.0;
      for (int g = 0; g < (table ? 2 : 1); g++)
      {
         double pi = (k[g] + 0.5) / (n[g] + 1.0);
         logit[g] = log(pi / (1.0 - pi));
         variance[g] = 1.0 / (n[g] * pi * (1.0 - pi));
         pll += k[g] * log(pi) + (n[g] - k[g]) * log(1.0 - pi) - 0.5 * log(variance[g]);
      }
      // Steps below 1e-8 leave the estimate within about 1e-8 of the maximum.
      ExpectRelative(model.Coefficient(0), logit[0], 1e-7, "intercept");
      ExpectRelative(model.StandardError(0), sqrt(variance[0]), 1e-7, "its standard error");
      if (table)
      {
         ExpectRelative(model.Coefficient(1), logit[1] - logit[0], 1e-7, "group effect");
         ExpectRelative(model.StandardError(1), sqrt(variance[0] + variance[1]), 1e-7,
                        "its standard error");
      }
      ExpectRelative(model.PenalizedLogLikelihood(), pll, 1e-12, "l*");
   }
}

TEST(FirthRegression, FailsOnASingularDesign)
{
   struct Case {
      const char* name;
      std::vector<std::vector<double>> columns;
   };
   const std::vector<double> ones(6, 1.0);
   const Case cases[] = {
       {"a column of zeros", {ones, {0, 0, 0, 0, 0, 0}}},
       {"a constant dosage", {ones, {0.614, 0.614, 0.614, 0.614, 0.614, 0.614}}},
       {"a column twice", {ones, {0.1, 0.7, 1.3, 0.2, 2.0, 0.9}, {0.1, 0.7, 1.3, 0.2, 2.0, 0.9}}},
       {"a sum of columns", {ones, {0.1, 0.7, 1.3, 0.2, 2.0, 0.9}, {1.1, 1.7, 2.3, 1.2, 3.0, 1.9}}},
       {"more columns than rows",
        {{1, 1}, {0.5, 1.5}, {2.0, 0.1}}},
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
   struct Case {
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
   struct Case {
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
