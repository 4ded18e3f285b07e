#pragma once

#include "fit/Fitter.h"
#include "fit/ModelDeclaration.h"

// Why a statistic of a marker's test is missing (the report's NA).
enum class Missing : unsigned char
{
   None,           // the statistic is there
   NotRequested,   // the run did not ask for it (the likelihood-ratio test without --lrt)
   QualityCutoff,  // the marker's imputation quality is at or below the cut-off
   NoDosages,      // no selected person has a dosage at the marker
   NoCases,        // the persons with a dosage are all controls
   NoControls,     // the persons with a dosage are all cases
   FitFailed,      // the full model could not be fitted
   NotEstimable,   // the full model was fitted but gave no standard error
   NullFailed,     // the null model of the likelihood-ratio test could not be fitted
};

// A short upper-case name of a reason ("QUALITY", "FIT_FAILED", ...; "" for None), for a
// column of a table.
const char* MissingName(Missing reason);

// The numbers of one affection status and marker as the per-marker test gives them, and
// nothing of their text: the output stage formats them. A field is set by the test whatever
// the reason of a missing statistic, except the statistics themselves.
struct MarkerResult
{
   // The model that tested the marker: its declaration (ModelDeclarationOf) names the row's
   // MODEL and the columns it fills.
   ModelKind kind = ModelKind::Logistic;

   // The model whose numbers these are; fellBack when a fallback fitter replaced the first
   // model (Firth's method after a failed or separated logistic fit; set even when the
   // fallback failed too).
   FitModel model = FitModel::None;
   bool fellBack = false;
   // A score test's saddle-point approximation found no root: its p-value is the normal one.
   bool saddleFailed = false;

   // Rows of the model (persons with a dosage), and of them cases and controls; missing the
   // selected persons without a dosage.
   int n = 0;
   int cases = 0;
   int controls = 0;
   int missing = 0;

   // Mean of the marker's dosages over the rows of the model (NaN for none); with group
   // frequencies asked for, the mean dosage / 2 of cases and of controls (NaN for a group
   // without rows).
   double meanDosage = 0;
   double caseFrequency = 0, controlFrequency = 0;

   // Wald test of the dosage's coefficient: effect, its standard error, chi-square (1 df) and
   // p-value, valid when wald is true; otherwise waldMissing says why.
   bool wald = false;
   double effect = 0, stderror = 0, chisq = 0, pvalue = 0;
   Missing waldMissing = Missing::None;

   // Likelihood-ratio test of the dosage (deviance of the null model less that of the full
   // one, penalized for Firth's method; 1 df), valid when likelihoodRatio is true.
   bool likelihoodRatio = false;
   double lrStatistic = 0, lrPvalue = 0;
   Missing lrMissing = Missing::None;
};
