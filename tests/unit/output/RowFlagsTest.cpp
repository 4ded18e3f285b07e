/*
 * Checks how an output row describes its result: the model name, the flag bits and the text those
 * bits turn into. RowModelName and RowFlagsOf read a MarkerResult that the tests fill by hand,
 * while RowFlagText needs only the bits. Name and flags depend on several fields together, so the
 * tables vary the model, the fallback and the reasons for missing values side by side. Rows of the
 * score kinds have a table of their own because they follow different rules.
 */
#include "output/RowFlags.h"

#include <gtest/gtest.h>

#include <string>

#include "fit/MarkerResult.h"

TEST(RowFlags, JoinsTheCodesInTheirOrderAndWritesADotForNone)
{
   struct Case
   {
      unsigned flags;
      const char* text;
   };
   // The order of the codes does not depend on how the bits are combined: FlagFirthFailed |
   // FlagLowRsq still puts LOW_RSQ first.
   const Case cases[] = {
       {0, "."},
       {FlagLowRsq, "LOW_RSQ"},
       {FlagOneGroup, "ONE_GROUP"},
       {FlagFitFailed, "FIT_FAILED"},
       {FlagNullFailed, "NULL_FAILED"},
       {FlagLargeEffect, "LARGE_EFFECT"},
       {FlagFirthFailed, "FIRTH_FAILED"},
       {FlagFirthFailed | FlagLowRsq, "LOW_RSQ,FIRTH_FAILED"},
       {FlagLargeEffect | FlagNullFailed | FlagOneGroup, "ONE_GROUP,NULL_FAILED,LARGE_EFFECT"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(RowFlagText(c.flags), c.text);
   }
}

TEST(RowFlags, NamesTheModelThatGaveTheNumbers)
{
   // One result is changed step by step, so fellBack is still true at the last check. The model is
   // None there, and fellBack alone turns the name from LOGISTIC into FIRTH.
   MarkerResult result;
   EXPECT_STREQ(RowModelName(result), "LOGISTIC");  // nothing fitted: the first model
   result.model = FitModel::Logistic;
   EXPECT_STREQ(RowModelName(result), "LOGISTIC");
   result.model = FitModel::Firth;
   result.fellBack = true;
   EXPECT_STREQ(RowModelName(result), "FIRTH");
   result.model = FitModel::None;  // the fallback failed too
   EXPECT_STREQ(RowModelName(result), "FIRTH");
}

TEST(RowFlags, FollowTheReasonsOfTheTestAndEveryRowWithoutAnEffectHasOne)
{
   struct Case
   {
      const char* title;
      FitModel model;
      bool fellBack;
      bool wald;
      double effect;
      Missing waldMissing, lrMissing;
      int cases, controls;
      unsigned expected;
   };
   const FitModel L = FitModel::Logistic, F = FitModel::Firth, N = FitModel::None;
   const Missing ok = Missing::None;
   // The effect is limited in both directions and the limit itself passes: -15 gives no flag,
   // 15.001 and -20.6 do. Flags add up, so a low quality marker with 0 cases gets FlagOneGroup
   // too. Once the fallback was tried, a failed fit gives FlagFirthFailed in place of
   // FlagFitFailed. The last row has neither effect nor reason and still gets FlagFitFailed.
   const Case cases[] = {
      {"ordinary", L, false, true, 1.5, ok, ok, 10, 20, 0},
      {"just at the limit", L, false, true, -15, ok, ok, 10, 20, 0},
      {"beyond it", L, false, true, 15.001, ok, ok, 10, 20, FlagLargeEffect},
      {"Firth's estimate beyond it", F, true, true, -20.6, ok, ok, 10, 20, FlagLargeEffect},
      {"no null model", L, false, true, 176, ok, Missing::NullFailed, 10, 20,
       FlagNullFailed | FlagLargeEffect},
      {"test off", L, false, true, 0.2, ok, Missing::NotRequested, 10, 20, 0},
      {"low quality", N, false, false, 0, Missing::QualityCutoff, Missing::QualityCutoff, 10, 20,
       FlagLowRsq},
      {"low quality, no cases", N, false, false, 0, Missing::QualityCutoff,
       Missing::QualityCutoff, 0, 20, FlagLowRsq | FlagOneGroup},
      {"no controls", N, false, false, 0, Missing::NoControls, Missing::NoControls, 10, 0,
       FlagOneGroup},
      {"no dosages", N, false, false, 0, Missing::NoDosages, Missing::NoDosages, 0, 0,
       FlagOneGroup},
      {"fit failed", N, false, false, 0, Missing::FitFailed, Missing::FitFailed, 10, 20,
       FlagFitFailed},
      {"no standard error", L, false, false, 0, Missing::NotEstimable, Missing::NotEstimable, 10,
       20, FlagFitFailed},
      {"Firth failed too", N, true, false, 0, Missing::FitFailed, Missing::FitFailed, 10, 20,
       FlagFirthFailed},
      {"no effect, no reason given", L, false, false, 0, ok, ok, 10, 20, FlagFitFailed},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      MarkerResult result;
      result.model = c.model;
      result.fellBack = c.fellBack;
      result.wald = c.wald;
      result.effect = c.effect;
      result.waldMissing = c.waldMissing;
      result.lrMissing = c.lrMissing;
      result.cases = c.cases;
      result.controls = c.controls;
      result.n = c.cases + c.controls;
      EXPECT_EQ(RowFlagsOf(result), c.expected);
   }
}

TEST(RowFlags, ScoreRowsNameTheirTestAndTheirOwnFailures)
{
   EXPECT_EQ(RowFlagText(FlagSpaFailed | FlagLowRsq), "LOW_RSQ,SPA_FAILED");
   struct Case
   {
      const char* title;
      ModelKind kind;
      bool wald, saddleFailed;
      double effect;
      Missing waldMissing;
      const char* name;
      unsigned expected;
   };
   // The name follows kind, since rows without an effect have model None and are still called
   // SCORE or SPA. An effect of 40 sets no FlagLargeEffect here, and a missing root keeps the
   // effect and only adds FlagSpaFailed.
   const Case cases[] = {
      {"score", ModelKind::Score, true, false, 0.7, Missing::None, "SCORE", 0},
      {"saddle point", ModelKind::SaddlePoint, true, false, -0.7, Missing::None, "SPA", 0},
      {"no root", ModelKind::SaddlePoint, true, true, 2.1, Missing::None, "SPA", FlagSpaFailed},
      // The one-step estimate of a rare marker is not a diverging fit.
      {"large one-step estimate", ModelKind::SaddlePoint, true, false, 40, Missing::None, "SPA",
       0},
      {"trait", ModelKind::TraitScore, true, false, 40, Missing::None, "SCORE", 0},
      {"no null model", ModelKind::Score, false, false, 0, Missing::NullFailed, "SCORE",
       FlagNullFailed},
      {"dosage the covariates explain", ModelKind::SaddlePoint, false, false, 0,
       Missing::NotEstimable, "SPA", FlagFitFailed},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      MarkerResult result;
      result.kind = c.kind;
      result.model = c.wald ? FitModel::Score : FitModel::None;
      result.wald = c.wald;
      result.saddleFailed = c.saddleFailed;
      result.effect = c.effect;
      result.waldMissing = c.waldMissing;
      // NotRequested sets no flag, and both groups below have members, so the expected flags can
      // only come from waldMissing and saddleFailed.
      result.lrMissing = Missing::NotRequested;
      result.cases = 10;
      result.controls = 20;
      EXPECT_STREQ(RowModelName(result), c.name);
      EXPECT_EQ(RowFlagsOf(result), c.expected);
   }
}
