/*
 * Fits a marker's models with a first fitter and refits by Firth's penalized likelihood where that
 * fit cannot stand; FirthFitter uses Firth alone. In the fallback, FitFull comes before FitNull:
 * it records which likelihood was used, and FitNull follows that choice so that the two deviances
 * can be compared.
 */
#include "fit/FirthFallback.h"

#include <cmath>

FirthFallbackFitter::FirthFallbackFitter(std::unique_ptr<Fitter> first, int iterations)
   : first(std::move(first)), iterations(iterations)
{
}

bool FirthFallbackFitter::FallsBack(bool fitted, double deviance, double effect)
{
   // A failed fit decides by itself, before its effect is looked at. An effect of exactly
   // effectLimit in size still stands.
   return !fitted || !std::isfinite(deviance) || std::fabs(effect) > effectLimit;
}

bool FirthFallbackFitter::FitNull(const double* const* design, int columns, const double* y,
                                  int n, double& deviance)
{
   if (lastModel != FitModel::Firth)
      return first->FitNull(design, columns, y, n, deviance);
   if (!firth.FitColumns(design, columns, y, n, iterations, offset))
      return false;
   deviance = -2 * firth.PenalizedLogLikelihood();
   return true;
}

bool FirthFallbackFitter::FitFull(const double* const* design, int columns, const double* y,
                                  int n, FullFit& fit)
{
   bool fitted = first->FitFull(design, columns, y, n, fit);
   // The first fit's deviance decides, and serves the likelihood-ratio test when it stands.
   double deviance = fitted ? first->FullDeviance() : 0;
   if (!FallsBack(fitted, deviance, fit.effect))
   {
      lastModel = first->NullModel();
      lastDeviance = deviance;
      return true;
   }
   // Set before the refit, so that even a failed one is marked as Firth and steers a later FitNull
   // there; lastDeviance then keeps its earlier value.
   lastModel = FitModel::Firth;
   fit.model = FitModel::Firth;
   if (!firth.FitColumns(design, columns, y, n, iterations, offset))
      return false;
   // The effect reported is that of the last column: with 3 columns, index 2.
   const int k = columns - 1;
   fit.estimable = true;
   fit.effect = firth.Coefficient(k);
   fit.stderror = firth.StandardError(k);
   lastDeviance = -2 * firth.PenalizedLogLikelihood();
   return true;
}

double FirthFallbackFitter::FullDeviance()
{
   return lastDeviance;
}

void FirthFallbackFitter::SetOffset(const double* offsets)
{
   // Only the pointer is kept, so the array must outlive the fits that use it. Both fitters get
   // it, so that a refit has the same offsets as the fit it replaces.
   offset = offsets;
   first->SetOffset(offsets);
}

bool FirthFitter::FitNull(const double* const* design, int columns, const double* y, int n,
                          double& deviance)
{
   if (!firth.FitColumns(design, columns, y, n, iterations))
      return false;
   deviance = -2 * firth.PenalizedLogLikelihood();
   return true;
}

bool FirthFitter::FitFull(const double* const* design, int columns, const double* y, int n,
                          FullFit& fit)
{
   fit.model = FitModel::Firth;
   if (!firth.FitColumns(design, columns, y, n, iterations))
      return false;
   const int k = columns - 1;
   fit.estimable = true;
   fit.effect = firth.Coefficient(k);
   fit.stderror = firth.StandardError(k);
   // On the same scale as the deviance of FitNull: a penalized log-likelihood of -50 gives 100.
   lastDeviance = -2 * firth.PenalizedLogLikelihood();
   return true;
}
