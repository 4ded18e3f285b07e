/*
 * Detects input that looks miscoded and says so on standard error without stopping the run. An
 * atomic flag limits the one-sided status note to one per process, while each FlipCheck keeps its
 * own counts and its own flag: Add collects markers, Report judges them.
 */
#include "output/Notes.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "base/Error.h"
#include "input/MissingDosage.h"

namespace
{

std::atomic<bool> oneSidedNoted{false};

// Largest difference of mean dosage / 2 and FREQ1 that is taken as agreement, and the largest
// share of markers allowed beyond it.
const double flipTolerance = 0.1;
const double flipShare = 0.05;

} // namespace

bool NoteOneSidedStatus(const char* status, int cases, int controls)
{
   if (cases + controls <= 0 || (cases > 0 && controls > 0))
      return false;
   // The exchange lets exactly one thread see false, so concurrent callers cannot both print.
   if (oneSidedNoted.exchange(true))
      return false;
   note("affection status %s has no %s among its %d selected persons: statuses are 1 "
        "unaffected, 2 affected, 0 unknown; PLINK's 0/1 coding must be recoded",
        status, cases == 0 ? "cases" : "controls", cases + controls);
   return true;
}

double MeanDosage(const double* dosages, int n)
{
   double sum = 0;
   int count = 0;
   for (int j = 0; j < n; j++)
      if (dosages[j] != missingDosage)
      {
         sum += dosages[j];
         count++;
      }
   return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
}

double MeanDosage(float* const* rows, int n, int marker)
{
   double sum = 0;
   int count = 0;
   for (int j = 0; j < n; j++)
   {
      float d = rows[j][marker];
      // The constant is narrowed to float so that both sides of the comparison have the type the
      // dosages are stored in.
      if (d != (float)missingDosage)
      {
         sum += d;
         count++;
      }
   }
   return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
}

void FlipCheck::Add(double meanDosageOver2, double freq1)
{
   if (std::isnan(meanDosageOver2))
      return;
   markers++;
   if (std::fabs(meanDosageOver2 - freq1) > flipTolerance)
      differing++;
}

bool FlipCheck::Report()
{
   // The share must be exceeded, not reached: with 100 markers, 5 differing stay silent and 6 are
   // noted.
   if (reported || markers == 0 || differing <= flipShare * markers)
      return false;
   reported = true;
   note("for %ld of %ld markers the mean dosage / 2 differs from FREQ1 by more than 0.1: the "
        "dosage file may count the other allele, which turns every effect the other way round",
        differing, markers);
   return true;
}

int NothingAnalysed(const char* reason)
{
   note("nothing was analysed: %s", reason);
   return 1;
}
