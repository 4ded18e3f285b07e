#pragma once

#include <vector>

#include "fit/LinearRegression.h"
#include "fit/MarkerModel.h"

// Least squares of a quantitative trait (LinearRegression): the covariate part of the design is
// factorised once on all rows and once per set of rows left out and offsets, kept as the
// logistic null models are. With offsets, the trait less s0 times the offset is fitted (R's
// lm with offset(s0 * offset)), s0 = sqrt(RSS0 / (n - p0)) the residual standard deviation of
// the trait on the covariates without offsets on the same rows, so that BETA stays in the
// trait's units where the offsets are in units of that deviation.
class LinearModel : public MarkerModel
{
public:
   ModelKind Kind() const override { return ModelKind::Linear; }
   void Begin(const StatusModel& trait, bool likelihoodRatio) override;
   // A linear model keeps no deviance: false.
   bool FitNullOnAllRows(const StatusModel& trait, double& deviance) override;
   void Test(const FitRows& rows, const RowsKey& key, bool qualityOk,
             MarkerResult& result) override;

private:
   // Factorises the covariate part of rows into fit (with the trait less s0 times the offsets,
   // where rows has offsets) and keeps it as key's.
   void FitNull(LinearRegression& fit, KeptNull& kept, const FitRows& rows, const RowsKey& key);

   bool likelihoodRatio = false;
   LinearRegression all, reduced;
   KeptNull allNull, reducedNull;
   std::vector<double> adjusted;  // the trait less s0 times the offsets
};
