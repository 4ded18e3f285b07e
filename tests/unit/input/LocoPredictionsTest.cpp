/*
 * Checks how chromosome names become line numbers, and how a list file leads to one trait's
 * predictions, spread over the persons of a pedigree. The reading test loads the pedigree first,
 * then calls ReadList and Read in that order, because Read needs both the trait's entry in the
 * list and the persons to match the samples with.
 */
#include "input/LocoPredictions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pedigree/Pedigree.h"
#include "TestSupport.h"

namespace
{

void ResetPedigree()
{
   PedigreeGlobals::ResetForTesting();
}

using LocoPredictionsTest = CleanStateTest<ResetPedigree>;

} // namespace

TEST(LocoLine, GivesTheLineOfEveryChromosomeOfALocoFile)
{
   struct Case
   {
      const char* chrom;
      int line;
   };
   const Case cases[] = {{"1", 1},     {"22", 22},   {"01", 1},    {"chr7", 7},  {"CHR7", 7},
                         {"X", 23},    {"chrX", 23}, {"x", 23},    {"23", 23},   {"XY", 23},
                         {"25", 23},   {"PAR1", 0},  {"Y", 0},     {"MT", 0},    {"24", 0},
                         {"0", 0},     {"", 0},      {"chr", 0},   {"HLA-A", 0}, {"1a", 0}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.chrom);
      EXPECT_EQ(LocoLine(c.chrom), c.line);
   }
}

TEST_F(LocoPredictionsTest, ReadsTheValuesOfEveryPersonByChromosome)
{
   std::string datfile = dir.Write("pheno.dat", "A T2D\n");
   std::string pedfile = dir.Write("pheno.ped", "F A 0 0 1 2\nF B 0 0 2 1\nG C 0 0 1 1\n");
   Pedigree ped;
   CaptureStdout([&] {
      ped.Prepare(datfile.c_str());
      ped.Load(pedfile.c_str());
   });
   // Samples: F_B, an unknown one, F_A (G/C has none); chromosome 23 with NA.
   dir.Write("fit_1.loco", "FID_IID F_B Z_Z F_A\n1 0.5 9 -1.25\n23 NA 1e-3 2\n");
   std::string list = dir.Write("fit.list", "T2D fit_1.loco\n");
   LocoPredictions predictions;
   predictions.ReadList(list.c_str());
   TraitOffsets offsets = predictions.Read("T2D", ped);
   EXPECT_EQ(offsets.path, dir.File("fit_1.loco"));
   EXPECT_EQ(offsets.samples, 3);
   EXPECT_EQ(offsets.unmatched, 1);
   ASSERT_EQ(offsets.lines.size(), 24u);
   // The persons in pedigree order: F/A, F/B, G/C.
   EXPECT_EQ(offsets.hasSample, (std::vector<char>{1, 1, 0}));
   // Values follow the file's header, not the pedigree: 0.5 stands under F_B and lands at index 1,
   // -1.25 under F_A at index 0. The 9 of Z_Z is only counted in unmatched, and G/C, which has no
   // column, gets NaN.
   ASSERT_EQ(offsets.lines[1].size(), 3u);
   EXPECT_EQ(offsets.lines[1][0], -1.25);
   EXPECT_EQ(offsets.lines[1][1], 0.5);
   EXPECT_TRUE(std::isnan(offsets.lines[1][2]));
   EXPECT_EQ(offsets.lines[23][0], 2);
   EXPECT_TRUE(std::isnan(offsets.lines[23][1]));
   for (int line = 2; line <= 22; line++)
      EXPECT_TRUE(offsets.lines[line].empty()) << line;
}
