#include "input/ChromosomeX.h"

#include <gtest/gtest.h>

#include <cmath>

#include "input/MissingDosage.h"

// The pseudo-autosomal boundaries of PLINK 2's --split-par: GRCh37 b37 PAR1 up to 2,699,520,
// PAR2 from 154,931,044; GRCh38 PAR1 up to 2,781,479, PAR2 from 155,701,383. Each end is
// tested at the boundary and one position either side.
TEST(ChromosomeX, PlacesThePseudoAutosomalBoundariesOfBothBuilds)
{
   struct Case
   {
      int build;
      long long position;
      bool par;
   };
   const Case cases[] = {
       {37, 1, true},
       {37, 2699519, true},
       {37, 2699520, true},
       {37, 2699521, false},
       {37, 100000000, false},
       {37, 154931043, false},
       {37, 154931044, true},
       {37, 154931045, true},
       {37, 155270560, true},
       {38, 1, true},
       {38, 2781478, true},
       {38, 2781479, true},
       {38, 2781480, false},
       // GRCh37's boundaries lie outside GRCh38's PARs.
       {38, 2699521, true},
       {38, 154931044, false},
       {38, 155701382, false},
       {38, 155701383, true},
       {38, 155701384, true},
       {38, 156030895, true},
       // Without a build there is no pseudo-autosomal region.
       {0, 1, false},
       {0, 2699520, false},
       {0, 155701383, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::to_string(c.build) + ":" + std::to_string(c.position));
      EXPECT_EQ(InPseudoAutosomalRegion(c.position, c.build), c.par);
      ChromosomeXRule rule;
      rule.build = c.build;
      EXPECT_EQ(AnalysedAsX("X", c.position, rule), !c.par);
      // An autosome is never analysed as X.
      EXPECT_FALSE(AnalysedAsX("7", c.position, rule));
   }
}

TEST(ChromosomeX, NamesChromosomeXByItsCodes)
{
   struct Case
   {
      const char* chrom;
      bool x;
   };
   const Case cases[] = {{"X", true},    {"x", true},     {"chrX", true}, {"CHRX", true},
                         {"23", true},   {"023", true},   {"chr23", true}, {"XY", false},
                         {"25", false},  {"chrXY", false}, {"Y", false},  {"2", false},
                         {"3", false},   {"X1", false},   {"", false}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.chrom);
      EXPECT_EQ(IsChromosomeX(c.chrom), c.x);
   }
}

TEST(ChromosomeX, CountsMenAsTheModelSays)
{
   // Samples 0 male, 1 female, 2 unknown; the man's call haploid (ploidy 1).
   const std::vector<int> sex = {1, 2, 0};
   const std::vector<int> rows = {0, 1, 2};
   const unsigned char ploidy[] = {1, 2, 2};
   struct Case
   {
      int model;
      double man;
   };
   for (const Case& c : {Case{2, 2.0}, Case{1, 1.0}})
   {
      SCOPED_TRACE(c.model);
      ChromosomeXRule rule;
      rule.model = c.model;
      double column[] = {1.0, 1.5, 0.5};
      // Frequency by ploidy: (1 + 1.5) / (1 + 2), before the doubling.
      EXPECT_DOUBLE_EQ(CountAsX(rule, rows, sex, ploidy, column), 2.5 / 3);
      EXPECT_EQ(column[0], c.man);
      EXPECT_EQ(column[1], 1.5);
      EXPECT_EQ(column[2], missingDosage);
   }
}
