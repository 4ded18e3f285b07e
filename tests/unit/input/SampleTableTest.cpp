/*
 * Checks how text tables of samples become a pedigree, and how id lists then thin out persons and
 * markers. The early tests feed single lines, values or columns to the layout, missing-code and
 * coding functions. The later ones write small files, read them through SampleTable and
 * LoadSampleTables, and compare the persons and the PedigreeGlobals names that result. Those
 * globals are shared by every Pedigree, so a test that loads more than once has to reset them
 * between loads. Filters come last in the flow: a list is read, then applied to a pedigree or
 * marker block that is already filled.
 */
#include "input/SampleTable.h"

#include <gtest/gtest.h>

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

// Expected in a trait or covariate that has no value. It is compared with exact equality, so it
// must be the very double the pedigree stores, not merely a tiny number.
const double missingValue = 6.66666e-66;

// Splits at spaces only; a tab stays inside its field. A run of spaces gives no empty field,
// because a piece is stored only when it has at least one character: "a  b" gives "a" and "b".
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

// The result points into the caller's vector, which must outlive it and must not be resized
// meanwhile. The callers pass vectors held in their case arrays, which live to the end of the
// test.
std::vector<const std::string*> Pointers(const std::vector<std::string>& values)
{
   std::vector<const std::string*> pointers;
   for (const std::string& v : values)
      pointers.push_back(&v);
   return pointers;
}

TEST(SampleTable, DetectsTheLayoutFromTheFirstLine)
{
   struct Case
   {
      const char* line;
      TableLayout layout;
      int fid, iid;
   };
   // An fid of -1 means the table has no FID column. The positions given for Unknown are
   // placeholders that the loop does not compare.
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
      // Starting from 7, which no case expects, shows that DetectLayout really sets both
      // positions: a leftover 7 fails where 0, 1 or -1 is due.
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
   // The codes are matched as text, not as numbers: "-9" is missing while "-9.0" is not, and "NA"
   // is while "na" is not. An empty value is not a missing code either.
   const Case cases[] = {{"NA", true},  {"nan", true}, {"NaN", true}, {"-9", true},
                         {".", true},   {"0", false},  {"na", false}, {"-9.0", false},
                         {"-99", false}, {"", false}};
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
   // Missing codes are passed over and the remaining values decide. A 2 among values of 0, 1 and 2
   // selects the 1/2 coding, where 0 is one more unknown; without a 2, a column of 0s and 1s is
   // 0/1. One other value, such as 3, 0.5 or "case", makes the whole column quantitative.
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
   // The same text changes meaning with the coding: "1" is status 1 under 1/2 but status 2 under
   // 0/1, and "0" is unknown under 1/2 but status 1 under 0/1. Values are read as numbers, so
   // "2.0" equals "2".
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
   // One value that is neither a finite number nor a missing code turns the whole column
   // categorical, and its numbers become levels too. Levels are distinct and leave out missing
   // codes; a column with nothing but missing codes stays numeric.
   const Case cases[] = {
       {{"61", "40.5", "NA", "-9", ".", "1e2"}, false, {}},
       {{"b2", "b1", "NA", "b3", "b1"}, true, {"b1", "b2", "b3"}},
       {{"2", "10", "x"}, true, {"10", "2", "x"}}, // sorted as text
       {{"inf", "1"}, true, {"1", "inf"}},        // not a finite number
       {{"NA", "nan"}, false, {}},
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
   // Covers line ends of both kinds, blank lines, a leading ## line, and a last line without its
   // newline. Without an FID column the family id is the person's own id, hence "p2" twice. A
   // header with no rows is accepted.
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
      // Stops the test on a wrong row count, since the checks below index the last row by the
      // expected count.
      ASSERT_EQ((int)table.rows.size(), c.rows);
      EXPECT_EQ(table.fam, c.fam);
      EXPECT_EQ(table.names, c.names);
      if (c.rows > 0)
      {
         EXPECT_EQ(table.Fid(c.rows - 1), c.fid);
         EXPECT_EQ(table.Iid(c.rows - 1), c.iid);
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

TEST_F(SampleTableTest, FillsThePedigreeAsTheDesignedFilesWould)
{
   // The columns after SEX are told apart by their values: T2D holds 1 and 2, CAD holds 0 and 1,
   // so its 0 loads as status 1 and its 1 as status 2, and BMI is quantitative.
   const std::string pheno = dir.Write("study.psam",
                                       "#FID IID PAT MAT SEX T2D CAD BMI\n"
                                       "f1 dad 0 0 1 2 0 21.5\n"
                                       "f1 mum 0 0 2 1 1 NA\n"
                                       "f1 kid dad mum NA -9 NA 30\n");
   // Rows are in another order than in the phenotype file, and F1 MUM differs in letter case, so
   // persons must be matched by id and not by position. The batch level b1 comes first in sorted
   // order and gets no column; b2 and b3 become 0/1 covariates.
   const std::string covar = dir.Write("covar.txt",
                                       "FID IID age batch\n"
                                       "f1 kid 12 b3\n"
                                       "f1 dad 44 b1\n"
                                       "F1 MUM -9 b2\n");
   Pedigree ped;
   testing::internal::CaptureStdout();
   SampleTableRequest request;
   // The request holds plain pointers into pheno and covar, so both strings must stay alive and
   // unchanged until loading is done.
   request.pheno = pheno.c_str();
   request.covar = covar.c_str();
   LoadSampleTables(ped, request);
   testing::internal::GetCapturedStdout();

   ASSERT_EQ(PedigreeGlobals::affectionCount, 2);
   EXPECT_STREQ(PedigreeGlobals::affectionNames[0].c_str(), "T2D");
   EXPECT_STREQ(PedigreeGlobals::affectionNames[1].c_str(), "CAD");
   ASSERT_EQ(PedigreeGlobals::traitCount, 1);
   EXPECT_STREQ(PedigreeGlobals::traitNames[0].c_str(), "BMI");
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
      // One missing covariate clears the flag: mum has her batch columns but no age, so hers alone
      // is false.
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
      std::vector<std::string> left; // FID:IID in pedigree order
      bool kidHasParents;
   };
   // A kid whose father or mother is filtered out loses the parent links, so the flag is true only
   // where dad and mum both stay. Fields after the second are ignored, and a person named in both
   // lists is removed, as f2 p1 is in the last case.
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
      // Loading fills the shared globals, so each case has to start without the phenotype names
      // the case before it left there.
      PedigreeGlobals::ResetForTesting();
      Pedigree ped;
      SampleTableRequest request;
      request.pheno = pheno.c_str();
      LoadSampleTables(ped, request);
      SampleFilter filter;
      // An empty path stands for no list. The two strings keep the paths alive while Read uses
      // their pointers.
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
   // Only the first word of a line names a marker, and neither the blank line nor the carriage
   // return after rs3 may become part of a name.
   const std::string extract = dir.Write("extract.txt", "rs1\nrs2 more\n\nrs3\r\n");
   const std::string exclude = dir.Write("exclude.txt", "rs2\nrs4\n");
   struct Case
   {
      const char* extract;
      const char* exclude;
      std::vector<bool> kept; // rs1 .. rs5
   };
   // rs5 is in neither list, so it passes only when no extract list is given. rs2 is in both, and
   // exclusion wins.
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
      // Limited to cases with an extract list: without one, RS1 is rightly kept, being a name that
      // is not excluded.
      EXPECT_FALSE(filter.Keeps("RS1") && c.extract[0] != 0); // names are compared exactly
   }
}

TEST(MarkerFilter, MovesTheKeptColumnsToTheFront)
{
   MarkerBlock block;
   block.count = 4;
   block.dosages = {1, 2, 3, 4, 5, 6, 7, 8}; // two rows per marker
   block.ownMarkers.resize(4);
   for (int m = 0; m < 4; m++)
      block.ownMarkers[m].name = "m" + std::to_string(m);
   // One flag per marker. Marker m owns dosages 2m and 2m + 1, so keeping m1 and m3 moves 3, 4 and
   // 7, 8 to the front.
   const char keep[] = {0, 1, 0, 1};
   EXPECT_EQ(KeepMarkers(block, 2, keep), 2);
   EXPECT_EQ(block.count, 2);
   ASSERT_EQ(block.ownMarkers.size(), 2u);
   EXPECT_EQ(block.ownMarkers[0].name, "m1");
   EXPECT_EQ(block.ownMarkers[1].name, "m3");
   // Compares just the two kept columns of two rows; what the vector holds beyond them is left
   // open.
   EXPECT_EQ(std::vector<double>(block.dosages.begin(), block.dosages.begin() + 4),
             (std::vector<double>{3, 4, 7, 8}));
}

} // namespace
