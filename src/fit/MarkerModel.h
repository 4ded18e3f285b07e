#pragma once

#include <vector>

#include "fit/MarkerResult.h"
#include "fit/ModelDeclaration.h"

struct StatusModel;

// The rows of one marker's fit, as a model reads them: design[c] holds the n values of column
// c (column 0 the intercept, then the covariates, the marker's dosages last, `columns` in
// all), y the n responses and offset the n per-person offsets (null for none: every offset 0).
struct FitRows
{
   const double* const* design = nullptr;
   int columns = 0;
   const double* y = nullptr;
   const double* offset = nullptr;
   int n = 0;
};

// Which of a trait's rows a fit uses, and with which offsets: two fits of equal keys have the
// same null model. missing lists the rows left out (empty for all rows); offset is the
// trait's offsets on all rows (null for none), which stay in place while they serve.
struct RowsKey
{
   const std::vector<int>* missing = nullptr;
   const double* offset = nullptr;

   bool Reduced() const { return missing != nullptr && !missing->empty(); }
};

// A null model kept for one set of rows and offsets.
struct KeptNull
{
   bool known = false;
   bool fitted = false;
   double deviance = 0;
   std::vector<int> missing;
   const double* offset = nullptr;

   // Whether this null model was fitted on the rows and offsets of key.
   bool Serves(const RowsKey& key) const
   {
      return known && offset == key.offset &&
             (key.Reduced() ? missing == *key.missing : missing.empty());
   }
   // Marks the null model as the one of key's rows and offsets.
   void Keep(const RowsKey& key, bool fit, double value)
   {
      known = true;
      fitted = fit;
      deviance = value;
      offset = key.offset;
      if (key.Reduced())
         missing = *key.missing;
      else
         missing.clear();
   }
};

// One per-marker model behind the test of markers (MarkerTest): it fits its null model once per
// trait and per set of rows and offsets, then gives each marker's statistics. The test of
// markers drops the rows of missing dosages and counts the groups; the model fills the
// statistics of the result (model, fellBack, the Wald and likelihood-ratio tests and why
// they are missing) and sets its kind. One object serves one thread.
class MarkerModel
{
public:
   virtual ~MarkerModel() = default;

   virtual ModelKind Kind() const = 0;

   // Starts the markers of trait (which outlives them): sizes the workspaces and forgets the
   // null models of the trait before. likelihoodRatio: the run asks for the likelihood-ratio
   // test.
   virtual void Begin(const StatusModel& trait, bool likelihoodRatio) = 0;

   // Fits the null model on all rows of trait without offsets by the model's first method, for
   // a driver that fits it once for the models of every thread (Begin then takes it from
   // trait.nullFitted and trait.nullDeviance); false when it could not be fitted, or when the
   // model keeps no deviance of its own.
   virtual bool FitNullOnAllRows(const StatusModel& trait, double& deviance) = 0;

   // The statistics of one marker whose rows are rows (the dosage the last design column),
   // the rows and offsets named by key; qualityOk false for a marker at or below the quality
   // cut-off, which is not fitted. result holds the rows' counts already.
   virtual void Test(const FitRows& rows, const RowsKey& key, bool qualityOk,
                     MarkerResult& result) = 0;
};
