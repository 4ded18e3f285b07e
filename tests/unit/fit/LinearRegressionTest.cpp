#include "fit/LinearRegression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "math/MathStats.h"

namespace
{

// A trait or covariate value as the pedigree reads it: NaN for "-99.999" or a text that is
// not wholly a finite number.
double Value(const std::string& text)
{
   char* end = nullptr;
   double v = std::strtod(text.c_str(), &end);
   if (text == "-99.999" || end == text.c_str() || *end != 0 || !std::isfinite(v))
      return NAN;
   return v;
}

// Fits and checks what the fit returned.
struct Columns
{
   std::vector<std::vector<double>> values;
   std::vector<const double*> pointers;

   const double* const* Design()
   {
      pointers.clear();
      for (const std::vector<double>& v : values)
         pointers.push_back(v.data());
      return pointers.data();
   }
};

bool Fit(const std::vector<std::vector<double>>& covariates, const std::vector<double>& y,
         const std::vector<double>& dosage, LinearFit& fit)
{
   Columns columns;
   columns.values.push_back(std::vector<double>(y.size(), 1.0));
   for (const std::vector<double>& c : covariates)
      columns.values.push_back(c);
   LinearRegression model;
   model.Reserve((int)y.size(), (int)columns.values.size());
   if (!model.FitNull(columns.Design(), (int)columns.values.size(), y.data(), (int)y.size()))
      return false;
   return model.FitDosage(dosage.data(), fit);
}

void ExpectRelative(double actual, double expected, double tolerance, const char* what)
{
   EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

// tests/reference/linear: 120 persons with age and bmi, the traits height, ldl and empty, ten
// markers, and R's lm fits of every trait and marker in lm.tsv (tools/reference_linear.R).
class LinearFixture : public ::testing::Test
{
 protected:
   struct Person
   {
      std::string key;
      double age, height, bmi, ldl, empty;
   };
   struct Reference
   {
      std::string trait, marker;
      int n = 0;
      bool fitted = false;
      double effect = 0, stderror = 0, chisq = 0, pvalue = 0, lr = 0, lrPvalue = 0, rssNull = 0;
   };

   static void SetUpTestSuite()
   {
      const std::string folder = TARNWICK_LINEAR_FIXTURE;
      // pheno.dat: C age, T height, C bmi, T ldl, T empty.
      std::ifstream ped(folder + "/pheno.ped");
      std::string line;
      while (std::getline(ped, line))
      {
         std::vector<std::string> f = Fields(line, ' ');
         ASSERT_EQ(f.size(), 10u) << line;
         persons.push_back(
             {f[0] + "->" + f[1], Value(f[5]), Value(f[6]), Value(f[7]), Value(f[8]), Value(f[9])});
      }
      std::ifstream dose(folder + "/sample.mldose");
      while (std::getline(dose, line))
      {
         std::vector<std::string> f = Fields(line, ' ');
         std::vector<double>& d = dosages[f[0]];
         for (size_t m = 2; m < f.size(); m++)
            d.push_back(std::stod(f[m]));
      }
      for (const std::map<std::string, std::string>& at : ReadHeaderTable(folder + "/lm.tsv"))
      {
         Reference r;
         r.trait = at.at("trait");
         r.marker = at.at("marker");
         r.n = std::stoi(at.at("n"));
         r.fitted = at.at("effect") != "NA";
         r.rssNull = std::stod(at.at("rssnull"));
         if (r.fitted)
         {
            r.effect = std::stod(at.at("effect"));
            r.stderror = std::stod(at.at("stderr"));
            r.chisq = std::stod(at.at("waldchisq"));
            r.pvalue = std::stod(at.at("pvalue"));
            r.lr = std::stod(at.at("lrchisq"));
            r.lrPvalue = std::stod(at.at("lrpvalue"));
         }
         references.push_back(r);
      }
      ASSERT_EQ(references.size(), 20u);
   }

   // The persons of a trait as the analysis selects them: a trait value, both covariates and
   // a dosage line.
   static std::vector<const Person*> Select(double Person::*trait)
   {
      std::vector<const Person*> selected;
      for (const Person& p : persons)
         if (!std::isnan(p.*trait) && !std::isnan(p.age) && !std::isnan(p.bmi) &&
             dosages.count(p.key))
            selected.push_back(&p);
      return selected;
   }

   static std::vector<Person> persons;
   static std::map<std::string, std::vector<double>> dosages;
   static std::vector<Reference> references;
};

std::vector<LinearFixture::Person> LinearFixture::persons;
std::map<std::string, std::vector<double>> LinearFixture::dosages;
std::vector<LinearFixture::Reference> LinearFixture::references;

} // namespace

TEST_F(LinearFixture, MatchesRsLmOnEveryTraitAndMarker)
{
   const double tolerance = 1e-8;
   const struct
   {
      const char* name;
      double Person::*trait;
   } traits[] = {{"height", &Person::height}, {"ldl", &Person::ldl}};

   for (const auto& trait : traits)
   {
      std::vector<const Person*> selected = Select(trait.trait);
      const int n = (int)selected.size();
      // The null design of all rows is factorised once and serves every marker without
      // missing dosages; a marker with missing dosages gets its own on the rows it keeps.
      Columns all;
      all.values.assign(3, std::vector<double>(n));
      std::vector<double> y(n);
      for (int j = 0; j < n; j++)
      {
         all.values[0][j] = 1.0;
         all.values[1][j] = selected[j]->age;
         all.values[2][j] = selected[j]->bmi;
         y[j] = selected[j]->*trait.trait;
      }
      LinearRegression allRows, reducedRows;
      allRows.Reserve(n, 3);
      reducedRows.Reserve(n, 3);
      ASSERT_TRUE(allRows.FitNull(all.Design(), 3, y.data(), n));

      for (int m = 0; m < 10; m++)
      {
         const Reference* r = nullptr;
         for (const Reference& candidate : references)
            if (candidate.trait == trait.name && candidate.marker == "rs" + std::to_string(m + 1))
               r = &candidate;
         ASSERT_NE(r, nullptr);
         SCOPED_TRACE(r->trait + " " + r->marker);

         std::vector<double> dosage;
         Columns kept;
         kept.values.assign(3, std::vector<double>());
         std::vector<double> keptY;
         for (int j = 0; j < n; j++)
         {
            double d = dosages.at(selected[j]->key)[m];
            if (d == -9)
               continue;
            dosage.push_back(d);
            for (int c = 0; c < 3; c++)
               kept.values[c].push_back(all.values[c][j]);
            keptY.push_back(y[j]);
         }
         LinearRegression* model = &allRows;
         if ((int)dosage.size() < n)
         {
            ASSERT_TRUE(reducedRows.FitNull(kept.Design(), 3, keptY.data(), (int)keptY.size()));
            model = &reducedRows;
         }
         EXPECT_EQ((int)dosage.size(), r->n);
         ExpectRelative(model->NullRss(), r->rssNull, tolerance, "RSS of the null model");

         LinearFit fit;
         ASSERT_EQ(model->FitDosage(dosage.data(), fit), r->fitted);
         if (!r->fitted)
            continue;
         EXPECT_EQ(fit.n, r->n);
         ExpectRelative(fit.effect, r->effect, tolerance, "BETA");
         ExpectRelative(fit.stderror, r->stderror, tolerance, "SE");
         ExpectRelative(fit.chisq, r->chisq, tolerance, "Wald chi-square");
         ExpectRelative(fit.lrStatistic, r->lr, tolerance, "likelihood-ratio chi-square");
         // The p-values come from chidist, whose own accuracy is about 1e-7 relative.
         ExpectRelative(chidist(fit.chisq, 1), r->pvalue, 1e-6, "Wald p-value");
         ExpectRelative(chidist(fit.lrStatistic, 1), r->lrPvalue, 1e-6, "likelihood-ratio p-value");
      }
   }
}

TEST_F(LinearFixture, ATraitMissingForEveryoneHasNoNullModel)
{
   EXPECT_TRUE(Select(&Person::empty).empty());
   LinearRegression model;
   model.Reserve(10, 3);
   std::vector<double> column(10, 1.0);
   const double* design[3] = {column.data(), column.data(), column.data()};
   EXPECT_FALSE(model.FitNull(design, 3, column.data(), 0));
   LinearFit fit;
   EXPECT_FALSE(model.FitDosage(column.data(), fit));
}

TEST(LinearRegression, FailsWhereTheDosageHasNoCoefficientOfItsOwn)
{
   // y = 1 + 2 x + e; the dosages are constant, a multiple of the covariate, or fine.
   const std::vector<double> x = {0.5, 1.5, 2.0, 3.5, 4.0, 5.5, 6.0, 7.5};
   const std::vector<double> y = {2.1, 3.9, 5.2, 7.8, 9.1, 12.2, 12.9, 16.1};
   const struct
   {
      const char* what;
      std::vector<double> dosage;
      bool fitted;
   } cases[] = {
       {"constant", {1, 1, 1, 1, 1, 1, 1, 1}, false},
       {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, false},
       {"a multiple of the covariate", {1, 3, 4, 7, 8, 11, 12, 15}, false},
       {"the covariate plus a constant", {1.5, 2.5, 3, 4.5, 5, 6.5, 7, 8.5}, false},
       {"not a number", {0, 1, NAN, 2, 1, 0, 1, 2}, false},
       {"ordinary", {0, 1, 2, 1, 0, 2, 1, 0}, true},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.what);
      LinearFit fit;
      EXPECT_EQ(Fit({x}, y, c.dosage, fit), c.fitted);
   }
}

TEST(LinearRegression, FailsOnASingularNullDesignAndWithoutResidualDegreesOfFreedom)
{
   LinearFit fit;
   // A covariate that is constant is the intercept over again.
   EXPECT_FALSE(Fit({{2, 2, 2, 2, 2}}, {1, 2, 3, 4, 6}, {0, 1, 2, 1, 0}, fit));
   // Two covariates that are one and the same.
   EXPECT_FALSE(Fit({{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}}, {1, 2, 3, 4, 6}, {0, 1, 2, 1, 0}, fit));
   // Intercept, covariate and dosage on three rows leave nothing for the variance; four do.
   EXPECT_FALSE(Fit({{1, 2, 4}}, {1, 2, 5}, {0, 1, 1}, fit));
   EXPECT_TRUE(Fit({{1, 2, 4, 7}}, {1, 2, 5, 6}, {0, 1, 1, 2}, fit));
   // A trait that the covariates predict exactly, or a constant one, leaves no residual
   // variance; so does one that the full model predicts exactly.
   EXPECT_FALSE(Fit({{1, 2, 3, 4, 5}}, {3, 5, 7, 9, 11}, {0, 1, 2, 1, 0}, fit));
   EXPECT_FALSE(Fit({{1, 2, 3, 4, 5}}, {0.1, 0.1, 0.1, 0.1, 0.1}, {0, 1, 2, 1, 0}, fit));
   EXPECT_FALSE(Fit({{1, 2, 3, 4, 5}}, {1.1, 2.3, 3.5, 4.3, 5.1}, {0, 1, 2, 1, 0}, fit));
}

TEST(LinearRegression, GivesTheTextbookAnswerWithoutCovariates)
{
   // y on d alone: BETA = Sxy / Sxx, RSS_null = Syy, s2 = RSS / (n - 2), by hand:
   // d = 0 1 2 3 4, y = 1 3 2 5 4: Sxx = 10, Sxy = 8, Syy = 10, BETA = 0.8, RSS = 3.6,
   // s2 = 1.2, SE = sqrt(0.12), Wald = 0.64 / 0.12, LR = 5 log(10 / 3.6).
   LinearFit fit;
   ASSERT_TRUE(Fit({}, {1, 3, 2, 5, 4}, {0, 1, 2, 3, 4}, fit));
   EXPECT_EQ(fit.n, 5);
   EXPECT_NEAR(fit.effect, 0.8, 1e-14);
   EXPECT_NEAR(fit.stderror, std::sqrt(0.12), 1e-14);
   EXPECT_NEAR(fit.chisq, 0.64 / 0.12, 1e-13);
   EXPECT_NEAR(fit.rssNull, 10, 1e-13);
   EXPECT_NEAR(fit.rssFull, 3.6, 1e-13);
   EXPECT_NEAR(fit.lrStatistic, 5 * std::log(10 / 3.6), 1e-13);
}

TEST(LinearRegression, LosesNoDigitsToLargeOffsetsOrDosagesNearlyConstant)
{
   // Adding a constant to the trait or to a covariate changes no estimate of the dosage;
   // normal equations X'X would lose about twice the digits of the offset here.
   const std::vector<double> age = {31, 45, 52, 38, 61, 44, 57, 49, 36, 53};
   const std::vector<double> y = {1.2, 0.4, 2.2, 1.9, 0.1, 1.5, 2.8, 0.9, 1.1, 2.0};
   const std::vector<double> d = {1.98, 2.0, 1.99, 2.0, 1.97, 2.0, 2.0, 1.99, 2.0, 1.98};
   LinearFit plain, shifted;
   ASSERT_TRUE(Fit({age}, y, d, plain));
   std::vector<double> y2 = y, age2 = age;
   for (double& v : y2)
      v += 1e7;
   for (double& v : age2)
      v += 1e6;
   ASSERT_TRUE(Fit({age2}, y2, d, shifted));
   ExpectRelative(shifted.effect, plain.effect, 1e-7, "BETA");
   ExpectRelative(shifted.stderror, plain.stderror, 1e-7, "SE");
   ExpectRelative(shifted.lrStatistic, plain.lrStatistic, 1e-7, "LR");
}

TEST(LinearRegression, KeepsTheLikelihoodRatioOfATinyEffect)
{
   // d = 0 1 2 repeated; e = 1 -2 1 -1 2 -1 repeated sums to 0 and is orthogonal to d, so
   // y = 10 e + 1e-6 d has BETA = 1e-6, RSS_full = 100 e'e = 120000 and r'r = 400 (n = 600)
   // by hand: RSS_null - RSS_full = 4e-10 is a share of 3e-15 of RSS_full, below what the
   // difference of the two sums resolves, and LR = 600 log1p(4e-10 / 120000).
   const int n = 600;
   const double e[6] = {1, -2, 1, -1, 2, -1};
   std::vector<double> y(n), d(n);
   for (int i = 0; i < n; i++)
   {
      d[i] = i % 3;
      y[i] = 10 * e[i % 6] + 1e-6 * d[i];
   }
   LinearFit fit;
   ASSERT_TRUE(Fit({}, y, d, fit));
   ExpectRelative(fit.effect, 1e-6, 1e-8, "BETA");
   ExpectRelative(fit.rssFull, 120000, 1e-12, "RSS");
   ExpectRelative(fit.chisq, 4e-10 / (120000.0 / 598), 1e-8, "Wald");
   ExpectRelative(fit.lrStatistic, 600 * std::log1p(4e-10 / 120000), 1e-8, "LR");
}
