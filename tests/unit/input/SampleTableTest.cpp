/*
 * Checks the way of sample tables from text to pedigree, and the filters that thin out persons and
 * markers. The first tests cover the decisions on their own: layout, missing codes, and the coding
 * of phenotype and covariate columns. The next ones read whole files through SampleTable, and then
 * LoadSampleTables fills a Pedigree, whose persons hold values in the order of the column names in
 * PedigreeGlobals. Those names and counts are shared by all pedigrees, so the fixture, and loops
 * that load several times, reset them.
 */
#include "input/SampleTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "input/ListFilter.h"
#include "input/MarkerSource.h"
#include "pedigree/Pedigree.h"
#include "pedigree/PedigreeGlobals.h"

namespace
{
using SampleTableTest = CleanStateTest<PedigreeGlobals::ResetForTesting>;

// Stands in a person's traits and covariates where the table has no value. The tests compare it
// with ==, so it must be the very same double that the loader stores.
const double missingValue = 6.66666e-66;

// Splits at spaces only, and a run of spaces gives no empty fields: in "a  b" the second space is
// found at once, end equals at, and nothing is pushed. Tabs stay inside a field, so the layout
// cases are written with spaces.
std::vector<std::string> Fields(const std::string& line)
{
   std::vector<std::string> fields;
   size_t at = 0;
   while (at < line.size())
   {
      size_t end = line.find(' ', at);
      if (end == std::string::npos)
         end = line.size();
      if (end > at)
         fields.push_back(line.substr(at, end - at));
      at = end + 1;
   }
   return fields;
}

// The pointers borrow the text of the strings in values, so they hold only while that vector lives
// unchanged. The callers pass a case of their table, which outlives the call.
std::vector<const char*> Pointers(const std::vector<std::string>& values)
{
   std::vector<const char*> pointers;
   for (const std::string& v : values)
      pointers.push_back(v.c_str());
   return pointers;
}

TEST(SampleTable, DetectsTheLayoutFromTheFirstLine)
{
   struct Case
   {
      const char* line;
      TableLayout layout;
      // Column indexes from 0; a fid of -1 says that the table has no family column.
      int fid, iid;
   };
   const Case cases[] = {
       {"#FID IID SEX T2D", TableLayout::Header, 0, 1},
       {"FID IID age", TableLayout::Header, 0, 1},
       {"#IID SEX", TableLayout::Header, -1, 0},
       {"IID", TableLayout::Header, -1, 0},
       {"#fid iid t2d", TableLayout::Header, 0, 1},   // letter case ignored
       {"f1 p1 0 0 1 2", TableLayout::Fam, 0, 1},     // six fields, no header
       {"FID p1 0 0 1 2", TableLayout::Fam, 0, 1},    // FID not followed by IID
       {"f1 p1 0 0 1", TableLayout::Unknown, 0, 0},   // five fields
       {"f1 p1 0 0 1 2 3", TableLayout::Unknown, 0, 0},
       {"#FID ID T2D", TableLayout::Unknown, 0, 0},
       {"#f1 p1 0 0 1 2", TableLayout::Unknown, 0, 0}, // a comment is no .fam line
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.line);
      // Both start at 7, which no case expects, so a DetectLayout that leaves them unset fails the
      // test. For an unknown layout their values are not checked.
      int fid = 7, iid = 7;
      EXPECT_EQ(DetectLayout(Fields(c.line), fid, iid), c.layout);
      if (c.layout != TableLayout::Unknown)
      {
         EXPECT_EQ(fid, c.fid);
         EXPECT_EQ(iid, c.iid);
      }
   }
}

TEST(SampleTable, KnowsTheMissingCodes)
{
   struct Case
   {
      const char* value;
      bool missing;
   };
   // The codes are compared as text and with their letter case: NA is missing but na is not, and
   // -9 is missing but -9.0 is a number like any other.
   const Case cases[] = {{"NA", true},  {"nan", true}, {"NaN", true}, {"-9", true},
                         {".", true},   {"0", false},  {"na", false}, {"-9.0", false},
                         {"-99", false}, {"", false}, {"NONE", true}, {"none", false},
                         {"inf", false}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.value);
      EXPECT_EQ(IsMissingCode(c.value), c.missing);
   }
}

TEST(SampleTable, ClassifiesPhenotypeColumns)
{
   struct Case
   {
      std::vector<std::string> values;
      PhenotypeCoding coding;
   };
   // Values are judged as numbers after the missing ones are set aside, so 1.0 and 2.0 count as 1
   // and 2. A 2 is what makes a column 1/2, and a 0 beside it means unknown; one value outside 0,
   // 1 and 2, or one that is no number, makes the whole column quantitative.
   const Case cases[] = {
       {{"1", "2", "2", "1"}, PhenotypeCoding::CaseControl12},
       {{"1", "2", "0", "-9", "NA", "."}, PhenotypeCoding::CaseControl12},
       {{"0", "1", "1", "NA"}, PhenotypeCoding::CaseControl01},
       {{"0", "0"}, PhenotypeCoding::CaseControl01},
       {{"1", "1", "-9"}, PhenotypeCoding::CaseControl01}, // only 0s and 1s: never 1/2
       {{"1.0", "2.0"}, PhenotypeCoding::CaseControl12},
       {{"NA", "-9", "nan"}, PhenotypeCoding::CaseControl12}, // no value: unknown statuses
       {{}, PhenotypeCoding::CaseControl12},
       {{"1", "2", "3"}, PhenotypeCoding::Quantitative},
       {{"0.5", "1"}, PhenotypeCoding::Quantitative},
       {{"1", "2", "case"}, PhenotypeCoding::Quantitative},
       {{"-1", "1"}, PhenotypeCoding::Quantitative},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::PrintToString(c.values));
      EXPECT_EQ(ClassifyPhenotype(Pointers(c.values)), c.coding);
   }
}

TEST(SampleTable, ReadsStatusesInBothCodings)
{
   struct Case
   {
      const char* value;
      PhenotypeCoding coding;
      int status;
   };
   // Both codings end in the same statuses: 0 for unknown, 1 and 2 for the two groups. In the 0/1
   // coding a value moves up by one, so 0 gives 1 and 1 gives 2, and the same text 1 means
   // different things in the two codings.
   const Case cases[] = {
       {"1", PhenotypeCoding::CaseControl12, 1}, {"2", PhenotypeCoding::CaseControl12, 2},
       {"0", PhenotypeCoding::CaseControl12, 0}, {"-9", PhenotypeCoding::CaseControl12, 0},
       {"NA", PhenotypeCoding::CaseControl12, 0}, {"2.0", PhenotypeCoding::CaseControl12, 2},
       {"0", PhenotypeCoding::CaseControl01, 1}, {"1", PhenotypeCoding::CaseControl01, 2},
       {".", PhenotypeCoding::CaseControl01, 0}, {"nan", PhenotypeCoding::CaseControl01, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.value);
      EXPECT_EQ(StatusOf(c.value, c.coding), c.status);
   }
}

TEST(SampleTable, ClassifiesCovariateColumns)
{
   struct Case
   {
      std::vector<std::string> values;
      bool categorical;
      std::vector<std::string> levels;
   };
   // One text that is neither a number nor missing makes the column categorical, and then its
   // numbers are levels as well: 2, 10 and x give three levels. Levels are distinct and leave out
   // missing values. A column with nothing but missing values stays numeric and has no levels.
   const Case cases[] = {
       {{"61", "40.5", "NA", "-9", ".", "1e2"}, false, {}},
       {{"b2", "b1", "NA", "b3", "b1"}, true, {"b1", "b2", "b3"}},
       {{"2", "10", "x"}, true, {"10", "2", "x"}}, // sorted as text
       // Numbers that are not finite are missing values, not levels.
       {{"inf", "1", "-inf", "-nan", "+INF", "Infinity"}, false, {}},
       {{"inf", "b1", "NONE", "b2"}, true, {"b1", "b2"}},
       {{"NA", "nan", "NONE"}, false, {}},
       {{"NONE", "b2", "b1"}, true, {"b1", "b2"}}, // PLINK 2's missing category
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::PrintToString(c.values));
      CovariateCoding coding = ClassifyCovariate(Pointers(c.values));
      EXPECT_EQ(coding.categorical, c.categorical);
      EXPECT_EQ(coding.levels, c.levels);
   }
}

TEST_F(SampleTableTest, ReadsHeaderTablesAndFamFiles)
{
   struct Case
   {
      const char* text;
      bool fam;
      std::vector<std::string> names;
      const char* fid;
      const char* iid;
      int rows;
   };
   // Blank lines and lines beginning with ## are no rows, CR LF ends a line, and the last line may
   // lack its end. A table without FID gives the person id as family id too, so p2 is found in
   // family p2. A header alone is a valid table with no rows.
   const Case cases[] = {
       {"#FID\tIID\tT2D\r\nf1\tp1\t2\r\n\r\nf1\tp2\t1\r\n", false, {"FID", "IID", "T2D"},
        "f1", "p2", 2},
       {"##comment\n#IID  SEX T2D\np1 1 2\np2 2 1\n", false, {"IID", "SEX", "T2D"}, "p2", "p2", 2},
       {"f1 p1 0 0 1 2\nf1 p2 0 0 2 -9", true, {"FID", "IID", "PAT", "MAT", "SEX", "PHENO1"}, "f1",
        "p2", 2},
       {"IID x\n", false, {"IID", "x"}, "", "", 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      SampleTable table;
      table.Read(dir.Write("t.txt", c.text).c_str(), "phenotype");
      ASSERT_EQ(table.Rows(), c.rows);
      EXPECT_EQ(table.fam, c.fam);
      EXPECT_EQ(table.names, c.names);
      // The last row is the one compared, since it shows that skipped lines before it did not
      // shift the rows.
      if (c.rows > 0)
      {
         EXPECT_STREQ(table.Fid(c.rows - 1), c.fid);
         EXPECT_STREQ(table.Iid(c.rows - 1), c.iid);
      }
   }
}

TEST_F(SampleTableTest, NamesTheLineOfAShortRow)
{
   const std::string path = dir.Write("t.psam", "#FID IID T2D\nf1 p1 2\n\nf1 p2\n");
   SampleTable table;
   EXPECT_FATAL_ERROR(table.Read(path.c_str(), "phenotype"),
                      "Line 4 of " + path + " has 2 fields where its header has 3\n");
}

// A header that names a column twice or FID after its first column, and a line with a NUL
// byte, stop the run with the line or the column; lines end at LF, CR LF, CR or LF CR.
TEST_F(SampleTableTest, RefusesRepeatedColumnsMisplacedIdsAndNulBytes)
{
   using namespace std::string_literals;
   struct Case
   {
      std::string text;
      std::string message; // with @ for the path
   };
   // Texts with \0 need the s suffix: it passes the literal's length on, while a plain literal
   // would end at its first NUL. The character after \0 must not be an octal digit, or it would
   // become part of the escape.
   const Case cases[] = {
       {"#FID IID SEX T2D CAD T2D\nf1 p1 1 2 1 1\n",
        "Column T2D is in the phenotype table @ twice\n"},
       {"#FID IID SEX T2D t2d\n", "Column t2d is in the phenotype table @ twice\n"},
       {"#FID IID SEX T2D IID\n", "Column IID is in the phenotype table @ twice\n"},
       {"FID IID SEX PAT T2D sex\n", "Column sex is in the phenotype table @ twice\n"},
       {"#IID SEX T2D FID\np1 1 2 f1\n",
        "Column FID of the phenotype table @ is not its first column; a table with family ids "
        "begins #FID IID\n"},
       {"#FID IID T2D\nf1 p1 2\nf1 p\0 2\n"s,
        "Line 3 of @ holds a NUL byte: the phenotype table is damaged\n"},
       {"#FID IID\0T2D\nf1 p1 2\n"s, "Line 1 of @ holds a NUL byte: the phenotype table is damaged\n"},
       {"#FID IID T2D\r\nf1 p1 2\r\n\r\nf1 p2 2\0\r\n"s,
        "Line 4 of @ holds a NUL byte: the phenotype table is damaged\n"},
       {"#FID IID T2D\rf1 p1 2\r\rf1 p2\r", "Line 4 of @ has 2 fields where its header has 3\n"},
       {"#FID IID T2D\n\rf1 p1 2\n\r\nf1 p2\n",
        "Line 4 of @ has 2 fields where its header has 3\n"},
       // The first problem in the order of the lines is the one reported.
       {"#FID IID T2D\nf1 p1 2\nF1 P1 1\nf1 p3\n", "Sample F1 P1 is in @ twice\n"},
       {"#FID IID T2D\nf1 p1 2\nF1 P1 1\nf1 p\0 2\n"s, "Sample F1 P1 is in @ twice\n"},
       {"#FID IID T2D\nf1 p1 2\nf1 p2\nF1 P1 1\n", "Line 3 of @ has 2 fields where its header has 3\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      const std::string path = dir.Write("t.psam", c.text);
      std::string message = c.message;
      // Replaces the first @ only, so a message may name the path once.
      message.replace(message.find('@'), 1, path);
      SampleTable table;
      EXPECT_FATAL_ERROR(table.Read(path.c_str(), "phenotype"), message);
   }
}

// The rows are found by sample through the table's own index, letter case ignored, and a
// sample listed twice is found at its second row, however many rows come before it.
TEST_F(SampleTableTest, FindsEveryRowBySampleAndStopsAtTheSecondOfASample)
{
   std::string text = "#FID IID T2D\n";
   // Three persons share a family, so p0 to p2 are in f0 and p2999 is in f999.
   for (int i = 0; i < 3000; i++)
      text += "f" + std::to_string(i / 3) + " p" + std::to_string(i) + " 1\n";
   const std::string path = dir.Write("many.psam", text);
   SampleTable table;
   table.Read(path.c_str(), "phenotype");
   ASSERT_EQ(table.Rows(), 3000);
   for (int i = 0; i < 3000; i++)
   {
      // Asked in capitals while the file has small letters, so each lookup also depends on letter
      // case being ignored.
      const std::string fid = "F" + std::to_string(i / 3), iid = "P" + std::to_string(i);
      ASSERT_EQ(table.RowOf(fid.c_str(), iid.c_str()), i);
      EXPECT_EQ(table.lines[i], i + 2);
   }
   // Both ids must fit the same row and in full: p3 exists, but in family f1 (3 / 3 = 1), and p is
   // only the beginning of ids in f1.
   EXPECT_EQ(table.RowOf("f0", "p3"), -1);
   EXPECT_EQ(table.RowOf("f1", "p"), -1);

   const std::string twice = dir.Write("twice.psam", text + "F999 P2999 2\n");
   // The table still holds the 3000 rows of the first file. Read has to start afresh, otherwise f0
   // p0 would already be reported as repeated instead of the last line.
   EXPECT_FATAL_ERROR(table.Read(twice.c_str(), "phenotype"),
                      "Sample F999 P2999 is in " + twice + " twice\n");
}

// SEX, PAT and MAT give the persons' sex and parents: named as phenotypes, they stop the run.
TEST_F(SampleTableTest, RefusesSexAndParentsAsPhenotypes)
{
   const std::string pheno = dir.Write("study.psam", "#FID IID PAT MAT SEX T2D\n"
                                                     "f1 p1 0 0 1 2\n");
   struct Case
   {
      const char* names;
      const char* column;
   };
   // Names are separated by commas and found in any letter case, and the message gives the column
   // as the header spells it: sex is answered with SEX. A valid name before it, such as T2D, does
   // not save the request.
   const Case cases[] = {{"T2D,SEX", "SEX"}, {"sex", "SEX"}, {"PAT", "PAT"}, {"T2D,mat", "MAT"}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.names);
      PedigreeGlobals::ResetForTesting();
      Pedigree ped;
      SampleTableRequest request;
      // The request holds bare pointers, so the strings behind them must live until
      // LoadSampleTables has returned.
      request.pheno = pheno.c_str();
      request.phenoNames = c.names;
      EXPECT_FATAL_ERROR(LoadSampleTables(ped, request),
                         std::string("Column ") + c.column + " of the phenotype table " + pheno +
                             " is not a phenotype (SEX, PAT and MAT give the persons' sex and "
                             "parents)\n");
   }
}

// NONE is missing in every column; a covariate that is not a finite number is missing too,
// so the column stays numeric.
TEST_F(SampleTableTest, ReadsNoneAndNumbersThatAreNotFiniteAsMissing)
{
   const std::string pheno = dir.Write("study.psam", "#FID IID SEX T2D BMI\n"
                                                     "f1 p1 NONE 2 21.5\n"
                                                     "f1 p2 2 NONE NONE\n"
                                                     "f1 p3 1 1 30\n");
   const std::string covar = dir.Write("covar.txt", "#FID IID age batch\n"
                                                    "f1 p1 inf b1\n"
                                                    "f1 p2 -inf NONE\n"
                                                    "f1 p3 40 b2\n");
   Pedigree ped;
   SampleTableRequest request;
   request.pheno = pheno.c_str();
   request.covar = covar.c_str();
   CaptureStdout([&] { LoadSampleTables(ped, request); });
   // The column age gives one covariate. The levels of batch are b1 and b2, and the first gets no
   // column of its own, which leaves batch=b2 as the second covariate.
   ASSERT_EQ(PedigreeGlobals::covariateCount, 2);
   EXPECT_STREQ(PedigreeGlobals::covariateNames[0].c_str(), "age");
   EXPECT_STREQ(PedigreeGlobals::covariateNames[1].c_str(), "batch=b2");
   ASSERT_EQ(PedigreeGlobals::traitCount, 1);
   ASSERT_EQ(ped.count, 3);
   const Person& p1 = *ped.persons[0];
   const Person& p2 = *ped.persons[1];
   const Person& p3 = *ped.persons[2];
   EXPECT_EQ(p1.sex, 0);
   EXPECT_EQ(p2.affections[0], 0);
   EXPECT_EQ(p2.traits[0], missingValue);
   EXPECT_EQ(p1.covariates[0], missingValue);
   // Level b1 is known by a 0 in batch=b2. A missing batch must not look the same, so p2 holds the
   // missing value there instead of 0.
   EXPECT_EQ(p1.covariates[1], 0.0);
   EXPECT_EQ(p2.covariates[0], missingValue);
   EXPECT_EQ(p2.covariates[1], missingValue);
   EXPECT_EQ(p3.covariates[0], 40.0);
   EXPECT_EQ(p3.covariates[1], 1.0);
   // One missing covariate is enough to clear the flag: p1 lacks only its age.
   EXPECT_FALSE(p1.hasAllCovariates);
   EXPECT_TRUE(p3.hasAllCovariates);
}

// The covariates hold exactly the doubles strtod reads from their texts, in every form a
// table may write them (the short decimals are read without strtod).
TEST_F(SampleTableTest, ReadsEveryNumberAsStrtodDoes)
{
   // These cover signs, a point at either end, exponents, leading zeros and both sides of the
   // limit between 15 and 16 digits; the generated texts below have at most 15 digits.
   std::vector<std::string> texts = {"0",       "-0",        "+7",      "1.",
                                     ".5",      "-.25",      "0.1",     "123456789012345",
                                     "1234567890123456",     "0.30000000000000004",
                                     "99999999999999.9",     "1e-5",    "2.5E3",
                                     "0.000000000000001",    "-17.000", "00012.50"};
   // A fixed start gives the same 2000 texts in every run, so a failure can be repeated. The
   // arithmetic is unsigned and wraps round by definition.
   unsigned long long state = 12345;
   for (int i = 0; i < 2000; i++)
   {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const int digits = 1 + (int)((state >> 33) % 15);
      // From 0 to digits, both included. At either end the loop writes no point, so those texts
      // are whole numbers; with 3 digits and point 1 a text looks like 5.27.
      const int point = (int)((state >> 40) % (digits + 1));
      std::string text = (state >> 50) % 4 == 0 ? "-" : "";
      unsigned long long bits = state;
      for (int d = 0; d < digits; d++)
      {
         if (d == point && d > 0)
            text += '.';
         text += (char)('0' + (bits % 10));
         // The division is done before the ^, which mixes the state in again for the next digit.
         bits = bits / 10 ^ (state >> 7);
      }
      texts.push_back(text);
   }
   std::string pheno = "#FID IID T2D\n", covar = "#FID IID x\n";
   // The index goes into the person id, so that the text of a person can be found again after
   // loading.
   for (size_t i = 0; i < texts.size(); i++)
   {
      pheno += "f p" + std::to_string(i) + " 1\n";
      covar += "f p" + std::to_string(i) + " " + texts[i] + "\n";
   }
   const std::string phenoPath = dir.Write("study.psam", pheno);
   const std::string covarPath = dir.Write("covar.txt", covar);
   Pedigree ped;
   SampleTableRequest request;
   request.pheno = phenoPath.c_str();
   request.covar = covarPath.c_str();
   CaptureStdout([&] { LoadSampleTables(ped, request); });
   ASSERT_EQ(PedigreeGlobals::covariateCount, 1);
   ASSERT_EQ(ped.count, (int)texts.size());
   for (int i = 0; i < ped.count; i++)
   {
      const Person& person = *ped.persons[i];
      // The pedigree keeps its persons sorted, so i is not an index into texts. The number after
      // the p is: person p12 has texts[12].
      const std::string& text = texts[std::stoul(person.pid.c_str() + 1)];
      SCOPED_TRACE(text);
      // A generated -9 is a missing code, for which the table stores the missing value and not the
      // number.
      if (IsMissingCode(text.c_str())) // -9 may come up
         continue;
      const double expected = std::strtod(text.c_str(), nullptr);
      // Compares the bytes, since == would take 0 and -0 for equal and the text -0 must keep its
      // sign.
      EXPECT_EQ(std::memcmp(&person.covariates[0], &expected, sizeof(double)), 0)
          << person.covariates[0] << " " << expected;
   }
}

TEST_F(SampleTableTest, FillsThePedigreeAsTheDesignedFilesWould)
{
   // T2D is coded 1/2 and CAD 0/1, so the 0 of dad in CAD becomes status 1 and the 1 of mum
   // becomes 2. BMI has other numbers and becomes a trait, which is why it is not among the
   // affections.
   const std::string pheno = dir.Write("study.psam",
                                       "#FID IID PAT MAT SEX T2D CAD BMI\n"
                                       "f1 dad 0 0 1 2 0 21.5\n"
                                       "f1 mum 0 0 2 1 1 NA\n"
                                       "f1 kid dad mum NA -9 NA 30\n");
   // The rows come in another order than in the phenotype table, and one id is in capitals, so
   // values reach the right person only by a lookup on the ids. The family id keeps the spelling
   // of the phenotype table.
   const std::string covar = dir.Write("covar.txt",
                                       "FID IID age batch\n"
                                       "f1 kid 12 b3\n"
                                       "f1 dad 44 b1\n"
                                       "F1 MUM -9 b2\n");
   Pedigree ped;
   testing::internal::CaptureStdout();
   SampleTableRequest request;
   request.pheno = pheno.c_str();
   request.covar = covar.c_str();
   LoadSampleTables(ped, request);
   testing::internal::GetCapturedStdout();

   ASSERT_EQ(PedigreeGlobals::affectionCount, 2);
   EXPECT_STREQ(PedigreeGlobals::affectionNames[0].c_str(), "T2D");
   EXPECT_STREQ(PedigreeGlobals::affectionNames[1].c_str(), "CAD");
   ASSERT_EQ(PedigreeGlobals::traitCount, 1);
   EXPECT_STREQ(PedigreeGlobals::traitNames[0].c_str(), "BMI");
   // Three levels of batch give two columns, since b1, the first one, is known by zeros in both.
   // Together with age that makes three.
   ASSERT_EQ(PedigreeGlobals::covariateCount, 3);
   EXPECT_STREQ(PedigreeGlobals::covariateNames[0].c_str(), "age");
   EXPECT_STREQ(PedigreeGlobals::covariateNames[1].c_str(), "batch=b2");
   EXPECT_STREQ(PedigreeGlobals::covariateNames[2].c_str(), "batch=b3");

   struct Expected
   {
      const char* pid;
      int sex;
      int t2d, cad;
      double bmi, age, b2, b3;
      const char* father;
   };
   const Expected persons[] = {
       // sorted by id, as the pedigree keeps them
       {"dad", 1, 2, 1, 21.5, 44, 0, 0, nullptr},
       {"kid", 0, 0, 0, 30, 12, 0, 1, "dad"},
       {"mum", 2, 1, 2, missingValue, missingValue, 1, 0, nullptr},
   };
   ASSERT_EQ(ped.count, 3);
   for (int i = 0; i < 3; i++)
   {
      const Expected& e = persons[i];
      const Person& p = *ped.persons[i];
      SCOPED_TRACE(e.pid);
      EXPECT_STREQ(p.famid.c_str(), "f1");
      EXPECT_STREQ(p.pid.c_str(), e.pid);
      EXPECT_EQ(p.sex, e.sex);
      EXPECT_EQ(p.affections[0], e.t2d);
      EXPECT_EQ(p.affections[1], e.cad);
      EXPECT_EQ(p.traits[0], e.bmi);
      EXPECT_EQ(p.covariates[0], e.age);
      EXPECT_EQ(p.covariates[1], e.b2);
      EXPECT_EQ(p.covariates[2], e.b3);
      // Age is the only covariate with a missing value in this table, so it alone decides the flag
      // here.
      EXPECT_EQ(p.hasAllCovariates, e.age != missingValue);
      if (e.father == nullptr)
         EXPECT_EQ(p.father, nullptr);
      else
      {
         ASSERT_NE(p.father, nullptr);
         EXPECT_STREQ(p.father->pid.c_str(), e.father);
      }
   }
}

TEST_F(SampleTableTest, KeepsAndRemovesPersonsByList)
{
   const std::string pheno = dir.Write("study.psam",
                                       "#FID IID PAT MAT SEX T2D\n"
                                       "f1 dad 0 0 1 2\nf1 mum 0 0 2 1\nf1 kid dad mum 1 2\n"
                                       "f2 p1 0 0 1 1\nf3 p1 0 0 2 2\nf4 p2 0 0 1 1\n");
   struct Case
   {
      const char* keep;
      const char* remove;
      // What is left after both lists: a person must be on the keep list, if there is one, and not
      // on the remove list. In the last case f2 p1 is on both and goes.
      std::vector<std::string> left; // FID:IID in pedigree order
      // Looked at only when kid is left. It turns false as soon as one parent is gone, as when mum
      // is removed, so Apply has to bring the links between the persons up to date.
      bool kidHasParents;
   };
   const Case cases[] = {
       {"", "", {"f1:dad", "f1:kid", "f1:mum", "f2:p1", "f3:p1", "f4:p2"}, true},
       {"#FID IID\nF1 KID\nf1 dad\nf1 mum\n", "", {"f1:dad", "f1:kid", "f1:mum"}, true},
       {"p1\n", "", {"f2:p1", "f3:p1"}, false}, // an IID alone: every person of that id
       {"", "f1 mum extra fields\n\np2\n", {"f1:dad", "f1:kid", "f2:p1", "f3:p1"}, false},
       {"f1 kid\nf2 p1\n", "f2 p1\n", {"f1:kid"}, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::string(c.keep) + "|" + c.remove);
      PedigreeGlobals::ResetForTesting();
      Pedigree ped;
      SampleTableRequest request;
      request.pheno = pheno.c_str();
      LoadSampleTables(ped, request);
      SampleFilter filter;
      // An empty path means that there is no such list. For keep this matters, since without a
      // list everyone stays.
      std::string keep = c.keep[0] ? dir.Write("keep.txt", c.keep) : "";
      std::string remove = c.remove[0] ? dir.Write("remove.txt", c.remove) : "";
      filter.Read(keep.c_str(), remove.c_str());
      filter.Apply(ped);
      std::vector<std::string> left;
      for (int i = 0; i < ped.count; i++)
      {
         left.push_back(std::string(ped.persons[i]->famid.c_str()) + ":" +
                        ped.persons[i]->pid.c_str());
         if (std::strcmp(ped.persons[i]->pid.c_str(), "kid") == 0)
         {
            EXPECT_EQ(ped.persons[i]->hasBothParents, c.kidHasParents);
         }
      }
      EXPECT_EQ(left, c.left);
   }
}

TEST(MarkerFilter, KeepsTheExtractedMarkersThatAreNotExcluded)
{
   ScratchDir dir;
   // The name is the first field of a line; what follows it, blank lines and a CR before the LF
   // are ignored.
   const std::string extract = dir.Write("extract.txt", "rs1\nrs2 more\n\nrs3\r\n");
   const std::string exclude = dir.Write("exclude.txt", "rs2\nrs4\n");
   struct Case
   {
      const char* extract;
      const char* exclude;
      std::vector<bool> kept; // rs1 .. rs5
   };
   const Case cases[] = {
       {"", "", {true, true, true, true, true}},
       {extract.c_str(), "", {true, true, true, false, false}},
       {"", exclude.c_str(), {true, false, true, false, true}},
       {extract.c_str(), exclude.c_str(), {true, false, true, false, false}},
   };
   for (const Case& c : cases)
   {
      MarkerFilter filter;
      filter.Read(c.extract, c.exclude);
      EXPECT_EQ(filter.Active(), c.extract[0] != 0 || c.exclude[0] != 0);
      for (int m = 0; m < 5; m++)
         EXPECT_EQ(filter.Keeps("rs" + std::to_string(m + 1)), c.kept[m]) << m;
      // Checked only with an extract list. Without one every name that is not excluded is kept,
      // and RS1 is then rightly among them.
      EXPECT_FALSE(filter.Keeps("RS1") && c.extract[0] != 0); // names are compared exactly
   }
}

TEST(MarkerFilter, MovesTheKeptColumnsToTheFront)
{
   MarkerBlock block;
   block.count = 4;
   // The two values of a marker lie side by side: m0 has 1 and 2, m1 has 3 and 4, m2 has 5 and 6,
   // m3 has 7 and 8.
   block.dosages = {1, 2, 3, 4, 5, 6, 7, 8}; // two rows per marker
   block.ownMarkers.resize(4);
   for (int m = 0; m < 4; m++)
      block.ownMarkers[m].name = "m" + std::to_string(m);
   // One flag per marker, in the order of the block. The 2 passed with it is the number of rows
   // per marker, which KeepMarkers needs to find where a marker's values begin.
   const char keep[] = {0, 1, 0, 1};
   EXPECT_EQ(KeepMarkers(block, 2, keep), 2);
   EXPECT_EQ(block.count, 2);
   ASSERT_EQ(block.ownMarkers.size(), 2u);
   EXPECT_EQ(block.ownMarkers[0].name, "m1");
   EXPECT_EQ(block.ownMarkers[1].name, "m3");
   // Markers m1 and m3 move to the places of m0 and m1 with their values, in the old order. Only
   // the 2 * 2 values of the kept markers are compared; what dosages holds after them is left
   // open.
   EXPECT_EQ(std::vector<double>(block.dosages.begin(), block.dosages.begin() + 4),
             (std::vector<double>{3, 4, 7, 8}));
}

} // namespace
