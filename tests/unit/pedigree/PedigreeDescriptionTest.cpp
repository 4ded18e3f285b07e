/*
 * Checks how a data file that describes pedigree columns becomes the parallel lists columns and
 * columnIds, which end in a ColumnEnd entry. Most tests write a small file, pass it to Load and
 * compare the column kinds, the ids and the summary. Names found in the file are entered in the
 * static registry of PedigreeGlobals, so the ids depend on what was registered before and the
 * registry has to be cleared between loads that are compared. The rest covers compressed input,
 * loading twice, assignment, the helper that reads lines, and the messages for files that cannot
 * be used.
 */
#include "pedigree/PedigreeDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "TestSupport.h"
#include "pedigree/PedigreeGlobals.h"

namespace
{
// Every test starts from an empty registry.
using PedigreeDescriptionTest = CleanStateTest<PedigreeGlobals::ResetForTesting>;

// Copies the first columnCount entries only, so the closing ColumnEnd is left out of the lists
// compared.
std::vector<int> Kinds(const PedigreeDescription& pd)
{
   std::vector<int> kinds;
   for (int i = 0; i < pd.columnCount; i++)
      kinds.push_back(pd.columns[i]);
   return kinds;
}

std::string Summary(const PedigreeDescription& pd)
{
   // Starts with other text in the buffer, so a ColumnSummary that appended to it instead of
   // replacing it would show up in the comparison.
   String text("stale");
   return pd.ColumnSummary(text).c_str();
}

TEST_F(PedigreeDescriptionTest, ReadsTheNativeLayout)
{
   struct Case
   {
      const char* name;
      const char* text;
      std::vector<int> kinds;
      int textColumns;
      const char* summary;
   };
   // A marker fills two text columns and the other kinds used here one each, so M, A, S3, M make 2
   // + 1 + 3 + 2 = 8. A skip count below one counts as one: S, S0, S-3 and S4 give 1 + 1 + 1 + 4 =
   // 7 columns.
   const Case cases[] = {
      {"empty file", "", {}, 0, ""},
      {"blank lines only", "\n  \n\t\n", {}, 0, ""},
      {"markers, status and skipped columns",
       "M rs1\nA t2d\nS3 unused\nM rs2\n",
       {ColumnMarker, ColumnAffection, ColumnSkip, ColumnSkip, ColumnSkip, ColumnMarker},
       8,
       "2 markers [x2 cols], 1 discrete traits, 3 skipped"},
      {"every kind, long and lower-case type words",
       "trait bmi\ncovariate age\nzygosity twin\nmarker rs1\naffection t2d\n",
       {ColumnTrait, ColumnCovariate, ColumnZygosity, ColumnMarker, ColumnAffection},
       6,
       "1 markers [x2 cols], 1 traits, 1 discrete traits, 1 covariates, 1 zygosity"},
      {"skip counts below one and plain S", "S x\nS0 x\nS-3 x\nS4 x\n",
       {ColumnSkip, ColumnSkip, ColumnSkip, ColumnSkip, ColumnSkip, ColumnSkip, ColumnSkip},
       7,
       "7 skipped"},
      {"end line stops reading", "A t2d\nE end\nQ not read\nthis line neither\n",
       {ColumnAffection}, 1, "1 discrete traits"},
      {"marker without a column", "V hidden\nT bmi\n", {ColumnTrait}, 1, "1 traits"},
      {"trait-covariate is not summarised", "UTC bmi\nA t2d\n",
       {ColumnTraitCovariate, ColumnAffection}, 2, "1 discrete traits"},
      {"extra tokens and CRLF line ends", "A t2d ignored words\r\nC age\r\n",
       {ColumnAffection, ColumnCovariate}, 2, "1 discrete traits, 1 covariates"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // The fixture clears the registry between tests, not between the rows of this table.
      PedigreeGlobals::ResetForTesting();
      PedigreeDescription pd;
      pd.Load(dir.Write("pheno.dat", c.text).c_str(), false);
      EXPECT_EQ(Kinds(pd), c.kinds);
      // The end marker takes an entry of its own with id 0, so both lists are one longer than
      // columnCount, even for an empty file.
      EXPECT_EQ(pd.columns.Length(), pd.columnCount + 1);
      EXPECT_EQ(pd.columns[pd.columnCount], ColumnEnd);
      EXPECT_EQ(pd.columnIds[pd.columnCount], 0);
      EXPECT_EQ(pd.CountTextColumns(), c.textColumns);
      EXPECT_EQ(Summary(pd), c.summary);
      EXPECT_FALSE(pd.mendelFormat);
   }
}

TEST_F(PedigreeDescriptionTest, RegistersEveryNamedVariable)
{
   PedigreeDescription pd;
   // The V line registers rs2 without giving it a column. That uses up marker id 1, so rs3 gets id
   // 2 although it is the second marker column. T2D matches t2d in spite of the letter case, and
   // S2 adds two skipped columns with id 0.
   pd.Load(dir.Write("pheno.dat", "A t2d\nC age\nM rs1\nV rs2\nT bmi\nA T2D\nM rs3\nS2 x\n")
              .c_str(),
           false);
   EXPECT_EQ(PedigreeGlobals::affectionCount, 1);
   EXPECT_EQ(PedigreeGlobals::covariateCount, 1);
   EXPECT_EQ(PedigreeGlobals::traitCount, 1);
   EXPECT_EQ(PedigreeGlobals::markerCount, 3);

   // The same affection name on two lines gives two columns feeding one status.
   const int ids[] = {0, 0, 0, 0, 0, 2, 0, 0};
   ASSERT_EQ(pd.columnCount, 8);
   for (int i = 0; i < 8; i++)
      EXPECT_EQ(pd.columnIds[i], ids[i]) << i;
   EXPECT_STREQ(PedigreeGlobals::markerNames[1].c_str(), "rs2");
   EXPECT_EQ(pd.CountColumns(ColumnAffection), 2);
   // The closing entry is counted too when its own kind is asked for.
   EXPECT_EQ(pd.CountColumns(ColumnEnd), 1);
}

TEST_F(PedigreeDescriptionTest, CodesATraitCovariateWithBothIds)
{
   // Uses up some ids first, so that the two ids of bmi differ: covariate 1 after age, and trait 2
   // after a and b.
   PedigreeGlobals::GetCovariateID("age");
   PedigreeGlobals::GetTraitID("a");
   PedigreeGlobals::GetTraitID("b");
   PedigreeDescription pd;
   pd.Load(dir.Write("pheno.dat", "utc bmi\n").c_str(), false);
   ASSERT_EQ(pd.columnCount, 1);
   EXPECT_EQ(pd.columns[0], ColumnTraitCovariate);
   // The covariate id is the low part and the trait id is multiplied by 32768: 1 + 32768 x 2 =
   // 65537.
   EXPECT_EQ(pd.columnIds[0], 1 + 32768 * 2);
}

TEST_F(PedigreeDescriptionTest, ReadsACompressedFile)
{
   std::string path = dir.File("pheno.dat.gz");
   gzFile out = gzopen(path.c_str(), "wb");
   const char text[] = "M rs1\nA t2d\n";
   // One less than sizeof keeps the terminating zero of the string out of the file.
   gzwrite(out, text, sizeof(text) - 1);
   // The compressed file is complete only after gzclose has written out its buffer, so this comes
   // before Load.
   gzclose(out);

   PedigreeDescription pd;
   pd.Load(path.c_str(), false);
   EXPECT_EQ(Kinds(pd), (std::vector<int>{ColumnMarker, ColumnAffection}));
   EXPECT_STREQ(pd.filename.c_str(), path.c_str());
}

TEST_F(PedigreeDescriptionTest, ReplacesEarlierItemsOnASecondLoad)
{
   PedigreeDescription pd;
   pd.Load(dir.Write("one.dat", "M rs1\nA t2d\n").c_str(), false);
   // The first file gave two columns. Only the one from the second file and the end marker may
   // remain, which makes a length of 2.
   pd.Load(dir.Write("two.dat", "T bmi\n").c_str(), false);
   EXPECT_EQ(Kinds(pd), (std::vector<int>{ColumnTrait}));
   EXPECT_EQ(pd.columns.Length(), 2);
}

TEST_F(PedigreeDescriptionTest, AssignmentCopiesTheItemsOnly)
{
   PedigreeDescription source;
   source.Load(dir.Write("one.dat", "M rs1\nA t2d\n").c_str(), false);
   // Both mendelFormat here and the file name of the target are given values that differ between
   // the two objects, so copying either would be noticed.
   source.mendelFormat = true;

   PedigreeDescription target;
   target.filename = "mine.dat";
   target = source;
   EXPECT_EQ(Kinds(target), (std::vector<int>{ColumnMarker, ColumnAffection}));
   EXPECT_EQ(target.columnIds[1], 0);
   EXPECT_EQ(target.columns[2], ColumnEnd);
   EXPECT_FALSE(target.mendelFormat);
   EXPECT_STREQ(target.filename.c_str(), "mine.dat");
}

TEST_F(PedigreeDescriptionTest, ReadsLinesWithoutTheirComments)
{
   // Blank lines and the line holding only a comment are passed over, so the five lines with
   // content on them give three results. The count covers the tokens left after the comment is
   // cut, while line keeps the whole text: "5 6 >> x << y" counts as 2.
   std::string path = dir.Write("linkage.dat", "\n   \n1 2 << c >> d\n5 6 >> x << y\n<< only\n7\n");
   IFILE input(path.c_str(), "rb");
   PedigreeDescription pd;
   String line;
   StringArray tokens;

   struct Case
   {
      int count;
      const char* line;
   };
   // The last row is the end of the input, reported as no tokens and an empty line.
   const Case cases[] = {{4, "1 2 << c >> d"}, {2, "5 6 >> x << y"}, {1, "7"}, {0, ""}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.line);
      EXPECT_EQ(pd.ReadLineHelper(input, line, tokens), c.count);
      EXPECT_STREQ(line.c_str(), c.line);
   }
   ifclose(input);
}

TEST_F(PedigreeDescriptionTest, StopsOnMalformedLines)
{
   struct Case
   {
      const char* name;
      const char* text;
      const char* message;
   };
   const Case cases[] = {
      {"type without a name", "A t2d\nS3 x\nM\n",
       "Problem reading data file:\nItem #5 (of type M) has no name."},
      {"end without a name", "E\n", "Problem reading data file:\nItem #1 (of type E) has no name."},
      {"unknown type", "A t2d\n\nQ odd  line\n", "Problem in data file (line 3):\nQ odd  line\n"},
      {"trait-covariate spelt wrongly", "M rs1\nUX bmi\n", "Problem in data file (line 2):\nUX bmi\n"},
      {"trait-covariate letter alone", "U bmi\n", "Problem in data file (line 1):\nU bmi\n"},
      {"number as type", "1 2 3\n", "Problem in data file (line 1):\n1 2 3\n"},
      // More skipped columns than any pedigree file holds (16,777,216 in all at most).
      {"absurd skip count", "A t2d\nS99999999999 x\n", "Problem in data file (line 2):\nS99999999999 x\n"},
      {"skips beyond the most columns", "S16777215 x\nC age\nS2 y\n",
       "Problem in data file (line 3):\nS2 y\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      std::string path = dir.Write("pheno.dat", c.text);
      PedigreeDescription pd;
      EXPECT_FATAL_ERROR(pd.Load(path.c_str(), false), c.message);
   }
}

TEST_F(PedigreeDescriptionTest, StopsWhenTheFileCannotBeOpened)
{
   // The path lies in the scratch directory, but no file is created there.
   std::string path = dir.File("absent.dat");
   PedigreeDescription pd;
   EXPECT_FATAL_ERROR(
       pd.Load(path.c_str(), false),
       "The datafile " + path +
           " cannot be opened\n\n"
           "Please check that the file exists and is not being used by another program\n"
           "To find out how to set input filenames, check the documentation\n");
}

TEST_F(PedigreeDescriptionTest, StopsWhenATraitCovariateIdIsTooLarge)
{
   // The names c0 to c32766 take the ids 0 to 32766, so late would become covariate 32767. Load
   // refuses that id, although the factor 32768 alone would leave room for it.
   for (int i = 0; i < 32767; i++)
      PedigreeGlobals::GetCovariateID(("c" + std::to_string(i)).c_str());
   std::string path = dir.Write("pheno.dat", "UTC late\n");
   PedigreeDescription pd;
   EXPECT_FATAL_ERROR(pd.Load(path.c_str(), false), "Internal error processing data file\n");
}
} // namespace
