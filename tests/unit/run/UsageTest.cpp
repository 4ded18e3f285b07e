#include "Usage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Options.h"
#include "TestSupport.h"

namespace
{

// The usage text from the line that describes option (as "--name" or "-h, --help") to the
// line before the next option or the next blank line.
std::string Entry(const std::string& option)
{
   const std::string text = usageText;
   // The blank on both sides keeps "--out" from matching the start of a longer name. The second
   // search catches an option that stands last on its line.
   size_t at = text.find(" " + option + " ");
   if (at == std::string::npos)
      at = text.find(" " + option + "\n");
   if (at == std::string::npos)
      return "";
   // When no newline follows, end is npos, and substr below then runs to the end of the text.
   size_t end = text.find('\n', at);
   // Continuation lines start with 25 blanks.
   while (end != std::string::npos && text.compare(end + 1, 25, std::string(25, ' ')) == 0)
      end = text.find('\n', end + 1);
   return text.substr(at, end - at);
}

// The default the usage text shows for an option of the table, from the setting itself.
std::string Default(const LongParameterList& row)
{
   char number[32];
   switch (row.type)
   {
   case LongSwitch:
      return *static_cast<bool*>(row.value) ? "[on]" : "[off]";
   case LongInteger:
      std::snprintf(number, sizeof(number), "[%d]", *static_cast<int*>(row.value));
      return number;
   // %g drops trailing zeros, so 0.05 gives "[0.05]" and 1.0 gives "[1]"; the usage text has to
   // use the same form.
   case LongReal:
      std::snprintf(number, sizeof(number), "[%g]", *static_cast<double*>(row.value));
      return number;
   case LongString:
      // An empty string setting is shown as "[none]", not as "[]".
      if (static_cast<String*>(row.value)->Length() == 0)
         return "[none]";
      return std::string("[") + static_cast<String*>(row.value)->c_str() + "]";
   }
   return "";
}

// Every "--name" in text: two minus signs and at least two letters.
std::set<std::string> LongOptionsIn(const std::string& text)
{
   std::set<std::string> names;
   for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2))
   {
      // end stops at the first character that cannot continue a name, so "--gwas-ssf," yields
      // "gwas-ssf" and a hyphen with no letter after it is left out. The casts keep isalpha
      // defined for bytes above 127.
      size_t end = at + 2;
      // A name may hold a hyphen between letters (--gwas-ssf).
      while (end < text.size() &&
             (std::isalpha((unsigned char)text[end]) ||
              (text[end] == '-' && end + 1 < text.size() &&
               std::isalpha((unsigned char)text[end + 1]))))
         end++;
      std::string name = text.substr(at + 2, end - at - 2);
      // --NAME stands for any switch.
      if (name.size() >= 2 && name != "NAME")
         names.insert(name);
   }
   return names;
}

// The version that project() of CMakeLists.txt gives, e.g. "1.0.19".
std::string ProjectVersion()
{
   const std::string lists = ReadWholeFile(TARNWICK_SOURCE_DIR "/CMakeLists.txt");
   const std::string start = "project(tarnwick VERSION ";
   const size_t at = lists.find(start);
   if (at == std::string::npos)
      return "";
   const size_t from = at + start.size();
   return lists.substr(from, lists.find(' ', from) - from);
}

// text with every "\-" (a minus sign in a manual page) written as "-".
std::string PlainMinus(std::string text)
{
   // After the erase, at points to the minus sign itself, so searching on from there misses no
   // later pair. "tarnwick\-plot" becomes "tarnwick-plot".
   for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at))
      text.erase(at, 1);
   return text;
}

} // namespace

TEST(Usage, AnswersOnlyArgumentsThatAreExactlyHelpOrVersion)
{
   struct Case
   {
      std::vector<const char*> arguments;
      HelpRequest request;
   };
   // The first matching argument decides: "--version --help" gives Version and "-h --version"
   // gives Help. An argument counts even where an option's value would stand, as in "--datfile
   // --help".
   const Case cases[] = {
       {{}, HelpRequest::None},
       {{"--help"}, HelpRequest::Help},
       {{"-h"}, HelpRequest::Help},
       {{"--version"}, HelpRequest::Version},
       {{"-d", "x.dat", "--method", "simplex", "-h"}, HelpRequest::Help},
       {{"--datfile", "--help"}, HelpRequest::Help},
       {{"--version", "--help"}, HelpRequest::Version},
       {{"-h", "--version"}, HelpRequest::Help},
       // Abbreviations, other letter cases, values and single letters do not count.
       {{"--he"}, HelpRequest::None},
       {{"--HELP"}, HelpRequest::None},
       {{"-H"}, HelpRequest::None},
       {{"--help:on"}, HelpRequest::None},
       {{"-help"}, HelpRequest::None},
       {{"-hd"}, HelpRequest::None},
       {{"--vers"}, HelpRequest::None},
       {{"--versions"}, HelpRequest::None},
       {{"help", "version"}, HelpRequest::None},
   };
   for (const Case& c : cases)
   {
      Args args(c.arguments);
      SCOPED_TRACE(testing::PrintToString(c.arguments));
      EXPECT_EQ(FindHelpRequest(args.argc(), args.argv()), c.request);
   }
}

TEST(Usage, PrintsOnlyTheUsageTextOrOnlyTheVersionLine)
{
   struct Case
   {
      std::vector<const char*> arguments;
      bool answered;
      std::string printed;
   };
   ASSERT_NE(ProjectVersion(), "");
   const Case cases[] = {
       {{"--help"}, true, usageText},
       {{"--bogus", "-h"}, true, usageText},
       {{"--version"}, true, "tarnwick " + ProjectVersion() + "\n"},
       {{"--method", "simplex"}, false, ""},
   };
   for (const Case& c : cases)
   {
      Args args(c.arguments);
      SCOPED_TRACE(testing::PrintToString(c.arguments));
      bool answered = false;
      EXPECT_EQ(CaptureStdout([&] { answered = AnswerHelpRequest(args.argc(), args.argv()); }),
                c.printed);
      EXPECT_EQ(answered, c.answered);
   }
}

TEST(Usage, ListsEveryOptionOfTheTableWithItsDefault)
{
   Options options;
   int listed = 0;
   std::set<const void*> settings;
   for (const LongParameterList& row : options.table)
   {
      // A second name of a setting (PLINK 2's --sample for --sample-file) is documented in
      // the manual page and the README with the first.
      if (row.value == nullptr || !settings.insert(row.value).second)
         continue;
      SCOPED_TRACE(row.description);
      std::string entry = Entry(std::string("--") + row.description);
      ASSERT_NE(entry, "") << "no entry for --" << row.description;
      EXPECT_NE(entry.find(Default(row)), std::string::npos) << entry;
      listed++;
   }
   EXPECT_EQ(listed, 37);
}

TEST(Usage, ListsTheOptionsBeyondTheStartUpListingAndTheSingleLetters)
{
   struct Case
   {
      const char* option;
      const char* shown; // a piece of the entry: the default, or the long name of a letter
   };
   const Case cases[] = {
       {"--threads", "[0]"},
       {"--out", "[none]"},
       {"--vcf", "[none]"},
       {"--region", "[none]"},
       {"--bgen", "[none]"},
       {"--sample-file", "[none]"},
       {"--firth", "[off]"},
       {"--quantitative", "[off]"},
       {"--gwas-ssf", "[off]"},
       {"--html", "[off]"},
       {"--build", "[none]"},
       {"--xchr-model", "[2]"},
       {"--memory", "[none]"},
       {"-d,", "--datfile FILE"},
       {"-p,", "--pedfile FILE"},
       {"-i,", "--infofile FILE"},
       {"-g,", "--dosefile FILE"},
       {"-h,", "--help"},
       {"--version", "exit"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.option);
      std::string entry = Entry(c.option);
      ASSERT_NE(entry, "");
      EXPECT_NE(entry.find(c.shown), std::string::npos) << entry;
   }
}

TEST(Usage, FitsEightyColumnsAndEndsItsLastLine)
{
   const std::string text = usageText;
   ASSERT_FALSE(text.empty());
   EXPECT_EQ(text.back(), '\n');
   size_t start = 0;
   int lines = 0;
   while (start < text.size())
   {
      size_t end = text.find('\n', start);
      // The length leaves out the newline, so a line may hold exactly 80 characters.
      EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
      EXPECT_EQ(text.substr(start, end - start).find('\t'), std::string::npos);
      start = end + 1;
      lines++;
   }
   EXPECT_LE(lines, 70);
   EXPECT_NE(text.find("Switches flip:"), std::string::npos);
   EXPECT_NE(text.find("Example:\n  tarnwick "), std::string::npos);
   EXPECT_NE(text.find("man tarnwick"), std::string::npos);
}

TEST(Usage, EveryOptionIsInTheManualPageAndTheReadme)
{
   const std::string page = ReadWholeFile(TARNWICK_SOURCE_DIR "/man/tarnwick.1.in");
   const std::string readme = ReadWholeFile(TARNWICK_SOURCE_DIR "/README.md");
   ASSERT_FALSE(page.empty());
   ASSERT_FALSE(readme.empty());
   std::string plainPage = PlainMinus(page);
   std::set<std::string> options = LongOptionsIn(usageText);
   EXPECT_GE(options.size(), 19u);
   for (const std::string& name : options)
   {
      SCOPED_TRACE(name);
      EXPECT_NE(plainPage.find("--" + name), std::string::npos) << "not in man/tarnwick.1.in";
      EXPECT_NE(readme.find("`--" + name), std::string::npos) << "not in README.md";
   }
}

// The news begin with the version that --version prints, and the manual page names the
// plot tool's page.
TEST(Usage, NewsBeginWithTheVersionAndTheManualPageNamesThePlotTool)
{
   const std::string news = ReadWholeFile(TARNWICK_SOURCE_DIR "/NEWS.md");
   const size_t heading = news.find("\n## ");
   ASSERT_NE(heading, std::string::npos);
   const size_t end = news.find('\n', heading + 1);
   EXPECT_EQ("tarnwick " + news.substr(heading + 4, end - heading - 4), versionLine);

   const std::string page = ReadWholeFile(TARNWICK_SOURCE_DIR "/man/tarnwick.1.in");
   const size_t seeAlso = page.find(".SH SEE ALSO");
   ASSERT_NE(seeAlso, std::string::npos);
   EXPECT_NE(page.find("tarnwick\\-plot (1)", seeAlso), std::string::npos);
}

// The configured manual page names the version of project() in its title line and under
// --version; its template names none.
TEST(Usage, TheManualPageIsConfiguredWithTheProjectVersion)
{
   const std::string version = ProjectVersion();
   ASSERT_NE(version, "");
   EXPECT_EQ(versionLine, "tarnwick " + version);
   const std::string page = ReadWholeFile(TARNWICK_BINARY_DIR "/man/tarnwick.1");
   ASSERT_FALSE(page.empty());
   EXPECT_EQ(page.find(".TH TARNWICK 1 \"\" \"tarnwick " + version + "\" \"User Commands\"\n"), 0u);
   EXPECT_NE(page.find(".RB \\(lq \"tarnwick " + version + "\" \\(rq\n"), std::string::npos);
   for (const std::string name : {"tarnwick.1", "tarnwick-plot.1", "tarnwick-report.1"})
   {
      SCOPED_TRACE(name);
      const std::string source = ReadWholeFile(TARNWICK_SOURCE_DIR "/man/" + name + ".in");
      EXPECT_EQ(source.find(version), std::string::npos);
      EXPECT_NE(source.find("tarnwick @PROJECT_VERSION@"), std::string::npos);
      const std::string configured = ReadWholeFile(TARNWICK_BINARY_DIR "/man/" + name);
      EXPECT_NE(configured.find("\"tarnwick " + version + "\""), std::string::npos);
   }
}
