#pragma once

#include <string>

struct AssociationRow;

// The model that gave a row its numbers; where nothing was fitted, the model the row would
// have used.
enum class RowModel
{
   Logistic,
   Firth,
   Linear,
};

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
};

// |BETA| beyond this, from logistic regression, only separation or divergence gives.
const double largeEffect = 15;

// "LOGISTIC", "FIRTH" or "LINEAR".
const char* RowModelName(RowModel model);

// The FLAG column: "." for no flag, else the codes of flags joined by commas in the order of
// RowFlag ("LOW_RSQ,ONE_GROUP").
std::string RowFlagText(unsigned flags);

// Completes the flags of a finished row from its numbers: LARGE_EFFECT for a LOGISTIC or
// FIRTH row whose |BETA| exceeds largeEffect, and FIT_FAILED for a row without a Wald test
// that has no reason yet, so that every such row carries a flag.
void FinishRowFlags(AssociationRow& row);
