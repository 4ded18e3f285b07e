/*
 * Formats the columns of the report's rows and prints its header and status lines. Each piece
 * function turns values into padded text that carries its own blanks, so the widths here and in
 * the heading lines of PrintHeader have to change together. A row is a marker piece, a Wald piece
 * or its missing form, then optional likelihood-ratio and count pieces. Row text goes out through
 * PrintPiece, and PrintResultRow also raises the run's row count.
 */
#include "output/Report.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Format.h"
#include "base/Output.h"

namespace
{

// Raised by PrintResultRow alone; text sent through PrintPiece directly is not counted.
std::atomic<long> resultRows{0};

// The alleles column: "%-9s" of "first,second", or the error text for a line of at most
// four fields.
std::string AllelePiece(const MarkerFields& marker)
{
   // Nine is a least width: longer alleles push the rest of the row to the right and are not cut.
   if (marker.hasAlleles)
      return Format("%-9s", (marker.allele1 + "," + marker.allele2).c_str());
   return "** Marker Info Error **  ";
}

// ".%04.0f" of a group frequency times 10000, or "NA" for a group without individuals.
std::string GroupFrequency(double frequency)
{
   if (!std::isfinite(frequency))
      return "NA";
   // The zero padding keeps small values right: 0.0312 becomes 312 and prints as ".0312".
   return Format(".%04.0f", frequency * 10000);
}

} // namespace

int Decimals(double v)
{
   // Each limit lies half a unit of the last digit below a power of ten, so rounding cannot add a
   // digit and a number with decimals stays within seven characters: 999.9994 prints as "999.999",
   // while 999.9996 gets two decimals, "1000.00".
   if (v > -99.9995 && v < 999.9995)
      return 3;
   if (v > -999.995 && v < 9999.995)
      return 2;
   if (v > -9999.95 && v < 99999.95)
      return 1;
   return 0;
}

void PrintHeader(bool likelihoodratio, bool verboseSampleSize)
{
   std::printf("\n");
   std::printf("        \tINFORMATION FROM .info FILE              Disease ASSOCIATION\n");
   // Both settings together have to be tested first, since either single test would also hold
   // then.
   if (likelihoodratio && verboseSampleSize)
      std::printf("        \t======================================   "
                  "=============================================================================\n"
                  "TRAIT   \tMARKER          ALLELES  FREQ1    RSQR   EFFECT1  OR      STDERR  "
                  "WALDCHISQ PVALUE     LRCHISQ LRPVAL NCASES NCONTROLS\n");
   else if (likelihoodratio)
      std::printf("        \t======================================   "
                  "============================================================\n"
                  "TRAIT   \tMARKER          ALLELES  FREQ1    RSQR   EFFECT1  OR      STDERR  "
                  "WALDCHISQ PVALUE     LRCHISQ LRPVAL\n");
   else if (verboseSampleSize)
      std::printf("        \t======================================   "
                  "==========================================================\n"
                  "TRAIT   \tMARKER          ALLELES  FREQ1    RSQR   EFFECT1  OR      STDERR  "
                  "WALDCHISQ PVALUE NCASES NCONTROLS\n");
   else
      std::printf("        \t======================================   "
                  "=========================================\n"
                  "TRAIT   \tMARKER          ALLELES  FREQ1    RSQR   EFFECT1  OR      STDERR  "
                  "WALDCHISQ PVALUE\n");
}

void PrintSampleSize(const char* status, int cases, int controls)
{
   std::printf("%-8s\tSAMPLE-SIZE\t%d cases\t%d controls\n", status, cases, controls);
}

void PrintNoIndividuals(const char* status)
{
   std::printf("Affection Status: %s -- No individuals with phenotype and covariate data\n\n",
               status);
}

std::string NewtonMarkerPiece(const char* status, const MarkerFields& marker, bool withGroups,
                              double caseFrequency, double controlFrequency)
{
   std::string text = Format("%-8s\t%-16s", status, marker.name.c_str());
   text += AllelePiece(marker);

   double frequency = MarkerFrequency(marker);
   text += frequency < 1 ? Format(".%04.0f", frequency * 10000) : std::string("1.000");

   if (withGroups)
      text += "(" + GroupFrequency(caseFrequency) + "," + GroupFrequency(controlFrequency) + ")";

   double quality = MarkerQuality(marker);
   text += quality < 1 ? Format("   .%04.0f   ", quality * 10000) : std::string("   1.000   ");
   return text;
}

std::string NewtonWaldPiece(double effect, double oddsRatio, double stderror, double chisq,
                            double pvalue)
{
   // The odds ratio takes the effect's decimals, not its own: effect 10 gives three, so exp(10)
   // prints as "22026.466", wider than its seven-character field.
   int effectDecimals = Decimals(effect);
   // Each .* takes its precision from the int just before the value, and the blank flag keeps a
   // sign column so that positive and negative effects line up.
   return Format("% -8.*f %-7.*f %-7.*f %-9.4f %-11.4g", effectDecimals, effect, effectDecimals,
                 oddsRatio, Decimals(stderror), stderror, chisq, pvalue);
}

// Five fields, as in NewtonWaldPiece; with the two of LikelihoodRatioMissing they make the seven
// NA that CompareWithR counts.
std::string NewtonWaldMissing()
{
   return " NA      NA      NA      NA        NA  ";
}

std::string SimplexMarkerPiece(const char* status, const MarkerFields& marker)
{
   std::string text = Format("%-8s\t%-15s", status, marker.name.c_str());
   text += AllelePiece(marker);

   double frequency = MarkerFrequency(marker);
   text += frequency < 1 ? Format(".%04.0f   ", frequency * 10000) : std::string("1.000   ");

   double quality = MarkerQuality(marker);
   text += quality < 1 ? Format(".%04.0f   ", quality * 10000) : std::string("1.000   ");
   return text;
}

std::string SimplexWaldPiece(double effect, double stderror, double chisq, double pvalue)
{
   return Format("% -8.*f %-7.*f %-9.4f %-11.4g", Decimals(effect), effect, Decimals(stderror),
                 stderror, chisq, pvalue);
}

// Four fields, one fewer than the Newton form, because this layout has no odds ratio.
std::string SimplexWaldMissing()
{
   return " NA      NA      NA        NA  ";
}

std::string LikelihoodRatioPiece(double statistic, double pvalue)
{
   return Format("%-7.4f %-7.4g", statistic, pvalue);
}

std::string LikelihoodRatioMissing()
{
   return "        NA      NA";
}

std::string CountsPiece(int cases, int controls)
{
   return Format("%6d %9d", cases, controls);
}

void PrintPiece(const std::string& text)
{
   WriteOutput(text.data(), text.size());
}

void PrintResultRow(const std::string& row)
{
   PrintPiece(row);
   // Counted after the write, which stops the run when it fails, so a row that was not written is
   // not counted.
   resultRows++;
}

long ResultRowsPrinted()
{
   return resultRows.load();
}
