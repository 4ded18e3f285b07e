#include "output/RowFlags.h"

#include <gtest/gtest.h>

#include <string>

#include "output/AssociationRow.h"

TEST(RowFlags, JoinsTheCodesInTheirOrderAndWritesADotForNone)
{
   struct Case
   {
      unsigned flags;
      const char* text;
   };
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

TEST(RowFlags, NamesTheModels)
{
   EXPECT_STREQ(RowModelName(RowModel::Logistic), "LOGISTIC");
   EXPECT_STREQ(RowModelName(RowModel::Firth), "FIRTH");
   EXPECT_STREQ(RowModelName(RowModel::Linear), "LINEAR");
}

TEST(RowFlags, EveryLogisticRowWithoutAnEffectOrWithAHugeOneHasAFlag)
{
   struct Case
   {
      const char* title;
      RowModel model;
      bool wald;
      double effect;
      unsigned flags;    // before
      unsigned expected; // after
   };
   const Case cases[] = {
       {"ordinary", RowModel::Logistic, true, 1.5, 0, 0},
       {"just at the limit", RowModel::Logistic, true, -15, 0, 0},
       {"beyond it", RowModel::Logistic, true, 15.001, 0, FlagLargeEffect},
       {"negative", RowModel::Logistic, true, -67, 0, FlagLargeEffect},
       {"Firth's estimate", RowModel::Firth, true, -20.6, 0, FlagLargeEffect},
       {"with a failed null model", RowModel::Logistic, true, 176, FlagNullFailed,
        FlagNullFailed | FlagLargeEffect},
       {"linear: the trait's units", RowModel::Linear, true, 1e6, 0, 0},
       {"no effect, no reason", RowModel::Logistic, false, 0, 0, FlagFitFailed},
       {"no effect, low quality", RowModel::Logistic, false, 0, FlagLowRsq, FlagLowRsq},
       {"no effect, Firth failed", RowModel::Firth, false, 0, FlagFirthFailed, FlagFirthFailed},
       {"no effect of a linear row", RowModel::Linear, false, 0, 0, FlagFitFailed},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      AssociationRow row;
      row.model = c.model;
      row.wald = c.wald;
      row.effect = c.effect;
      row.flags = c.flags;
      FinishRowFlags(row);
      EXPECT_EQ(row.flags, c.expected);
   }
}
