/*
 * Turns a marker's result into the model name and flag text of a table row. RowFlagsOf tests the
 * reasons one after another and collects them as bits, so a row can carry several; RowFlagText
 * spells those bits out. Nothing changes between calls.
 */
#include "output/RowFlags.h"

#include <cmath>

#include "fit/MarkerResult.h"

const char* RowModelName(const MarkerResult& result)
{
   const ModelDeclaration& model = ModelDeclarationOf(result.kind);
   return result.fellBack ? model.fellBackName : model.name;
}

std::string RowFlagText(unsigned flags)
{
   // The order of this table is the order of the codes in the text: flags 5 (bits 0 and 2) gives
   // "LOW_RSQ,FIT_FAILED". A bit without an entry is dropped silently, so a new RowFlag needs one
   // here.
   static const struct
   {
      RowFlag flag;
      const char* code;
   } codes[] = {{FlagLowRsq, "LOW_RSQ"},           {FlagOneGroup, "ONE_GROUP"},
                {FlagFitFailed, "FIT_FAILED"},     {FlagNullFailed, "NULL_FAILED"},
                {FlagLargeEffect, "LARGE_EFFECT"}, {FlagFirthFailed, "FIRTH_FAILED"},
                {FlagSpaFailed, "SPA_FAILED"}};
   std::string text;
   for (const auto& c : codes)
      if (flags & c.flag)
      {
         if (!text.empty())
            text += ',';
         text += c.code;
      }
   return text.empty() ? "." : text;
}

unsigned RowFlagsOf(const MarkerResult& result)
{
   unsigned flags = 0;
   if (result.waldMissing == Missing::QualityCutoff)
      flags |= FlagLowRsq;
   // A quantitative trait has no groups.
   const ModelDeclaration& model = ModelDeclarationOf(result.kind);
   if (model.groups && (result.cases == 0 || result.controls == 0))
      flags |= FlagOneGroup;
   const bool failed =
      result.waldMissing == Missing::FitFailed || result.waldMissing == Missing::NotEstimable;
   if (failed)
      flags |= result.fellBack ? FlagFirthFailed : FlagFitFailed;
   if (result.lrMissing == Missing::NullFailed || result.waldMissing == Missing::NullFailed)
      flags |= FlagNullFailed;
   if (result.saddleFailed)
      flags |= FlagSpaFailed;
   // A linear model's effect is in the trait's units: no size is too large there.
   if (result.wald && model.oddsRatio && result.model != FitModel::Score &&
       std::fabs(result.effect) > largeEffect)
      flags |= FlagLargeEffect;
   // Has to stay last: it catches a row without a Wald test for which no check above found a
   // reason, which would otherwise show ".".
   if (!result.wald && flags == 0)
      flags |= FlagFitFailed;
   return flags;
}
