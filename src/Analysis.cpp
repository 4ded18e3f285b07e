/*
 * Runs a logistic regression of each affection status on each marker's dosage and prints a row per
 * marker. For a status, SelectIndividuals fixes who takes part and their row numbers,
 * CheckObservations stops the run when they are too few for the covariates, and the dosage matrix
 * is loaded by those row numbers. Row j means the same person in selected, in the full design and
 * in the matrix, so the order must not change in between. Markers with missing dosages are fitted
 * on a reduced copy of the design.
 */
#include "Analysis.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "DosageInput.h"
#include "LogisticRegression.h"
#include "Options.h"
#include "Report.h"
#include "base/Error.h"
#include "base/MemoryAllocators.h"
#include "math/MathMatrix.h"
#include "math/MathStats.h"
#include "math/MathVector.h"
#include "pedigree/Pedigree.h"

Analysis::Analysis(const Options& options, Pedigree& ped, const StringArray& markerLines,
                   IFILE& dosage, StringHash& dosageKeys)
   : rowOf(32), options(options), ped(ped), markerLines(markerLines), dosage(dosage),
     dosageKeys(dosageKeys)
{
}

int Analysis::SelectIndividuals(int status)
{
   rowOf.Clear();
   selected.Clear();

   String key;
   for (int i = 0; i < ped.count; i++)
   {
      Person& person = *ped.persons[i];
      if (person.affections[status] == 0)
         continue;
      // hasAllCovariates is the stored result of Person::AssessStatus, which must have run since
      // the values last changed.
      if (options.useCovariates && !person.hasAllCovariates)
         continue;

      // The key has the form of the ids in the dosage file: family 1, person 2 gives 1->2. Family
      // a with person b->c and family a->b with person c both give a->b->c.
      key = person.famid;
      key += "->";
      key += person.pid;
      // A key already given a row (possible only for ids that themselves hold "->") would
      // leave a row without dosages; the first person keeps it.
      if (dosageKeys.Find(key) < 0 || rowOf.Find(key) >= 0)
         continue;
      // The length before the append is the new row number, so selected[row] is the person of that
      // row.
      rowOf.Add(key, selected.Length());
      selected.Append(i);
   }
   return selected.Length();
}

void Analysis::CheckObservations(int status, int n) const
{
   int covariates = PedigreeGlobals::covariateCount;
   // The model has covariates + 2 columns, counting intercept and dosage; 3 covariates need at
   // least 6 persons.
   if (options.useCovariates && covariates != 0 && n <= covariates + 2)
      error("There are %d covariates in the model, but only %d complete observations for "
            "affection status %s\n",
            covariates, n, PedigreeGlobals::affectionNames[status].c_str());
}

namespace
{

// Markers whose dosage columns are widened to double together: one 64-byte line of floats
// from each row of the dosage matrix, so that the matrix is read row by row.
const int markerBlock = 16;

// The design of one status by columns: column 0 the intercept, columns 1 to C the
// covariates, column C + 1 the dosage of the current marker.
struct Design
{
   std::vector<std::vector<double>> values;
   // What the fitter reads. An entry need not point into values: the dosage entry of the full
   // design is set to a shared buffer.
   std::vector<const double*> columns;
   std::vector<double> y;

   // Sets the pointers anew because resizing can move the data. Old contents may remain, so the
   // caller fills every row.
   void Resize(int n, int width)
   {
      values.resize(width);
      columns.resize(width);
      for (int c = 0; c < width; c++)
      {
         values[c].resize(n);
         columns[c] = values[c].data();
      }
      y.resize(n);
   }
};

} // namespace

void Analysis::AnalyseNewton()
{
   const int covariates = PedigreeGlobals::covariateCount;
   const int markers = MarkerCount();
   const int k = covariates + 1; // the dosage column

   LogisticRegression fitter;
   Design full;
   // The rows of the markers with missing dosages, without those rows.
   Design reduced;
   std::vector<double> dosageColumns;

   for (int status = 0; status < PedigreeGlobals::affectionCount; status++)
   {
      const char* statusName = PedigreeGlobals::affectionNames[status].c_str();
      int n = SelectIndividuals(status);
      if (n == 0)
      {
         PrintNoIndividuals(statusName);
         continue;
      }
      CheckObservations(status, n);

      full.Resize(n, covariates + 2);
      int cases = 0, controls = 0;
      for (int j = 0; j < n; j++)
      {
         Person& person = *ped.persons[selected[j]];
         // Status 1 or 2 becomes 0 or 1; the unknown 0 was left out by the selection.
         full.y[j] = person.affections[status] - 1;
         if (full.y[j] != 0)
            cases++;
         else
            controls++;
         full.values[0][j] = 1.0;
         for (int c = 1; c <= covariates; c++)
            full.values[c][j] = person.covariates[c - 1];
      }
      const double* y = full.y.data();

      if (options.samplesize)
         PrintSampleSize(statusName, cases, controls);

      double statusNullDeviance = 0;
      bool statusNullFitted = false;
      // The null model is the first k columns, without the dosage. Its deviance serves all markers
      // of this status that have no missing dosage.
      if (options.likelihoodratio &&
          fitter.FitColumns(full.columns.data(), k, y, n, options.nrrounds))
      {
         statusNullDeviance = fitter.GetDevianceColumns(full.columns.data(), k, y, n);
         statusNullFitted = true;
      }

      float** dosages = LoadDosages(dosage, markers, rowOf, n, &dosageText);
      // Holds column after column: marker b of the block, row j, is at b * n + j.
      dosageColumns.resize((size_t)markerBlock * n);

      for (int m = 0; m < markers; m++)
      {
         // The dosages of this marker and the next ones of its block, widened to double.
         const int slot = m % markerBlock;
         if (slot == 0)
         {
            // The last block may be narrower: 20 markers give 16 and 4.
            const int width = markers - m < markerBlock ? markers - m : markerBlock;
            const bool more = m + markerBlock < markers;
            for (int j = 0; j < n; j++)
            {
               const float* row = dosages[j] + m;
               // The next block of this row is fetched while the rest of this one is read.
               if (more)
                  __builtin_prefetch(row + markerBlock);
               for (int b = 0; b < width; b++)
                  dosageColumns[(size_t)b * n + j] = row[b];
            }
         }
         const double* dosageColumn = dosageColumns.data() + (size_t)slot * n;
         // The dosage column is swapped in by pointer; columns 0 to k - 1 stay as they are for the
         // whole status.
         full.columns[k] = dosageColumn;

         int rowCases = cases, rowControls = controls;
         int missing = 0;
         double caseSum = 0, controlSum = 0;
         for (int j = 0; j < n; j++)
         {
            double d = dosageColumn[j];
            // -9 marks a missing dosage and is exact in float and double, so equality works.
            if (d == -9.0)
               missing++;
            else if (options.frequency)
            {
               if (y[j] != 0)
                  caseSum += d;
               else
                  controlSum += d;
            }
         }

         const Design* model = &full;
         int modelRows = n;
         double nullDeviance = statusNullDeviance;
         bool nullFitted = statusNullFitted;
         if (missing > 0)
         {
            // The model data without the rows of the missing dosages, in the same order.
            modelRows = n - missing;
            // Deviances can be compared only on the same observations, so the null model is fitted
            // again below on these rows.
            reduced.Resize(modelRows, covariates + 2);
            int row = 0;
            for (int j = 0; j < n; j++)
            {
               if (dosageColumn[j] == -9.0)
               {
                  if (y[j] != 0)
                     rowCases--;
                  else
                     rowControls--;
                  continue;
               }
               for (int c = 0; c <= k; c++)
                  reduced.values[c][row] = full.columns[c][j];
               reduced.y[row] = y[j];
               row++;
            }
            model = &reduced;
            nullDeviance = 0;
            nullFitted = false;
            if (options.likelihoodratio &&
                fitter.FitColumns(reduced.columns.data(), k, reduced.y.data(), modelRows,
                                  options.nrrounds))
            {
               nullDeviance = fitter.GetDevianceColumns(reduced.columns.data(), k,
                                                        reduced.y.data(), modelRows);
               nullFitted = true;
            }
         }

         // A dosage counts up to two allele copies, hence the half: a sum of 30 over 20 cases
         // gives 0.75. Missing dosages are in neither number.
         double caseFrequency = caseSum * 0.5 / rowCases;
         double controlFrequency = controlSum * 0.5 / rowControls;

         MarkerFields marker = SplitMarkerLine(markerLines[m + 1].c_str());
         std::string row = NewtonMarkerPiece(statusName, marker, options.frequency,
                                             caseFrequency, controlFrequency);

         // Fits all k + 1 columns and replaces the coefficients of any null fit; B and covB below
         // belong to this fit.
         if (!fitter.FitColumns(model->columns.data(), k + 1, model->y.data(), modelRows,
                                options.nrrounds))
         {
            row += NewtonWaldMissing();
            if (options.likelihoodratio)
               row += LikelihoodRatioMissing();
         }
         else
         {
            double b = fitter.B[k];
            // The added 1e-30 keeps se above zero, so the ratio stays defined when the variance is
            // 0.
            double se = std::sqrt(fitter.covB[k][k] + 1e-30);
            double ratio = b / se;
            // Wald statistic with one degree of freedom: b 0.5 and se 0.25 give 4.
            double chisq = ratio * ratio;
            double quality = MarkerQuality(marker);

            if (quality <= options.rsqcutoff)
               row += NewtonWaldMissing();
            else
            {
               double pvalue = chisq > 0 ? chidist(chisq, 1) : 1;
               row += NewtonWaldPiece(b, std::exp(b), se, chisq, pvalue);
            }

            if (options.likelihoodratio)
            {
               // A null model that could not be fitted has no deviance to compare with.
               if (quality <= options.rsqcutoff || !nullFitted)
                  row += LikelihoodRatioMissing();
               else
               {
                  // Rounding can leave the difference at or below 0; the p-value is then 1.
                  double statistic =
                      nullDeviance - fitter.GetDevianceColumns(model->columns.data(), k + 1,
                                                               model->y.data(), modelRows);
                  double pvalue = statistic > 0 ? chidist(statistic, 1) : 1;
                  row += LikelihoodRatioPiece(statistic, pvalue);
               }
            }
         }

         if (options.verboseSampleSize)
            row += CountsPiece(rowCases, rowControls);
         row += "\n";
         PrintPiece(row);
      }

      // Freed with the n it was loaded with; a status without persons moved on before loading.
      FreeFloatMatrix(dosages, n);
   }
}
