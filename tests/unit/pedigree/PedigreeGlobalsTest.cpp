/*
 * Checks the static registry that numbers traits, covariates, affections and markers by name, and
 * the marker records that number alleles. Names and ids stay until ResetForTesting, while the
 * marker records are released as soon as the last counted object, here a PedigreeDescription, is
 * destroyed. Tests that look into records therefore keep such an object alive, usually called
 * keepRecords. Alleles passes a list of tokens through LoadAllele for one marker, which is how
 * most of the numbering rules are tried out.
 */
#include "pedigree/PedigreeGlobals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "pedigree/PedigreeDescription.h"

namespace
{
// Every test starts from an empty registry.
using PedigreeGlobalsTest = CleanStateTest<PedigreeGlobals::ResetForTesting>;

// Translates the tokens in order on one marker and returns the allele numbers.
std::vector<int> Alleles(int marker, const std::vector<std::string>& tokens)
{
   std::vector<int> numbers;
   for (const std::string& t : tokens)
   {
      // LoadAllele can rewrite its argument, so it gets a String of its own and the token in the
      // list stays as written.
      String token(t.c_str());
      numbers.push_back(PedigreeGlobals::LoadAllele(marker, token));
   }
   return numbers;
}

TEST_F(PedigreeGlobalsTest, NumbersEachKindOfVariableIndependently)
{
   EXPECT_EQ(PedigreeGlobals::GetTraitID("bmi"), 0);
   // The same name may be a trait and a covariate at once. Each kind has its own list and starts
   // at 0.
   EXPECT_EQ(PedigreeGlobals::GetCovariateID("bmi"), 0);
   EXPECT_EQ(PedigreeGlobals::GetAffectionID("t2d"), 0);
   EXPECT_EQ(PedigreeGlobals::GetMarkerID("rs1"), 0);
   EXPECT_EQ(PedigreeGlobals::GetTraitID("height"), 1);
   EXPECT_EQ(PedigreeGlobals::traitCount, 2);
   EXPECT_EQ(PedigreeGlobals::covariateCount, 1);
   EXPECT_EQ(PedigreeGlobals::affectionCount, 1);
   EXPECT_EQ(PedigreeGlobals::markerCount, 1);
}

TEST_F(PedigreeGlobalsTest, ReturnsTheSameIdForANameInAnyLetterCase)
{
   EXPECT_EQ(PedigreeGlobals::GetAffectionID("Diabetes"), 0);
   EXPECT_EQ(PedigreeGlobals::GetAffectionID("asthma"), 1);
   EXPECT_EQ(PedigreeGlobals::GetAffectionID("DIABETES"), 0);
   // A third spelling must find the first entry as well, which leaves the count at 2.
   EXPECT_EQ(PedigreeGlobals::GetAffectionID("diabetes"), 0);
   EXPECT_EQ(PedigreeGlobals::affectionCount, 2);
   // The stored name keeps the letter case of its first appearance.
   EXPECT_STREQ(PedigreeGlobals::affectionNames[0].c_str(), "Diabetes");
}

TEST_F(PedigreeGlobalsTest, SeventeenthMarkerEnlargesTheTableOfRecordsById)
{
   // Seventeen names use the ids 0 to 16, and 16 is the first id that needs the enlarged table.
   for (int i = 0; i < 17; i++)
   {
      std::string name = "m" + std::to_string(i);
      EXPECT_EQ(PedigreeGlobals::GetMarkerID(name.c_str()), i);
   }
   // Slots 16 to 31 exist and are empty until a record is linked to them.
   for (int i = 16; i < 32; i++)
      EXPECT_EQ(PedigreeGlobals::markerInfoByInteger[i], nullptr) << i;

   // Not used by name again. While this object lives the instance count stays above zero, so the
   // records fetched below are not released.
   PedigreeDescription keepRecords;
   MarkerInfo* info = PedigreeGlobals::GetMarkerInfo(16);
   EXPECT_STREQ(info->name.c_str(), "m16");
   EXPECT_EQ(PedigreeGlobals::markerInfoByInteger[16], info);
   // Looking up by name, in another letter case, must lead to the record already linked to id 16
   // and not create a second one.
   EXPECT_EQ(PedigreeGlobals::GetMarkerInfo(String("M16")), info);
}

TEST_F(PedigreeGlobalsTest, GivesAFreshMarkerRecordItsInitialValues)
{
   PedigreeDescription keepRecords;
   PedigreeGlobals::GetMarkerID("rs7");
   MarkerInfo* first = PedigreeGlobals::GetMarkerInfo(0);
   // A record can be fetched for a name that never got a marker id. It still takes the next serial
   // number.
   MarkerInfo* second = PedigreeGlobals::GetMarkerInfo(String("unregistered"));
   EXPECT_EQ(first->chromosome, -1);
   EXPECT_EQ(first->position, 0.0);
   EXPECT_EQ(first->alleleLabels.Length(), 0);
   EXPECT_EQ(first->serial, 0);
   EXPECT_EQ(second->serial, 1);
   EXPECT_EQ(PedigreeGlobals::markerInfoCount, 2);
}

TEST_F(PedigreeGlobalsTest, NumbersAllelesInOrderOfFirstAppearance)
{
   struct Case
   {
      const char* name;
      std::vector<std::string> tokens;
      std::vector<int> numbers;
   };
   // Numbers follow the order of appearance and not the value, so 2, 5, 2 gives 1, 2, 1. The
   // tokens 5, 5.0 and 5a all reduce to the label 5 and share number 1. Missing tokens give 0 and
   // use up no number: after seven of them the token 1 still becomes allele 1. A leading zero, as
   // in 05, also makes a token missing.
   const Case cases[] = {
      {"digits", {"1", "2", "1"}, {1, 2, 1}},
      {"bases in either case", {"A", "c", "a", "C", "g"}, {1, 2, 1, 2, 3}},
      {"labels, not indices", {"2", "5", "2"}, {1, 2, 1}},
      {"multi-digit numbers", {"10", "3", "10"}, {1, 2, 1}},
      {"normalised numbers", {"5", "5.0", "5a", "6"}, {1, 1, 1, 2}},
      {"missing tokens", {"0", "x", "AB", "010", "-1", "05", "N", "1"}, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"largest valid number", {"1000000", "7"}, {1, 2}},
   };
   int marker = 0;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // A marker name of its own for each row makes the allele numbers start at 1 again.
      int id = PedigreeGlobals::GetMarkerID(("marker" + std::to_string(marker++)).c_str());
      PedigreeDescription keepRecords;
      // No row here goes above the limit of 1,000,000, not even the largest valid number, so
      // nothing may be printed.
      testing::internal::CaptureStdout();
      EXPECT_EQ(Alleles(id, c.tokens), c.numbers);
      std::fflush(stdout);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
   }
}

TEST_F(PedigreeGlobalsTest, KeepsTheLabelsOfTheFirstAppearance)
{
   PedigreeDescription keepRecords;
   int id = PedigreeGlobals::GetMarkerID("snp");
   Alleles(id, {"A", "c", "a", "10", "12.0"});
   MarkerInfo* info = PedigreeGlobals::GetMarkerInfo(id);
   // Entry 0 is the empty label of the missing allele, followed by the labels for the numbers 1 to
   // 4. The token a adds nothing because it matches A, and 12.0 is stored as 12.
   ASSERT_EQ(info->alleleLabels.Length(), 5);
   EXPECT_STREQ(info->alleleLabels[0].c_str(), "");
   EXPECT_STREQ(info->alleleLabels[1].c_str(), "A");
   EXPECT_STREQ(info->alleleLabels[2].c_str(), "c");
   EXPECT_STREQ(info->alleleLabels[3].c_str(), "10");
   EXPECT_STREQ(info->alleleLabels[4].c_str(), "12");
}

TEST_F(PedigreeGlobalsTest, RewritesNumericTokensAsTheirDecimalValue)
{
   PedigreeDescription keepRecords;
   int id = PedigreeGlobals::GetMarkerID("snp");
   // The caller's own token is changed: 7.25 is cut to 7, the same text that serves as the label.
   String token("7.25");
   EXPECT_EQ(PedigreeGlobals::LoadAllele(id, token), 1);
   EXPECT_STREQ(token.c_str(), "7");
}

TEST_F(PedigreeGlobalsTest, TreatsAlleleNumbersAboveAMillionAsMissingWithOneNotePerRun)
{
   PedigreeDescription keepRecords;
   int first = PedigreeGlobals::GetMarkerID("first");
   int second = PedigreeGlobals::GetMarkerID("second");

   testing::internal::CaptureStdout();
   // The two large tokens give 0 without using up a number, so 2 becomes allele 1.
   EXPECT_EQ(Alleles(first, {"1000001", "2", "99999999999"}), (std::vector<int>{0, 1, 0}));
   // 4,294,967,297 is 2^32 + 1 and would look like allele 1 if it were cut to 32 bits. The second
   // marker prints no note, since one has already been printed in this run.
   EXPECT_EQ(Alleles(second, {"4294967297", "1000001"}), (std::vector<int>{0, 0}));
   std::fflush(stdout);
   EXPECT_EQ(testing::internal::GetCapturedStdout(),
             "Some allele numbers for marker first are > 1000000\n"
             "All allele numbers >1000000 will be treated as missing\n\n");
}

TEST_F(PedigreeGlobalsTest, AcceptsTwoHundredFiftyFourAllelesAndStopsAtTheNext)
{
   PedigreeDescription keepRecords;
   int id = PedigreeGlobals::GetMarkerID("busy");
   for (int i = 1; i <= 254; i++)
   {
      String token(std::to_string(i).c_str());
      ASSERT_EQ(PedigreeGlobals::LoadAllele(id, token), i);
   }
   // With all 254 numbers taken, a label that is already known must still be found. Only a new
   // label is an error.
   String again("254");
   EXPECT_EQ(PedigreeGlobals::LoadAllele(id, again), 254);

   String token("255");
   EXPECT_FATAL_ERROR(PedigreeGlobals::LoadAllele(id, token),
                      "Marker busy has more than 254 distinct alleles\n");
}

TEST_F(PedigreeGlobalsTest, RefusesToIndexMoreThanTwoHundredFiftyFourLabels)
{
   PedigreeDescription keepRecords;
   MarkerInfo* info = PedigreeGlobals::GetMarkerInfo(String("listed"));
   // The empty entry takes index 0, so that the label written as i lands at index i.
   info->alleleLabels.Add("");
   for (int i = 1; i <= 254; i++)
      info->alleleLabels.Add(std::to_string(i).c_str());
   // IndexAlleles builds the lookup from label to number out of the list. The empty label is left
   // out of it, so searching for it gives -1.
   info->IndexAlleles();
   EXPECT_EQ(info->alleleNumbers.Integer(info->alleleNumbers.Find("254")), 254);
   EXPECT_EQ(info->alleleNumbers.Find(""), -1);

   info->alleleLabels.Add("255");
   EXPECT_FATAL_ERROR(info->IndexAlleles(), "Marker listed has more than 254 distinct alleles\n");
}

TEST_F(PedigreeGlobalsTest, LabelsAllelesWithoutALabelByTheirNumber)
{
   PedigreeDescription keepRecords;
   int id = PedigreeGlobals::GetMarkerID("snp");
   Alleles(id, {"G", "T"});
   MarkerInfo* info = PedigreeGlobals::GetMarkerInfo(id);

   struct Case
   {
      int allele;
      const char* label;
   };
   // G and T fill the entries 1 and 2. Allele 0, whose own label is empty, and allele 6, which has
   // no entry yet, are both named by their number.
   const Case cases[] = {{1, "G"}, {2, "T"}, {0, "0"}, {6, "6"}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.allele);
      EXPECT_STREQ(info->GetAlleleLabel(c.allele).c_str(), c.label);
   }
   // Asking for allele 6 has enlarged the list to the indices 0 to 6, so GetAlleleLabel can change
   // the record it reads.
   EXPECT_EQ(info->alleleLabels.Length(), 7);
}

TEST_F(PedigreeGlobalsTest, StopsOnAMarkerIdOutOfBounds)
{
   // One marker makes 0 the only valid id, so 1 is the first one out of bounds.
   PedigreeGlobals::GetMarkerID("only");
   EXPECT_FATAL_ERROR(PedigreeGlobals::GetMarkerInfo(1),
                      "Attempted to retrieve MarkerInfo using out-of-bounds index\n");
}

TEST_F(PedigreeGlobalsTest, ReleasesMarkerRecordsWhenTheLastObjectGoes)
{
   int id = PedigreeGlobals::GetMarkerID("snp");
   {
      PedigreeDescription one;
      PedigreeDescription two;
      MarkerInfo* info = PedigreeGlobals::GetMarkerInfo(id);
      String token("A");
      PedigreeGlobals::LoadAllele(info, token);
      // Both descriptions are counted. Leaving the block destroys them, and the count going to
      // zero releases the records, after which info must not be used.
      EXPECT_EQ(PedigreeGlobals::instanceCount, 2);
   }
   EXPECT_EQ(PedigreeGlobals::instanceCount, 0);
   EXPECT_EQ(PedigreeGlobals::markerInfoCount, 0);
   EXPECT_EQ(PedigreeGlobals::markerInfo, nullptr);

   // Names and ids stay; a later use starts from a new, empty record.
   EXPECT_EQ(PedigreeGlobals::GetMarkerID("SNP"), id);
   PedigreeDescription again;
   MarkerInfo* fresh = PedigreeGlobals::GetMarkerInfo(id);
   EXPECT_EQ(fresh->alleleLabels.Length(), 0);
   // The lookup by name must find the new record too, which shows that no link to the released one
   // was kept.
   EXPECT_EQ(PedigreeGlobals::GetMarkerInfo(String("snp")), fresh);
   EXPECT_EQ(PedigreeGlobals::GetMarkerID("later"), 1);
   EXPECT_EQ(PedigreeGlobals::GetMarkerInfo(1)->name, String("later"));
}

TEST_F(PedigreeGlobalsTest, ResetForgetsNamesRecordsAndTheAlleleNote)
{
   {
      // Lives only inside this block, so its records are gone before the registry is reset below.
      PedigreeDescription keepRecords;
      PedigreeGlobals::GetTraitID("t");
      int id = PedigreeGlobals::GetMarkerID("snp");
      testing::internal::CaptureStdout();
      Alleles(id, {"2000000"});
      std::fflush(stdout);
      EXPECT_NE(testing::internal::GetCapturedStdout(), "");
   }
   PedigreeGlobals::ResetForTesting();
   EXPECT_EQ(PedigreeGlobals::traitCount, 0);
   EXPECT_EQ(PedigreeGlobals::markerCount, 0);
   EXPECT_EQ(PedigreeGlobals::traitNames.Length(), 0);
   EXPECT_EQ(PedigreeGlobals::GetTraitID("other"), 0);

   PedigreeDescription keepRecords;
   int id = PedigreeGlobals::GetMarkerID("next");
   EXPECT_EQ(PedigreeGlobals::GetMarkerInfo(id)->serial, 0);
   testing::internal::CaptureStdout();
   // The note appears a second time, now for marker next, because the reset also forgets that it
   // was already printed.
   Alleles(id, {"2000000"});
   std::fflush(stdout);
   EXPECT_EQ(testing::internal::GetCapturedStdout(),
             "Some allele numbers for marker next are > 1000000\n"
             "All allele numbers >1000000 will be treated as missing\n\n");
}
} // namespace
