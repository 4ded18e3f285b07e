#pragma once

#include <memory>
#include <vector>

#include "fit/Fitter.h"
#include "fit/MarkerModel.h"
#include "fit/MarkerResult.h"

// The rows of one affection status, as every marker's test reads them: the responses (1 for
// a case, 0 for a control), the design columns of the null model (column 0 the intercept,
// then the covariates) and, for the likelihood-ratio test, the null model on all rows. For a
// quantitative trait (linear) the responses are the trait's values, and there are neither
// cases nor controls.
struct StatusModel
{
   int n = 0;
   bool linear = false;
   std::vector<double> y;
   std::vector<std::vector<double>> columns;
   int cases = 0, controls = 0;

   bool nullFitted = false;
   double nullDeviance = 0;
};

// What a run asks of every marker's test.
struct MarkerTestSettings
{
   double qualityCutoff = 0;       // the Wald test only for a quality above it
   bool likelihoodRatio = false;   // the likelihood-ratio test too
   bool groupFrequencies = false;  // the dosage frequencies of cases and controls
};

// The test of one marker: the trait's model (MarkerModel: logistic or linear) on its design and
// the marker's dosages, without the rows of missing dosages (nor, with offsets, the rows
// without an offset); the model gives the statistics. Returns numbers only.
//
// The model keeps its null models by the rows left out and the offsets: a marker that lacks
// the same rows as the one before it (a person without dosages at many markers) reuses its
// null fit, and the markers without missing dosages use the null model on all rows. One object
// serves one thread; after the first markers of a trait no test allocates.
class MarkerTest
{
public:
   MarkerTest(std::unique_ptr<MarkerModel> model, const MarkerTestSettings& settings);
   // The logistic model by fitter.
   MarkerTest(std::unique_ptr<Fitter> fitter, const MarkerTestSettings& settings);

   // Starts the markers of status (which must outlive them): sizes the workspaces and forgets
   // the null models of the status before; with the likelihood-ratio test the null model on
   // all rows is status.nullFitted and status.nullDeviance.
   void Begin(const StatusModel& status);

   // Fits the null model on all rows of status by the model's first method (before any full
   // fit); false when it could not be fitted.
   bool FitNullOnAllRows(const StatusModel& status, double& deviance);

   // Tests the marker of the given imputation quality whose dosages (missingDosage for a
   // person without one) are dosages[0 .. n - 1], in the rows' order; fills result. offset,
   // where not null, holds the n offsets of the marker's fits, NaN for a person without one
   // (left out as a missing dosage is). A marker of a quality at or below the cut-off, or
   // whose rows have no cases or no controls, is not fitted.
   void Test(const double* dosages, double quality, MarkerResult& result,
             const double* offset = nullptr);

   ModelKind Kind() const { return model->Kind(); }

   MarkerTest(const MarkerTest&) = delete;
   MarkerTest& operator=(const MarkerTest&) = delete;

private:
   std::unique_ptr<MarkerModel> model;
   const MarkerTestSettings settings;
   const StatusModel* status = nullptr;
   int columns = 0;  // of the full model: intercept, covariates and dosage

   std::vector<const double*> design;
   // The model data without the rows left out, and the rows left out.
   std::vector<std::vector<double>> reduced;
   std::vector<const double*> reducedDesign;
   std::vector<double> reducedY, reducedOffset;
   std::vector<int> missingRows;
};
