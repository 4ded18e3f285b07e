/*
 * Checks where persons get their sex when the phenotype table has no SEX column: from a .sample
 * file first, else from a covariate named sex in either letter case. Take writes the inputs to a
 * scratch directory, loads the tables, then calls TakeSexElsewhere, which fills in the persons
 * already in the pedigree. The tests compare the resulting codes (1 male, 2 female, 0 unknown) and
 * the exact text on standard error. Loading has to come first, as the sexes are set on loaded
 * persons.
 */
#include "input/SexSource.h"
#include "input/SampleTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "pedigree/Pedigree.h"
#include "pedigree/PedigreeGlobals.h"

namespace
{
using SexSourceTest = CleanStateTest<PedigreeGlobals::ResetForTesting>;

// Four persons without a SEX column; F1 D is in no .sample file.
const char* const pheno = "#FID IID T2D\nF1 A 1\nF1 B 2\nF1 C 1\nF1 D 2\n";

struct Outcome
{
   std::vector<int> sexes; // of A, B, C, D
   std::string errors;     // standard error
};

// Loads the table (and covar, when not empty), then takes the sexes from the .sample file
// (when not empty) or the covariates.
Outcome Take(ScratchDir& dir, const std::string& covar, const std::string& sample)
{
   // Needed on each call, because one test calls Take for case after case in the same process.
   PedigreeGlobals::ResetForTesting();
   const std::string table = dir.Write("pheno.txt", pheno);
   const std::string covarPath = covar.empty() ? "" : dir.Write("covar.txt", covar);
   const std::string samplePath = sample.empty() ? "" : dir.Write("ukb.sample", sample);
   Pedigree ped;
   SampleTableRequest request;
   // The request holds pointers into table and covarPath, so both strings must outlive the load.
   request.pheno = table.c_str();
   request.covar = covarPath.c_str();
   testing::internal::CaptureStdout();
   testing::internal::CaptureStderr();
   EXPECT_FALSE(LoadSampleTables(ped, request));
   std::string loading = testing::internal::GetCapturedStderr();
   // Starting a new capture here keeps anything loading wrote to standard error out of errors.
   testing::internal::CaptureStderr();
   TakeSexElsewhere(ped, table.c_str(), samplePath.c_str(), covarPath.c_str());
   Outcome out;
   out.errors = testing::internal::GetCapturedStderr();
   // The text is dropped, but the capture must end: googletest allows one at a time, and the next
   // Take starts another.
   testing::internal::GetCapturedStdout();
   for (const char* id : {"A", "B", "C", "D"})
      out.sexes.push_back(ped.FindPerson("F1", id)->sex);
   return out;
}

} // namespace

TEST_F(SexSourceTest, TakesTheSampleFileElseACovariateNamedSex)
{
   const std::string sampleWithSex = "ID_1 ID_2 missing Sex\n0 0 0 D\nF1 A 0 1\nF1 B 0 F\n"
                                     "F1 C 0 NA\n";
   const std::string sampleWithout = "ID_1 ID_2 missing\n0 0 0\nF1 A 0\nF1 B 0\nF1 C 0\n";
   struct Case
   {
      const char* title;
      std::string covar, sample;
      std::vector<int> sexes;
      std::string source; // after "sex is taken from "; empty: no note
   };
   // The values decide a covariate's coding. With a 2 present, 0 means unknown, so C's 0 gives 0;
   // with just 0 and 1, 0 means female, so C's 0 gives 2. In the second case A is 2 in the
   // covariate but 1 in the .sample file, and the 1 is kept.
   const Case cases[] = {
       {"the .sample file's column (1, F, NA; D not in it)", "", sampleWithSex, {1, 2, 0, 0},
        "the sex column of DIR/ukb.sample: 1 males, 1 females, 2 of unknown sex"},
       {"the .sample file wins over the covariate", "#FID IID sex\nF1 A 2\nF1 B 2\n",
        sampleWithSex, {1, 2, 0, 0},
        "the sex column of DIR/ukb.sample: 1 males, 1 females, 2 of unknown sex"},
       {"a covariate holding a 2: PLINK's coding", "#FID IID SEX age\nF1 A 1 3\nF1 B 2 4\n"
                                                  "F1 C 0 5\nF1 D NA 6\n",
        sampleWithout, {1, 2, 0, 0},
        "the covariate SEX of DIR/covar.txt, coded 1 male, 2 female, 0 unknown: 1 males, 1 "
        "females, 2 of unknown sex"},
       {"a covariate of 0 and 1: UK Biobank's field 31", "#FID IID age sex\nF1 A 3 1\n"
                                                        "F1 B 4 0\nF1 C 5 0\nF1 D 6 NA\n",
        "", {1, 2, 2, 0},
        "the covariate sex of DIR/covar.txt, coded 0 female, 1 male (as UK Biobank's field "
        "31): 1 males, 2 females, 1 of unknown sex"},
       {"no covariate named sex", "#FID IID age\nF1 A 3\n", "", {0, 0, 0, 0}, ""},
       {"nothing at all", "", "", {0, 0, 0, 0}, ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      ScratchDir dir;
      Outcome out = Take(dir, c.covar, c.sample);
      EXPECT_EQ(out.sexes, c.sexes);
      std::string source = c.source;
      // The last character of the directory path is cut because the text after DIR brings its own
      // slash.
      for (size_t at; (at = source.find("DIR")) != std::string::npos;)
         source.replace(at, 3, dir.File("").substr(0, dir.File("").size() - 1));
      EXPECT_EQ(out.errors, c.source.empty()
                               ? ""
                               : "tarnwick: the phenotype table " + dir.File("pheno.txt") +
                                    " has no SEX column; sex is taken from " + source + "\n");
   }
}

// One bad covariate value rejects the whole column: B's 3 leaves A unknown too, despite its valid
// 1. A bad code in a .sample file is fatal instead.
TEST_F(SexSourceTest, RefusesASampleSexOfNoCodeAndSaysWhenACovariateIsNoSex)
{
   ScratchDir dir;
   Outcome out = Take(dir, "#FID IID sex\nF1 A 1\nF1 B 3\n", "");
   EXPECT_EQ(out.sexes, std::vector<int>({0, 0, 0, 0}));
   EXPECT_EQ(out.errors, "tarnwick: the covariate sex of " + dir.File("covar.txt") +
                            " holds values other than 0, 1 and 2, so it is not read as the "
                            "sex; every sex stays unknown\n");
   const std::string sample = dir.Write("ukb.sample", "ID_1 ID_2 sex\n0 0 D\nF1 A 1\nF1 B X\n");
   // Take has already written this table into the same directory.
   const std::string table = dir.File("pheno.txt");
   EXPECT_FATAL_ERROR(
      {
         PedigreeGlobals::ResetForTesting();
         Pedigree ped;
         SampleTableRequest request;
         request.pheno = table.c_str();
         LoadSampleTables(ped, request);
         TakeSexElsewhere(ped, table.c_str(), sample.c_str(), "");
      },
      "Sample file " + sample + ": the sex X of sample F1->B is not 1, 2, M, F, 0 or NA\n");
}
