#include "input/SampleMatch.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "pedigree/Pedigree.h"
#include "pedigree/PedigreeGlobals.h"

namespace
{

using MatchSamplesTest = CleanStateTest<PedigreeGlobals::ResetForTesting>;

} // namespace

TEST_F(MatchSamplesTest, MatchesByKeyThenFamilyUnderscorePersonThenAUniquePersonId)
{
   Pedigree ped;
   for (auto ids : {std::pair<const char*, const char*>{"F1", "1"},
                    {"F1", "2"},
                    {"F2", "1"},
                    {"F_3", "4"},
                    {"F3", "X_Y"},
                    {"A->B", "C"},
                    {"F4", "u7"},
                    {"F5", "u7"},
                    {"IND9", "IND9"}})
      AddPerson(ped, ids.first, ids.second);
   ped.Sort();

   struct Case
   {
      const char* sample;
      const char* key; // "" when no person
   };
   const Case cases[] = {
       {"F1->1", "F1->1"},     // the dosage key
       {"f1->2", "F1->2"},     // letter case ignored
       {"F2_1", "F2->1"},      // FID_IID
       {"F_3_4", "F_3->4"},    // an underscore in the family id
       {"X_Y", "F3->X_Y"},     // the person id alone, unique
       {"A->B->C", "A->B->C"}, // an arrow in the family id
       {"1", ""},              // person id 1 in two families
       {"U7", ""},             // u7 in two families
       {"IND9_IND9", "IND9->IND9"},
       {"F9->1", ""}, // no such family: the id alone is "F9->1", no person
       {"nobody", ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.sample);
      std::vector<SampleMatch> matches = MatchSamples({c.sample}, ped, "study.vcf");
      ASSERT_EQ(matches.size(), 1u);
      EXPECT_EQ(matches[0].key, c.key);
      if (*c.key == 0)
      {
         EXPECT_EQ(matches[0].person, nullptr);
      }
      else
      {
         ASSERT_NE(matches[0].person, nullptr);
         EXPECT_EQ(std::string(matches[0].person->famid.c_str()) + "->" +
                       matches[0].person->pid.c_str(),
                   c.key);
      }
   }

   // All at once: one entry per sample, in sample order.
   std::vector<SampleMatch> all =
       MatchSamples({"nobody", "F2_1", "F1->1", "IND9"}, ped, "study.vcf");
   ASSERT_EQ(all.size(), 4u);
   EXPECT_EQ(all[0].key, "");
   EXPECT_EQ(all[1].key, "F2->1");
   EXPECT_EQ(all[2].key, "F1->1");
   EXPECT_EQ(all[3].key, "IND9->IND9");
}

TEST_F(MatchSamplesTest, StopsWhenTwoSamplesMatchOnePerson)
{
   Pedigree ped;
   AddPerson(ped, "F1", "1");
   AddPerson(ped, "F1", "2");
   ped.Sort();
   struct Case
   {
      std::vector<std::string> samples;
      std::string message;
   };
   const Case cases[] = {
       {{"F1->1", "x", "F1_1"},
        "VCF file study.vcf: samples F1->1 and F1_1 both match person 1 of family F1\n"},
       {{"2", "F1->2"},
        "VCF file study.vcf: samples 2 and F1->2 both match person 2 of family F1\n"},
       {{"f1->1", "F1->1"},
        "VCF file study.vcf: samples f1->1 and F1->1 both match person 1 of family F1\n"},
   };
   for (const Case& c : cases)
      EXPECT_FATAL_ERROR(MatchSamples(c.samples, ped, "study.vcf"), c.message);
}

// A sample FID_IID that two persons fit by two splits at its underscores (A_B_C: family A,
// person B_C, or family A_B, person C) matches neither, not the first split; nor does the
// id alone then. One split that fits gives its person, wherever the underscore lies.
TEST_F(MatchSamplesTest, MatchesAnAmbiguousFamilyUnderscorePersonToNoOne)
{
   Pedigree ped;
   for (auto ids : {std::pair<const char*, const char*>{"A", "B_C"},
                    {"A_B", "C"},
                    {"D", "E_F"},
                    {"G_H", "I"},
                    {"J", "K_L"},
                    {"J_K", "M"},
                    {"N->O", "P_Q"},
                    {"N", "O_P"}})
      AddPerson(ped, ids.first, ids.second);
   ped.Sort();
   struct Case
   {
      const char* sample;
      const char* key; // "" when no person
   };
   const Case cases[] = {
       {"A_B_C", ""},          // A + B_C and A_B + C: two persons
       {"a_b_c", ""},          // in any letter case
       {"D_E_F", "D->E_F"},    // D + E_F only
       {"G_H_I", "G_H->I"},    // G_H + I only
       {"J_K_L", "J->K_L"},    // J + K_L; J_K + L is no person
       {"J_K_M", "J_K->M"},    // J_K + M; J + K_M is no person
       {"N->O_P_Q", "N->O->P_Q"}, // the arrow first: N->O + P_Q
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.sample);
      std::vector<SampleMatch> matches = MatchSamples({c.sample}, ped, "study.vcf");
      ASSERT_EQ(matches.size(), 1u);
      EXPECT_EQ(matches[0].key, c.key);
      EXPECT_EQ(matches[0].person == nullptr, *c.key == 0);
   }
   // The two persons of A_B_C are still matched by their own keys.
   std::vector<SampleMatch> both = MatchSamples({"A_B_C", "A->B_C", "A_B->C"}, ped, "study.vcf");
   EXPECT_EQ(both[0].key, "");
   EXPECT_EQ(both[1].key, "A->B_C");
   EXPECT_EQ(both[2].key, "A_B->C");
}
