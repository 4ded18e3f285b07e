/*
 * Screens markers with a score test against a null model and passes chosen ones to the full model.
 * Begin prepares both models and fits the shared null model if no other object has done so for
 * this trait. For each marker, Test rules out the cases that cannot be tested, gets a null model
 * matching the marker's rows and offsets from NullOf, and computes the statistic. The row then
 * comes from the score test, from the full model, or from NotTested.
 */
#include "fit/ScoreModel.h"

#include <cmath>

#include "fit/MarkerTest.h"
#include "math/MathStats.h"

ScoreModel::ScoreModel(std::unique_ptr<MarkerModel> refit, bool linear,
                       const ScoreSettings& settings, std::shared_ptr<SharedScoreNull> shared)
   : refit(std::move(refit)), linear(linear), settings(settings), shared(std::move(shared))
{
}

ModelKind ScoreModel::Kind() const
{
   // A quantitative trait takes precedence: saddlePoint has no effect on its kind, nor on its test
   // below.
   if (linear)
      return ModelKind::TraitScore;
   return settings.saddlePoint ? ModelKind::SaddlePoint : ModelKind::Score;
}

void ScoreModel::Begin(const StatusModel& trait, bool lrt)
{
   // Done even when no refit is set, because FitNullOnAllRows always delegates to this model.
   refit->Begin(trait, lrt);
   likelihoodRatio = lrt;
   const int columns = (int)trait.columns.size();
   statistic.Reserve(trait.n, columns);
   // Without this, a marker of the new trait lacking the same rows could be served the previous
   // trait's null model.
   ownKept.known = false;
   if (shared->trait == &trait)
      return;
   // The first model to begin the trait fits the null model on all rows for all of them.
   shared->trait = &trait;
   std::vector<const double*> design;
   for (const std::vector<double>& column : trait.columns)
      design.push_back(column.data());
   shared->null.Reserve(trait.n, columns);
   // A failed fit is not tried again by the other models: they find the trait already set and read
   // fitted as false.
   shared->fitted =
      linear ? shared->null.FitLinear(design.data(), columns, trait.y.data(), trait.n)
             : shared->null.FitLogistic(design.data(), columns, trait.y.data(), trait.n);
}

bool ScoreModel::FitNullOnAllRows(const StatusModel& trait, double& deviance)
{
   return refit->FitNullOnAllRows(trait, deviance);
}

const ScoreNull* ScoreModel::NullOf(const FitRows& rows, const RowsKey& key)
{
   // The shared model fits only markers with nobody left out and no offsets.
   if (!key.Reduced() && key.offset == nullptr)
      return shared->fitted ? &shared->null : nullptr;
   if (!ownKept.Serves(key))
   {
      // Sized once, by the trait's rows, when the first marker needs it.
      const int columns = rows.columns - 1;
      if (own.Capacity() == 0)
         own.Reserve(shared->trait->n, columns);
      bool fitted;
      if (!linear)
         fitted = own.FitLogistic(rows.design, columns, rows.y, rows.n, rows.offset);
      else if (rows.offset == nullptr)
         fitted = own.FitLinear(rows.design, columns, rows.y, rows.n);
      else
      {
         // As the full model does: the trait less s0 times the offsets, s0 the residual
         // standard deviation on the covariates alone.
         fitted = own.FitLinear(rows.design, columns, rows.y, rows.n);
         // With a residual variance of 4, s0 is 2 and an offset of 0.5 becomes 1 in the trait's
         // units.
         const double s0 = fitted ? std::sqrt(own.ResidualVariance()) : 0;
         scaledOffset.resize(rows.n);
         for (int i = 0; i < rows.n; i++)
            scaledOffset[i] = s0 * rows.offset[i];
         // The second fit overwrites the first in own, and is skipped if the first failed.
         fitted = fitted && own.FitLinear(rows.design, columns, rows.y, rows.n,
                                          scaledOffset.data());
      }
      // Failures are recorded too, and come back as null below.
      ownKept.Keep(key, fitted, 0);
   }
   return ownKept.fitted ? &own : nullptr;
}

void ScoreModel::NotTested(Missing why, MarkerResult& result) const
{
   result.model = FitModel::None;
   result.fellBack = false;
   result.wald = false;
   result.waldMissing = why;
   result.likelihoodRatio = false;
   // The reason is given only where the likelihood-ratio test was asked for.
   result.lrMissing = likelihoodRatio ? why : Missing::NotRequested;
}

void ScoreModel::Test(const FitRows& rows, const RowsKey& key, bool qualityOk,
                      MarkerResult& result)
{
   // Set before any hand-over to refit, so that whatever the full model writes stands.
   result.kind = Kind();
   result.saddleFailed = false;
   Missing why = Missing::None;
   const ScoreNull* null = nullptr;
   ScoreOutcome outcome;
   // The order decides the reason reported: without rows both groups are empty too, yet the reason
   // is NoDosages. The group counts must already be in result, and NullOf comes last because it
   // may have to fit a model.
   if (!qualityOk)
      why = Missing::QualityCutoff;
   else if (rows.n == 0)
      why = Missing::NoDosages;
   else if (!linear && result.cases == 0)
      why = Missing::NoCases;
   else if (!linear && result.controls == 0)
      why = Missing::NoControls;
   else if ((null = NullOf(rows, key)) == nullptr)
      why = Missing::NullFailed;
   else
   {
      statistic.Test(*null, rows.design[rows.columns - 1], settings.saddlePoint && !linear,
                     outcome);
      // Not valid here means that the dosage has no variance left beyond rounding once the
      // covariates are projected out.
      if (!outcome.valid)
         why = Missing::NotEstimable;
   }
   if (why != Missing::None)
   {
      // The full model's row, where there is one to refit by.
      if (settings.refit)
         refit->Test(rows, key, qualityOk, result);
      else
         NotTested(why, result);
      return;
   }

   const bool saddle = outcome.saddlePoint && !outcome.saddleFailed;
   // A log10p of 3 gives 0.001. Where the approximation was not used or failed, the p-value is the
   // chi-square one, and 1 at a statistic of 0.
   const double pvalue = saddle ? std::pow(10.0, -outcome.log10p)
                         : outcome.chisq > 0 ? chidist(outcome.chisq, 1)
                                             : 1;
   // The comparison includes equality, so a threshold of 1 also refits a marker whose p-value is
   // exactly 1.
   if (settings.refit && pvalue <= settings.threshold)
   {
      refit->Test(rows, key, qualityOk, result);
      return;
   }
   result.model = FitModel::Score;
   result.fellBack = false;
   result.wald = true;
   result.waldMissing = Missing::None;
   result.effect = outcome.effect;
   // After a saddle-point p-value this is the chi-square that has that p-value, so effect, error
   // and p-value agree: an effect of -0.3 with a chi-square of 4 gives an error of 0.3 / 2 = 0.15.
   result.chisq = outcome.equivalentChisq;
   // |BETA| / sqrt(WALD_CHISQ), and its limit sigma0^2 / sqrt(Var) at a score of 0.
   result.stderror = result.chisq > 0 ? std::fabs(result.effect) / std::sqrt(result.chisq)
                                      : outcome.residualVariance / std::sqrt(outcome.variance);
   result.pvalue = pvalue;
   result.saddleFailed = outcome.saddleFailed;
   // The score row has no likelihood-ratio test, even in a run that asked for one.
   result.likelihoodRatio = false;
   result.lrMissing = Missing::NotRequested;
}
