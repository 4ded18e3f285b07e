/*
 * Checks the exact text of the plain report, blanks included, since its columns line up only if
 * each piece keeps its width. SplitMarkerLine cuts a marker-information line into fields, the
 * piece functions turn fields and statistics into strings, and the Print functions write to
 * standard output, where CaptureStdout collects the text for comparison. The functions can be
 * called in any order; the one state carried between calls here is the running count of printed
 * result rows.
 */
#include "output/Report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "TestSupport.h"

namespace
{

const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

// The limits lie where rounding would add a digit, so that finite values below a million take at
// most seven characters. 999.9994 prints as 999.999, but 999.9995 would round to 1000.000 and
// therefore gets two decimals, 1000.00. A minus sign uses up one character, so the negative limits
// are ten times nearer to zero and -500 already gets two decimals.
TEST(Report, ChoosesDecimalsByTheFirstRangeThatHoldsTheValue)
{
   struct Case
   {
      double v;
      int decimals;
   };
   const Case cases[] = {
       {0.0, 3},        {999.9994, 3},   {999.9995, 2},  {-99.9994, 3},     {-99.9995, 2},
       {9999.994, 2},   {9999.995, 1},   {-999.994, 2},  {-999.995, 1},     {99999.94, 1},
       {99999.95, 0},   {-9999.94, 1},   {-9999.95, 0},  {123456.0, 0},     {-500.0, 2},
       {notANumber, 0},        {INFINITY, 0},   {-INFINITY, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.v);
      EXPECT_EQ(Decimals(c.v), c.decimals);
   }
}

TEST(Report, SplitsMarkerLinesOnBlanksTabsAndLineEnds)
{
   // A run of separators counts as one, and those at either end make no empty field. The line has
   // seven fields: the frequency is the fourth and the quality the seventh, while 0.3 and 0.9
   // between them are passed over.
   MarkerFields m = SplitMarkerLine("  rs1\tA  G \r0.25 0.3 0.9\t0.8  \n");
   EXPECT_TRUE(m.hasAlleles);
   EXPECT_EQ(m.name, "rs1");
   EXPECT_EQ(m.allele1, "A");
   EXPECT_EQ(m.allele2, "G");
   EXPECT_EQ(m.frequency, "0.25");
   EXPECT_EQ(m.quality, "0.8");

   // Five fields are enough for alleles but leave no seventh one, so the quality is empty text and
   // reads as the number 0.0.
   MarkerFields shortLine = SplitMarkerLine("rs2 C T 0.5 x");
   EXPECT_TRUE(shortLine.hasAlleles);
   EXPECT_EQ(shortLine.quality, "");
   EXPECT_EQ(MarkerQuality(shortLine), 0.0);
   EXPECT_EQ(MarkerFrequency(shortLine), 0.5);
   // Four fields have no alleles column for the report.
   EXPECT_FALSE(SplitMarkerLine("rs3 C T 0.5").hasAlleles);
}

TEST(Report, PrintsNewtonMarkerColumns)
{
   struct Case
   {
      const char* line;
      bool groups;
      double caseFreq, controlFreq;
      const char* expected;
   };
   // Numbers below 1 lose their leading zero, and a quality of 1.5 prints as 1.000. Fewer than
   // five fields put the error text in place of the alleles, yet a frequency that is there still
   // prints. Long alleles are not cut and run straight into the frequency. The two group
   // frequencies appear only when groups is true, with NaN shown as NA.
   const Case cases[] = {
       {"rs1 A G 0.05 x x 0.9", false, 0, 0, "AFF     \trs1             A,G      .0500   .9000   "},
       {"rs1 A G 1 x x 1", false, 0, 0, "AFF     \trs1             A,G      1.000   1.000   "},
       {"rs1 A G 0.99999 x x 1.5", false, 0, 0,
        "AFF     \trs1             A,G      .10000   1.000   "},
       {"rs1 A G", false, 0, 0, "AFF     \trs1             ** Marker Info Error **  .0000   .0000   "},
       {"rs1 A G 0.3", false, 0, 0, "AFF     \trs1             ** Marker Info Error **  .3000   .0000   "},
       {"rs1 A G 0.3 x", false, 0, 0, "AFF     \trs1             A,G      .3000   .0000   "},
       {"rs1 A G 0.3 x y", false, 0, 0, "AFF     \trs1             A,G      .3000   .0000   "},
       {"rs1 AAAAA GGGGG 0.3 x y 0.5", false, 0, 0,
        "AFF     \trs1             AAAAA,GGGGG.3000   .5000   "},
       {"rs1 A G 0.25 x x 0.5", true, 0.125, 0.0512, "AFF     \trs1             A,G      .2500(.1250,.0512)   .5000   "},
       {"rs1 A G 0.25 x x 0.5", true, notANumber, 0.0512, "AFF     \trs1             A,G      .2500(NA,.0512)   .5000   "},
       {"rs1 A G 0.25 x x 0.5", true, 0.5, notANumber, "AFF     \trs1             A,G      .2500(.5000,NA)   .5000   "},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.line);
      EXPECT_EQ(NewtonMarkerPiece("AFF", SplitMarkerLine(c.line), c.groups, c.caseFreq,
                                  c.controlFreq),
                c.expected);
   }
}

TEST(Report, PrintsSimplexMarkerColumnsOneCharacterNarrower)
{
   EXPECT_EQ(SimplexMarkerPiece("AFF", SplitMarkerLine("rs1 A G 0.05 x x 0.9")),
             "AFF     \trs1            A,G      .0500   .9000   ");
   EXPECT_EQ(SimplexMarkerPiece("AFF", SplitMarkerLine("rs1 A G 1 x x 1")),
             "AFF     \trs1            A,G      1.000   1.000   ");
   EXPECT_EQ(SimplexMarkerPiece("AFF", SplitMarkerLine("rs1 A G 1")),
             "AFF     \trs1            ** Marker Info Error **  1.000   .0000   ");
}

TEST(Report, PrintsWaldColumnsWithTheDecimalsOfEffectAndStandardError)
{
   struct Case
   {
      double b, oddsRatio, se, chisq, p;
      const char* expected;
   };
   // The odds ratio takes its decimals from the effect, not from its own size: beside the effect
   // 1000.00 the ratio 2.5 prints as 2.50, and beside 123456 the ratio 7 has none. The standard
   // error chooses its own, so 12.5 prints as 12.500 in the same row. An effect that is not
   // negative starts with a blank in the place of the sign.
   const Case cases[] = {
       {0.5, 1.6487, 0.25, 4.0, 0.0455, " 0.500   1.649   0.250   4.0000    0.0455     "},
       {-1.25, 0.2865048, 1.5, 0.6944, 0.4047, "-1.250   0.287   1.500   0.6944    0.4047     "},
       {1000.0, 2.5, 12.5, 6400.0, 0.0, " 1000.00 2.50    12.500  6400.0000 0          "},
       {123456.0, 7.0, 0.001, 1.5e16, 1e-300, " 123456  7       0.001   15000000000000000.0000 1e-300     "},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.b);
      EXPECT_EQ(NewtonWaldPiece(c.b, c.oddsRatio, c.se, c.chisq, c.p), c.expected);
   }
   EXPECT_EQ(NewtonWaldMissing(), " NA      NA      NA      NA        NA  ");
   // The Simplex piece has no odds ratio, so it takes four numbers and its missing form holds four
   // NA instead of five.
   EXPECT_EQ(SimplexWaldPiece(-0.5, 0.25, 4.0, 0.0455), "-0.500   0.250   4.0000    0.0455     ");
   EXPECT_EQ(SimplexWaldMissing(), " NA      NA      NA        NA  ");
}

TEST(Report, PrintsLikelihoodRatioAndCountColumns)
{
   EXPECT_EQ(LikelihoodRatioPiece(3.5, 0.06137), "3.5000  0.06137");
   EXPECT_EQ(LikelihoodRatioPiece(-0.25, 1), "-0.2500 1      ");
   EXPECT_EQ(LikelihoodRatioMissing(), "        NA      NA");
   EXPECT_EQ(CountsPiece(3, 12), "     3        12");
}

TEST(Report, PrintsTheHeaderForEachColumnChoice)
{
   const std::string title = "\n        \tINFORMATION FROM .info FILE              Disease ASSOCIATION\n"
                             "        \t======================================   ";
   const std::string start = "TRAIT   \tMARKER          ALLELES  FREQ1    RSQR   EFFECT1  OR      "
                             "STDERR  WALDCHISQ PVALUE";
   struct Case
   {
      bool lr, verbose;
      int equals;
      const char* tail;
   };
   // The rule of equals signs spans the columns from EFFECT1 to the end of the line. These take 41
   // characters without a tail, and the likelihood-ratio tail adds 19, which gives 60.
   const Case cases[] = {{true, true, 77, "     LRCHISQ LRPVAL NCASES NCONTROLS"},
                         {true, false, 60, "     LRCHISQ LRPVAL"},
                         {false, true, 58, " NCASES NCONTROLS"},
                         {false, false, 41, ""}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.equals);
      std::string expected = title + std::string(c.equals, '=') + "\n" + start + c.tail + "\n";
      EXPECT_EQ(CaptureStdout([&] { PrintHeader(c.lr, c.verbose); }), expected);
   }
}

TEST(Report, PrintsTheStatusLines)
{
   EXPECT_EQ(CaptureStdout([] { PrintSampleSize("T2D", 12, 30); }),
             "T2D     \tSAMPLE-SIZE\t12 cases\t30 controls\n");
   // A status name longer than its eight-character column is printed whole and pushes the rest to
   // the right.
   EXPECT_EQ(CaptureStdout([] { PrintSampleSize("LONGSTATUS", 1, 0); }),
             "LONGSTATUS\tSAMPLE-SIZE\t1 cases\t0 controls\n");
   EXPECT_EQ(CaptureStdout([] { PrintNoIndividuals("T2D"); }),
             "Affection Status: T2D -- No individuals with phenotype and covariate data\n\n");
}

TEST(Report, CountsTheResultRowsItPrints)
{
   // The count runs on for the whole process and other tests may have raised it, so only the
   // difference is checked. PrintPiece leaves it alone, hence 2 for four calls.
   const long before = ResultRowsPrinted();
   EXPECT_EQ(CaptureStdout([] {
                PrintPiece("T2D     \tSAMPLE-SIZE\t5 cases\t5 controls\n");
                PrintResultRow("T2D     \trs1 ... NA\n");
                PrintResultRow("T2D     \trs2 ... NA\n");
                PrintPiece("\n");
             }),
             "T2D     \tSAMPLE-SIZE\t5 cases\t5 controls\nT2D     \trs1 ... NA\n"
             "T2D     \trs2 ... NA\n\n");
   EXPECT_EQ(ResultRowsPrinted() - before, 2);
}
