#include "Analysis.h"

#include <cmath>
#include <cstdio>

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
      if (options.useCovariates && !person.hasAllCovariates)
         continue;

      key = person.famid;
      key += "->";
      key += person.pid;
      // A key already given a row (possible only for ids that themselves hold "->") would
      // leave a row without dosages; the first person keeps it.
      if (dosageKeys.Find(key) < 0 || rowOf.Find(key) >= 0)
         continue;
      rowOf.Add(key, selected.Length());
      selected.Append(i);
   }
   return selected.Length();
}

void Analysis::CheckObservations(int status, int n) const
{
   int covariates = PedigreeGlobals::covariateCount;
   if (options.useCovariates && covariates != 0 && n <= covariates + 2)
      error("There are %d covariates in the model, but only %d complete observations for "
            "affection status %s\n",
            covariates, n, PedigreeGlobals::affectionNames[status].c_str());
}

void Analysis::AnalyseNewton()
{
   const int covariates = PedigreeGlobals::covariateCount;
   const int markers = MarkerCount();
   const int k = covariates + 1; // the dosage column

   LogisticRegression fitter;
   Vector y;
   Matrix X, X0;
   // Copies without the rows of missing dosages, for the markers that have any.
   Vector yReduced;
   Matrix XReduced, X0Reduced;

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

      y.Dimension(n);
      X.Dimension(n, covariates + 2);
      X0.Dimension(n, covariates + 1);
      int cases = 0, controls = 0;
      for (int j = 0; j < n; j++)
      {
         Person& person = *ped.persons[selected[j]];
         y[j] = person.affections[status] - 1;
         if (y[j] != 0)
            cases++;
         else
            controls++;
         X[j][0] = X0[j][0] = 1.0;
         for (int c = 1; c <= covariates; c++)
            X[j][c] = X0[j][c] = person.covariates[c - 1];
      }

      if (options.samplesize)
         PrintSampleSize(statusName, cases, controls);

      double statusNullDeviance = 0;
      bool statusNullFitted = false;
      if (options.likelihoodratio && fitter.FitLogisticModel(X0, y, options.nrrounds))
      {
         statusNullDeviance = fitter.GetDeviance(X0, y);
         statusNullFitted = true;
      }

      float** dosages = LoadDosages(dosage, markers, rowOf, n);

      for (int m = 0; m < markers; m++)
      {
         int rowCases = cases, rowControls = controls;
         int missing = 0;
         double caseSum = 0, controlSum = 0;
         for (int j = 0; j < n; j++)
         {
            float d = dosages[j][m];
            X[j][k] = d;
            if (d == -9.0f)
               missing++;
            else if (options.frequency)
            {
               if (y[j] != 0)
                  caseSum += d;
               else
                  controlSum += d;
            }
         }

         Matrix* model = &X;
         Vector* response = &y;
         double nullDeviance = statusNullDeviance;
         bool nullFitted = statusNullFitted;
         if (missing > 0)
         {
            XReduced.Copy(X);
            X0Reduced.Copy(X0);
            yReduced.Copy(y);
            int deleted = 0;
            for (int j = 0; j < n; j++)
            {
               if (dosages[j][m] != -9.0f)
                  continue;
               if (y[j] != 0)
                  rowCases--;
               else
                  rowControls--;
               XReduced.DeleteRow(j - deleted);
               X0Reduced.DeleteRow(j - deleted);
               yReduced.DeleteDimension(j - deleted);
               deleted++;
            }
            model = &XReduced;
            response = &yReduced;
            nullDeviance = 0;
            nullFitted = false;
            if (options.likelihoodratio &&
                fitter.FitLogisticModel(X0Reduced, yReduced, options.nrrounds))
            {
               nullDeviance = fitter.GetDeviance(X0Reduced, yReduced);
               nullFitted = true;
            }
         }

         double caseFrequency = caseSum * 0.5 / rowCases;
         double controlFrequency = controlSum * 0.5 / rowControls;

         MarkerFields marker = SplitMarkerLine(markerLines[m + 1].c_str());
         std::string row = NewtonMarkerPiece(statusName, marker, options.frequency,
                                             caseFrequency, controlFrequency);

         if (!fitter.FitLogisticModel(*model, *response, options.nrrounds))
         {
            row += NewtonWaldMissing();
            if (options.likelihoodratio)
               row += LikelihoodRatioMissing();
         }
         else
         {
            double b = fitter.B[k];
            double se = std::sqrt(fitter.covB[k][k] + 1e-30);
            double ratio = b / se;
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
                  double statistic = nullDeviance - fitter.GetDeviance(*model, *response);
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

      FreeFloatMatrix(dosages, n);
   }
}
