#pragma once

#include <string>

struct MarkerResult;

// Why a row's numbers are missing or not to be trusted, one bit each; the results table
// writes them in this order.
enum RowFlag : unsigned
{
   FlagLowRsq = 1u << 0,      // imputation quality at or below the cut-off: not fitted
   FlagOneGroup = 1u << 1,    // no cases or no controls among the marker's rows: not fitted
   FlagFitFailed = 1u << 2,   // the fit did not converge or has no standard error
   FlagNullFailed = 1u << 3,  // the model without the marker failed: no likelihood-ratio test
   FlagLargeEffect = 1u << 4, // |BETA| > 15 from logistic regression: not converged or separated
   FlagFirthFailed = 1u << 5, // Firth's fallback was run and failed
   FlagSpaFailed = 1u << 6,   // the saddle-point approximation found no root: the normal p
};

// |BETA| beyond this, from logistic regression, only separation or divergence gives.
const double largeEffect = 15;

// The MODEL column, as the row's model declares it (ModelDeclarationOf(result.kind)): its
// fellBackName when the fit fell back ("FIRTH" when Firth's fallback was run, also when it
// failed), else its name ("LOGISTIC", "LINEAR"), also where nothing was fitted.
const char* RowModelName(const MarkerResult& result);

// The FLAG column: "." for no flag, else the codes of flags joined by commas in the order of
// RowFlag ("LOW_RSQ,ONE_GROUP").
std::string RowFlagText(unsigned flags);

// The flags of a test's result: LOW_RSQ for a quality at or below the cut-off, ONE_GROUP for
// no cases or no controls among the rows of a model of groups, FIT_FAILED for a fit that failed or gave no standard
// error (FIRTH_FAILED when that was Firth's fallback), NULL_FAILED for a likelihood-ratio test
// without its null model (or a score test without it), SPA_FAILED for a saddle-point
// approximation without a root, LARGE_EFFECT for |BETA| > largeEffect from a model of odds ratios
// (logistic regression or Firth's method, not the score test's one-step estimate); a row without
// a Wald test always has one.
unsigned RowFlagsOf(const MarkerResult& result);
