/*
 * Tests each marker's dosage by least squares, reusing one factorisation of the covariates for as
 * long as rows and offsets stay the same. Begin must run first: it sizes the workspaces and
 * factorises the design on all rows. Test then picks the all-rows or the reduced fit by the key,
 * refactorises it only when its kept key differs, and projects the marker's dosage against it.
 */
#include "fit/LinearModel.h"

#include <cmath>

#include "fit/MarkerTest.h"
#include "math/MathStats.h"

void LinearModel::Begin(const StatusModel& trait, bool lrt)
{
   likelihoodRatio = lrt;
   const int n = trait.n;
   const int columns = (int)trait.columns.size();
   all.Reserve(n, columns);
   reduced.Reserve(n, columns);
   adjusted.assign(n, 0.0);
   allNull.known = reducedNull.known = false;
   // The covariate part on all rows without offsets serves every marker without missing
   // dosages.
   std::vector<const double*> design;
   for (const std::vector<double>& column : trait.columns)
      design.push_back(column.data());
   FitRows rows;
   rows.design = design.data();
   // One more than the design holds, since FitNull takes the last column for the dosage and leaves
   // it unread.
   rows.columns = columns + 1;
   rows.y = trait.y.data();
   rows.n = n;
   FitNull(all, allNull, rows, RowsKey());
}

bool LinearModel::FitNullOnAllRows(const StatusModel&, double& deviance)
{
   deviance = 0;
   return false;
}

void LinearModel::FitNull(LinearRegression& fit, KeptNull& kept, const FitRows& rows,
                          const RowsKey& key)
{
   const int k = rows.columns - 1;  // the covariate part
   bool fitted = fit.FitNull(rows.design, k, rows.y, rows.n);
   if (fitted && rows.offset != nullptr)
   {
      // Keeps the divisor positive: 100 rows and 4 covariate columns divide the RSS by 96.
      fitted = rows.n > k;
      const double s0 = fitted ? std::sqrt(fit.NullRss() / (rows.n - k)) : 0;
      for (int i = 0; i < rows.n; i++)
         adjusted[i] = rows.y[i] - s0 * rows.offset[i];
      fitted = fitted && fit.FitNull(rows.design, k, adjusted.data(), rows.n);
   }
   // A failure is kept too, so later markers with the same key fail in FitDosage without another
   // factorisation.
   kept.Keep(key, fitted, 0);
}

void LinearModel::Test(const FitRows& rows, const RowsKey& key, bool qualityOk,
                       MarkerResult& result)
{
   const int k = rows.columns - 1;  // the dosage column
   result.kind = ModelKind::Linear;
   result.model = FitModel::Linear;
   result.fellBack = false;
   // A marker at or below the quality cut-off is not fitted.
   LinearRegression* fit = &all;
   if (qualityOk)
   {
      // The covariate part depends only on the rows and offsets: the same give the same
      // factors.
      KeptNull& kept = key.Reduced() ? reducedNull : allNull;
      // Separate objects, so a marker with missing dosages leaves the all-rows factors intact for
      // the next complete one.
      fit = key.Reduced() ? &reduced : &all;
      if (!kept.Serves(key))
         FitNull(*fit, kept, rows, key);
   }
   LinearFit linear;
   const bool fitted = qualityOk && fit->FitDosage(rows.design[k], linear);

   result.wald = fitted;
   if (result.wald)
   {
      result.waldMissing = Missing::None;
      result.effect = linear.effect;
      result.stderror = linear.stderror;
      result.chisq = linear.chisq;
      // A zero effect gives a chi-square of 0 and takes p = 1 directly.
      result.pvalue = result.chisq > 0 ? chidist(result.chisq, 1) : 1;
   }
   else if (!qualityOk)
      result.waldMissing = Missing::QualityCutoff;
   else
      result.waldMissing = rows.n == 0 ? Missing::NoDosages : Missing::FitFailed;

   result.likelihoodRatio = false;
   if (!likelihoodRatio)
      result.lrMissing = Missing::NotRequested;
   else if (!result.wald)
      result.lrMissing = result.waldMissing;
   else
   {
      // Needs no second fit, as FitDosage derives the statistic from the same residuals.
      result.likelihoodRatio = true;
      result.lrMissing = Missing::None;
      result.lrStatistic = linear.lrStatistic;
      result.lrPvalue = linear.lrStatistic > 0 ? chidist(linear.lrStatistic, 1) : 1;
   }
}
