/*
 * Writes small sample files and BGEN files to disk and checks what ReadSampleFile and BgenSource
 * make of them, both the results and the exact text of fatal errors. A source is used in one
 * order: Open reads the file against a sorted pedigree, RowOf turns person names into rows of the
 * file, BeginStatus takes those rows, and NextBlock followed by Fill gives markers and dosages
 * until NextBlock returns false.
 */
#include "input/BgenSource.h"

#include <gtest/gtest.h>

#include "BgenTestFiles.h"
#include "TestSupport.h"
#include "pedigree/Pedigree.h"
#include "pedigree/PedigreeGlobals.h"

// The source: samples, the .sample file, marker names.

namespace
{

using BgenSourceTest = CleanStateTest<PedigreeGlobals::ResetForTesting>;


} // namespace

TEST_F(BgenSourceTest, ReadsOxfordSampleFilesOfOneOrTwoIdentifiers)
{
   struct Case
   {
      const char* text;
      std::vector<std::pair<std::string, std::string>> samples;
   };
   // Tabs, CRLF line ends and a blank last line must leave no trace in the identifiers. In the
   // last case the second column, missing, has type 0 just like an identifier, so the type alone
   // cannot make it one, and id2 stays empty.
   const Case cases[] = {
       {"ID_1 ID_2 missing sex\n0 0 0 D\nF1 1 0 1\nF1\t2 0.1 2\n\n", {{"F1", "1"}, {"F1", "2"}}},
       {"ID_1 ID_2 missing\r\n0 0 0\r\n1001 1001 0\r\n", {{"1001", "1001"}}},
       {"ID\n0\nS1\nS2\n", {{"S1", ""}, {"S2", ""}}},
       {"ID_1 missing sex\n0 0 D\nS1 0 1\n", {{"S1", ""}}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      std::string path = dir.Write("s.sample", c.text);
      std::vector<OxfordSample> samples = ReadSampleFile(path.c_str());
      ASSERT_EQ(samples.size(), c.samples.size());
      for (size_t i = 0; i < samples.size(); i++)
      {
         EXPECT_EQ(samples[i].id1, c.samples[i].first);
         EXPECT_EQ(samples[i].id2, c.samples[i].second);
      }
   }
   struct Bad
   {
      const char* text;
      const char* message; // after "Sample file PATH"
   };
   const Bad bad[] = {
       {"", ", line 1: no column names\n"},
       {"ID_1 ID_2\n", ", line 2: 0 column types for the 2 columns of line 1\n"},
       {"ID_1 ID_2\n0\n", ", line 2: 1 column types for the 2 columns of line 1\n"},
       {"ID_1 ID_2\nD 0\n", ", line 2, column 1: the identifier column has type D; it must be 0\n"},
       {"ID_1 ID_2\n0 0\nA B\nC\n", ", line 4: 1 columns; line 1 names 2\n"},
   };
   for (const Bad& b : bad)
   {
      SCOPED_TRACE(b.text);
      std::string path = dir.Write("s.sample", b.text);
      EXPECT_FATAL_ERROR(ReadSampleFile(path.c_str()), "Sample file " + path + b.message);
   }
}

TEST_F(BgenSourceTest, NamesMarkersAndCountsTheSecondAlleleOfEachVariant)
{
   Pedigree ped;
   AddPerson(ped, "F1", "1");
   AddPerson(ped, "F1", "2");
   AddPerson(ped, "F2", "9");
   ped.Sort();
   Variant two;
   two.rsid = "rs5";
   // The last probability of a sample is not stored; it is what remains of 1. So {0, 0} means
   // P(GG) = 1, two copies of G, and {0, 255} means P(AG) = 1, one copy.
   two.samples = {{2, {0, 0}}, {2, {0, 255}}, {2, {0, 0}, true}};
   Variant three = two;
   three.rsid = "rs6";
   three.alleles = {"A", "C", "T"};
   // Three alleles give a diploid six genotypes, in the order AA, AC, CC, AT, CT, TT, of which
   // five are stored. All zeros leave TT, and 255 in second place is AC.
   three.samples = {{2, {0, 0, 0, 0, 0}}, {2, {0, 255, 0, 0, 0}}, {1, {0, 0}}};
   Variant unnamed = two;
   unnamed.rsid = "";
   unnamed.position = 77;
   std::vector<std::string> ids = {"F1_1", "F1_2", "F2_9"};
   std::string path = dir.Write("t.bgen", MakeBgen(2, 1, 3, {two, three, unnamed}, &ids));
   BgenSource source;
   CaptureStdout([&] { EXPECT_EQ(source.Open(path.c_str(), "", "", ped), 3); });
   // Three variants give four markers, because rs6 yields one for each allele after its first.
   ASSERT_EQ(source.MarkerCount(), 4);
   // Persons in the order F2->9, F1->1.
   std::vector<int> rows = {source.RowOf("F2->9"), source.RowOf("F1->1")};
   EXPECT_EQ(rows, (std::vector<int>{2, 0}));
   source.BeginStatus(rows);
   MarkerBlock block;
   ASSERT_TRUE(source.NextBlock(block, 64));
   source.Fill(block);
   ASSERT_EQ(block.count, 4);
   EXPECT_EQ(block.failure, "");
   const char* names[] = {"rs5", "rs6:C", "rs6:T", "1:77:A:G"};
   // allele1 is the counted allele and allele2 the variant's first allele, for both markers of rs6
   // too.
   const char* alleles[][2] = {{"G", "A"}, {"C", "A"}, {"T", "A"}, {"G", "A"}};
   for (int m = 0; m < 4; m++)
   {
      SCOPED_TRACE(m);
      EXPECT_EQ(block.markers[m].name, names[m]);
      EXPECT_EQ(block.markers[m].allele1, alleles[m][0]);
      EXPECT_EQ(block.markers[m].allele2, alleles[m][1]);
      EXPECT_EQ(block.markers[m].chrom, "1");
   }
   // rs5: F2->9 missing, F1->1 counts 2; mean of (2, 1) = 1.5: FREQ1 .75, var 0.25,
   // RSQR 0.25 / (2 x .75 x .25) = 2/3.
   EXPECT_EQ(block.dosages[0], -9);
   EXPECT_EQ(block.dosages[1], 2);
   // The frequency takes in F1_2, which is in the file but not among the rows asked for. From the
   // two rows alone the mean would be 2 and FREQ1 would be 1.
   EXPECT_EQ(block.markers[0].frequency, "0.75");
   EXPECT_NEAR(std::atof(block.markers[0].quality.c_str()), 2.0 / 3, 1e-15);
   // rs6:T of the haploid F2->9: P(T) = 1.
   EXPECT_EQ(block.dosages[2 * 2 + 0], 1);
   // Dosages lie marker by marker with one value per requested row, so marker 2 starts at 2 x 2 =
   // 4.
   EXPECT_EQ(block.dosages[2 * 2 + 1], 2);
   EXPECT_FALSE(source.NextBlock(block, 64));
}

TEST_F(BgenSourceTest, TakesSamplesFromTheSampleFileAndStopsWithoutAny)
{
   Pedigree ped;
   AddPerson(ped, "F1", "1");
   AddPerson(ped, "1002", "1002");
   ped.Sort();
   Variant v;
   v.samples = {{2, {0, 0}}, {2, {0, 255}}};
   std::string noIds = dir.Write("n.bgen", MakeBgen(2, 1, 2, {v}));
   std::string sample = dir.Write("s.sample", "ID_1 ID_2 missing\n0 0 0\nF1 1 0\n1002 1002 0\n");
   {
      BgenSource source;
      CaptureStdout([&] { EXPECT_EQ(source.Open(noIds.c_str(), sample.c_str(), "", ped), 2); });
      // The BGEN file carries no names, so the rows follow the order of the sample file's lines.
      EXPECT_EQ(source.RowOf("F1->1"), 0);
      EXPECT_EQ(source.RowOf("1002->1002"), 1);
   }
   // The marker count is printed before the lack of identifiers stops the run, so the expected
   // output holds both.
   EXPECT_FATAL_OUTPUT(BgenSource().Open(noIds.c_str(), "", "", ped),
                       "\nLoading marker information ...\n   1 markers will be analyzed\n\n"
                       "Processing dosage file ...\n\n" +
                          FatalText("BGEN file " + noIds +
                                    " has no sample identifiers; give them with --sample-file "
                                    "(its .sample file)\n"));
   std::string three = dir.Write("3.sample", "ID_1 ID_2 missing\n0 0 0\nF1 1 0\nA B 0\nC D 0\n");
   EXPECT_FATAL_OUTPUT(BgenSource().Open(noIds.c_str(), three.c_str(), "", ped),
                       "\nLoading marker information ...\n   1 markers will be analyzed\n\n"
                       "Processing dosage file ...\n\n" +
                          FatalText("The sample file " + three +
                                    " lists 3 samples; the BGEN file " + noIds + " has 2\n"));
   // Two files of different sample counts.
   std::string one = dir.Write("1.bgen", MakeBgen(2, 1, 1, {}));
   // This stop comes before the marker count is printed. The second file has no variants, so its
   // sample count can come only from the header.
   EXPECT_FATAL_OUTPUT(BgenSource().Open((noIds + "," + one).c_str(), sample.c_str(), "", ped),
                       "\nLoading marker information ...\n" +
                          FatalText("BGEN files " + noIds + " and " + one +
                                    " hold different numbers of samples (2 and 1)\n"));
}
