/*
 * Checks the tab-separated results table: reading a position from a marker name, printing numbers
 * and NA, the 22 fields of a line, and what lies on disk at each stage of writing. The line tests
 * change single members of the row from MakeRow before ResultsTableLine turns it into text. The
 * file tests go through Open, Write and Commit in that order; rows collect under a temporary name
 * beside the target until Commit puts them at prefix + ".tsv". Endings that stop the process run
 * in a child through EXPECT_EXIT, so that the parent can inspect the folder afterwards.
 */
#include "output/ResultsTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>

#include "math/ChiSquareTail.h"
#include "output/Report.h"
#include "output/RowFlags.h"
#include "TestSupport.h"
#include "base/Error.h"

namespace
{

// Written out here and not taken from ResultsTableHeader, so that a renamed or moved column fails
// a test. Counted from 0, LOG10P is field 17 and LR_LOG10P field 20, the indexes used below.
const std::string header =
   "#TRAIT\tCHROM\tPOS\tID\tA1\tA2\tA1_FREQ\tRSQ\tN\tN_CASES\tN_CONTROLS\tMODEL\tBETA\tOR\tSE\t"
   "WALD_CHISQ\tP\tLOG10P\tLR_CHISQ\tLR_P\tLR_LOG10P\tFLAG";

// The fields of a table line without its line break.
std::vector<std::string> Fields(const std::string& line)
{
   std::vector<std::string> fields;
   std::string::size_type start = 0;
   // The last character is dropped without a look at it, so line has to end in its line break.
   std::string body = line.substr(0, line.size() - 1);
   for (;;)
   {
      std::string::size_type tab = body.find('\t', start);
      // Empty fields are kept, so the number of fields is the number of tabs plus one. After the
      // last tab the count is npos, which takes the rest of the text.
      fields.push_back(body.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos)
         return fields;
      start = tab + 1;
   }
}

// The names in folder.
std::set<std::string> Listing(const std::string& folder)
{
   // A directory is listed in no particular order; a set makes the comparisons independent of it.
   std::set<std::string> names;
   for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.insert(entry.path().filename().string());
   return names;
}

// A row of trait T2D for the marker of line, with both tests and the counts 139 and 226.
AssociationRow MakeRow(const MarkerFields& marker)
{
   AssociationRow row;
   row.trait = "T2D";
   // The row refers to the caller's marker, which must live as long as the row is used.
   row.marker = &marker;
   row.frequency = MarkerFrequency(marker);
   row.quality = MarkerQuality(marker);
   row.n = 365;
   row.cases = 139;
   row.controls = 226;
   row.model = FitModel::Logistic;
   row.wald = true;
   // The Wald numbers belong together: -0.072 / 0.18 = -0.4, squared 0.16, with a P of about
   // 0.689. The odds ratio expected below is exp(-0.072) = 0.93053.
   row.effect = -0.072;
   row.stderror = 0.18;
   row.chisq = 0.16;
   row.pvalue = 0.689;
   row.likelihoodRatio = true;
   row.lrStatistic = 0.1605;
   row.lrPvalue = 0.6887;
   return row;
}

// Writes rows table lines for marker 1:100 through a table at prefix, without committing.
void WriteRows(ResultsTable& table, const std::string& prefix, int rows)
{
   // Static, so that the marker stays valid for the rows that point to it and is split only once.
   static const MarkerFields marker = SplitMarkerLine("1:100 A C 0.25 0.25 0.9 0.8");
   // The caller owns the table and decides its fate: commit it, destroy it, or end the process
   // with it open.
   table.Open(prefix);
   AssociationRow row = MakeRow(marker);
   for (int i = 0; i < rows; i++)
      table.Write(row);
}

// Limits the size of files this process writes to bytes; a write past it fails with EFBIG
// instead of ending the process.
void LimitFileSize(rlim_t bytes)
{
   std::signal(SIGXFSZ, SIG_IGN);
   // Both the soft and the hard limit are lowered, and an ordinary process cannot raise the hard
   // one again. Call this only in a child process, or the remaining tests would run under the
   // limit.
   rlimit limit{bytes, bytes};
   // The tests that use this expect status 1, so status 3 shows that the limit could not be set.
   if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      std::exit(3);
}

} // namespace

TEST(ResultsTable, ReadsChromosomeAndPositionFromMarkerNames)
{
   struct Case
   {
      const char* name;
      bool parsed;
      const char* chrom;
      long long position;
   };
   // A "chr" in any case is cut off, and something must remain before the colon. The position is
   // digits only, up to the end or a second colon, which is why 1:100_A_G and 1:+100 fail. The
   // largest accepted value is that of a signed 64-bit integer; one more is refused, not wrapped.
   const Case cases[] = {
       {"1:12345", true, "1", 12345},
       {"chr1:12345", true, "1", 12345},
       {"CHRX:155", true, "X", 155},
       {"Chr22:16050075:A:G", true, "22", 16050075},
       {"chrMT:100:A:G", true, "MT", 100},
       {"22:16050075:A:G", true, "22", 16050075},
       {"X:0", true, "X", 0},
       {"chr10:5:", true, "10", 5},
       {"GL000192.1:5000", true, "GL000192.1", 5000},
       {"1:9223372036854775807", true, "1", 9223372036854775807LL},
       {"rs123", false, "", -1},
       {"1:", false, "", -1},
       {":100", false, "", -1},
       {"chr:100", false, "", -1},
       {"1:12a", false, "", -1},
       {"1:100_A_G", false, "", -1},
       {"1::100", false, "", -1},
       {"1:-100", false, "", -1},
       {"1:+100", false, "", -1},
       {"1:9223372036854775808", false, "", -1},
       {"", false, "", -1},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      std::string chrom;
      // A refused name must leave an empty chromosome and -1, the values that stand for no
      // position.
      long long position = -1;
      EXPECT_EQ(ParseMarkerPosition(c.name, chrom, position), c.parsed);
      EXPECT_EQ(chrom, c.chrom);
      EXPECT_EQ(position, c.position);
   }
}

TEST(ResultsTable, PrintsTheShortestTextThatReadsBackToTheSameNumber)
{
   // Shortest forms as Python's repr writes them (the same rule), with "-0", "inf" and "NA".
   struct Case
   {
      double v;
      const char* text;
   };
   // Shortest means no more digits than reading back needs: 1/3 takes 16, while the smallest
   // positive double needs just one and becomes 5e-324. The sign of zero is kept, and NaN becomes
   // NA while the infinities stay numbers.
   const Case cases[] = {
       {0.0, "0"},
       {-0.0, "-0"},
       {1.0, "1"},
       {100.0, "100"},
       {0.1, "0.1"},
       {0.3674, "0.3674"},
       {1.0 / 3, "0.3333333333333333"},
       {3.141592653589793, "3.141592653589793"},
       {123456789.123, "123456789.123"},
       {1e22, "1e+22"},
       {1e-300, "1e-300"},
       {4.9406564584124654e-324, "5e-324"},
       {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
       {1.7976931348623157e308, "1.7976931348623157e+308"},
       {std::numeric_limits<double>::infinity(), "inf"},
       {-std::numeric_limits<double>::infinity(), "-inf"},
       {std::numeric_limits<double>::quiet_NaN(), "NA"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(FullPrecision(c.v), c.text);
   }

   // Any finite double reads back bit for bit.
   std::mt19937_64 bits(20240611);
   int tried = 0;
   while (tried < 20000)
   {
      // Random bit patterns spread over the whole range of exponents, subnormal numbers included,
      // which evenly drawn values would hardly reach.
      std::uint64_t pattern = bits();
      double v;
      std::memcpy(&v, &pattern, sizeof(v));
      // Infinities and NaN are skipped and not counted, so 20000 finite values are really tried.
      // NaN could not read back, as it prints as NA.
      if (!std::isfinite(v))
         continue;
      tried++;
      std::string text = FullPrecision(v);
      double back = std::strtod(text.c_str(), nullptr);
      // Comparing the bytes tells -0 from 0, which == does not.
      ASSERT_EQ(std::memcmp(&back, &v, sizeof(v)), 0) << text;
   }
}

TEST(ResultsTable, HeaderNamesEveryColumn)
{
   EXPECT_EQ(ResultsTableHeader(), header + "\n");
}

TEST(ResultsTable, WritesNaWhereTheReportDoes)
{
   // LOG10P and LR_LOG10P of the chi-squares 0.16 and 0.1605, from R's
   // -pchisq(x, 1, lower.tail = FALSE, log.p = TRUE) / log(10): 0.161682 and 0.161972.
   // Their last digits are checked against R in ComputesLog10pInLogSpace; here the columns.
   const std::string waldLog10p = FullPrecision(ChiSquareLog10Tail(0.16));
   // Computed by the function under use here so that this test fails for a wrong column and not
   // for a last digit.
   const std::string lrLog10p = FullPrecision(ChiSquareLog10Tail(0.1605));
   const std::string wald = "-0.072\t0.9305308958112057\t0.18\t0.16\t0.689\t" + waldLog10p;
   const std::string noWald = "NA\tNA\tNA\tNA\tNA\tNA";
   const std::string lr = "0.1605\t0.6887\t" + lrLog10p;
   const std::string noLr = "NA\tNA\tNA";
   const std::string counts = "365\t139\t226";
   struct Case
   {
      const char* title;
      const char* line;   // marker-information line
      // A record's chromosome is printed as it stands, so chr2 stays chr2; one read from the
      // marker's name loses its prefix, so chr7:117559590 gives 7.
      const char* chrom;  // chromosome of a VCF record, or empty
      long long position; // its position
      // wald governs the six fields BETA to LOG10P and likelihoodRatio the three after them. Each
      // group turns to NA as a whole, while the counts and the model are still written.
      bool wald, likelihoodRatio;
      bool fellBack;  // Firth's fallback was run
      unsigned flags;
      std::string expected;
   };
   // A readable name for false in the fellBack column: the row keeps the logistic model it gets
   // from MakeRow.
   const bool logistic = false;
   // Frequency and quality are printed anew as numbers, so ".25" comes out as 0.25 and 0.00001 as
   // 1e-05. A line too short for the alleles still gives its frequency. No flags print as ".",
   // several are joined by commas.
   const Case cases[] = {
       {"both tests", "rs3625 A C 0.3674 0.3 0.9 0.8094", "", -1, true, true, logistic, 0,
        "T2D\tNA\tNA\trs3625\tA\tC\t0.3674\t0.8094\t" + counts + "\tLOGISTIC\t" + wald + "\t" +
            lr + "\t.\n"},
       {"no likelihood-ratio test", "rs3625 A C 0.3674 0.3 0.9 0.8094", "", -1, true, false,
        logistic, 0,
        "T2D\tNA\tNA\trs3625\tA\tC\t0.3674\t0.8094\t" + counts + "\tLOGISTIC\t" + wald + "\t" +
            noLr + "\t.\n"},
       {"no null model", "rs3625 A C 0.3674 0.3 0.9 0.8094", "", -1, true, false, logistic,
        FlagNullFailed,
        "T2D\tNA\tNA\trs3625\tA\tC\t0.3674\t0.8094\t" + counts + "\tLOGISTIC\t" + wald + "\t" +
            noLr + "\tNULL_FAILED\n"},
       {"no Wald test", "rs3625 A C 0.3674 0.3 0.9 0.8094", "", -1, false, true, logistic,
        FlagFitFailed,
        "T2D\tNA\tNA\trs3625\tA\tC\t0.3674\t0.8094\t" + counts + "\tLOGISTIC\t" + noWald +
            "\t" + lr + "\tFIT_FAILED\n"},
       {"no test", "rs3625 A C 0.3674 0.3 0.9 0.00001", "", -1, false, false, logistic,
        FlagLowRsq | FlagOneGroup,
        "T2D\tNA\tNA\trs3625\tA\tC\t0.3674\t1e-05\t" + counts + "\tLOGISTIC\t" + noWald +
            "\t" + noLr + "\tLOW_RSQ,ONE_GROUP\n"},
       {"position from the name", "chr7:117559590:G:A G A .25 0.3 0.9 .5", "", -1, true, true,
        logistic, 0,
        "T2D\t7\t117559590\tchr7:117559590:G:A\tG\tA\t0.25\t0.5\t" + counts + "\tLOGISTIC\t" +
            wald + "\t" + lr + "\t.\n"},
       {"position of the record before the name", "1:100 G A .25 0.3 0.9 .5", "chr2", 500, true,
        true, logistic, 0,
        "T2D\tchr2\t500\t1:100\tG\tA\t0.25\t0.5\t" + counts + "\tLOGISTIC\t" + wald + "\t" +
            lr + "\t.\n"},
       {"line too short for alleles and quality", "rs2 A C 0.5", "", -1, true, true, logistic, 0,
        "T2D\tNA\tNA\trs2\tNA\tNA\t0.5\tNA\t" + counts + "\tLOGISTIC\t" + wald + "\t" + lr +
            "\t.\n"},
       {"fields that are not numbers", "rs2 A C NA 0.3 0.9 -", "", -1, true, true, logistic, 0,
        "T2D\tNA\tNA\trs2\tA\tC\tNA\tNA\t" + counts + "\tLOGISTIC\t" + wald + "\t" + lr +
            "\t.\n"},
       {"Firth fit", "rs3625 A C 0.3674 0.3 0.9 0.8094", "", -1, true, true, true, 0,
        "T2D\tNA\tNA\trs3625\tA\tC\t0.3674\t0.8094\t" + counts + "\tFIRTH\t" + wald + "\t" +
            lr + "\t.\n"},
       {"Firth fit that failed", "rs3625 A C 0.3674 0.3 0.9 0.8094", "", -1, false, false,
        true, FlagFirthFailed,
        "T2D\tNA\tNA\trs3625\tA\tC\t0.3674\t0.8094\t" + counts + "\tFIRTH\t" + noWald + "\t" +
            noLr + "\tFIRTH_FAILED\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      MarkerFields marker = SplitMarkerLine(c.line);
      marker.chrom = c.chrom;
      marker.position = c.position;
      AssociationRow row = MakeRow(marker);
      row.wald = c.wald;
      row.likelihoodRatio = c.likelihoodRatio;
      row.fellBack = c.fellBack;
      // The MODEL column is expected to read FIRTH for a fit that fell back, also when that fit
      // failed, so the model is set together with fellBack.
      if (c.fellBack)
         row.model = FitModel::Firth;
      row.flags = c.flags;
      EXPECT_EQ(ResultsTableLine(row), c.expected);
   }
}

TEST(ResultsTable, ComputesLog10pInLogSpace)
{
   // R: -pchisq(x, 1, lower.tail = FALSE, log.p = TRUE) / log(10).
   struct Case
   {
      double chisq, lr;
      double log10p, lrLog10p;
   };
   // For 5000 the P itself is near 1e-1088 and would be 0 as a double, so taking the logarithm of
   // P would give infinity. The value has to be computed as a logarithm throughout.
   const Case cases[] = {
      {0.16, 0.1605, 0.16168213273088966, 0.16197206379838311},
      {5000, 1234.5, 1087.6838365143219, 269.71242552871121},
      {0, -0.25, 0, 0},  // a statistic of 0 or below has p-value 1
   };
   MarkerFields marker = SplitMarkerLine("rs9 T G 0.01 0.01 0.9 0.99");
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.chisq);
      AssociationRow row = MakeRow(marker);
      row.chisq = c.chisq;
      row.lrStatistic = c.lr;
      std::vector<std::string> fields = Fields(ResultsTableLine(row));
      // An ASSERT, because the lines below index fields 17 and 20.
      ASSERT_EQ(fields.size(), 22u);
      // The tolerance scales with the expected value, so where that is 0 the result must be
      // exactly 0.
      EXPECT_NEAR(std::atof(fields[17].c_str()), c.log10p, 1e-12 * c.log10p);
      EXPECT_NEAR(std::atof(fields[20].c_str()), c.lrLog10p, 1e-12 * c.lrLog10p);
   }
}

TEST(ResultsTable, WritesNoCasesControlsOrOddsRatioForAQuantitativeTrait)
{
   MarkerFields marker = SplitMarkerLine("rs3625 A C 0.3674 0.3 0.9 0.8094");
   AssociationRow row = MakeRow(marker);
   row.trait = "height";
   row.kind = ModelKind::Linear;
   row.model = FitModel::Linear;
   row.n = 103;
   // Zero counts must come out as NA here, not as 0: a quantitative trait has neither cases nor
   // controls.
   row.cases = row.controls = 0;
   const std::string waldLog10p = FullPrecision(ChiSquareLog10Tail(0.16));
   const std::string lrLog10p = FullPrecision(ChiSquareLog10Tail(0.1605));
   row.flags = RowFlagsOf(row);
   EXPECT_EQ(ResultsTableLine(row), "height\tNA\tNA\trs3625\tA\tC\t0.3674\t0.8094\t103\tNA\tNA\t"
                                    "LINEAR\t-0.072\tNA\t0.18\t0.16\t0.689\t" + waldLog10p +
                                       "\t0.1605\t0.6887\t" + lrLog10p + "\t.\n");
   // A constant dosage: no statistics, FIT_FAILED; an effect beyond 15 is no LARGE_EFFECT.
   row.wald = row.likelihoodRatio = false;
   // RowFlagsOf is given the reason for each missing test as well as its absence, so these are set
   // along with the two booleans.
   row.waldMissing = row.lrMissing = Missing::FitFailed;
   row.flags = RowFlagsOf(row);
   EXPECT_EQ(ResultsTableLine(row), "height\tNA\tNA\trs3625\tA\tC\t0.3674\t0.8094\t103\tNA\tNA\t"
                                    "LINEAR\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tFIT_FAILED\n");
   // Only the Wald test is restored; lrMissing still says FitFailed. The expected 0 therefore also
   // shows that a missing likelihood-ratio test does not raise FIT_FAILED while the Wald test is
   // there.
   row.wald = true;
   row.waldMissing = Missing::None;
   row.effect = 250;
   EXPECT_EQ(RowFlagsOf(row), 0u);
}

TEST(ResultsTable, PrintsExtremeStatisticsAsNumbersThatReadBack)
{
   MarkerFields marker = SplitMarkerLine("rs9 T G 0.01 0.01 0.9 0.99");
   AssociationRow row = MakeRow(marker);
   row.effect = 800; // exp overflows
   row.stderror = 1e-5;
   // (800 / 1e-5) squared is 6.4e15, so the row stays consistent at this size.
   row.chisq = 6.4e15;
   row.pvalue = 0;
   row.lrStatistic = 1234.5;
   row.lrPvalue = 4.9406564584124654e-324;
   // Set by hand, since the line prints the flags it finds in the row and MakeRow sets none.
   row.flags = FlagLargeEffect;
   std::vector<std::string> fields = Fields(ResultsTableLine(row));
   ASSERT_EQ(fields.size(), 22u);
   // The LOG10P columns are checked in ComputesLog10pInLogSpace.
   fields[17] = fields[20] = "";
   const std::vector<std::string> expected = {
      "T2D",  "NA",  "NA",    "rs9",    "T", "G", "0.01", "0.99", "365", "139", "226",
      "LOGISTIC", "800", "inf", "1e-05", "6.4e+15", "0", "", "1234.5", "5e-324", "",
      "LARGE_EFFECT"};
   EXPECT_EQ(fields, expected);
}

TEST(ResultsTable, ReplacesAnOlderTableWithTheCompleteOneAndLeavesNothingElse)
{
   ScratchDir dir;
   const std::string prefix = dir.File("study");
   WriteFile(prefix + ".tsv", "an older table\n");

   ResultsTable table;
   WriteRows(table, prefix, 3);
   EXPECT_TRUE(table.IsOpen());
   EXPECT_EQ(table.Path(), prefix + ".tsv");
   // The older table stays as it is and the rows sit under a temporary name until the
   // commit.
   std::set<std::string> names = Listing(dir.File(""));
   // Exactly two names: the older table and one temporary file. The ASSERT also guards the use of
   // begin() below, which needs a name left after the erase.
   ASSERT_EQ(names.size(), 2u);
   EXPECT_EQ(names.count("study.tsv"), 1u);
   names.erase("study.tsv");
   // rfind with position 0 matches at the start only, so this asks whether the name begins with
   // that text; the rest of the name is left open.
   EXPECT_EQ(names.begin()->rfind("study.tsv.tmp-", 0), 0u) << *names.begin();
   EXPECT_EQ(ReadWholeFile(prefix + ".tsv"), "an older table\n");

   table.Commit();
   EXPECT_FALSE(table.IsOpen());
   const std::string line = "T2D\t1\t100\t1:100\tA\tC\t0.25\t0.8\t365\t139\t226\tLOGISTIC\t"
                            "-0.072\t0.9305308958112057\t0.18\t0.16\t0.689\t" +
                            FullPrecision(ChiSquareLog10Tail(0.16)) + "\t0.1605\t0.6887\t" +
                            FullPrecision(ChiSquareLog10Tail(0.1605)) + "\t.\n";
   EXPECT_EQ(ReadWholeFile(prefix + ".tsv"), header + "\n" + line + line + line);
   // The temporary name is gone too, and just the finished table is left.
   EXPECT_EQ(Listing(dir.File("")), std::set<std::string>{"study.tsv"});
}

TEST(ResultsTable, RemovesATableThatIsNotCommitted)
{
   ScratchDir dir;
   {
      // The inner block ends the table's life before the folder is listed; its destructor has to
      // remove the temporary file.
      ResultsTable table;
      WriteRows(table, dir.File("study"), 3);
   }
   EXPECT_TRUE(Listing(dir.File("")).empty());
}

TEST(ResultsTable, RunThatStopsBeforeTheCommitLeavesNoTemporaryFileAndTheOlderTable)
{
   struct Case
   {
      const char* title;
      void (*stop)();
      int status;
   };
   const Case cases[] = {
       {"fatal error", [] { error("Something went wrong\n"); }, 1},
       {"fatal numeric error", [] { numerror("Something went wrong\n"); }, 1},
       {"exit", [] { std::exit(0); }, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      ScratchDir dir;
      const std::string prefix = dir.File("study");
      // The table of an earlier run stays as it was.
      WriteFile(prefix + ".tsv", "an older table\n");
      // std::exit destroys static objects but does not unwind the stack, so kept is destroyed and
      // table is not. The temporary file of table has to go by some other step at exit. The
      // statement runs in the child alone, so each case gets a fresh kept.
      EXPECT_EXIT(
          {
             if (std::freopen(dir.File("stdout.txt").c_str(), "w", stdout) == nullptr)
                std::exit(2);
             // A table that outlives main, as well as one on the stack.
             static ResultsTable kept;
             WriteRows(kept, prefix + "-kept", 5000);
             ResultsTable table;
             WriteRows(table, prefix, 5000);
             c.stop();
          },
          ::testing::ExitedWithCode(c.status), "");
      // Neither table was committed, so there is no study-kept.tsv and study.tsv is still the
      // older one.
      EXPECT_EQ(Listing(dir.File("")), (std::set<std::string>{"stdout.txt", "study.tsv"}));
      EXPECT_EQ(ReadWholeFile(prefix + ".tsv"), "an older table\n");
   }
}

TEST(ResultsTable, ChildProcessThatExitsLeavesTheParentsTable)
{
   ScratchDir dir;
   ResultsTable table;
   WriteRows(table, dir.File("study"), 2);
   // A forked child inherits the open table, and its exit runs the same cleanup as the parent's
   // would. It must leave the temporary file alone, or the Commit below would have nothing to put
   // in place.
   EXPECT_EXIT(std::exit(1), ::testing::ExitedWithCode(1), "");
   table.Commit();
   EXPECT_EQ(Listing(dir.File("")), std::set<std::string>{"study.tsv"});
}

TEST(ResultsTable, TableThatCannotBeCreatedStopsTheRun)
{
   ScratchDir dir;
   // A folder already bears the name the table would get. This has to be reported by Open, before
   // a long run has produced rows it cannot store.
   std::filesystem::create_directory(dir.File("folder.tsv"));
   struct Case
   {
      std::string prefix;
      const char* reason;
   };
   const Case cases[] = {
       {dir.File("missing/study"), "No such file or directory"},
       {dir.File("folder"), "Is a directory"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.prefix);
      ResultsTable table;
      EXPECT_FATAL_ERROR(table.Open(c.prefix), "The results table " + c.prefix +
                                                          ".tsv cannot be written (" + c.reason +
                                                          ")\n");
   }
   // The refused Open must not leave a temporary file beside the folder either.
   EXPECT_EQ(Listing(dir.File("")), std::set<std::string>{"folder.tsv"});
}

TEST(ResultsTable, WriteThatFailsStopsTheRunAndLeavesNoTable)
{
   // 64 KiB of rows fill the buffer, so the failure shows in Write; 10 rows show it only when
   // the commit flushes them.
   struct Case
   {
      int rows;
      bool commit;
   };
   // A row is about 150 bytes, so 5000 rows come to some 700 KB and pass the buffer many times
   // over, while 10 rows come to about 1.5 KB, which stays in the buffer but exceeds the limit of
   // 400 bytes.
   const Case cases[] = {{5000, false}, {10, true}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.rows);
      ScratchDir dir;
      const std::string prefix = dir.File("study");
      // Standard output goes to a second folder, so that the table's own folder can be expected to
      // be empty at the end.
      const ScratchDir outDir;
      const std::string out = outDir.File("stdout.txt");
      // The limit holds for the redirected standard output as well, so the error message has to
      // stay under 400 bytes to arrive whole. Status 4 is reached only if neither the writes nor
      // the commit failed, and status 2 only if the redirection did; both differ from the expected
      // 1.
      EXPECT_EXIT(
          {
             if (std::freopen(out.c_str(), "w", stdout) == nullptr)
                std::exit(2);
             LimitFileSize(400);
             ResultsTable table;
             WriteRows(table, prefix, c.rows);
             if (c.commit)
                table.Commit();
             std::exit(4);
          },
          ::testing::ExitedWithCode(1), "");
      // The reason is taken from strerror, so the check does not depend on the wording the system
      // uses for EFBIG.
      EXPECT_EQ(ReadWholeFile(out),
                FatalText("The results table " + prefix + ".tsv cannot be written (" +
                          std::strerror(EFBIG) + ")\n"));
      EXPECT_TRUE(Listing(dir.File("")).empty());
   }
}
