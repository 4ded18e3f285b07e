/*
 * Checks how pedigree text is turned into persons, values and family links, and which messages
 * come out when it cannot be. Apart from the sex code table, which calls its function directly,
 * the tests write small texts into a scratch directory, run Prepare on the data file and then Load
 * on the pedigree file. That order matters because the data file names the columns Load has to
 * read. Column names live in PedigreeGlobals, outside the Pedigree objects, so loops that load
 * several pedigrees reset it on each pass. Fatal cases compare the message text, and the merge
 * cases compare the printed progress lines as well.
 */
#include "pedigree/Pedigree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pedigree/PedigreeGlobals.h"

namespace
{
// Every test starts from an empty registry.
using PedigreeLoaderTest = CleanStateTest<PedigreeGlobals::ResetForTesting>;

// What a trait or covariate holds when its token gives no value. The tests compare it with exact
// equality, so it has to be the very double the loader stores.
const double missingValue = 6.66666e-66;

// Reads the data file and pedigree file texts into ped.
void LoadTexts(Pedigree& ped, const ScratchDir& dir, const std::string& dat,
               const std::string& pedText)
{
   // The data file goes first, since it fixes the number, kind and order of the columns that
   // follow the five leading ones: family, person, father, mother and sex.
   ped.Prepare(dir.Write("pheno.dat", dat).c_str());
   ped.Load(dir.Write("pheno.ped", pedText).c_str());
}

// Ends a capture begun with CaptureStdout and returns its text, so each call needs its own earlier
// CaptureStdout. The flush moves output still buffered by stdio into the capture before it is
// read.
std::string Captured()
{
   std::fflush(stdout);
   return testing::internal::GetCapturedStdout();
}

TEST_F(PedigreeLoaderTest, ReadsPersonsAndTheirValues)
{
   Pedigree ped;
   testing::internal::CaptureStdout();
   // The kid's line comes before those of its parents, so parent links can only be settled once
   // later lines are read. The blank line is skipped, and a genotype may fill one column (A/G) or
   // two (G G). Allele names become numbers: A is met first and gets 1, G gets 2, so dad's G G
   // reads as 2 and 2.
   LoadTexts(ped, dir, "A t2d\nM rs1\nT bmi\nC age\nS skip\nZ twin\n",
             "fam1 kid dad mum F 2 A/G 27.5 40 anything 0\n"
             "fam1 dad 0 0 M 1 G G x 70 - 0\n"
             "\n"
             "fam1 mum 0 0 2 0 0/0 NA 68 - 0\n");
   EXPECT_EQ(Captured(), "");

   ASSERT_EQ(ped.count, 3);
   ASSERT_EQ(ped.familyCount, 1);
   Person* kid = ped.FindPerson("fam1", "kid");
   ASSERT_NE(kid, nullptr);
   EXPECT_EQ(kid->sex, 2);
   EXPECT_EQ(kid->affections[0], 2);
   EXPECT_EQ(kid->markers[0].one, 1);
   EXPECT_EQ(kid->markers[0].two, 2);
   EXPECT_EQ(kid->traits[0], 27.5);
   EXPECT_EQ(kid->covariates[0], 40.0);
   EXPECT_EQ(kid->father, ped.FindPerson("fam1", "dad"));
   EXPECT_EQ(kid->mother, ped.FindPerson("fam1", "mum"));

   Person* dad = ped.FindPerson("fam1", "dad");
   EXPECT_EQ(dad->markers[0].one, 2);
   EXPECT_EQ(dad->markers[0].two, 2);
   EXPECT_EQ(dad->traits[0], missingValue);
   Person* mum = ped.FindPerson("fam1", "mum");
   EXPECT_EQ(mum->affections[0], 0);
   EXPECT_EQ(mum->markers[0].one, 0);
   // Mum's affection token is 0, which counts as unknown, so her set of affections is incomplete.
   EXPECT_FALSE(mum->hasAllAffections);
}

TEST_F(PedigreeLoaderTest, ReadsGenotypesWithSlashesOrBlanksAlike)
{
   Pedigree ped;
   // For p the five genotypes are 1/2, 1 2, 1 / 2, 0/1 and 2 0. The last two have one missing
   // allele, which makes the whole genotype missing.
   LoadTexts(ped, dir, "M m1\nM m2\nM m3\nM m4\nM m5\n",
             "f p 0 0 1 1/2 1 2 1 / 2 0/1 2 0\n"
             "f q 0 0 1 2/1 2 2 2/2 0 0 1/1\n");

   struct Case
   {
      const char* pid;
      int marker;
      int one;
      int two;
   };
   // The numbers are per marker and follow the order in which allele names appear, not the names
   // themselves. For m5 the name 2 comes first, in p's half-missing genotype, and gets number 1;
   // the name 1 in q's 1/1 then gets number 2, hence the expected 2 and 2.
   const Case cases[] = {{"p", 0, 1, 2}, {"p", 1, 1, 2}, {"p", 2, 1, 2}, {"p", 3, 0, 0},
                         {"p", 4, 0, 0}, {"q", 0, 2, 1}, {"q", 1, 2, 2}, {"q", 4, 2, 2}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::string(c.pid) + " marker " + std::to_string(c.marker));
      Person* p = ped.FindPerson("f", c.pid);
      EXPECT_EQ(p->markers[c.marker].one, c.one);
      EXPECT_EQ(p->markers[c.marker].two, c.two);
   }
   // Only m1, m2 and m3 count for p, as half-missing genotypes are not counted.
   EXPECT_EQ(ped.FindPerson("f", "p")->genotypedCount, 3);
}

TEST_F(PedigreeLoaderTest, ReadsTraitAndCovariateTokens)
{
   struct Case
   {
      const char* token;
      double value;
   };
   // A token must be a number as a whole, so 12a gives no value, while 0 is a real value. The
   // missing code is compared as text: -99.999 is missing, but -99.9990 is the same number spelled
   // otherwise and is kept.
   const Case cases[] = {{"1.5", 1.5},          {"-2", -2.0},          {"1e3", 1000.0},
                         {"0", 0.0},            {"x", missingValue},   {"NA", missingValue},
                         {"12a", missingValue}, {"-99.999", missingValue},
                         {"-99.9990", -99.999}, {".5", 0.5},
                         // Not finite: no value either.
                         {"nan", missingValue}, {"NaN", missingValue}, {"inf", missingValue},
                         {"-Infinity", missingValue}, {"1e999", missingValue}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.token);
      // The fixture resets the registry once per test, not once per pass, so names from the
      // previous pass would otherwise still be registered here.
      PedigreeGlobals::ResetForTesting();
      Pedigree ped;
      LoadTexts(ped, dir, "T t\nC c\nUTC both\n",
                std::string("f p 0 0 1 ") + c.token + " " + c.token + " " + c.token + "\n");
      Person* p = ped.persons[0];
      EXPECT_EQ(p->traits[0], c.value);
      EXPECT_EQ(p->covariates[0], c.value);
      // The trait-covariate column fills the trait and the covariate of its name.
      EXPECT_EQ(p->traits[1], c.value);
      EXPECT_EQ(p->covariates[1], c.value);
   }
}

TEST_F(PedigreeLoaderTest, MatchesTheMissingValueTextExactly)
{
   // The missing code is a static member shared by all pedigrees, so it is saved here and put back
   // below. The check in between is an EXPECT, which does not leave the test on failure, so the
   // restoring line is still reached.
   String saved = Pedigree::missing;
   Pedigree::missing = "";
   {
      Pedigree ped;
      LoadTexts(ped, dir, "T t\n", "f p 0 0 1 -99.999\n");
      EXPECT_EQ(ped.persons[0]->traits[0], -99.999);
   }
   Pedigree::missing = saved;
}

TEST_F(PedigreeLoaderTest, ReadsAffectionStatuses)
{
   struct Case
   {
      const char* token;
      int status;
   };
   // Words are judged by their first letter, in either case, so NA means unaffected here although
   // it is a missing value for traits. Numbers are read by value: 01 is 1 and -0 is 0.
   const Case cases[] = {{"1", 1}, {"u", 1}, {"N", 1}, {"NA", 1}, {"unaffected", 1},
                         {"2", 2}, {"a", 2}, {"D", 2}, {"y", 2},  {"0", 0},
                         {"x", 0}, {"-0", 0}, {"01", 1}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.token);
      PedigreeGlobals::ResetForTesting();
      Pedigree ped;
      LoadTexts(ped, dir, "A a\n", std::string("f p 0 0 1 ") + c.token + "\n");
      EXPECT_EQ(ped.persons[0]->affections[0], c.status);
   }
}

TEST_F(PedigreeLoaderTest, StopsOnAnAffectionStatusOutsideZeroToTwo)
{
   const char* const tokens[] = {"3", "-9", "7x"};
   for (const char* token : tokens)
   {
      SCOPED_TRACE(token);
      PedigreeGlobals::ResetForTesting();
      Pedigree ped;
      // The trait in front takes column 0, so the message must name the affection as Col 1: data
      // columns are counted from zero, after the five leading ones.
      ped.Prepare(dir.Write("pheno.dat", "T t\nA disease\n").c_str());
      std::string path = dir.Write("pheno.ped", std::string("f p 0 0 1 1 ") + token + "\n");
      EXPECT_FATAL_ERROR(ped.Load(path.c_str()),
                         std::string("Incorrect formating for affection status Col 1, "
                                     "Affection disease\nFamily: f  Individual: p  "
                                     "Status: ") +
                             token);
   }
}

TEST_F(PedigreeLoaderTest, TranslatesSexCodes)
{
   struct Case
   {
      const char* code;
      int sex;
      bool failure;
   };
   // A leading M or 1 gives male and a leading F or 2 female, whatever follows, so 10 is male and
   // f2 female. Whole-number spellings of zero, as well as ? and x, mean unknown without a
   // failure. Other codes also return 0, so only the failure flag tells them from a valid unknown.
   const Case cases[] = {
      {"M", 1, false},  {"1", 1, false},   {"m", 1, false},   {"Male", 1, false},
      {"10", 1, false}, {"F", 2, false},   {"2", 2, false},   {"f", 2, false},
      {"f2", 2, false}, {"female", 2, false}, {"0", 0, false}, {"?", 0, false},
      {"x", 0, false},  {"X", 0, false},   {"00", 0, false},  {"-0", 0, false},
      {"+0", 0, false}, {"3", 0, true},    {"-9", 0, true},   {"0.0", 0, true},
      {"U", 0, true},   {"-", 0, true},    {"00a", 0, true},  {"", 0, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.code);
      // Starts with the opposite of the expected flag, so the check fails unless the function
      // writes it on success as well as on failure.
      bool failure = !c.failure;
      EXPECT_EQ(Pedigree::TranslateSexCode(c.code, failure), c.sex);
      EXPECT_EQ(failure, c.failure);
   }
}

TEST_F(PedigreeLoaderTest, StopsOnASexCodeItCannotInterpret)
{
   Pedigree ped;
   ped.Prepare(dir.Write("pheno.dat", "A a\n").c_str());
   // The bad code is on the third line of the text, but the message says individual #2, because
   // the blank line is not counted.
   std::string path = dir.Write("pheno.ped", "f p 0 0 1 1\n\nf q 0 0 U 2\n");
   EXPECT_FATAL_ERROR(ped.Load(path.c_str()), "Can't interpret the sex of individual #2\n"
                                              "Family: f  Individual: q  Sex Code: U");
}

TEST_F(PedigreeLoaderTest, ReadsZygosityCodes)
{
   Pedigree ped;
   // Letters are accepted in either case beside the numeric codes: M and m give 1, d gives 2, and
   // a plain 3 is kept as 3.
   LoadTexts(ped, dir, "Z z\n",
             "f d 0 0 1 0\nf m 0 0 2 0\nf a d m 1 M\nf b d m 1 m\nf c d m 2 d\nf e d m 2 3\n");
   EXPECT_EQ(ped.FindPerson("f", "a")->zygosity, 1);
   EXPECT_EQ(ped.FindPerson("f", "b")->zygosity, 1);
   EXPECT_EQ(ped.FindPerson("f", "c")->zygosity, 2);
   EXPECT_EQ(ped.FindPerson("f", "e")->zygosity, 3);
   // Both a and b carry code 1, yet the family's count is 1, so it does not count single persons.
   EXPECT_EQ(ped.families[0]->mzTwins, 1);
   EXPECT_EQ(ped.haveTwins, 3);
}

TEST_F(PedigreeLoaderTest, StoresSexAsACovariateOnRequest)
{
   // This switch is static and would stay on for later tests, so it is cleared at the end.
   Pedigree::sexAsCovariate = true;
   {
      Pedigree ped;
      LoadTexts(ped, dir, "C age\n", "f a 0 0 1 30\nf b 0 0 f 31\nf c 0 0 ? 32\n");
      int sex = PedigreeGlobals::covariateLookup.Integer(PedigreeGlobals::covariateLookup.Find("sex"));
      // The extra covariate comes after those of the data file: age keeps index 0 and sex gets 1.
      EXPECT_EQ(sex, 1);
      EXPECT_EQ(ped.FindPerson("f", "a")->covariates[sex], 1.0);
      EXPECT_EQ(ped.FindPerson("f", "b")->covariates[sex], 2.0);
      // An unknown sex is stored as a missing covariate, not as the number 0 that the sex field
      // uses.
      EXPECT_EQ(ped.FindPerson("f", "c")->covariates[sex], missingValue);
      EXPECT_EQ(ped.FindPerson("f", "c")->covariates[0], 32.0);
   }
   Pedigree::sexAsCovariate = false;
}

TEST_F(PedigreeLoaderTest, WarnsOnceAboutTrailingColumns)
{
   Pedigree ped;
   testing::internal::CaptureStdout();
   // A marker takes two columns and an affection one, so three are expected. The first line fits,
   // the second has five and is named as the example, and the third has six but brings no second
   // warning.
   LoadTexts(ped, dir, "A a\nM m\n",
             "f p 0 0 1 1 1 2\nf q 0 0 1 2 1 2 extra columns\nf r 0 0 1 2 1 2 x y z\n");
   EXPECT_EQ(Captured(), "WARNING -- Trailing columns in pedigree file will be ignored\n"
                         "  Expecting 3 data columns (1 markers [x2 cols], 1 discrete traits)\n"
                         "  However line 2, for example, has 5 data columns\n\n");
   EXPECT_EQ(ped.count, 3);
   EXPECT_EQ(ped.FindPerson("f", "q")->affections[0], 2);
}

TEST_F(PedigreeLoaderTest, IgnoresTrailingColumnsSilentlyWithoutItems)
{
   Pedigree ped;
   testing::internal::CaptureStdout();
   // With an empty data file no data columns are expected, and the three extra ones bring no
   // warning.
   LoadTexts(ped, dir, "", "f p 0 0 1 a b c\n");
   EXPECT_EQ(Captured(), "");
   EXPECT_EQ(ped.count, 1);
}

TEST_F(PedigreeLoaderTest, StopsOnAShortLineAndTranscribesIt)
{
   const std::string long79(79, 'x');
   // Ten characters of prefix and seventy of filler make exactly 80, the first length here that is
   // cut. The message then shows 75 characters and an ellipsis, while a line of 79 is shown whole.
   const std::string long80 = "f p 0 0 1 " + std::string(70, 'y');
   struct Case
   {
      const char* name;
      std::string line;
      int tokens;
      std::string shown;
   };
   const Case cases[] = {
      {"short line", "f p 0 0 1 1 2", 7, "f p 0 0 1 1 2"},
      {"79 characters", long79, 1, long79},
      {"80 characters", long80, 6, long80.substr(0, 75) + " ..."},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      PedigreeGlobals::ResetForTesting();
      Pedigree ped;
      ped.Prepare(dir.Write("pheno.dat", "M m\nA a\nS3 x\n").c_str());
      std::string path = dir.Write("pheno.ped", "f a 0 0 1 1 2 1 s s s\n\n" + c.line + "\n");
      EXPECT_FATAL_ERROR(
          ped.Load(path.c_str()),
          "Loading Pedigree...\n\n"
          "Expecting 11 columns (1 markers [x2 cols], 1 discrete traits, 3 skipped),\n"
          "but read only " +
              std::to_string(c.tokens) +
              " columns in line 2.\n\n"
              "The problem line is transcribed below:\n" +
              c.shown + "\n");
   }
}

TEST_F(PedigreeLoaderTest, StopsReadingAtAnEndLineInAnyCase)
{
   const char* const ends[] = {"end", "END", "End whatever follows"};
   for (const char* end : ends)
   {
      SCOPED_TRACE(end);
      PedigreeGlobals::ResetForTesting();
      Pedigree ped;
      // The last line is far too short and would stop the load with an error if reading went on
      // past the end line.
      LoadTexts(ped, dir, "A a\n", std::string("f p 0 0 1 2\n") + end + "\nshort\n");
      EXPECT_EQ(ped.count, 1);
   }
}

TEST_F(PedigreeLoaderTest, LoadsAFileWithoutPersons)
{
   Pedigree ped;
   LoadTexts(ped, dir, "A a\n", "\n\n");
   EXPECT_EQ(ped.count, 0);
   EXPECT_EQ(ped.familyCount, 0);
}

TEST_F(PedigreeLoaderTest, StopsOnPersonsRepeatedInOneFile)
{
   Pedigree ped;
   ped.Prepare(dir.Write("pheno.dat", "A a\n").c_str());
   // A repeated person is fatal within one file, whereas the same person in two merged files is
   // combined.
   std::string path = dir.Write("pheno.ped", "f p 0 0 1 1\nf q 0 0 1 1\nf p 0 0 1 2\n");
   EXPECT_FATAL_OUTPUT(ped.Load(path.c_str()),
                       "Family f: Person p is duplicated\n" +
                           FatalText("Please correct problems with pedigree structure\n"));
}

TEST_F(PedigreeLoaderTest, StopsWhenAFileCannotBeOpened)
{
   std::string dat = dir.File("absent.dat");
   std::string ped = dir.File("absent.ped");
   const std::string advice =
      " cannot be opened\n\n"
      "Please check that the file exists and is not being used by another program\n"
      "To find out how to set input filenames, check the documentation\n";

   Pedigree pedigree;
   EXPECT_FATAL_ERROR(pedigree.Prepare(dat.c_str()), "The datafile " + dat + advice);

   // The same object is prepared again after the failed attempt, so that the next failure can only
   // come from the pedigree file.
   pedigree.Prepare(dir.Write("pheno.dat", "A a\n").c_str());
   EXPECT_FATAL_ERROR(pedigree.Load(ped.c_str()), "The pedigree file " + ped + advice);

   // Allowed failures skip the file silently.
   testing::internal::CaptureStdout();
   pedigree.Load(ped.c_str(), true);
   EXPECT_EQ(Captured(), "");
   EXPECT_EQ(pedigree.count, 0);
}

// Builds the progress text expected from a merge: one line per data file, then one per matched
// pair. It indexes dats by position in peds, so dats must be at least as long. An empty peds
// leaves just the data file lines, as when the load stops before any pairing.
std::string MergeHeader(const std::vector<std::string>& dats, const std::vector<std::string>& peds)
{
   std::string text =
      "AUTOMATIC MERGE ENABLED: Detected multiple datafile names, separated by commas...\n";
   for (const std::string& d : dats)
      text += "  AUTOMATIC MERGE: Reading data file '" + d + "' ...\n";
   for (size_t i = 0; i < peds.size(); i++)
      text += "  AUTOMATIC MERGE: Datafile '" + dats[i] + "' matched to pedigree '" + peds[i] +
              "' ...\n";
   return text;
}

TEST_F(PedigreeLoaderTest, MergesCommaSeparatedFiles)
{
   std::string d1 = dir.Write("one.dat", "T t\nA a\nM m\n");
   std::string d2 = dir.Write("two.dat", "C c\nT t\nM m\n");
   std::string p1 = dir.Write("one.ped", "f p 0 0 1 1.5 2 1/2\nf q 0 0 2 x 1 0/0\n");
   // This file has its own column order, C, T, M, so F Q gets covariate 5 and trait 7. Ids match
   // regardless of case, so F Q is the f q of the first file and the merge ends with three
   // persons, not four.
   std::string p2 = dir.Write("two.ped", "f p 0 0 1 30 1.5 2/1\nf r 0 0 1 4 x 3/3\nF Q 0 0 2 5 7 1/1\n");

   Pedigree ped;
   testing::internal::CaptureStdout();
   ped.Prepare((d1 + "," + d2).c_str());
   ped.Load((p1 + "," + p2).c_str());
   EXPECT_EQ(Captured(), MergeHeader({d1, d2}, {p1, p2}) + "\n");

   EXPECT_EQ(ped.dataFileCount, 2);
   ASSERT_EQ(ped.count, 3);
   Person* p = ped.FindPerson("f", "p");
   EXPECT_EQ(p->traits[0], 1.5);
   EXPECT_EQ(p->affections[0], 2);
   EXPECT_EQ(p->covariates[0], 30.0);
   // The same genotype in the other order is no conflict; the latest order is kept.
   EXPECT_EQ(p->markers[0].one, 2);
   EXPECT_EQ(p->markers[0].two, 1);
   // A person of the first file gains the values of the second; its ids take the latest text.
   Person* q = ped.FindPerson("f", "q");
   EXPECT_STREQ(q->pid.c_str(), "Q");
   EXPECT_EQ(q->traits[0], 7.0);
   EXPECT_EQ(q->covariates[0], 5.0);
   EXPECT_EQ(q->affections[0], 1);
   EXPECT_EQ(q->markers[0].one, 1);
   Person* r = ped.FindPerson("f", "r");
   EXPECT_EQ(r->covariates[0], 4.0);
   EXPECT_EQ(r->traits[0], missingValue);
   EXPECT_EQ(r->markers[0].one, 3);
}

TEST_F(PedigreeLoaderTest, StopsOnConflictingValuesInAMerge)
{
   struct Case
   {
      const char* name;
      const char* dat;
      const char* first;
      const char* second;
      const char* message;
   };
   // Both files of a case share one data file text, so the two lines differ only in the tested
   // value. Skipped columns count in the reported position, which puts bmi at Col 1. Genotypes are
   // reported by allele name, and the affection token u is reported as its status, 1.
   const Case cases[] = {
      {"trait", "S x\nT bmi\n", "f p 0 0 1 s 1.5\n", "f p 0 0 1 s 2\n",
       "Conflict with previous phenotype - Col 1, Trait bmi\n"
       "Family: f  Individual: p  Old: 1.500000 New: 2.000000"},
      {"covariate", "C age\n", "f p 0 0 1 40\n", "f p 0 0 1 41.25\n",
       "Conflict with previous value - Col 0, Covariate age\n"
       "Family: f  Individual: p  Old: 40.000000 New: 41.250000"},
      {"genotype", "A a\nM rs1\n", "f p 0 0 1 1 A/C\n", "f p 0 0 1 1 C/G\n",
       "Conflict with previous genotype - Col 1, Marker rs1\n"
       "Family: f  Individual: p  Old: A/C New: C/G"},
      {"affection", "A t2d\n", "f p 0 0 1 2\n", "f p 0 0 1 u\n",
       "Conflict with previous affection status - Col 0, Affection t2d\n"
       "Family: f  Individual: p  Old: 2 New: 1"},
      {"zygosity", "Z twin\n", "f p 0 0 1 M\n", "f p 0 0 1 D\n",
       "Conflict with previous zygosity - Column 0 in pedigree\n"
       "Family: f  Individual: p  Old: 1 New: 2\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      PedigreeGlobals::ResetForTesting();
      std::string d1 = dir.Write("one.dat", c.dat);
      std::string d2 = dir.Write("two.dat", c.dat);
      std::string p1 = dir.Write("one.ped", c.first);
      std::string p2 = dir.Write("two.ped", c.second);
      Pedigree ped;
      // Both calls stand in one block because the expected output spans them: the progress lines
      // come first, then the fatal text.
      EXPECT_FATAL_OUTPUT(
          {
             ped.Prepare((d1 + "," + d2).c_str());
             ped.Load((p1 + "," + p2).c_str());
          },
          MergeHeader({d1, d2}, {p1, p2}) + FatalText(c.message));
   }
}

TEST_F(PedigreeLoaderTest, AcceptsAgreeingAndMissingValuesInAMerge)
{
   std::string d1 = dir.Write("one.dat", "M m\nT t\nA a\nZ z\n");
   std::string d2 = dir.Write("two.dat", "M m\nT t\nA a\nZ z\n");
   std::string p1 = dir.Write("one.ped", "f p 0 0 1 1/2 3.0 2 M\n");
   // Values are compared after reading, so 3.0 agrees with 3 and M with 1. The 0 for affection is
   // missing and must not replace the known 2.
   std::string p2 = dir.Write("two.ped", "f p 0 0 1 2/1 3 0 1\nf p2 0 0 1 0/0 x 0 0\n");
   Pedigree ped;
   testing::internal::CaptureStdout();
   ped.Prepare((d1 + "," + d2).c_str());
   ped.Load((p1 + "," + p2).c_str());
   // Called only to end the capture; the progress lines are dropped.
   Captured();
   Person* p = ped.FindPerson("f", "p");
   EXPECT_EQ(p->markers[0].one, 2);
   EXPECT_EQ(p->markers[0].two, 1);
   EXPECT_EQ(p->traits[0], 3.0);
   EXPECT_EQ(p->affections[0], 2);
   EXPECT_EQ(p->zygosity, 1);
}

TEST_F(PedigreeLoaderTest, StopsOnMismatchedMergeLists)
{
   std::string d1 = dir.Write("one.dat", "A a\n");
   std::string d2 = dir.Write("two.dat", "A a\n");
   std::string p1 = dir.Write("one.ped", "f p 0 0 1 1\n");
   std::string absent = dir.File("absent.ped");

   {
      Pedigree ped;
      EXPECT_FATAL_OUTPUT(
          {
             ped.Prepare((d1 + "," + d2).c_str());
             ped.Load(p1.c_str());
          },
          MergeHeader({d1, d2}, {}) +
              FatalText("Different numbers of comma separated data and pedigree "
                        "file names provided\n"));
   }
   {
      Pedigree ped;
      EXPECT_FATAL_OUTPUT(
          {
             ped.Prepare((d1 + "," + d2).c_str());
             ped.Load((p1 + "," + absent).c_str(), true);
          },
          MergeHeader({d1, d2}, {p1, absent}) +
              FatalText("The pedigree file '" + absent + "' cannot be opened\n\n"));
   }
}

TEST_F(PedigreeLoaderTest, LoadsAHundredThousandPersonsInSeconds)
{
   // 25,000 nuclear families of two parents and two children.
   std::string text;
   for (int f = 0; f < 25000; f++)
   {
      std::string fam = "fam" + std::to_string(f);
      text += fam + " dad 0 0 1 1/2 1 31.5\n";
      text += fam + " mum 0 0 2 2/2 2 29\n";
      text += fam + " kid1 dad mum 1 1/2 2 3\n";
      // The parents are given in reverse order here, mum in the father column. The check on kid2's
      // father below therefore also shows that the loader assigns parents by sex and not by
      // column.
      text += fam + " kid2 mum dad 2 2/2 1 x\n";
   }
   std::string dat = dir.Write("pheno.dat", "M rs1\nA t2d\nC age\n");
   std::string pedFile = dir.Write("pheno.ped", text);

   // The clock starts after the text is built and written, so only preparing and loading are
   // timed.
   auto start = std::chrono::steady_clock::now();
   Pedigree ped;
   ped.Prepare(dat.c_str());
   ped.Load(pedFile.c_str());
   double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

   EXPECT_LT(seconds, 30.0);
   EXPECT_EQ(ped.count, 100000);
   EXPECT_EQ(ped.familyCount, 25000);
   Person* kid = ped.FindPerson("fam24999", "kid2");
   ASSERT_NE(kid, nullptr);
   EXPECT_STREQ(kid->father->pid.c_str(), "dad");
   // The count includes the person itself: kid1 and kid2 make 2.
   EXPECT_EQ(kid->sibCount, 2);
   EXPECT_EQ(ped.families[ped.familyCount - 1]->generations, 2);
}
} // namespace
