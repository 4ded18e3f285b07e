/*
 * Checks the two foreign data file layouts, LINKAGE and Mendel, and how Load tells them apart from
 * the native one. The fixtures write a text to a scratch file, open it and hand it to the reader
 * of one layout; the tests then look at the columns, the marker records and, for Mendel, the
 * persons. The map distances computed from recombination fractions are checked as well, both
 * directly and through marker positions. The last part goes through Load itself, with plain files,
 * FIFOs and gzip data, and compares the results. Column ids come from the shared static registry,
 * so it is reset before each load that is compared with another.
 */
#include "pedigree/MapFunction.h"
#include "pedigree/Pedigree.h"
#include "pedigree/PedigreeDescription.h"

#include "TestSupport.h"
#include "pedigree/PedigreeGlobals.h"

#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

namespace
{

// Every test starts from an empty registry.
using PedigreeFixture = CleanStateTest<PedigreeGlobals::ResetForTesting>;

// Loads into one PedigreeDescription per test. The column list comes from pd, while the marker
// records are fetched through PedigreeGlobals by the ids found there.
class LinkageDataFile : public PedigreeFixture
{
protected:
   // Reads text as a LINKAGE data file and returns what it printed.
   std::string Load(const std::string& text)
   {
      std::string path = dir.Write("linkage.dat", text);
      IFILE input(path.c_str(), "rb");
      // The reader prints its remarks to standard output. They are captured so that a test can
      // compare them, or check that there were none.
      std::string printed = CaptureStdout([&] { pd.LoadLinkageDataFile(input); });
      ifclose(input);
      return printed;
   }

   PedigreeDescription pd;
};

// Four loci in map order 1 2 3 4: an affection locus with one liability class, then markers with
// 2, 3 and 2 alleles. Names follow a hash sign, with or without a blank after it, and the last
// marker has none. Text after << is a comment, and a blank line may stand between loci. Four loci
// leave three intervals, hence the three fractions near the end.
const char* const fourLoci = "4 0 0 5  << loci, risk locus, sex-linked, program\n"
                             "0 0.0 0.0 0  << mutation model, rates, disequilibrium\n"
                             "1 2 3 4\n"
                             "1 2  # DISEASE\n"
                             "0.99 0.01\n"
                             "1\n"
                             "0.0 1.0 1.0\n"
                             "3 2 # M1\n"
                             "0.3 0.6\n"
                             "3 3 #M2\n"
                             "0.2 0.3 0.5\n"
                             "\n"
                             "3 2\n"
                             "0.5 0.5\n"
                             "0 0 << sex difference, interference\n"
                             "0.1 0.2 0.3\n"
                             "1 0.1 0.45\n";

TEST_F(LinkageDataFile, ReadsLociFrequenciesAndMapPositions)
{
   // The frequencies of M1 add up to 0.3 + 0.6 = 0.9 and are divided by that sum, which gives the
   // 1/3 and 2/3 checked below.
   std::string printed = Load(fourLoci);
   EXPECT_EQ(printed, "Allele frequencies at M1 sum to 0.900000, adjusted to 1.0\n\n");

   const int kinds[] = {ColumnAffection, ColumnMarker, ColumnMarker, ColumnMarker, ColumnEnd};
   ASSERT_EQ(pd.columns.Length(), 5);
   EXPECT_EQ(pd.columnCount, 4);
   for (int i = 0; i < 5; i++)
      EXPECT_EQ(pd.columns[i], kinds[i]) << i;
   EXPECT_FALSE(pd.mendelFormat);
   String summary;
   EXPECT_STREQ(pd.ColumnSummary(summary).c_str(), "3 markers [x2 cols], 1 discrete traits");
   EXPECT_STREQ(PedigreeGlobals::affectionNames[0].c_str(), "DISEASE");
   // A locus without a name is called after its place in the file. This is the third marker but
   // the fourth locus, so it becomes LOCUS4.
   EXPECT_STREQ(PedigreeGlobals::markerNames[2].c_str(), "LOCUS4");

   MarkerInfo* m1 = PedigreeGlobals::GetMarkerInfo(pd.columnIds[1]);
   // Alleles are numbered from 1 and entry 0 stands for missing, so two alleles need three
   // entries.
   ASSERT_EQ(m1->freq.dim, 3);
   EXPECT_DOUBLE_EQ(m1->freq[0], 0.0);
   EXPECT_NEAR(m1->freq[1], 1.0 / 3.0, 1e-15);
   EXPECT_NEAR(m1->freq[2], 2.0 / 3.0, 1e-15);
   ASSERT_EQ(m1->alleleLabels.Length(), 3);
   EXPECT_STREQ(m1->alleleLabels[2].c_str(), "2");
   // The labels 1 and 2 were entered together with the frequencies. Had they been left to the
   // order of appearance, the token 2 seen first would have become allele 1.
   String two("2");
   EXPECT_EQ(PedigreeGlobals::LoadAllele(m1, two), 2);

   // The disease locus comes first in map order: the first marker sits at 0.
   const double positions[] = {0.0, -0.5 * std::log(0.6), -0.5 * std::log(0.6) - 0.5 * std::log(0.4)};
   // The fraction 0.1 lies between the disease locus and the first marker and adds nothing. The
   // fraction 0.2 gives -0.5 ln 0.6 = 0.2554 Morgans, and 0.3 adds -0.5 ln 0.4 = 0.4581, which
   // puts the third marker at 0.7136. The file states no sex difference, so the male and female
   // positions equal the average one.
   for (int m = 0; m < 3; m++)
   {
      MarkerInfo* info = PedigreeGlobals::GetMarkerInfo(pd.columnIds[m + 1]);
      EXPECT_EQ(info->chromosome, 0);
      EXPECT_NEAR(info->position, positions[m], 1e-12) << m;
      EXPECT_DOUBLE_EQ(info->positionMale, info->position);
      EXPECT_DOUBLE_EQ(info->positionFemale, info->position);
   }
}

TEST_F(LinkageDataFile, ReadsEveryLocusType)
{
   // Five loci are declared, but the map order line lists three, as only the loci with frequencies
   // have a place on the map. The two liability classes of AFF bring two lines of penetrances. QT
   // declares two traits. AGE has no hash sign before it, so it is not taken as a name.
   std::string printed = Load("5 0 0 5\n"
                              "0 0.0 0.0 0\n"
                              "3 2 1\n"
                              "1 2 #AFF\n"
                              "0.9 0.1\n"
                              "2\n"
                              "0 1 1\n"
                              "0 0.5 1\n"
                              "0 2 # QT\n"
                              "0.5 0.5\n"
                              "2\n"
                              "1 2 3\n"
                              "1 2 3\n"
                              "1 0 1\n"
                              "1.0\n"
                              "4 0 AGE\n"
                              "0 0\n"
                              "3 2 #SNP\n"
                              "0.5 0.5\n"
                              "2 0\n"
                              "0.01 0.02\n"
                              "0.03 0.04\n");
   EXPECT_EQ(printed, "");
   // Affection with its liability-class column, two traits, a covariate, a trait, a marker.
   const int kinds[] = {ColumnAffection, ColumnSkip,  ColumnTrait,  ColumnTrait,
                        ColumnCovariate, ColumnTrait, ColumnMarker, ColumnEnd};
   // Five loci become seven columns: the liability class of AFF adds a skipped column and QT fills
   // two trait columns. The end marker makes eight.
   ASSERT_EQ(pd.columns.Length(), 8);
   for (int i = 0; i < 8; i++)
      EXPECT_EQ(pd.columns[i], kinds[i]) << i;
   EXPECT_STREQ(PedigreeGlobals::traitNames[0].c_str(), "QT");
   // The second trait of one locus gets the locus name with .2 added. The nameless trait after the
   // covariate is called LOCUS4 after its place in the file.
   EXPECT_STREQ(PedigreeGlobals::traitNames[1].c_str(), "QT.2");
   EXPECT_STREQ(PedigreeGlobals::traitNames[2].c_str(), "LOCUS4");
   EXPECT_STREQ(PedigreeGlobals::covariateNames[0].c_str(), "LOCUS3");

   // Map order 3 2 1 over the loci that read frequencies: SNP, QT, AFF.
   MarkerInfo* snp = PedigreeGlobals::GetMarkerInfo(pd.columnIds[6]);
   // The order 3 2 1 puts the SNP locus first although it comes last in the file. It therefore
   // sits at 0 on both maps, whatever the fractions are.
   EXPECT_DOUBLE_EQ(snp->position, 0.0);
   EXPECT_DOUBLE_EQ(snp->positionFemale, 0.0);
   EXPECT_DOUBLE_EQ(snp->positionMale, 0.0);
}

TEST_F(LinkageDataFile, PlacesMarkersBySexAndReadsLargeValuesAsCentiMorgans)
{
   const char* header = "3 0 0 5\n0 0.0 0.0 0\n1 2 3\n3 2\n0.5 0.5\n3 2\n0.5 0.5\n3 2\n0.5 0.5\n";
   // The 2 asks for separate maps: the first line of distances is female, the second male. The
   // values 10 and 20 are above 0.5, which switches both lines to centiMorgans, so the male 0.1 is
   // read as 0.001 Morgans and not as a fraction.
   std::string printed = Load(std::string(header) + "2 0\n10 20\n0.1 0.2\n");
   EXPECT_EQ(printed, "  Some recombination fractions in datafile are greater than 0.5,\n"
                      "  so recombination fractions will be interpreted as cM distances\n\n");
   // Positions are running sums in Morgans: 10 cM and 20 cM give 0.1 and 0.1 + 0.2 = 0.3.
   const double female[] = {0.0, 0.1, 0.3};
   const double male[] = {0.0, 0.001, 0.003};
   for (int m = 0; m < 3; m++)
   {
      MarkerInfo* info = PedigreeGlobals::GetMarkerInfo(pd.columnIds[m]);
      EXPECT_NEAR(info->positionFemale, female[m], 1e-12) << m;
      EXPECT_NEAR(info->positionMale, male[m], 1e-12) << m;
      // The common position is the mean of the two maps, for the last marker (0.3 + 0.003) / 2 =
      // 0.1515.
      EXPECT_NEAR(info->position, (female[m] + male[m]) / 2, 1e-12) << m;
   }
}

TEST(MapFunction, GivesHaldaneDistances)
{
   struct Case
   {
      double r, morgans;
   };
   // The distance is -0.5 ln(1 - 2r), so r = 0.1 gives -0.5 ln 0.8 = 0.1116. At 0.5 the logarithm
   // would be infinite and beyond it undefined. Both rows expect the same finite limit, 8.059,
   // which equals -0.5 ln 0.0000001.
   const Case cases[] = {{0.0, 0.0}, {0.1, 0.11157177565710485}, {0.2, 0.25541281188299530},
                         {0.5, 8.0590478254791602}, {0.7, 8.0590478254791602}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.r);
      EXPECT_NEAR(RecombinationToDistance(c.r), c.morgans, 1e-12);
   }
}

struct LinkageErrorCase
{
   const char* name;
   // Held as a std::string because most texts are put together from the valid opening lines and
   // one bad ending.
   std::string text;
   // An empty message stands for firstLineMessage followed by the line that was read.
   const char* message;
};

// Stops just before the quoted input, which the test adds for each row.
const char* const firstLineMessage =
    "Cannot handle first line of data file\n\n"
    "Expecting four (4) numeric values, which correspond to:\n"
    "   num-loci   -- number of loci in the pedigree\n"
    "                 this value must be positive\n"
    "   risk-locus -- locus for which risks should be calculated\n"
    "                 this value will be ignored\n"
    "   sex-link   -- are the loci sex linked [0 - No, 1 - Yes]\n"
    "                 expecting autosomal data, so this must be ZERO (0)\n"
    "   program    -- which LINKAGE program do you want to use?\n"
    "                 this value will also be ignored\n\n"
    "The actual input read:\n";

TEST_F(LinkageDataFile, StopsOnMalformedFiles)
{
   // Valid first and second lines for a single locus. With the map order line added in ok123, a
   // row can fail at the locus itself.
   const std::string ok12 = "1 0 0 5\n0 0.0 0.0 0\n";
   const std::string ok123 = ok12 + "1\n";
   // A covariate locus is accepted only with 0 alleles, so 4 2 is refused as an unsupported type.
   // In "block ends" the file stops after the frequencies of an affection locus, where its
   // liability classes should follow. One locus leaves no interval, so even a single fraction is
   // too many. The order 1 3 has the right number of entries but names a third locus where there
   // are two.
   const LinkageErrorCase cases[] = {
       {"sex-linked", "1 0 1 5\n", ""},
       {"negative loci", "-1 0 0 5\n", ""},
       {"second line", "1 0 0 5\n1 0.0 0.0 0\n",
        "Cannot handle second line of data file\n\n"
        "Expecting four (4) numeric values, which correspond to:\n"
        "   mutation-model         -- must be zero, corresponding to no mutation\n"
        "   male-mutation-rate     -- ignored\n"
        "   female-mutation-rate   -- ignored\n"
        "   linkage-disequilibrium -- must be zero, may be used in the future to\n"
        "                             read haplotype frequencies\n\n"
        "The actual input read:\n1 0.0 0.0 0\n"},
       {"map order", ok12 + "1 2\n",
        "The third line of the data file lists marker order\n\n"
        "Although 1 loci are defined [in the first line],\nthis line includes 2 values:\n1 2\n"},
       {"incomplete locus", ok123 + "3\n",
        "Incomplete locus information in data file\n"
        "Information for each locus should include 2 or more fiels\n"
        "The expected fields are:\n"
        "   field_type  -- indicator of locus type (trait, marker,...)\n"
        "   alleles     -- number of alleles\n"
        "   name        -- locus name, preceded by hash (#) sign\n\n"
        "The actual input read:\n3\n"},
       {"frequency count", ok123 + "3 2 # M\n0.5\n",
        "Expecting 2 allele frequencies, but input has 1 columns:\n0.5\n"},
       {"frequency sum", ok123 + "3 2 # M\n0 0\n",
        "Allele frequencies at M sum to 0.000000, which doesn't make sense\n"},
       {"binary factors", ok123 + "2 2\n",
        "The data file includes binary factors\nRegretably, loci of this type are not "
        "supported\n\n"},
       {"unsupported type", ok123 + "5 2\n", "Unsupported locus type [5] in data file"},
       {"covariate with alleles", ok123 + "4 2\n",
        "Unsupported locus type [4] in data file"},
       {"block ends", ok123 + "1 2\n0.5 0.5\n", "Linkage data file ends unexpectedly\n"},
       {"recombination header", ok123 + "3 2\n0.5 0.5\n1 0\n",
        "Error retrieving recombination information\n\n"
        "Expecting two (2) numeric values, which correspond to:\n"
        "   sex-difference   -- must be zero (no difference) or two (sex specific "
        "recombination)\n"
        "   map-function     -- must be zero, that is, no interference\n"
        "The actual input read:\n1 0\n"},
       {"fraction count", ok12 + "1\n3 2\n0.5 0.5\n0 0\n0.1\n",
        "Error retrieving recombination information\n\n"
        "Expecting 0 recombination fractions (current map includes 1 loci)\n"
        "Instead the following line was input:\n0.1\n"},
       {"negative fraction", "2 0 0 5\n0 0.0 0.0 0\n1 2\n3 2\n0.5 0.5\n3 2\n0.5 0.5\n0 0\n-0.1\n",
        "Linkage datafile specifies negative recombination fractions"},
       {"invalid order", "2 0 0 5\n0 0.0 0.0 0\n1 3\n3 2\n0.5 0.5\n3 2\n0.5 0.5\n0 0\n0.1\n",
        "The marker order in the linkage datafile is invalid\n"},
   };
   for (const LinkageErrorCase& c : cases)
   {
      SCOPED_TRACE(c.name);
      std::string text = c.text;
      std::string message = c.message;
      // The rows without a message have a text of one line, so the whole text is the line quoted.
      // Its last character, the line end, is taken off and put back.
      if (message.empty())
         message = std::string(firstLineMessage) + text.substr(0, text.size() - 1) + "\n";
      std::string path = dir.Write("bad.dat", text);
      EXPECT_FATAL_ERROR(
          {
             IFILE input(path.c_str(), "rb");
             pd.LoadLinkageDataFile(input);
          },
          message);
   }
}

// Holds a Pedigree whose pd receives the locus file. LoadLocusFile has to come before
// LoadPedigree, because the columns it sets up decide what each field of a person line means.
class MendelFiles : public PedigreeFixture
{
protected:
   void LoadLocusFile(const std::string& text)
   {
      std::string path = dir.Write("mendel.dat", text);
      IFILE input(path.c_str(), "rb");
      ped.pd.LoadMendelDataFile(input);
      ifclose(input);
   }

   void LoadPedigree(const std::string& text)
   {
      std::string path = dir.Write("mendel.ped", text);
      IFILE input(path.c_str(), "rb");
      ped.LoadMendel(input);
      ifclose(input);
   }

   Pedigree ped;
};

// DISEASE has two alleles and two phenotypes. Each phenotype line gives the number of genotype
// lines that follow it, one for AFFECTED and two for NORMAL. M1 has two alleles with frequencies
// and no phenotypes. M2 has three labels without any frequency, which makes the reader treat its
// alleles differently.
const char* const locusFile = "DISEASE AUTOSOME 2  2\n"
                              "A       0.99\n"
                              "a       0.01\n"
                              "AFFECTED  1\n"
                              "A/a\n"
                              "NORMAL    2\n"
                              "A/A\n"
                              "a/a\n"
                              "M1      AUTOSOME 2  0\n"
                              "1       0.4\n"
                              "2       0.6\n"
                              "M2      AUTOSOME 3  0\n"
                              "A\n"
                              "B\n"
                              "C\n";

// The first statement reads the family line: the number of persons and the family name. The second
// reads a person: three names of 8 characters for the person, father and mother, one character
// each for sex and twin status, then one field of 8 for each of the three loci.
const char* const pedigreeHeader = "(I3,A8)\n(3A8,2A1,3A8)\n";

TEST_F(MendelFiles, ReadLociAndPersons)
{
   LoadLocusFile(locusFile);
   EXPECT_TRUE(ped.pd.mendelFormat);
   // Each phenotype of DISEASE becomes an affection column of its own, so three loci give four
   // columns and the end marker.
   const int kinds[] = {ColumnAffection, ColumnAffection, ColumnMarker, ColumnMarker, ColumnEnd};
   ASSERT_EQ(ped.pd.columns.Length(), 5);
   for (int i = 0; i < 5; i++)
      EXPECT_EQ(ped.pd.columns[i], kinds[i]) << i;
   EXPECT_STREQ(PedigreeGlobals::affectionNames[0].c_str(), "DISEASE->AFFECTED");
   EXPECT_STREQ(PedigreeGlobals::affectionNames[1].c_str(), "DISEASE->NORMAL");

   MarkerInfo* m1 = PedigreeGlobals::GetMarkerInfo(ped.pd.columnIds[2]);
   ASSERT_EQ(m1->freq.dim, 3);
   EXPECT_DOUBLE_EQ(m1->freq[2], 0.6);
   MarkerInfo* m2 = PedigreeGlobals::GetMarkerInfo(ped.pd.columnIds[3]);
   // Without frequencies freq stays empty, but the three labels are still entered after the empty
   // entry 0.
   EXPECT_EQ(m2->freq.dim, 0);
   EXPECT_EQ(m2->alleleLabels.Length(), 4);

   // Sex may be a letter in either case or a number, as M, F, 2 and f show, and the two alleles
   // may be parted by a slash or a bar. The field for M2 is missing from the line of KID2, which
   // must count as blank.
   LoadPedigree(std::string(pedigreeHeader) + "  4FAM1\n"
                                              "DAD                     M AFFECTED1/2     A/B\n"
                                              "MUM                     F NORMAL  2/2     C|C\n"
                                              "KID1    DAD     MUM     2ANORMAL  1/2     D/A\n"
                                              "KID2    DAD     MUM     fA        1/1\n"
                                              "\n");
   ASSERT_EQ(ped.count, 4);
   Person* dad = ped.FindPerson("FAM1", "DAD");
   // Family and person names are found in any letter case.
   Person* kid1 = ped.FindPerson("fam1", "kid1");
   Person* kid2 = ped.FindPerson("FAM1", "KID2");
   ASSERT_NE(dad, nullptr);
   ASSERT_NE(kid1, nullptr);
   ASSERT_NE(kid2, nullptr);
   // Blank parent fields are stored as a dot, the code for a missing parent.
   EXPECT_STREQ(dad->fatid.c_str(), ".");
   EXPECT_STREQ(dad->motid.c_str(), ".");
   EXPECT_FALSE(dad->hasBothParents);
   EXPECT_EQ(dad->sex, 1);
   EXPECT_EQ(kid1->sex, 2);
   EXPECT_TRUE(kid1->hasBothParents);
   // The twin character A is kept as its character code, 65. KID1 and KID2 share it, and the
   // family is marked as having mzTwins.
   EXPECT_EQ(kid1->zygosity, 65);
   EXPECT_EQ(ped.families[0]->mzTwins, 1);

   // One phenotype field sets both statuses of its locus; a blank one leaves both unknown.
   EXPECT_EQ(dad->affections[0], 2);
   // AFFECTED sets the status for AFFECTED to 2 and the one for NORMAL to 1. KID1, who is NORMAL,
   // has them the other way round.
   EXPECT_EQ(dad->affections[1], 1);
   EXPECT_EQ(kid1->affections[0], 1);
   EXPECT_EQ(kid1->affections[1], 2);
   EXPECT_EQ(kid2->affections[0], 0);
   EXPECT_EQ(kid2->affections[1], 0);

   // M2 has no frequencies: labels are alleles in order of appearance (A, B, C, then D).
   int m2id = ped.pd.columnIds[3];
   EXPECT_EQ(dad->markers[m2id].one, 1);
   EXPECT_EQ(dad->markers[m2id].two, 2);
   Person* mum = ped.FindPerson("FAM1", "MUM");
   EXPECT_EQ(mum->markers[m2id].one, 3);
   // D is not among the labels in the locus file. A marker without frequencies accepts it as the
   // next allele, 4; a marker with frequencies stops at an unlisted label, as the error test below
   // shows.
   EXPECT_EQ(kid1->markers[m2id].one, 4);
   EXPECT_EQ(kid1->markers[m2id].two, 1);
   EXPECT_EQ(kid2->markers[m2id].one, 0);
   int m1id = ped.pd.columnIds[2];
   EXPECT_EQ(kid2->markers[m1id].one, 1);
   EXPECT_EQ(kid2->markers[m1id].two, 1);
}

struct MendelErrorCase
{
   const char* name;
   const char* locus;    // locus file
   // When null, loading the locus file alone must bring the error.
   const char* pedigree; // pedigree file, or null
   const char* message;
};

TEST_F(MendelFiles, StopOnMalformedFiles)
{
   const char* marker = "M1      AUTOSOME 2  0\n1       0.4\n2       0.6\n";
   // "frequency" lists three alleles of which one has no frequency; it is the mixture that is
   // refused, since M2 above has none at all and loads. "blank person" announces two persons and
   // gives one, so the blank line is read as individual #2. The pedigree texts use a single A8 for
   // the loci because the locus file defines only M1.
   const MendelErrorCase cases[] = {
       {"locus type", "M1      autosome 2  0\n", nullptr,
        "Unrecognized locus type 'autosome' in Mendel data file\n\n"
        "Recognized locus types are \"AUTOSOME\" and \"X-LINKED\"."},
       {"x-linked", "M1      X-LINKED 2  0\n", nullptr,
        "The data file indicates that locus M1 is X-LINKED, but\n"
        "AUTOSOMAL loci were expected as input\n"},
       {"blank name", "        AUTOSOME 2  0\n", nullptr,
        "Blank locus name encountered in data file\n"},
       {"allele label", "M1      AUTOSOME 2  0\n1       0.4\n        0.6\n", nullptr,
        "Locus M1 is missing allele label for allele #2\n"},
       {"frequency", "M1      AUTOSOME 3  0\n1       0.4\n2\n3       0.6\n", nullptr,
        "Locus M1 is missing allele frequency information for 1 alleles\n"},
       {"genotype format", marker, "(I3,A8)\n(3A8,2A1,A8)\n  1F\nP1                      M 12\n",
        "At marker M1, person P1 in family F has genotype 12.\n"
        "This genotype is not in the 'al1/al2' format.\n"},
       {"allele", marker, "(I3,A8)\n(3A8,2A1,A8)\n  1F\nP1                      M 1/3\n",
        "At marker M1, person P1 in family F has genotype 1/3.\n"
        "However, '3' is not a valid allele for this marker.\n"},
       {"sex", marker, "(I3,A8)\n(3A8,2A1,A8)\n  1F\nP1                      3 1/2\n",
        "Can't interpret the sex of individual #1\nFamily: F  Individual: P1  Sex Code: 3"},
       {"blank family", marker, "(I3,A8)\n(3A8,2A1,A8)\n  1\nP1                      M 1/2\n",
        "Blank family id encountered\n"},
       {"blank person", marker, "(I3,A8)\n(3A8,2A1,A8)\n  2F\nP1                      M 1/2\n\n",
        "No unique identifier for individual #2 in family F\n"},
       {"dot person", marker, "(I3,A8)\n(3A8,2A1,A8)\n  1F\n.                       M 1/2\n",
        "Family F has an individual named '.', but this code is\nreserved to indicate missing "
        "parents\n"},
   };
   for (const MendelErrorCase& c : cases)
   {
      SCOPED_TRACE(c.name);
      // Rows with a pedigree text expect the locus file to load and the error to come from the
      // second step or from the first, whichever gives the stated message.
      if (c.pedigree == nullptr)
         EXPECT_FATAL_ERROR(LoadLocusFile(c.locus), c.message);
      else
         EXPECT_FATAL_ERROR(
             {
                LoadLocusFile(c.locus);
                LoadPedigree(c.pedigree);
             },
             c.message);
   }
}

} // namespace

namespace
{

TEST(PedigreeDescription, RecognisesMendelLocusRecordsByPosition)
{
   struct Case
   {
      const char* line;
      bool mendel;
   };
   // The letter case of the type word does not matter here, and X-LINKED counts as well, although
   // LoadMendelDataFile refuses both lower case and X-LINKED. Such a file is thus still known as
   // Mendel and gets the message of that reader. What decides is the place of the type word in
   // characters 9 to 16, a count after it and enough characters in the line.
   const Case cases[] = {
       {"DISEASE AUTOSOME 2  2", true},
       {"M1      autosome 2  0", true},
       {"M1      X-LINKED 12 0", true},
       {"M1      AUTOSOME  2  0", false}, // the allele count starts in character 18
       {"M1      AUTOSOME 2 0", true},   // 20 characters: the count in 18
       {"DISEASE  AUTOSOME 2  2", false}, // type one character to the right
       {"M1      AUTOSOME 2", false},
       {"M1      AUTOSOMA 2  2", false},
       {"M1      AUTOSOME x  y", false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.line);
      EXPECT_EQ(PedigreeDescription::LooksLikeMendelLocus(c.line), c.mendel);
   }
}

// Adds nothing to the fixture but a suite name for the tests that go through Load.
class DataFileLayouts : public PedigreeFixture
{
};

TEST_F(DataFileLayouts, AreToldApartByTheFirstLine)
{
   struct Case
   {
      const char* text;
      int firstKind;
      bool mendel;
   };
   // Comment and blank lines are passed over before the deciding line is taken. Four numbers mean
   // LINKAGE, whereas a b c d has four words that are not numbers and is read as a native
   // affection line named b.
   const Case cases[] = {
       {"<< a comment line\n\n1 0 0 5 << four numbers\n0 0 0 0\n1\n3 2 # M\n0.5 0.5\n0 0\n\n", ColumnMarker,
        false},
       {"A status\n", ColumnAffection, false},
       {"a b c d\n", ColumnAffection, false},
       {"M1      AUTOSOME 2  0\n1\n2\n", ColumnMarker, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      PedigreeGlobals::ResetForTesting();
      std::string path = dir.Write("layout.dat", c.text);
      PedigreeDescription pd;
      // Captured only to keep the remarks about the layout out of the test output; the text is not
      // compared here.
      CaptureStdout([&] { pd.Load(path.c_str(), false); });
      ASSERT_GE(pd.columns.Length(), 1);
      EXPECT_EQ(pd.columns[0], c.firstKind);
      EXPECT_EQ(pd.mendelFormat, c.mendel);
   }
}

TEST_F(DataFileLayouts, ReadTheSameThroughAFifoOrGzip)
{
   // The first line is read to tell the layout, then the reader of that layout starts again
   // from the top: through a FIFO, which cannot be rewound, the first item must not be lost.
   struct Case
   {
      const char* name;
      std::string text;
   };
   // The byte-order mark is a separate literal because a hex escape takes in all hex digits that
   // follow it, and the A of "A t2d" is one. The native text starts with blank lines, and the
   // LINKAGE text has a line after its last fraction.
   const Case cases[] = {
       {"native", "\n  \nA t2d\nC age\nS2 x\nM rs1\n"},
       {"native with a byte-order mark", "\xEF\xBB\xBF" "A t2d\r\nC age\r\n"},
       {"linkage", "2 0 0 5 << loci\n0 0.0 0.0 0\n1 2\n1 2  # DISEASE\n0.99 0.01\n1\n"
                   "0.0 1.0 1.0\n3 2 # M1\n0.3 0.7\n0 0\n0.1\n1 0.1 0.45\n"},
       {"mendel", "M1      AUTOSOME 2  0\n1\n2\nM2      AUTOSOME 3  0\n1\n2\n3\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // Resets the registry, loads one path and flattens the result into a list of numbers, so
      // that the loads can be compared with a single check. Without the reset the names would be
      // known from the load before, and the counts could not show whether this load registered
      // them.
      auto load = [](const std::string& path, std::vector<int>& items, bool& mendel) {
         PedigreeGlobals::ResetForTesting();
         PedigreeDescription pd;
         std::string printed = CaptureStdout([&] { pd.Load(path.c_str(), false); });
         items.clear();
         // Runs up to and including columnCount, so the end marker and its id are compared too.
         for (int i = 0; i <= pd.columnCount; i++)
         {
            items.push_back(pd.columns[i]);
            items.push_back(pd.columnIds[i]);
         }
         items.push_back(PedigreeGlobals::markerCount);
         items.push_back(PedigreeGlobals::affectionCount);
         items.push_back(PedigreeGlobals::covariateCount);
         mendel = pd.mendelFormat;
         return printed;
      };
      std::vector<int> fromFile;
      bool mendelFile = false;
      // The plain file sets the standard for the printed text, the items and the layout that both
      // FIFO rounds must match.
      const std::string printed = load(dir.Write("layout.dat", c.text), fromFile, mendelFile);
      // No columns at all would give 2 numbers for the end marker and 3 counts. More than 5
      // therefore means that at least one column was read and the comparisons below have something
      // to compare.
      ASSERT_GT(fromFile.size(), 5u);

      const std::string gzipPath = dir.File("layout.dat.gz");
      gzFile packed = gzopen(gzipPath.c_str(), "wb");
      gzwrite(packed, c.text.data(), static_cast<unsigned>(c.text.size()));
      gzclose(packed);

      for (bool compressed : {false, true})
      {
         SCOPED_TRACE(compressed ? "gzip through a fifo" : "fifo");
         const std::string fifo = dir.File("layout.fifo");
         // mkfifo fails if the name exists, and the round before has left its FIFO there.
         std::remove(fifo.c_str());
         ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         const std::string bytes = compressed ? ReadWholeFile(gzipPath) : c.text;
         // Opening a FIFO waits for the other end, so the writer needs a thread of its own while
         // load reads in this one. The stream closes when the thread function ends, which gives
         // the reader its end of input.
         std::thread writer([&fifo, &bytes]() {
            std::ofstream out(fifo, std::ios::binary);
            out << bytes;
         });
         std::vector<int> fromFifo;
         bool mendelFifo = false;
         EXPECT_EQ(load(fifo, fromFifo, mendelFifo), printed);
         // The thread refers to fifo and bytes, which belong to this round of the loop, so it has
         // to finish before they are destroyed.
         writer.join();
         EXPECT_EQ(fromFifo, fromFile);
         EXPECT_EQ(mendelFifo, mendelFile);
      }
   }
}

TEST_F(DataFileLayouts, AnnounceTheMendelLayoutAlways)
{
   std::string dat = dir.Write("mendel.dat", "M1      AUTOSOME 2  0\n1\n2\n");
   std::string ped = dir.Write("mendel.ped", "(I3,A8)\n(3A8,2A1,A8)\n  1F\nP1                      M 1/2\n");
   std::string out = dir.File("out.txt");
   // Runs in a child process that ends with exit code 0. EXPECT_EXIT can match only the error
   // stream, so the child sends its standard output to a file, which is read back afterwards.
   // Prepare comes before Load because the locus file defines the marker that the pedigree line
   // fills.
   EXPECT_EXIT(
       {
          std::freopen(out.c_str(), "w", stdout);
          Pedigree pedigree;
          pedigree.Prepare(dat.c_str());
          pedigree.Load(ped.c_str());
          std::printf("%d %s %d/%d\n", pedigree.count, pedigree.persons[0]->pid.c_str(),
                      pedigree.persons[0]->markers[0].one, pedigree.persons[0]->markers[0].two);
          std::fflush(stdout);
          std::exit(0);
       },
       ::testing::ExitedWithCode(0), "");
   // The announcement comes first. The last line, written by the child itself, shows that one
   // person with genotype 1/2 was really loaded.
   EXPECT_EQ(ReadWholeFile(out), "Data file looks like a MENDEL format file...\n"
                                 "   Activating EXPERIMENTAL support for this format\n\n"
                                 "1 P1 1/2\n");
}

} // namespace
