#include "output/RowFlags.h"

#include <cmath>

#include "output/AssociationRow.h"

const char* RowModelName(RowModel model)
{
   switch (model)
   {
   case RowModel::Firth:
      return "FIRTH";
   case RowModel::Linear:
      return "LINEAR";
   case RowModel::Logistic:
      break;
   }
   return "LOGISTIC";
}

std::string RowFlagText(unsigned flags)
{
   static const struct
   {
      RowFlag flag;
      const char* code;
   } codes[] = {{FlagLowRsq, "LOW_RSQ"},           {FlagOneGroup, "ONE_GROUP"},
                {FlagFitFailed, "FIT_FAILED"},     {FlagNullFailed, "NULL_FAILED"},
                {FlagLargeEffect, "LARGE_EFFECT"}, {FlagFirthFailed, "FIRTH_FAILED"}};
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

void FinishRowFlags(AssociationRow& row)
{
   // A trait's units set the scale of a linear effect: no size is too large there.
   if (row.wald && row.model != RowModel::Linear && std::fabs(row.effect) > largeEffect)
      row.flags |= FlagLargeEffect;
   if (!row.wald && row.flags == 0)
      row.flags |= FlagFitFailed;
}
