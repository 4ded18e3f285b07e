#pragma once

#include <memory>

#include "fit/FirthRegression.h"
#include "fit/Fitter.h"

// A fitter that tries another fitter first and refits by Firth's penalized likelihood where
// that fit failed, has a deviance that is not a number, or found an effect beyond
// effectLimit (an odds ratio above 3 million, which only separation gives). The null model
// of the likelihood-ratio test follows the full model: after a fit by Firth's method, the
// null model is fitted by it too, on the same rows.
class FirthFallbackFitter : public Fitter
{
public:
   // |effect| above this falls back; an effect of exactly this does not.
   static constexpr double effectLimit = 15;

   // first: the fitter tried first; iterations: the most Newton steps of Firth's method.
   FirthFallbackFitter(std::unique_ptr<Fitter> first, int iterations);

   bool FitNull(const double* const* design, int columns, const double* y, int n,
                double& deviance) override;
   // fit.model is FitModel::Firth when the fit fell back (whether or not Firth's fit worked).
   bool FitFull(const double* const* design, int columns, const double* y, int n,
                FullFit& fit) override;
   double FullDeviance() override;
   FitModel NullModel() const override { return lastModel; }
   void SetOffset(const double* offsets) override;

   // True when a first fit must be replaced: it failed, or its deviance is not finite, or
   // |effect| > effectLimit.
   static bool FallsBack(bool fitted, double deviance, double effect);

private:
   std::unique_ptr<Fitter> first;
   FirthRegression firth;
   const int iterations;
   FitModel lastModel = FitModel::Logistic;
   double lastDeviance = 0;
};

// Firth's penalized likelihood for every fit, full and null (the full fits of markers that a
// screening test sends to the full model).
class FirthFitter : public Fitter
{
public:
   // iterations: the most Newton steps of Firth's method.
   explicit FirthFitter(int iterations) : iterations(iterations) {}

   bool FitNull(const double* const* design, int columns, const double* y, int n,
                double& deviance) override;
   // fit.model is FitModel::Firth.
   bool FitFull(const double* const* design, int columns, const double* y, int n,
                FullFit& fit) override;
   double FullDeviance() override { return lastDeviance; }
   FitModel NullModel() const override { return FitModel::Firth; }

private:
   FirthRegression firth;
   const int iterations;
   double lastDeviance = 0;
};
