#include "fit/LogisticModel.h"

#include "fit/MarkerTest.h"
#include "math/MathStats.h"

LogisticModel::LogisticModel(std::unique_ptr<Fitter> fitter) : fitter(std::move(fitter)) {}

KeptNull& LogisticModel::Null(FitModel model, const RowsKey& key)
{
   int slot = 0;
   switch (model)
   {
   case FitModel::None:
      slot = 0;
      break;
   case FitModel::Logistic:
      slot = 1;
      break;
   case FitModel::Firth:
      slot = 2;
      break;
   case FitModel::Linear:
   case FitModel::Score:
      slot = 0;  // never the model of a logistic fitter
      break;
   }
   if (key.Reduced())
      return reduced[slot];
   for (KeptNull& kept : allRows[slot])
      if (kept.offset == key.offset)
         return kept;
   allRows[slot].emplace_back();
   allRows[slot].back().offset = key.offset;
   return allRows[slot].back();
}

void LogisticModel::Begin(const StatusModel& trait, bool lrt)
{
   likelihoodRatio = lrt;
   for (int slot = 0; slot < fitModels; slot++)
   {
      allRows[slot].clear();
      reduced[slot].known = false;
   }
   // The driver's null model on all rows, without offsets.
   if (likelihoodRatio)
      Null(FitModel::Logistic, RowsKey()).Keep(RowsKey(), trait.nullFitted, trait.nullDeviance);
}

bool LogisticModel::FitNullOnAllRows(const StatusModel& trait, double& deviance)
{
   std::vector<const double*> nullDesign;
   for (const std::vector<double>& column : trait.columns)
      nullDesign.push_back(column.data());
   fitter->SetOffset(nullptr);
   return fitter->FitNull(nullDesign.data(), (int)nullDesign.size(), trait.y.data(), trait.n,
                          deviance);
}

void LogisticModel::Test(const FitRows& rows, const RowsKey& key, bool qualityOk,
                         MarkerResult& result)
{
   result.kind = ModelKind::Logistic;
   // A marker at or below the quality cut-off, or whose rows hold one group only, is not
   // fitted (nor refitted by a fallback): it has no statistics.
   if (!qualityOk || result.cases == 0 || result.controls == 0)
   {
      result.model = FitModel::None;
      result.fellBack = false;
      result.wald = false;
      result.waldMissing = !qualityOk        ? Missing::QualityCutoff
                           : rows.n == 0      ? Missing::NoDosages
                           : result.cases == 0 ? Missing::NoCases
                                               : Missing::NoControls;
      result.likelihoodRatio = false;
      result.lrMissing = likelihoodRatio ? result.waldMissing : Missing::NotRequested;
      return;
   }

   fitter->SetOffset(rows.offset);
   FullFit fit;
   const bool fitted = fitter->FitFull(rows.design, rows.columns, rows.y, rows.n, fit);
   result.model = fitted ? fit.model : FitModel::None;
   result.fellBack = fit.model == FitModel::Firth;

   result.wald = fitted && fit.estimable;
   if (result.wald)
   {
      result.waldMissing = Missing::None;
      result.effect = fit.effect;
      result.stderror = fit.stderror;
      double ratio = fit.effect / fit.stderror;
      result.chisq = ratio * ratio;
      result.pvalue = result.chisq > 0 ? chidist(result.chisq, 1) : 1;
   }
   else
      result.waldMissing = fitted ? Missing::NotEstimable : Missing::FitFailed;

   result.likelihoodRatio = false;
   if (!likelihoodRatio)
   {
      result.lrMissing = Missing::NotRequested;
      return;
   }
   if (!result.wald)
   {
      result.lrMissing = result.waldMissing;
      return;
   }
   const double fullDeviance = fitter->FullDeviance();
   // The null model depends only on the model, the rows and the offsets: the same give the
   // same fit.
   KeptNull& null = Null(fitter->NullModel(), key);
   if (!null.Serves(key))
   {
      double deviance = 0;
      const bool nullFitted =
         fitter->FitNull(rows.design, rows.columns - 1, rows.y, rows.n, deviance);
      null.Keep(key, nullFitted, deviance);
   }
   // A null model that could not be fitted has no deviance to compare with.
   if (!null.fitted)
   {
      result.lrMissing = Missing::NullFailed;
      return;
   }
   const double statistic = null.deviance - fullDeviance;
   result.likelihoodRatio = true;
   result.lrMissing = Missing::None;
   result.lrStatistic = statistic;
   result.lrPvalue = statistic > 0 ? chidist(statistic, 1) : 1;
}
