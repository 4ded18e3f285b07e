/*
 * Fits a logistic model to each marker for each affection status and prints one row per marker as
 * soon as it is finished. For a status with individuals, the dosages are loaded once, and each
 * marker then packs its usable persons into the design of the full model, which Minimise fits. The
 * coefficients give the information matrix and the Wald test, and a second fit without the dosage
 * gives the likelihood-ratio test. Minimise hands its data over through variables outside the
 * function, so searches must run one after another.
 */
#include "SimplexAnalysis.h"

#include <cmath>
#include <vector>

#include "Analysis.h"
#include "DosageInput.h"
#include "Options.h"
#include "Report.h"
#include "base/MemoryAllocators.h"
#include "math/MathCholesky.h"
#include "math/MathMatrix.h"
#include "math/MathStats.h"
#include "math/MathVector.h"
#include "pedigree/Pedigree.h"
#include "simplex.h"

namespace
{

// amoeba counts one past its limit of 1000 iterations when it gives up.
const int iterationLimit = 1000;

// Minimises llk over the first rows of minimiser from all-zero coefficients, leaving them in
// start. Returns false when the search gave up.
bool Minimise(Simplex& minimiser, int rows, int columns, std::vector<double>& start,
              double& minimum)
{
   // These dimensions and the two pointers below describe the data of the current search and must
   // be set again before each one, as the full and null models use different arrays and column
   // counts.
   rowdim = rows;
   coldim = columns;
   // The vector is reused between markers; resetting it keeps one marker's result from becoming
   // the starting point of the next.
   start.assign(columns, 0.0);
   // The minimiser is reused too, so its count must restart for the limit test below to concern
   // this search alone.
   minimiser.iterations = 0;
   xpllk = minimiser.design;
   yllk = minimiser.response;
   minimum = minimiser.amoeba(start.data(), columns, rows, llk, 1e-15);
   return minimiser.iterations <= iterationLimit;
}

} // namespace

void AnalyseSimplex(Analysis& analysis)
{
   const Options& options = analysis.options;
   Pedigree& ped = analysis.ped;
   const int covariates = PedigreeGlobals::covariateCount;
   const int markers = analysis.MarkerCount();
   // Column 0 is the intercept, the covariates follow and the dosage comes last. With 3 covariates
   // k is 4 and columns is 5, and the null model is simply the first 4 columns.
   const int k = covariates + 1; // the dosage column
   const int columns = covariates + 2;

   Matrix X, weighted, product, information;
   Cholesky cholesky;
   std::vector<double> start, nullStart;

   for (int status = 0; status < PedigreeGlobals::affectionCount; status++)
   {
      const char* statusName = PedigreeGlobals::affectionNames[status].c_str();
      int n = analysis.SelectIndividuals(status);
      if (n == 0)
      {
         PrintNoIndividuals(statusName);
         continue;
      }
      analysis.CheckObservations(status, n);

      // Indexed by position in the selection and then by marker. The matrix belongs to this pass
      // of the loop and is freed at its end, so an early exit added in between must free it too.
      float** dosages =
          LoadDosages(analysis.dosage, markers, analysis.rowOf, n, &analysis.dosageText);

      // Both models have room for all n persons; a marker with missing dosages uses only the first
      // rows.
      Simplex full(n, columns);
      Simplex nullModel(n, columns - 1);
      std::vector<double> response(n);
      int cases = 0, controls = 0;
      for (int j = 0; j < n; j++)
      {
         // Shifts the affection code to the 0 and 1 of a logistic response: 1 becomes 0, a
         // control, and 2 becomes 1, a case.
         response[j] = ped.persons[analysis.selected[j]]->affections[status] - 1;
         if (response[j] != 0)
            cases++;
         else
            controls++;
      }

      if (options.samplesize)
         PrintSampleSize(statusName, cases, controls);

      // The null model on all n rows depends only on the status: minimised once, on the
      // first marker without missing dosages that needs it.
      bool statusNullDone = false, statusNullFitted = false;
      double statusNullDeviance = 0;

      for (int m = 0; m < markers; m++)
      {
         // The rows with a dosage, in order, with their covariates and responses.
         int used = 0, rowCases = 0, rowControls = 0;
         // Rows are packed without gaps, because the fit reads the first rows only. If persons 1
         // and 3 of 0 to 4 lack a dosage, persons 0, 2 and 4 fill rows 0 to 2 and used ends at 3.
         for (int j = 0; j < n; j++)
         {
            float d = dosages[j][m];
            if (d == -9.0f)
               continue;
            Person& person = *ped.persons[analysis.selected[j]];
            double* row = full.design[used];
            row[0] = 1.0;
            for (int c = 1; c <= covariates; c++)
               row[c] = person.covariates[c - 1];
            row[k] = d;
            full.response[used] = response[j];
            if (response[j] != 0)
               rowCases++;
            else
               rowControls++;
            used++;
         }
         bool complete = used == n;

         double fullMinimum;
         bool fullFitted = Minimise(full, used, columns, start, fullMinimum);
         // The minimum is minus the log-likelihood, so twice it is the deviance that the
         // likelihood-ratio test subtracts.
         double fullDeviance = 2 * fullMinimum;

         MarkerFields marker = SplitMarkerLine(analysis.markerLines[m + 1].c_str());
         std::string row = SimplexMarkerPiece(statusName, marker);

         // The information matrix X'WX at the minimum.
         bool estimable = false;
         double b = 0, se = 0, chisq = 0;
         if (fullFitted)
         {
            X.Dimension(used, columns);
            X.Zero();
            for (int i = 0; i < used; i++)
               for (int c = 0; c < columns; c++)
                  X[i][c] = full.design[i][c];
            // Holds the transposed design with each person's column scaled by the weight, so that
            // the product with X is a square matrix of the model's columns.
            weighted.Dimension(columns, used);
            for (int i = 0; i < used; i++)
            {
               double eta = 0;
               for (int c = 0; c < columns; c++)
                  eta += X[i][c] * start[c];
               double p = 1.0 / (1.0 + std::exp(-eta));
               // The weight is largest, 0.25, at eta 0. At an eta of 40, p rounds to exactly 1 and
               // the person adds nothing to the matrix.
               double w = p * (1 - p);
               for (int c = 0; c < columns; c++)
                  weighted[c][i] = w * X[i][c];
            }
            product.Product(weighted, X);
            information.Copy(product);

            if (cholesky.TryDecompose(information))
            {
               cholesky.Decompose(information);
               cholesky.Invert();
               b = start[k];
               // The diagonal entry of the inverse is the variance of the dosage coefficient, and
               // the tiny addition keeps a zero variance from causing a division by zero. A
               // variance of 0.04 gives se 0.2; with b 0.5 the ratio is 2.5 and chisq 6.25.
               se = std::sqrt(cholesky.inverse[k][k] + 1e-30);
               double ratio = b / se;
               chisq = ratio * ratio;
               estimable = true;
            }
         }

         double quality = MarkerQuality(marker);
         // A quality equal to the cutoff is not enough. This flag governs both tests, so a marker
         // without Wald statistics has no likelihood-ratio result either.
         bool shown = estimable && quality > options.rsqcutoff;
         if (shown)
         {
            double pvalue = chisq > 0 ? chidist(chisq, 1) : 1;
            row += SimplexWaldPiece(b, se, chisq, pvalue);
         }
         else
            row += SimplexWaldMissing();

         if (options.likelihoodratio)
         {
            bool nullFitted = false;
            double nullDeviance = 0;
            // The stored null fit is valid only for a marker that uses all n rows; otherwise the
            // two deviances would come from different persons.
            if (shown && complete && statusNullDone)
            {
               nullFitted = statusNullFitted;
               nullDeviance = statusNullDeviance;
            }
            else if (shown)
            {
               for (int i = 0; i < used; i++)
               {
                  for (int c = 0; c < columns - 1; c++)
                     nullModel.design[i][c] = full.design[i][c];
                  nullModel.response[i] = full.response[i];
               }
               double nullMinimum;
               nullFitted = Minimise(nullModel, used, columns - 1, nullStart, nullMinimum);
               nullDeviance = 2 * nullMinimum;
               // A failed search is stored as well, so later complete markers print a missing
               // likelihood ratio without repeating it.
               if (complete)
               {
                  statusNullDone = true;
                  statusNullFitted = nullFitted;
                  statusNullDeviance = nullDeviance;
               }
            }

            if (shown && nullFitted)
            {
               double statistic = nullDeviance - fullDeviance;
               // The two searches stop separately, so the difference can fall below zero; the
               // p-value is then 1, while the statistic is passed on unchanged.
               double pvalue = statistic > 0 ? chidist(statistic, 1) : 1;
               row += LikelihoodRatioPiece(statistic, pvalue);
            }
            else
               row += LikelihoodRatioMissing();
         }

         if (options.verboseSampleSize)
            row += CountsPiece(rowCases, rowControls);
         row += "\n";
         PrintPiece(row);
      }

      FreeFloatMatrix(dosages, n);
   }
}
