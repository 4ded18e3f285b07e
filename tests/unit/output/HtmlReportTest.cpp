/*
 * Checks the HTML report page and the functions behind its numbers: genomic inflation, the text of
 * small P values and beta quantiles. The page tests feed an HtmlReportBuilder in a fixed order,
 * SetHeader, then AddLine per table row, then Page, and search the returned string for literal
 * markup. SetHeader and AddLine return false and explain themselves in problem when they refuse
 * their input. ReadRunDescriptions goes the other way and recovers the run facts from a finished
 * page.
 */
#include "output/HtmlReport.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/ResultsTable.h"

namespace
{

// A table line of the header's layout with the fields the page reads; the others "x".
std::string Line(const std::string& trait, const std::string& chrom, const std::string& pos,
                 const std::string& id, const std::string& log10p, const std::string& chisq = "1",
                 const std::string& flag = ".", const std::string& model = "LOGISTIC")
{
   // #TRAIT CHROM POS ID A1 A2 A1_FREQ RSQ N N_CASES N_CONTROLS MODEL BETA OR SE WALD_CHISQ P
   // LOG10P LR_CHISQ LR_P LR_LOG10P FLAG
   return trait + "\t" + chrom + "\t" + pos + "\t" + id + "\tA\tG\t0.3\t0.9\t100\t50\t50\t" +
          model + "\t0.1\t1.1\t0.05\t" + chisq + "\tp" + id + "\t" + log10p + "\tx\tx\tx\t" + flag;
}

std::string Header()
{
   std::string header = ResultsTableHeader();
   // SetHeader gets the header without its line break, just as AddLine gets the rows that Line
   // builds.
   header.pop_back();
   return header;
}

// The lead markers of the loci table of the page, in order.
std::vector<std::string> Leads(const std::string& page)
{
   std::vector<std::string> leads;
   // Starting at the loci table and stopping at its end keeps rows of other tables out. Without
   // such a table each find returns npos, the loop condition is false at once and the list stays
   // empty.
   size_t at = page.find("<table class=\"loci sortable\">");
   size_t end = page.find("</table>", at);
   for (size_t row = page.find("<tr><td>", at); row < end; row = page.find("<tr><td>", row + 1))
   {
      // The lead's name is in the second cell, so the search skips the first; 9 is the length of
      // "</td><td>".
      size_t first = page.find("</td><td>", row) + 9;
      leads.push_back(page.substr(first, page.find("</td>", first) - first));
   }
   return leads;
}

// The text after the first from up to the next to. It is empty when from is absent, and runs to
// the end of the page when to is absent.
std::string Between(const std::string& page, const std::string& from, const std::string& to)
{
   size_t at = page.find(from);
   if (at == std::string::npos)
      return "";
   at += from.size();
   return page.substr(at, page.find(to, at) - at);
}

} // namespace

TEST(HtmlReport, GenomicInflationIsTheMedianOverTheChiSquareMedian)
{
   const double nan = std::nan(""), inf = INFINITY;
   struct Case
   {
      std::vector<double> values;
      // The median is taken over finite values: NaN, 5, inf, 1, -inf and 3 leave 1, 3 and 5, so 3.
      // An even count takes the mean of the middle two, as 2 and 3 give 2.5. With no finite value
      // the result is NaN.
      double median; // NaN: none
   } cases[] = {
      {{3, 1, 2}, 2},
      {{4, 1, 3, 2}, 2.5},
      {{nan, 5, inf, 1, -inf, 3}, 3},
      {{0.4549364}, 0.4549364},
      {{nan, inf}, nan},
      {{}, nan},
   };
   for (Case& c : cases)
   {
      const double lambda = GenomicInflation(c.values);
      // NaN compares unequal even to itself, so it needs a check of its own.
      if (std::isnan(c.median))
         EXPECT_TRUE(std::isnan(lambda));
      else
         EXPECT_DOUBLE_EQ(lambda, c.median / 0.4549364);
   }
}

TEST(HtmlReport, SmallestPIsWrittenAsTarnwickPlotWritesIt)
{
   // tarnwick-plot's p_text of the same -log10 P.
   const struct
   {
      double log10p;
      // Six significant digits at most. The exponent can lie far below what a double holds, so the
      // text has to come from the logarithm: 1087.684 is 1088 - 0.316, and 10^0.316 = 2.07014,
      // hence 2.07014e-1088.
      const char* text;
   } cases[] = {{6.0, "1e-06"},           {0.5, "0.316228"},       {299.99, "1.02329e-300"},
                {300.0, "1e-300"},         {1087.684, "2.07014e-1088"}, {0.0, "1"},
                {-std::log10(5e-8), "5e-08"}};
   for (const auto& c : cases)
      EXPECT_EQ(SmallestPText(c.log10p), c.text) << c.log10p;
}

TEST(HtmlReport, BetaQuantilesAgreeWithScipy)
{
   // scipy.stats.beta.ppf(q, a, b).
   const struct
   {
      // With a = 1 the quantile has a closed form, 1 - (1 - q)^(1/b), handy for checking a new
      // row: q = 0.975 and b = 1999 give 1 - 0.025^(1/1999) = 0.00184366.
      double q, a, b, quantile;
   } cases[] = {{0.975, 1, 1999, 0.0018436607739238098},   {0.025, 1, 1999, 1.2665156406679566e-05},
                {0.5, 3, 5, 0.3641160864480825},           {0.975, 1000, 9001, 0.10594431650725068},
                {0.025, 1, 1e7, 2.5317807952240303e-09},   {0.975, 5e6, 5e6 + 1, 0.5003098474786578}};
   // The tolerance is relative to the expected value. A fixed 1e-6 would accept 0 for the quantile
   // near 2.5e-9.
   for (const auto& c : cases)
      EXPECT_NEAR(BetaQuantile(c.q, c.a, c.b), c.quantile, c.quantile * 1e-6) << c.a << " " << c.b;
}

TEST(HtmlReport, RunDescriptionsReadBackFromThePage)
{
   RunDescription run;
   run.name = "chunk \"1\"";
   run.version = "tarnwick 1.0.19";
   // Quotes, a closing script tag, a backslash and a tab each need escaping inside the script
   // element, and the command must still come back unchanged.
   run.command = "tarnwick --out 'a b' --html </script> \\ \t end";
   run.start = "2027-01-05 04:30:17 UTC";
   run.wall = "1.25";
   run.cpu = "2.50";
   run.threads = "4";
   run.inputs = {{"--vcf chr20.vcf.gz", "1234"}, {"--pheno p.psam", "not found"}};
   // The second note holds a two-byte UTF-8 letter and a control character, which must survive the
   // round trip as well.
   run.notes = {"--keep keep.txt: 300 of the 400 persons are kept", "caf\xc3\xa9 \x01"};
   run.persons = {{"with dosages", "396"}};
   run.markers = {{"counted by the source", "2000"}};
   run.traits = {{"T2D", "139 cases, 226 controls"}, {"QT", "103 persons"}};
   // One list per trait, matched to traits by position: T2D has one entry, and the empty list of
   // QT must come back as an empty list so that the positions still agree.
   run.traitLeftOut = {{{"without a status", "9"}}, {}};
   HtmlReportBuilder builder;
   std::string problem;
   ASSERT_TRUE(builder.SetHeader(Header(), problem));
   const std::string line = Line("T2D", "1", "100", "rs1", "0.5");
   ASSERT_TRUE(builder.AddLine(line.data(), line.size(), problem));
   // The same run goes in twice to show that a page holds a list of runs and keeps their number.
   const std::string page = builder.Page({run, run}, "title");
   // No text of the facts ends the script element that holds them.
   EXPECT_EQ(page.find("</script> \\"), std::string::npos);

   std::vector<RunDescription> read;
   ASSERT_TRUE(ReadRunDescriptions(page, read, problem)) << problem;
   ASSERT_EQ(read.size(), 2u);
   for (const RunDescription& r : read)
   {
      EXPECT_EQ(r.name, run.name);
      EXPECT_EQ(r.command, run.command);
      EXPECT_EQ(r.start, run.start);
      EXPECT_EQ(r.wall, run.wall);
      EXPECT_EQ(r.cpu, run.cpu);
      EXPECT_EQ(r.threads, run.threads);
      EXPECT_EQ(r.inputs, run.inputs);
      EXPECT_EQ(r.notes, run.notes);
      EXPECT_EQ(r.persons, run.persons);
      EXPECT_EQ(r.markers, run.markers);
      EXPECT_EQ(r.traits, run.traits);
      EXPECT_EQ(r.traitLeftOut, run.traitLeftOut);
   }
}

TEST(HtmlReport, PagesWithoutFactsAreRefused)
{
   const struct
   {
      std::string page;
      // The cases go from outside in: no facts element, an element without its closing tag, text
      // that is not JSON, and valid JSON whose entry is a string where an object is needed. The
      // last two share a message.
      const char* problem;
   } cases[] = {
      {"<html></html>", "it is not a report of tarnwick --html (no run facts in it)"},
      {"<script type=\"application/json\" id=\"tarnwick-facts\">[{\"name\":\"a\"}",
       "its run facts are cut short"},
      {"<script type=\"application/json\" id=\"tarnwick-facts\">[{\"name\":}]</script>",
       "its run facts cannot be read"},
      {"<script type=\"application/json\" id=\"tarnwick-facts\">[\"a\"]</script>",
       "its run facts cannot be read"},
   };
   for (const auto& c : cases)
   {
      std::vector<RunDescription> runs;
      std::string problem;
      EXPECT_FALSE(ReadRunDescriptions(c.page, runs, problem));
      EXPECT_EQ(problem, c.problem);
   }
}

TEST(HtmlReport, TablesWithoutTheColumnsOrFieldsAreRefused)
{
   HtmlReportBuilder builder;
   std::string problem;
   // The four columns present are accepted and the message names the first one missing after them.
   EXPECT_FALSE(builder.SetHeader("#TRAIT\tCHROM\tPOS\tID", problem));
   EXPECT_EQ(problem, "the header does not name A1");
   std::string header = Header();
   // The column names are complete here but moved one place to the right; #TRAIT is not accepted
   // as the second column.
   EXPECT_FALSE(builder.SetHeader("X\t" + header, problem));
   EXPECT_EQ(problem, "the header does not name #TRAIT");
   // The same builder takes a good header after two refusals, so a refused header does not spoil
   // it.
   ASSERT_TRUE(builder.SetHeader(header, problem));
   const std::string shortLine = "T2D\t1\t100";
   EXPECT_FALSE(builder.AddLine(shortLine.data(), shortLine.size(), problem));
   EXPECT_EQ(problem, "3 fields, the header has 22");
   // The field starts with a valid number, so this holds only if the whole field has to parse. NA
   // is no such error, as the tests below add rows with it.
   const std::string badP = Line("T2D", "1", "100", "rs1", "1e-3x");
   EXPECT_FALSE(builder.AddLine(badP.data(), badP.size(), problem));
   EXPECT_EQ(problem, "LOG10P or WALD_CHISQ is not a number");
}

TEST(HtmlReport, LociAreTheStrongestMarkersAndThoseWithin500kb)
{
   HtmlReportBuilder builder;
   std::string problem;
   ASSERT_TRUE(builder.SetHeader(Header(), problem));
   // The threshold 5e-8 is 7.30103 on the -log10 scale, which puts h at 7.3 just short of it.
   const std::vector<std::string> lines = {
      Line("T2D", "1", "1000000", "a", "9"),      // lead of the first locus (second strongest)
      Line("T2D", "1", "1500000", "b", "8"),      // 500 kb from a: in a's locus
      Line("T2D", "1", "500000", "c", "7.5"),     // 500 kb from a on the other side
      Line("T2D", "1", "1500001", "d", "8.5"),    // 500,001 bp from a: a locus of its own
      Line("T2D", "2", "1000000", "e", "10"),     // the strongest, on another chromosome
      Line("T2D", "NA", "NA", "f", "12"),         // without a position: a locus of its own
      Line("T2D", "NA", "NA", "g", "8"),          // so is this one
      Line("T2D", "1", "1000100", "h", "7.3"),    // P just above 5e-8: no locus
      Line("T2D", "1", "1000200", "i", "NA", "NA", "FIT_FAILED"),
   };
   for (const std::string& line : lines)
      ASSERT_TRUE(builder.AddLine(line.data(), line.size(), problem)) << problem;
   const std::string page = builder.Page({}, "t");
   // Loci are formed from the strongest marker down: f 12, e 10, a 9, d 8.5, g 8. That order
   // matters for b, which lies one base from d but is claimed by a first. h lies inside a's
   // window, yet a's locus counts 3 markers because h misses the threshold.
   EXPECT_EQ(Leads(page), (std::vector<std::string>{"f", "e", "a", "d", "g"}));
   EXPECT_NE(page.find("<h3>Loci with P &lt; 5e-8: 5</h3>"), std::string::npos);
   // a's locus: a, b and c, from 500,000 to 1,500,000.
   EXPECT_NE(page.find("<td>a</td><td>1</td><td>1000000</td><td>A</td><td>G</td><td>0.1</td>"
                       "<td>0.05</td><td>pa</td><td>0.3</td><td>0.9</td><td>100</td>"
                       "<td>LOGISTIC</td><td>.</td><td>3</td><td>500000</td><td>1500000</td>"),
             std::string::npos);
   EXPECT_EQ(Between(page, "<span class=\"lead\">", "</span>"), "f");
   // Of the nine rows only i, whose LOG10P is NA, is left out; f and g count as plotted although
   // they have no position.
   EXPECT_NE(page.find("T2D: 8 markers plotted, 1 left out"), std::string::npos);
}

TEST(HtmlReport, WithoutLociTheTwentyStrongestAreListed)
{
   HtmlReportBuilder builder;
   std::string problem;
   ASSERT_TRUE(builder.SetHeader(Header(), problem));
   std::vector<std::string> expected;
   // 7 and 30 share no factor, so each rank from 0 to 29 occurs once. The largest value is 29 *
   // 0.2 = 5.8, below the 7.30103 that a locus needs.
   for (int i = 0; i < 30; i++)
   {
      // -log10 P of 0, 0.2, ..., 5.8 in a scrambled order; ties keep the table's order.
      const int rank = (i * 7) % 30;
      const std::string line =
         Line("CAD", "3", std::to_string(1000 + i), "m" + std::to_string(i), std::to_string(rank * 0.2));
      ASSERT_TRUE(builder.AddLine(line.data(), line.size(), problem));
   }
   // Ranks 29 down to 10 are the twenty strongest. The inner loop finds the marker with that rank:
   // for 29 it is m17, as 17 * 7 = 119 leaves 29 when divided by 30.
   for (int rank = 29; rank >= 10; rank--)
      for (int i = 0; i < 30; i++)
         if ((i * 7) % 30 == rank)
            expected.push_back("m" + std::to_string(i));
   const std::string page = builder.Page({}, "t");
   EXPECT_EQ(Leads(page), expected);
   EXPECT_NE(page.find("No marker reaches P &lt; 5e-8: the 20 strongest"), std::string::npos);
}

TEST(HtmlReport, FlagsAreCountedPerCodeAndTrait)
{
   HtmlReportBuilder builder;
   std::string problem;
   ASSERT_TRUE(builder.SetHeader(Header(), problem));
   const std::vector<std::string> lines = {
      Line("T2D", "1", "1", "a", "NA", "NA", "LOW_RSQ,ONE_GROUP"),
      Line("T2D", "1", "2", "b", "1", "2", "LARGE_EFFECT"),
      Line("T2D", "1", "3", "c", "1"),
      Line("QT", "1", "1", "a", "NA", "NA", "FIT_FAILED", "LINEAR"),
      Line("QT", "1", "2", "b", "NA", "NA", "LOW_RSQ", "SCORE"),
   };
   for (const std::string& line : lines)
      ASSERT_TRUE(builder.AddLine(line.data(), line.size(), problem)) << problem;
   const std::string page = builder.Page({}, "t");
   // The columns are the code, T2D, QT and their sum. A row with two codes counts under both, as a
   // of T2D does for LOW_RSQ and ONE_GROUP. The "." of c gets no row, which the closing tbody tag
   // right after FIT_FAILED confirms.
   EXPECT_NE(page.find("<tbody>\n<tr><td>LOW_RSQ</td><td>1</td><td>1</td><td>2</td></tr>\n"
                       "<tr><td>ONE_GROUP</td><td>1</td><td>0</td><td>1</td></tr>\n"
                       "<tr><td>LARGE_EFFECT</td><td>1</td><td>0</td><td>1</td></tr>\n"
                       "<tr><td>FIT_FAILED</td><td>0</td><td>1</td><td>1</td></tr>\n</tbody>"),
             std::string::npos);
   // Whatever MODEL the rows carry is shown.
   EXPECT_NE(page.find("(MODEL: LINEAR 1, SCORE 1)"), std::string::npos);
   // Exactly one element per trait carries data-trait.
   size_t count = 0;
   for (size_t at = page.find("data-trait="); at != std::string::npos; at = page.find("data-trait=", at + 1))
      count++;
   EXPECT_EQ(count, 2u);
}
