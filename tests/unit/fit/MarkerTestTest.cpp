#include "fit/MarkerTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FirthStudy.h"
#include "fit/FirthFallback.h"
#include "fit/Fitters.h"
#include "fit/LinearModel.h"
#include "fit/LogisticModel.h"
#include "input/MissingDosage.h"

namespace
{

// The Firth study with extra persons who lack every dosage: rows that must leave the models.
// Their statuses and covariates would change every fit they entered.
struct StudyWithGaps
{
   StatusModel status;
   std::vector<int> original;  // the row of each study person
   std::vector<int> extra;     // the rows of the extra persons

   explicit StudyWithGaps(const firth_study::Study& study)
   {
      const int n = (int)study.y.size();
      const int gaps[] = {0, 37, n / 2, n};  // extra persons go before these study persons
      status.columns.assign(3, {});
      int g = 0;
      for (int i = 0; i <= n; i++)
      {
         while (g < 4 && gaps[g] == i)
         {
            extra.push_back((int)status.y.size());
            Add(g % 2 == 0 ? 1.0 : 0.0, 80.0 - 7 * g, 45.0 + g);
            g++;
         }
         if (i == n)
            break;
         original.push_back((int)status.y.size());
         Add(study.y[i], study.age[i], study.bmi[i]);
      }
      status.n = (int)status.y.size();
   }

   // The dosages of study marker m in these rows, the extra persons missing.
   std::vector<double> Dosages(const firth_study::Study& study, int m) const
   {
      std::vector<double> d(status.n, missingDosage);
      for (size_t i = 0; i < original.size(); i++)
         d[original[i]] = study.dosages[m][i];
      return d;
   }

private:
   void Add(double y, double age, double bmi)
   {
      status.y.push_back(y);
      status.columns[0].push_back(1.0);
      status.columns[1].push_back(age);
      status.columns[2].push_back(bmi);
      if (y != 0)
         status.cases++;
      else
         status.controls++;
   }
};

MarkerTestSettings WithLikelihoodRatio()
{
   MarkerTestSettings settings;
   settings.likelihoodRatio = true;
   return settings;
}

std::unique_ptr<Fitter> NewtonThenFirth()
{
   return std::unique_ptr<Fitter>(
      new FirthFallbackFitter(std::unique_ptr<Fitter>(new NewtonFitter(20)), 100));
}

// A test of markers on status, its null model on all rows fitted as the driver fits it.
std::unique_ptr<MarkerTest> Begin(StatusModel& status, std::unique_ptr<Fitter> fitter,
                                  const MarkerTestSettings& settings)
{
   std::unique_ptr<MarkerTest> test(new MarkerTest(std::move(fitter), settings));
   if (settings.likelihoodRatio)
      status.nullFitted = test->FitNullOnAllRows(status, status.nullDeviance);
   test->Begin(status);
   return test;
}

class MarkerTestOnFirthStudy : public ::testing::Test
{
protected:
   static void SetUpTestSuite() { firth_study::Load(TARNWICK_FIRTH_FIXTURE, study); }
   static firth_study::Study study;
};

firth_study::Study MarkerTestOnFirthStudy::study;

} // namespace

TEST_F(MarkerTestOnFirthStudy, FallsBackToFirthOnTheRowsWithDosages)
{
   StudyWithGaps gaps(study);
   std::unique_ptr<MarkerTest> test = Begin(gaps.status, NewtonThenFirth(), WithLikelihoodRatio());
   int fellBack = 0;
   for (size_t m = 0; m < study.references.size(); m++)
   {
      const firth_study::Reference& r = study.references[m];
      SCOPED_TRACE(r.marker);
      std::vector<double> dosages = gaps.Dosages(study, (int)m);
      MarkerResult result;
      test->Test(dosages.data(), 0.9, result);

      EXPECT_EQ(result.n, 120);
      EXPECT_EQ(result.missing, 4);
      EXPECT_EQ(result.cases, 46);
      EXPECT_EQ(result.controls, 74);
      // Complete and quasi-complete separation of the persons by their genotypes (the imputed
      // quasi-separated marker has a finite maximum-likelihood estimate).
      bool separated = r.marker.rfind("sep_", 0) == 0 ||
                       (r.marker.rfind("quasi_", 0) == 0 && r.marker != "quasi_imputed");
      if (!r.converges)
      {
         // A constant dosage: Firth's fit fails as well.
         EXPECT_TRUE(result.fellBack);
         EXPECT_EQ(result.model, FitModel::None);
         EXPECT_FALSE(result.wald);
         EXPECT_EQ(result.waldMissing, Missing::FitFailed);
         EXPECT_FALSE(result.likelihoodRatio);
         EXPECT_EQ(result.lrMissing, Missing::FitFailed);
         continue;
      }
      if (separated)
      {
         EXPECT_TRUE(result.fellBack);
      }
      if (!result.fellBack)
      {
         EXPECT_EQ(result.model, FitModel::Logistic);
         continue;
      }
      fellBack++;
      EXPECT_EQ(result.model, FitModel::Firth);
      ASSERT_TRUE(result.wald);
      EXPECT_NEAR(result.effect, r.b[3], 1e-6 * std::fabs(r.b[3]));
      EXPECT_NEAR(result.stderror, r.se[3], 1e-6 * r.se[3]);
      ASSERT_TRUE(result.likelihoodRatio);
      EXPECT_NEAR(result.lrStatistic, r.lrChisq, 1e-6);
   }
   EXPECT_GE(fellBack, 5);
}

TEST_F(MarkerTestOnFirthStudy, KeysTheNullModelByTheRowsThatAreMissing)
{
   // Markers that lack the same number of rows, but not the same rows, one after the other:
   // each must get the likelihood-ratio statistic of a test that saw it alone.
   StatusModel status;
   status.columns.assign(3, {});
   for (size_t i = 0; i < study.y.size(); i++)
   {
      status.y.push_back(study.y[i]);
      status.columns[0].push_back(1.0);
      status.columns[1].push_back(study.age[i]);
      status.columns[2].push_back(study.bmi[i]);
      (study.y[i] != 0 ? status.cases : status.controls)++;
   }
   status.n = (int)status.y.size();

   struct Case
   {
      int marker;
      std::vector<int> missing;
   };
   const Case cases[] = {
      {0, {}}, {0, {3, 10}}, {1, {3, 10}}, {1, {4, 10}}, {0, {3, 11}}, {5, {3, 11}}, {5, {}},
      {4, {3, 10}}, {1, {3, 10}},
   };
   std::unique_ptr<MarkerTest> sequence = Begin(status, NewtonThenFirth(), WithLikelihoodRatio());
   for (const Case& c : cases)
   {
      SCOPED_TRACE(::testing::Message() << study.references[c.marker].marker << " without "
                                        << c.missing.size() << " rows");
      std::vector<double> dosages = study.dosages[c.marker];
      for (int row : c.missing)
         dosages[row] = missingDosage;
      MarkerResult inSequence, alone;
      sequence->Test(dosages.data(), 0.9, inSequence);
      Begin(status, NewtonThenFirth(), WithLikelihoodRatio())->Test(dosages.data(), 0.9, alone);
      ASSERT_TRUE(alone.likelihoodRatio);
      ASSERT_TRUE(inSequence.likelihoodRatio);
      EXPECT_EQ(inSequence.lrStatistic, alone.lrStatistic);
      EXPECT_EQ(inSequence.model, alone.model);
      EXPECT_EQ(inSequence.missing, (int)c.missing.size());
   }
}

namespace
{

// A first fitter that reports a given effect (or a failure, or a deviance that is not a
// number) for every full model, as a separated Newton fit would.
class FixedFitter : public Fitter
{
public:
   FixedFitter(bool fits, double effect, double deviance)
      : fits(fits), effect(effect), deviance(deviance)
   {
   }
   bool FitNull(const double* const*, int, const double*, int, double& d) override
   {
      d = deviance + 1;
      return true;
   }
   bool FitFull(const double* const*, int, const double*, int, FullFit& fit) override
   {
      fit.model = FitModel::Logistic;
      fit.estimable = true;
      fit.effect = effect;
      fit.stderror = 1;
      return fits;
   }
   double FullDeviance() override { return deviance; }

private:
   bool fits;
   double effect, deviance;
};

} // namespace

TEST_F(MarkerTestOnFirthStudy, FallsBackBeyondAnEffectOf15)
{
   // ord_null: where the fit falls back, the numbers are Firth's, as R computed them.
   const firth_study::Reference& r = study.references[0];
   ASSERT_EQ(r.marker, "ord_null");
   StatusModel status;
   status.columns = {std::vector<double>(study.y.size(), 1.0), study.age, study.bmi};
   status.y = study.y;
   status.n = (int)study.y.size();
   status.cases = 46;
   status.controls = 74;

   struct Case
   {
      bool fits;
      double effect, deviance;
      bool fallsBack;
   };
   const Case cases[] = {
      {true, 15.0, 100, false},     {true, -15.0, 100, false},   {true, 15.0001, 100, true},
      {true, -15.0001, 100, true},  {true, 14.9999, 100, false}, {false, 0.5, 100, true},
      {true, 0.5, std::nan(""), true}, {true, 0.5, INFINITY, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(::testing::Message() << c.fits << " " << c.effect << " " << c.deviance);
      EXPECT_EQ(FirthFallbackFitter::FallsBack(c.fits, c.deviance, c.effect), c.fallsBack);
      std::unique_ptr<Fitter> first(new FixedFitter(c.fits, c.effect, c.deviance));
      std::unique_ptr<MarkerTest> test = Begin(
         status, std::unique_ptr<Fitter>(new FirthFallbackFitter(std::move(first), 100)),
         MarkerTestSettings());
      MarkerResult result;
      test->Test(study.dosages[0].data(), 0.9, result);
      ASSERT_TRUE(result.wald);
      EXPECT_EQ(result.fellBack, c.fallsBack);
      EXPECT_EQ(result.model, c.fallsBack ? FitModel::Firth : FitModel::Logistic);
      if (c.fallsBack)
      {
         EXPECT_NEAR(result.effect, r.b[3], 1e-6 * std::fabs(r.b[3]));
      }
      else
      {
         EXPECT_EQ(result.effect, c.effect);
      }
      EXPECT_EQ(result.lrMissing, Missing::NotRequested);
   }
}

TEST_F(MarkerTestOnFirthStudy, TestsOnlyAboveTheQualityCutoff)
{
   StatusModel status;
   status.columns = {std::vector<double>(study.y.size(), 1.0), study.age, study.bmi};
   status.y = study.y;
   status.n = (int)study.y.size();
   status.cases = 46;
   status.controls = 74;
   MarkerTestSettings settings = WithLikelihoodRatio();
   settings.qualityCutoff = 0.3;

   struct Case
   {
      double quality;
      bool tested;
   };
   const Case cases[] = {{0.3, false}, {0.2999, false}, {0.0, false}, {0.3001, true}, {1, true}};
   std::unique_ptr<MarkerTest> test =
      Begin(status, std::unique_ptr<Fitter>(new NewtonFitter(20)), settings);
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.quality);
      MarkerResult result;
      test->Test(study.dosages[0].data(), c.quality, result);
      EXPECT_EQ(result.wald, c.tested);
      EXPECT_EQ(result.likelihoodRatio, c.tested);
      EXPECT_EQ(result.waldMissing, c.tested ? Missing::None : Missing::QualityCutoff);
      EXPECT_EQ(result.lrMissing, c.tested ? Missing::None : Missing::QualityCutoff);
      // A marker at or below the cut-off is not fitted (nor refitted by a fallback).
      EXPECT_EQ(result.model, c.tested ? FitModel::Logistic : FitModel::None);
      EXPECT_EQ(result.n, 120);
   }
}

TEST(MarkerTest, SaysWhyAMarkerWithoutDosagesHasNoTest)
{
   // Three cases and three controls; the groups' mean dosages for the frequency columns.
   StatusModel status;
   status.y = {1, 0, 1, 0, 1, 0};
   status.columns = {std::vector<double>(6, 1.0)};
   status.n = 6;
   status.cases = status.controls = 3;
   MarkerTestSettings settings;
   settings.groupFrequencies = true;
   std::unique_ptr<MarkerTest> test =
      Begin(status, std::unique_ptr<Fitter>(new NewtonFitter(20)), settings);

   const double m = missingDosage;
   std::vector<double> none(6, m);
   MarkerResult result;
   test->Test(none.data(), 0.9, result);
   EXPECT_FALSE(result.wald);
   EXPECT_EQ(result.waldMissing, Missing::NoDosages);
   EXPECT_EQ(result.n, 0);
   EXPECT_TRUE(std::isnan(result.meanDosage));
   EXPECT_TRUE(std::isnan(result.caseFrequency));

   // Dosages of the cases 2, 1 and missing, of the controls 0, 0.5 and 1: frequencies
   // (2 + 1) / 2 / 2 and (0 + 0.5 + 1) / 3 / 2.
   std::vector<double> some = {2, 0, 1, 0.5, m, 1};
   test->Test(some.data(), 0.9, result);
   EXPECT_EQ(result.n, 5);
   EXPECT_EQ(result.cases, 2);
   EXPECT_EQ(result.controls, 3);
   EXPECT_DOUBLE_EQ(result.meanDosage, 4.5 / 5);
   EXPECT_DOUBLE_EQ(result.caseFrequency, 0.75);
   EXPECT_DOUBLE_EQ(result.controlFrequency, 0.25);
}

namespace
{

// The Firth study's status on age and bmi; with linear, bmi as a quantitative trait on age.
StatusModel FirthStatus(const firth_study::Study& study, bool linear)
{
   StatusModel status;
   const int n = (int)study.y.size();
   status.n = n;
   status.linear = linear;
   status.columns = {std::vector<double>(n, 1.0), study.age};
   if (linear)
      status.y = study.bmi;
   else
   {
      status.columns.push_back(study.bmi);
      status.y = study.y;
      for (double y : study.y)
         (y != 0 ? status.cases : status.controls)++;
   }
   return status;
}

std::unique_ptr<MarkerModel> ModelOf(const std::string& name)
{
   if (name == "linear")
      return std::unique_ptr<MarkerModel>(new LinearModel);
   std::unique_ptr<Fitter> fitter;
   if (name == "simplex")
      fitter.reset(new SimplexFitter(120, 4));
   else
      fitter.reset(new NewtonFitter(20));
   if (name == "firth")
      fitter.reset(new FirthFallbackFitter(std::move(fitter), 100));
   return std::unique_ptr<MarkerModel>(new LogisticModel(std::move(fitter)));
}

} // namespace

TEST_F(MarkerTestOnFirthStudy, OffsetsInTheSpanOfTheCovariatesLeaveTheDosagesTestAsItIs)
{
   // An offset a + b age only moves the coefficients of the intercept and of age: the
   // dosage's estimate, its standard error and the likelihood-ratio statistic stay (for the
   // linear model, whose offset is s0 times this one, too).
   struct Case
   {
      const char* model;
      double tolerance;  // relative, and in units of the standard error for the effect
      int compared;      // markers with both tests at least
   };
   // The simplex method only on the ordinary markers: it has no estimate under separation.
   const Case cases[] = {
      {"newton", 1e-5, 7}, {"firth", 1e-5, 13}, {"simplex", 1e-3, 4}, {"linear", 1e-9, 13}};
   std::vector<double> offset(study.age.size());
   for (size_t i = 0; i < offset.size(); i++)
      offset[i] = 0.04 * study.age[i] - 1.5;
   for (const Case& c : cases)
   {
      const bool linear = std::string(c.model) == "linear";
      StatusModel status = FirthStatus(study, linear);
      std::unique_ptr<MarkerTest> plain(new MarkerTest(ModelOf(c.model), WithLikelihoodRatio()));
      // The null model on all rows without offsets, as the driver fits it.
      status.nullFitted = plain->FitNullOnAllRows(status, status.nullDeviance);
      plain->Begin(status);
      MarkerTest shifted(ModelOf(c.model), WithLikelihoodRatio());
      shifted.Begin(status);
      int compared = 0;
      for (size_t m = 0; m < study.references.size(); m++)
      {
         const std::string& marker = study.references[m].marker;
         SCOPED_TRACE(::testing::Message() << c.model << " " << marker);
         if (std::string(c.model) == "simplex" && marker.rfind("ord_", 0) != 0)
            continue;
         MarkerResult without, with;
         plain->Test(study.dosages[m].data(), 0.9, without);
         shifted.Test(study.dosages[m].data(), 0.9, with, offset.data());
         EXPECT_EQ(with.wald, without.wald);
         EXPECT_EQ(with.fellBack, without.fellBack);
         EXPECT_EQ(with.kind, linear ? ModelKind::Linear : ModelKind::Logistic);
         if (!with.wald || !without.wald)
            continue;
         compared++;
         EXPECT_NEAR(with.effect, without.effect, c.tolerance * without.stderror);
         EXPECT_NEAR(with.stderror, without.stderror, c.tolerance * without.stderror);
         ASSERT_TRUE(with.likelihoodRatio);
         EXPECT_NEAR(with.lrStatistic, without.lrStatistic,
                     c.tolerance * std::max(1.0, without.lrStatistic));
      }
      EXPECT_GE(compared, c.compared) << c.model;
   }
}

TEST_F(MarkerTestOnFirthStudy, LeavesOutThePersonsWithoutAnOffsetAsThoseWithoutADosage)
{
   StatusModel status = FirthStatus(study, false);
   std::vector<double> offset(study.age.size());
   for (size_t i = 0; i < offset.size(); i++)
      offset[i] = 0.1 * std::sin((double)i);
   std::vector<double> gaps = offset;
   gaps[5] = gaps[77] = std::nan("");
   for (const char* model : {"newton", "linear"})
   {
      SCOPED_TRACE(model);
      status = FirthStatus(study, std::string(model) == "linear");
      MarkerTest test(ModelOf(model), WithLikelihoodRatio());
      status.nullFitted = test.FitNullOnAllRows(status, status.nullDeviance);
      test.Begin(status);
      for (int m : {5, 9, 5})
      {
         std::vector<double> dosages = study.dosages[m];
         MarkerResult withoutOffsets, withoutDosages;
         test.Test(dosages.data(), 0.9, withoutOffsets, gaps.data());
         dosages[5] = dosages[77] = missingDosage;
         test.Test(dosages.data(), 0.9, withoutDosages, offset.data());
         EXPECT_EQ(withoutOffsets.n, 118);
         EXPECT_EQ(withoutOffsets.missing, 2);
         EXPECT_EQ(withoutOffsets.n, withoutDosages.n);
         EXPECT_EQ(withoutOffsets.cases, withoutDosages.cases);
         EXPECT_EQ(withoutOffsets.effect, withoutDosages.effect);
         EXPECT_EQ(withoutOffsets.stderror, withoutDosages.stderror);
         EXPECT_EQ(withoutOffsets.lrStatistic, withoutDosages.lrStatistic);
      }
   }
}
