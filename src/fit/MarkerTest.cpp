/*
 * Turns one marker's dosages into the numbers of a MarkerResult, and maps the model and reason
 * codes to table names. The null model on all rows can be fitted first with FitNullOnAllRows;
 * Begin must then run for a status before Test is called on its markers. Test counts and sums the
 * dosages, drops rows without one, screens out markers that cannot be fitted, then derives the
 * Wald and likelihood-ratio statistics from the fitter. The workspaces and the kept null fits
 * carry over from one Test call to the next.
 */
#include "fit/MarkerTest.h"

#include <cmath>

#include "input/MissingDosage.h"
#include "math/MathStats.h"

const char* ModelName(FitModel model)
{
   switch (model)
   {
   case FitModel::Logistic:
      return "logistic";
   case FitModel::Firth:
      return "firth";
   case FitModel::None:
      break;
   }
   // Reached for None and for a value outside the enumerators.
   return "NA";
}

const char* MissingName(Missing reason)
{
   switch (reason)
   {
   case Missing::None:
      return "";
   case Missing::NotRequested:
      return "NOT_REQUESTED";
   case Missing::QualityCutoff:
      return "QUALITY";
   case Missing::NoDosages:
      return "NO_DOSAGES";
   case Missing::NoCases:
      return "NO_CASES";
   case Missing::NoControls:
      return "NO_CONTROLS";
   case Missing::FitFailed:
      return "FIT_FAILED";
   case Missing::NotEstimable:
      return "NOT_ESTIMABLE";
   case Missing::NullFailed:
      return "NULL_FAILED";
   }
   return "";
}

MarkerTest::MarkerTest(std::unique_ptr<Fitter> fitter, const MarkerTestSettings& settings)
   : fitter(std::move(fitter)), settings(settings)
{
}

// Puts the dosage last among the columns, so that the null model is simply the first columns - 1
// pointers of the full design. The dosage pointer stays null until Test sets it for each marker.
void MarkerTest::Begin(const StatusModel& model)
{
   status = &model;
   const int n = model.n;
   columns = (int)model.columns.size() + 1;
   design.resize(columns);
   for (int c = 0; c + 1 < columns; c++)
      design[c] = model.columns[c].data();
   design[columns - 1] = nullptr;
   // Every column gets room for all n rows before its address is taken. Test only overwrites
   // elements and never resizes, so the pointers in reducedDesign stay valid until the next Begin.
   reduced.assign(columns, std::vector<double>(n));
   reducedDesign.resize(columns);
   for (int c = 0; c < columns; c++)
      reducedDesign[c] = reduced[c].data();
   reducedY.resize(n);
   missingRows.clear();
   for (auto& slots : nulls)
      for (NullFit& slot : slots)
         slot.known = false;
   // Seeds the all-rows logistic slot with the status's own null fit, so Test does not refit it; a
   // failed fit is kept as known too.
   NullFit& all = NullSlot(FitModel::Logistic, false);
   all.known = settings.likelihoodRatio;
   all.fitted = model.nullFitted;
   all.deviance = model.nullDeviance;
}

bool MarkerTest::FitNullOnAllRows(const StatusModel& model, double& deviance)
{
   std::vector<const double*> nullDesign;
   for (const std::vector<double>& column : model.columns)
      nullDesign.push_back(column.data());
   return fitter->FitNull(nullDesign.data(), (int)nullDesign.size(), model.y.data(), model.n,
                          deviance);
}

// The slot is shared by all markers with the same model and kind of rows; the caller must check
// known, and for reduced rows the list of rows left out, before using it.
MarkerTest::NullFit& MarkerTest::NullSlot(FitModel model, bool reduced)
{
   return nulls[(int)model % models][reduced ? 1 : 0];
}

void MarkerTest::Test(const double* dosages, double quality, MarkerResult& result)
{
   const int n = status->n;
   const int k = columns - 1;  // the dosage column
   const double* y = status->y.data();

   int cases = status->cases, controls = status->controls;
   int missing = 0;
   double caseSum = 0, controlSum = 0, sum = 0;
   for (int j = 0; j < n; j++)
   {
      double d = dosages[j];
      if (d == missingDosage)
         missing++;
      else
      {
         sum += d;
         if (settings.groupFrequencies)
         {
            if (y[j] != 0)
               caseSum += d;
            else
               controlSum += d;
         }
      }
   }
   result.meanDosage = missing < n ? sum / (n - missing) : std::nan("");

   const double* const* model = design.data();
   design[k] = dosages;
   int rows = n;
   missingRows.clear();
   // With four rows and row 1 missing, rows 0, 2 and 3 move to positions 0, 1 and 2, missingRows
   // becomes {1} and rows becomes 3.
   if (missing > 0)
   {
      // The model data without the rows of the missing dosages, in the same order.
      int used = 0;
      for (int j = 0; j < n; j++)
      {
         if (dosages[j] == missingDosage)
         {
            missingRows.push_back(j);
            if (y[j] != 0)
               cases--;
            else
               controls--;
            continue;
         }
         for (int c = 0; c <= k; c++)
            reduced[c][used] = design[c][j];
         reducedY[used] = y[j];
         used++;
      }
      rows = used;
      model = reducedDesign.data();
      y = reducedY.data();
   }
   result.n = rows;
   result.cases = cases;
   result.controls = controls;
   result.missing = missing;
   // A case sum of 3 over 2 cases gives 3 * 0.5 / 2 = 0.75. The division is in floating point, so
   // an empty group gives NaN; without group frequencies the sums stay 0.
   result.caseFrequency = caseSum * 0.5 / cases;
   result.controlFrequency = controlSum * 0.5 / controls;

   // A marker at or below the quality cut-off, or whose rows hold one group only, is not
   // fitted (nor refitted by a fallback): it has no statistics.
   const bool qualityOk = quality > settings.qualityCutoff;
   // The quality reason takes precedence over the row counts, and NoDosages over NoCases, since
   // both counts are 0 when no rows remain.
   if (!qualityOk || cases == 0 || controls == 0)
   {
      result.model = FitModel::None;
      result.fellBack = false;
      result.wald = false;
      result.waldMissing = !qualityOk   ? Missing::QualityCutoff
                           : rows == 0  ? Missing::NoDosages
                           : cases == 0 ? Missing::NoCases
                                        : Missing::NoControls;
      result.likelihoodRatio = false;
      result.lrMissing = settings.likelihoodRatio ? result.waldMissing : Missing::NotRequested;
      return;
   }

   FullFit fit;
   bool fitted = fitter->FitFull(model, k + 1, y, rows, fit);
   result.model = fitted ? fit.model : FitModel::None;
   result.fellBack = fit.model == FitModel::Firth;

   result.wald = fitted && fit.estimable && quality > settings.qualityCutoff;
   if (result.wald)
   {
      result.waldMissing = Missing::None;
      result.effect = fit.effect;
      result.stderror = fit.stderror;
      // An effect of 0.4 with standard error 0.2 gives a ratio of 2, a chi-square of 4 and a
      // p-value near 0.046.
      double ratio = fit.effect / fit.stderror;
      result.chisq = ratio * ratio;
      result.pvalue = result.chisq > 0 ? chidist(result.chisq, 1) : 1;
   }
   else if (!(quality > settings.qualityCutoff))
      result.waldMissing = Missing::QualityCutoff;
   else if (!fitted)
      result.waldMissing = rows == 0       ? Missing::NoDosages
                           : cases == 0    ? Missing::NoCases
                           : controls == 0 ? Missing::NoControls
                                           : Missing::FitFailed;
   else
      result.waldMissing = Missing::NotEstimable;

   result.likelihoodRatio = false;
   if (!settings.likelihoodRatio)
   {
      result.lrMissing = Missing::NotRequested;
      return;
   }
   if (!result.wald)
   {
      result.lrMissing = result.waldMissing;
      return;
   }
   double fullDeviance = fitter->FullDeviance();
   // The null model depends only on the model and the rows: the same rows give the same fit.
   NullFit& null = NullSlot(fitter->NullModel(), missing > 0);
   // The all-rows slot needs no list comparison, as its rows are fixed until the next Begin. A
   // reduced slot is refitted as soon as the rows left out differ from those it was fitted on.
   if (!null.known || (missing > 0 && null.missing != missingRows))
   {
      // Passing k instead of k + 1 columns leaves out the dosage while keeping the same rows as
      // the full fit, which makes the two deviances comparable.
      null.fitted = fitter->FitNull(model, k, y, rows, null.deviance);
      null.missing = missingRows;
      null.known = true;
   }
   // A null model that could not be fitted has no deviance to compare with.
   if (!null.fitted)
   {
      result.lrMissing = Missing::NullFailed;
      return;
   }
   double statistic = null.deviance - fullDeviance;
   result.likelihoodRatio = true;
   result.lrMissing = Missing::None;
   result.lrStatistic = statistic;
   // The difference can come out at or slightly below zero when the dosage adds nothing; the
   // p-value is then 1, while the statistic is stored unchanged.
   result.lrPvalue = statistic > 0 ? chidist(statistic, 1) : 1;
}
