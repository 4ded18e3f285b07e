#pragma once

#include <string>

#include "input/Marker.h"
#include "output/RowFlags.h"

// The result of one affection status and marker, as the analysis hands it to the ordered
// writer: the report's text of the row and the numbers behind it, for the results table.
struct AssociationRow
{
   const char* trait = "";              // affection status name
   const MarkerFields* marker = nullptr;
   double frequency = 0;                // atof of the frequency field (the report's FREQ1)
   double quality = 0;                  // atof of the quality field (the report's RSQR)

   // Mean of the marker's dosages over the selected persons with a dosage (NaN for none).
   double meanDosage = 0;

   // Cases and controls of the marker's models (rows with a dosage).
   int cases = 0;
   int controls = 0;

   // Wald test: false where the report prints NA.
   bool wald = false;
   double effect = 0, stderror = 0, chisq = 0, pvalue = 0;

   // Likelihood-ratio test: false where the report prints NA or the test is off.
   bool likelihoodRatio = false;
   double lrStatistic = 0, lrPvalue = 0;

   // The fit fell back to Firth's penalized likelihood (it was run, whatever its outcome).
   bool firth = false;

   // The model that gave the numbers, and the reasons for missing or doubtful ones (RowFlag
   // bits).
   RowModel model = RowModel::Logistic;
   unsigned flags = 0;

   // The report's row, line break included.
   std::string text;
};
