#pragma once

#include <string>

#include "fit/MarkerResult.h"
#include "input/Marker.h"

// The layout of the report's rows, as the run's settings choose it.
struct ReportLayout
{
   bool simplex = false;           // the simplex method's columns
   bool groupFrequencies = false;  // the case and control frequencies after FREQ1 (Newton)
   bool likelihoodRatio = false;   // the LRCHISQ and LRPVAL columns
   bool counts = false;            // the NCASES and NCONTROLS columns
};

// The report's row of one affection status and marker from the numbers of its test, line
// break included: the marker's columns, the Wald test ("NA" where it is missing), then as the
// layout asks the likelihood-ratio test and the counts, as the result's model declares them
// (ModelDeclarationOf(result.kind)). The row of a model without groups (a quantitative trait)
// is in the Newton layout with either method: the frequency among the persons of its
// fit in place of the group frequencies, NA for the odds ratio where the model has none, and its persons and NA in
// place of the counts. Called by the worker threads.
std::string ReportRow(const ReportLayout& layout, const char* status, const MarkerFields& marker,
                      const MarkerResult& result);
