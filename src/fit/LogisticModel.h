#pragma once

#include <memory>
#include <vector>

#include "fit/Fitter.h"
#include "fit/MarkerModel.h"

// Logistic regression of an affection status (responses 1 for a case, 0 for a control) by a
// Fitter: Newton-Raphson iterations, the simplex method, or either with Firth's fallback. The
// Wald test of the dosage's coefficient and, when asked for, the likelihood-ratio test against
// the null model on the same rows and offsets, kept by the model that fitted it (the fallback's
// null model follows its full model), by the rows left out and by the offsets: a marker that
// lacks the same rows as the one before it reuses its null fit, and the null model on all rows
// is kept for every set of offsets (the chromosomes of LOCO offsets), in whatever order the
// markers come.
class LogisticModel : public MarkerModel
{
public:
   explicit LogisticModel(std::unique_ptr<Fitter> fitter);

   ModelKind Kind() const override { return ModelKind::Logistic; }
   void Begin(const StatusModel& trait, bool likelihoodRatio) override;
   bool FitNullOnAllRows(const StatusModel& trait, double& deviance) override;
   void Test(const FitRows& rows, const RowsKey& key, bool qualityOk,
             MarkerResult& result) override;

private:
   // The null model of a fitter's model for key: on all rows with key's offsets, or on the
   // rows of the last marker with missing dosages.
   KeptNull& Null(FitModel model, const RowsKey& key);

   std::unique_ptr<Fitter> fitter;
   bool likelihoodRatio = false;
   static const int fitModels = 3;  // None, Logistic, Firth
   std::vector<KeptNull> allRows[fitModels];
   KeptNull reduced[fitModels];
};
