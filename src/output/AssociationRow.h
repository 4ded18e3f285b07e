#pragma once

#include <string>

#include "input/Marker.h"

// The result of one affection status (or quantitative trait) and marker, as the analysis hands it to the ordered
// writer: the report's text of the row and the numbers behind it, for the results table.
struct AssociationRow
{
   const char* trait = "";              // affection status or quantitative trait name
   const MarkerFields* marker = nullptr;
   double frequency = 0;                // atof of the frequency field (the report's FREQ1)
   double quality = 0;                  // atof of the quality field (the report's RSQR)

   // Mean of the marker's dosages over the selected persons with a dosage (NaN for none).
   double meanDosage = 0;

   // Cases and controls of the marker's models (rows with a dosage).
   int cases = 0;
   int controls = 0;

   // A quantitative trait fitted by least squares: persons in the fit (rows with a dosage);
   // cases and controls do not apply, nor does the odds ratio.
   bool linear = false;
   int persons = 0;
   // The fit had no estimate (a constant dosage, a singular design).
   bool fitFailed = false;

   // Wald test: false where the report prints NA.
   bool wald = false;
   double effect = 0, stderror = 0, chisq = 0, pvalue = 0;

   // Likelihood-ratio test: false where the report prints NA or the test is off.
   bool likelihoodRatio = false;
   double lrStatistic = 0, lrPvalue = 0;

   // The fit fell back to Firth's penalized likelihood.
   bool firth = false;

   // The report's row, line break included.
   std::string text;
};
