#pragma once

#include "DosageInput.h"
#include "base/InputFile.h"
#include "base/IntArray.h"
#include "base/StringArray.h"
#include "base/StringHash.h"

class Options;
class Pedigree;

// The association analysis of one run: for every affection status, the individuals that can
// be analysed and, for every marker, a logistic regression of the status on the marker's
// dosage after the covariates, printed as one row of the results table.
class Analysis
{
public:
   // The analysis reads the settings, the loaded pedigree, the marker-information lines, the
   // open dosage file and the keys of the individuals found in both files; all belong to the
   // caller and must outlive the analysis.
   Analysis(const Options& options, Pedigree& ped, const StringArray& markerLines,
            IFILE& dosage, StringHash& dosageKeys);

   // Selects, in pedigree order, the persons with a known status for affection status and,
   // when covariates are used, with every covariate, whose dosage key is in the dosage file.
   // Fills selected and rowOf (key to row number) and returns the number selected.
   int SelectIndividuals(int status);

   // Fits every status and marker by Newton-Raphson iterations and prints the rows. Fatal
   // when a status has no more complete observations than the model has columns.
   void AnalyseNewton();

   // Pedigree indices of the selected persons, and their rows in the dosage matrix.
   IntArray selected;
   StringIntHash rowOf;

   // The checks of the dosage text over the statuses, for the notes at the end of the run.
   DosageTextLog dosageText;

   const Options& options;
   Pedigree& ped;
   const StringArray& markerLines;
   IFILE& dosage;
   StringHash& dosageKeys;

   // Number of markers: the marker-information lines less the header.
   int MarkerCount() const { return markerLines.Length() - 1; }

   // Stops the run when a status has too few complete observations for its covariates.
   void CheckObservations(int status, int n) const;

   Analysis(const Analysis&) = delete;
   Analysis& operator=(const Analysis&) = delete;
};
