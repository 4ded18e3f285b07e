#pragma once

#include <memory>
#include <vector>

#include "fit/MarkerModel.h"
#include "fit/ScoreStatistic.h"

// What a run asks of the score test.
struct ScoreSettings
{
   bool saddlePoint = false;  // a binary trait's p-value by the saddle-point approximation
   bool refit = false;        // markers of p <= threshold get the full model
   double threshold = 0;
};

// The null model of a trait on all its rows, without offsets, fitted once for the score
// models of every thread: the first model to begin the trait fits it, the others read it.
struct SharedScoreNull
{
   const StatusModel* trait = nullptr;  // the trait it was fitted for
   bool fitted = false;
   ScoreNull null;
};

// Score-test screening (ScoreStatistic): every marker is tested by the score test against the
// trait's null model, and with a threshold a marker whose p-value is at or below it is tested
// by the full model (refit) instead, whose row it then gets. A marker the score test cannot
// test (at or below the quality cut-off, in one group only, or whose dosages the covariates
// explain) is the full model's too where a threshold is given, so that a threshold of 1 gives
// the full model's rows throughout.
//
// A screened row: MODEL SCORE (SPA for a binary trait with saddlePoint), BETA the one-step
// estimate from the null model (S / Var; S / g~'g~ in a trait's units), WALD_CHISQ the 1-df
// chi-square whose upper tail is the p-value (S^2 / Var for the score test), SE =
// |BETA| / sqrt(WALD_CHISQ) (1 / sqrt(Var) for a binary trait where the chi-square is 0), no
// likelihood-ratio test; saddleFailed where no root was found (the normal p-value).
//
// Null models: the shared one on all rows, and one of the thread's own for the rows and
// offsets of the last marker that needed another, kept as the full models keep theirs.
class ScoreModel : public MarkerModel
{
public:
   // linear: the trait is quantitative. shared: the null model on all rows, shared with the
   // score models of the other threads (Begin is called on one thread at a time).
   ScoreModel(std::unique_ptr<MarkerModel> refit, bool linear, const ScoreSettings& settings,
              std::shared_ptr<SharedScoreNull> shared);

   ModelKind Kind() const override;
   void Begin(const StatusModel& trait, bool likelihoodRatio) override;
   // The null model of the full model's likelihood-ratio test.
   bool FitNullOnAllRows(const StatusModel& trait, double& deviance) override;
   void Test(const FitRows& rows, const RowsKey& key, bool qualityOk,
             MarkerResult& result) override;

private:
   // The score test's null model of rows and key; null when it could not be fitted.
   const ScoreNull* NullOf(const FitRows& rows, const RowsKey& key);
   // A row without a score test, for why.
   void NotTested(Missing why, MarkerResult& result) const;

   std::unique_ptr<MarkerModel> refit;
   const bool linear;
   const ScoreSettings settings;
   std::shared_ptr<SharedScoreNull> shared;
   bool likelihoodRatio = false;
   ScoreNull own;
   KeptNull ownKept;
   std::vector<double> scaledOffset;
   ScoreStatistic statistic;
};
