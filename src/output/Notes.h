#pragma once

// Notes on standard error (note, base/Error) about data that looks wrong although the run can
// go on, each given at most once per run, and the note of a run that analysed nothing.

// Notes, once per run, the first affection status whose selected persons are all cases or
// all controls (n = cases + controls > 0): every row of such a status is NA, and the usual
// cause is a status coded 0/1 (PLINK) rather than 1 unaffected, 2 affected, 0 unknown.
// Returns true when it noted.
bool NoteOneSidedStatus(const char* status, int cases, int controls);

// Mean of the n dosages of a marker, the missing value -9 left out; NaN when all are missing.
double MeanDosage(const double* dosages, int n);

// The same for column marker of n rows of dosages (a row per person).
double MeanDosage(float* const* rows, int n, int marker);

// Counts the markers whose dosages do not match the frequency of the first allele in the
// marker information: mean dosage / 2 and FREQ1 more than 0.1 apart. When more than 5% of the
// markers are so, the dosage file most likely counts the other allele, and every effect is
// the other way round.
class FlipCheck
{
public:
   // Counts one analysed marker (of one affection status) with the mean of its dosages
   // halved and its FREQ1. A mean that is not a number (no dosage) is not counted.
   void Add(double meanDosageOver2, double freq1);

   // Notes the count once, when more than 5% of the markers counted differ; returns true
   // when it noted.
   bool Report();

   long Markers() const { return markers; }
   long Differing() const { return differing; }

private:
   long markers = 0;
   long differing = 0;
   bool reported = false;
};

// Notes "nothing was analysed: " followed by reason, and returns 1: the exit status of a run
// that printed no result row.
int NothingAnalysed(const char* reason);
