#pragma once

#include <string>

#include "fit/MarkerResult.h"
#include "input/Marker.h"

// The result of one affection status and marker, as the analysis hands it to the ordered
// writer: the numbers of the marker's test, what the outputs read of the marker, and the
// report's text of the row.
struct AssociationRow : MarkerResult
{
   const char* trait = "";              // affection status name
   const MarkerFields* marker = nullptr;
   double frequency = 0;                // atof of the frequency field (the report's FREQ1)
   double quality = 0;                  // atof of the quality field (the report's RSQR)
   // The model had the sex term the analysis adds for records of chromosome X.
   bool sexTerm = false;

   // Why the numbers are missing or doubtful, for the results table: RowFlag bits
   // (output/RowFlags), from the test's result.
   unsigned flags = 0;

   // The report's row, line break included.
   std::string text;
};
