/*
 * Turns one marker's dosages into the rows and counts a statistical model works on, then hands
 * them to that model for the statistics. Begin has to come before Test, since it sets the trait
 * and the null-model columns that Test reads. Test puts the dosages in the last design column and,
 * where persons are left out, packs the remaining rows into buffers reused from marker to marker.
 * The counts and means are written to the result before the model runs, so the model can base its
 * decisions on them.
 */
#include "fit/MarkerTest.h"

#include <cmath>

#include "fit/LogisticModel.h"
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
   case FitModel::Linear:
      return "linear";
   case FitModel::Score:
      return "score";
   case FitModel::None:
      break;
   }
   // FitModel::None and a value outside the enumeration both end here.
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

MarkerTest::MarkerTest(std::unique_ptr<MarkerModel> model, const MarkerTestSettings& settings)
   : model(std::move(model)), settings(settings)
{
}

MarkerTest::MarkerTest(std::unique_ptr<Fitter> fitter, const MarkerTestSettings& settings)
   : MarkerTest(std::unique_ptr<MarkerModel>(new LogisticModel(std::move(fitter))), settings)
{
}

void MarkerTest::Begin(const StatusModel& trait)
{
   // Only addresses are kept, here and in design, so the trait's column vectors must not be
   // reallocated while its markers are tested.
   status = &trait;
   columns = (int)trait.columns.size() + 1;
   design.resize(columns);
   for (int c = 0; c + 1 < columns; c++)
      design[c] = trait.columns[c].data();
   // The last slot stays null until Test puts a marker's dosages there.
   design[columns - 1] = nullptr;
   missingRows.clear();
   model->Begin(trait, settings.likelihoodRatio);
}

bool MarkerTest::FitNullOnAllRows(const StatusModel& trait, double& deviance)
{
   return model->FitNullOnAllRows(trait, deviance);
}

void MarkerTest::Test(const double* dosages, double quality, MarkerResult& result,
                      const double* offset)
{
   const int n = status->n;
   const int k = columns - 1;  // the dosage column
   const double* y = status->y.data();
   const bool groups = ModelDeclarationOf(model->Kind()).groups;

   // These start at the trait's totals and lose the persons left out below: 40 cases of whom 3
   // lack a dosage end at 37.
   int cases = status->cases, controls = status->controls;
   int missing = 0;
   double caseSum = 0, controlSum = 0, sum = 0;
   for (int j = 0; j < n; j++)
   {
      double d = dosages[j];
      // A person without an offset is left out as one without a dosage.
      if (d == missingDosage || (offset != nullptr && std::isnan(offset[j])))
         missing++;
      else
      {
         sum += d;
         if (settings.groupFrequencies && groups)
         {
            if (y[j] != 0)
               caseSum += d;
            else
               controlSum += d;
         }
      }
   }
   // With n = 5, missing = 2 and sum = 3 the mean is 3 / 3 = 1.
   result.meanDosage = missing < n ? sum / (n - missing) : std::nan("");

   FitRows rows;
   rows.design = design.data();
   rows.columns = columns;
   rows.y = y;
   rows.offset = offset;
   rows.n = n;
   // Has to precede the packing below, which reads the dosages through design like the other
   // columns.
   design[k] = dosages;
   missingRows.clear();
   if (missing > 0)
   {
      // The model data without the rows left out, in the same order; its storage is made
      // for the first marker that needs it (many studies have none), then kept.
      if ((int)reduced.size() < columns || (int)reducedY.size() < n)
      {
         reduced.resize(columns);
         for (std::vector<double>& column : reduced)
            column.resize(n);
         reducedY.resize(n);
         reducedOffset.resize(n);
      }
      reducedDesign.resize(columns);
      // The pointers are taken anew for each such marker, because the resizing above can move the
      // columns' storage.
      for (int c = 0; c < columns; c++)
         reducedDesign[c] = reduced[c].data();
      int used = 0;
      for (int j = 0; j < n; j++)
      {
         // The same condition as in the counting loop, so that used ends at n - missing.
         if (dosages[j] == missingDosage || (offset != nullptr && std::isnan(offset[j])))
         {
            missingRows.push_back(j);
            if (!groups)
               continue;
            if (y[j] != 0)
               cases--;
            else
               controls--;
            continue;
         }
         for (int c = 0; c <= k; c++)
            reduced[c][used] = design[c][j];
         reducedY[used] = y[j];
         if (offset != nullptr)
            reducedOffset[used] = offset[j];
         used++;
      }
      rows.n = used;
      rows.design = reducedDesign.data();
      rows.y = reducedY.data();
      if (offset != nullptr)
         rows.offset = reducedOffset.data();
   }
   result.n = rows.n;
   result.cases = cases;
   result.controls = controls;
   result.missing = missing;
   // Dosages of 2, 1 and 0 in three cases give 3 * 0.5 / 3 = 0.5. A group without rows divides 0.0
   // by 0, which is NaN.
   result.caseFrequency = caseSum * 0.5 / cases;
   result.controlFrequency = controlSum * 0.5 / controls;

   RowsKey key;
   // Row numbers are added in ascending order, so two markers lacking the same persons have equal
   // lists.
   key.missing = &missingRows;
   key.offset = offset;
   // The comparison is strict: a quality equal to the cut-off fails it, and so does NaN.
   model->Test(rows, key, quality > settings.qualityCutoff, result);
}
