/*
 * Checks how long command line options are matched to rows of a table, how their values are read
 * and how the table is listed. Most tests go through RunCases, which builds a new Table, lets its
 * ParameterList read a command line, and compares the variables behind the rows and the collected
 * messages with what is expected. The listing tests capture what Status prints, with its exact
 * spacing and line breaks. Others call Translate, TranslateExtras or FindRow directly, to see one
 * step without the list around it.
 */
#include "params/Parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace
{

// A real option holding exactly this value is listed by its name alone, as "--none" shows in the
// test of each kind of value.
const double missing = 6.66666e-66;

// Builds the indent of a continued line in expected listings. It is as wide as the title column
// with its colon: "   Input Files :" takes 16 columns, and the item then adds its own leading
// space.
std::string Blanks(int n)
{
   return std::string(n, ' ');
}

// The values of the test table, compared as a whole after each command line.
struct Values
{
   // These defaults repeat those of Table and have to be changed together with them. A case
   // describes only what differs from them, so a mismatch would fail every case that leaves the
   // field alone.
   std::string datfile = "a.dat", dosefile = "a.dose", pedfile = "a.ped";
   bool summary = true;
   int nrounds = 20;
   double threshold = 0.5;
   bool alpha = true, beta = false, gamma = false;
   std::string oldname = "old", oldpath = "path", datfileTwin = "twin";
};

// Three groups of listed options, an exclusive run of three switches, and after the marker
// row two unlisted names plus a second "datfile" that the listed one hides.
struct Table
{
   String datfile{"a.dat"}, dosefile{"a.dose"}, pedfile{"a.ped"};
   bool summary = true;
   int nrounds = 20;
   double threshold = 0.5;
   bool alpha = true, beta = false, gamma = false;
   String oldname{"old"}, oldpath{"path"}, datfileTwin{"twin"};

   // Each row gives a name, the address of the variable, whether it belongs to an exclusive run,
   // and the kind. The kind decides how the address is used, so it has to fit the variable:
   // LongString for String, LongSwitch for bool, LongInteger for int, LongReal for double. The
   // long title near the end stands after the LongUnlisted row, so it must neither be printed nor
   // widen the title column.
   LongParameterList rows[19] = {
       {nullptr, nullptr, false, LongGroup},
       {"Input Files", nullptr, false, LongGroup},
       {"datfile", &datfile, false, LongString},
       {"dosefile", &dosefile, false, LongString},
       {"pedfile", &pedfile, false, LongString},
       {"Settings", nullptr, false, LongGroup},
       {"summary", &summary, false, LongSwitch},
       {"nrounds", &nrounds, false, LongInteger},
       {"threshold", &threshold, false, LongReal},
       {"Mode", nullptr, false, LongGroup},
       {"alpha", &alpha, true, LongSwitch},
       {"beta", &beta, true, LongSwitch},
       {"gamma", &gamma, true, LongSwitch},
       {"Hidden Options", nullptr, false, LongUnlisted},
       {"oldname", &oldname, false, LongString},
       {"oldpath", &oldpath, false, LongString},
       {"datfile", &datfileTwin, false, LongString},
       {"A Much Longer Unlisted Group Title", nullptr, false, LongGroup},
       {nullptr, nullptr, false, LongGroup},
   };

   // Declared after the variables and the rows, so it is built after them and destroyed before
   // them.
   ParameterList list;

   Table() { list.Add(new LongParameters("Test Options", rows)); }
   // The rows hold addresses of this object's own members. A copy would carry rows that still
   // point into the original.
   Table(const Table&) = delete;

   void Read(const std::vector<const char*>& arguments)
   {
      // Messages number the arguments from 1 in the order given here: in {"--d", "x"} the x is
      // reported as #2.
      Args args(arguments);
      list.Read(args.argc(), args.argv());
   }

   // Copies the state into standard strings, so that a later comparison goes by content and gives
   // readable failures.
   Values Current() const
   {
      Values v;
      v.datfile = datfile.c_str();
      v.dosefile = dosefile.c_str();
      v.pedfile = pedfile.c_str();
      v.summary = summary;
      v.nrounds = nrounds;
      v.threshold = threshold;
      v.alpha = alpha;
      v.beta = beta;
      v.gamma = gamma;
      v.oldname = oldname.c_str();
      v.oldpath = oldpath.c_str();
      v.datfileTwin = datfileTwin.c_str();
      return v;
   }
};

// Uses checks that do not stop the test, so one run reports all fields that differ and names each
// of them.
void ExpectValues(const Values& actual, const Values& expected)
{
   EXPECT_EQ(actual.datfile, expected.datfile);
   EXPECT_EQ(actual.dosefile, expected.dosefile);
   EXPECT_EQ(actual.pedfile, expected.pedfile);
   EXPECT_EQ(actual.summary, expected.summary);
   EXPECT_EQ(actual.nrounds, expected.nrounds);
   EXPECT_EQ(actual.threshold, expected.threshold);
   EXPECT_EQ(actual.alpha, expected.alpha);
   EXPECT_EQ(actual.beta, expected.beta);
   EXPECT_EQ(actual.gamma, expected.gamma);
   EXPECT_EQ(actual.oldname, expected.oldname);
   EXPECT_EQ(actual.oldpath, expected.oldpath);
   EXPECT_EQ(actual.datfileTwin, expected.datfileTwin);
}

// One command line and its outcome. An empty change means that all variables keep their defaults,
// and messages is compared as a whole, so an empty text demands that nothing was reported.
struct Case
{
   std::vector<const char*> args;
   std::function<void(Values&)> change;
   const char* messages;
};

void RunCases(const std::vector<Case>& cases)
{
   for (const Case& c : cases)
   {
      // The command line serves as the label of the case, since the cases have no titles.
      SCOPED_TRACE(
          ::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
      // Needs to be new for each case: names without a value toggle what is there, so a leftover
      // state would change the next result.
      Table table;
      table.Read(c.args);
      Values expected;
      if (c.change)
         c.change(expected);
      ExpectValues(table.Current(), expected);
      EXPECT_STREQ(table.list.Messages().c_str(), c.messages);
   }
}

} // namespace

TEST(LongParameters, MatchesNamesByAnyUnambiguousBeginningIgnoringCase)
{
   // "--da" is enough for datfile because dosefile parts from it at the second letter, while "--d"
   // fits both. The unlisted second datfile does not make the name ambiguous. A name that is not
   // resolved does not take the argument after it, which is then reported separately as ignored. A
   // longer name such as "--datfilex" matches nothing, and of repeated options the last one
   // counts.
   RunCases({
       {{"--da", "x"}, [](Values& v) { v.datfile = "x"; }, ""},
       {{"--DATFILE", "x"}, [](Values& v) { v.datfile = "x"; }, ""},
       {{"--dO", "x"}, [](Values& v) { v.dosefile = "x"; }, ""},
       {{"--p", "x"}, [](Values& v) { v.pedfile = "x"; }, ""},
       {{"--d", "x"},
        nullptr,
        "Command line parameter --d is ambiguous\nCommand line parameter x (#2) ignored\n"},
       {{"--zz"}, nullptr, "Command line parameter --zz is undefined\n"},
       {{"--datfilex", "x"},
        nullptr,
        "Command line parameter --datfilex is undefined\nCommand line parameter x (#2) ignored\n"},
       {{"--da", "x", "--da", "y"}, [](Values& v) { v.datfile = "y"; }, ""},
   });
}

TEST(LongParameters, TakesAStringValueAfterAColonOrAsTheNextArgument)
{
   // Only the first colon separates name and value, so "--da:x:y" gives "x:y". A colon with
   // nothing after it sets an empty string, but a name at the end of the line leaves "a.dat" in
   // place. The next argument is taken even if it looks like an option: "--pedfile" becomes the
   // value of datfile and pedfile keeps its own.
   RunCases({
       {{"--datfile:value"}, [](Values& v) { v.datfile = "value"; }, ""},
       {{"--datfile", "value"}, [](Values& v) { v.datfile = "value"; }, ""},
       {{"--da:x:y"}, [](Values& v) { v.datfile = "x:y"; }, ""},
       {{"--datfile"}, nullptr, ""},
       {{"--datfile:"}, [](Values& v) { v.datfile = ""; }, ""},
       {{"--datfile", "--pedfile"}, [](Values& v) { v.datfile = "--pedfile"; }, ""},
       {{"--d:x"}, nullptr, "Command line parameter --d:x is ambiguous\n"},
       {{"--zz:x"}, nullptr, "Command line parameter --zz:x is undefined\n"},
   });
}

TEST(LongParameters, TogglesSwitchesByNameAndSetsThemByValue)
{
   // The summary switch starts on, so "--s" turns it off and a second one turns it on again. After
   // a colon, "on" in any case sets it and other text clears it, even "1". The empty value also
   // clears: after "--s" has turned the switch off, "--s:" leaves it off, where a toggle would
   // have turned it on. A switch does not take the next argument, so foo is ignored.
   RunCases({
       {{"--s"}, [](Values& v) { v.summary = false; }, ""},
       {{"--s", "--SUMMARY"}, nullptr, ""},
       {{"--s", "--s:on"}, nullptr, ""},
       {{"--s", "--s:On"}, nullptr, ""},
       {{"--s:off"}, [](Values& v) { v.summary = false; }, ""},
       {{"--s:1"}, [](Values& v) { v.summary = false; }, ""},
       {{"--s", "--s:"}, [](Values& v) { v.summary = false; }, ""},
       {{"--s", "foo"},
        [](Values& v) { v.summary = false; },
        "Command line parameter foo (#2) ignored\n"},
   });
}

TEST(LongParameters, TogglesIntegersBetweenZeroAndOneWithoutAValue)
{
   // Without a number, any nonzero value becomes 0 and 0 becomes 1, so two uses of "--n" lead from
   // 20 to 0 to 1. A following argument is taken only if it is a number, and "-5" is one despite
   // its dash. After a colon the reading is more lenient: ON and OFF stand for 1 and 0, "0x10" is
   // read as 16, and "12abc" gives the 12 it begins with.
   RunCases({
       {{"--n"}, [](Values& v) { v.nrounds = 0; }, ""},
       {{"--n", "--n"}, [](Values& v) { v.nrounds = 1; }, ""},
       {{"--n:7"}, [](Values& v) { v.nrounds = 7; }, ""},
       {{"--n", "7"}, [](Values& v) { v.nrounds = 7; }, ""},
       {{"--n", "-5"}, [](Values& v) { v.nrounds = -5; }, ""},
       {{"--n", "x"}, [](Values& v) { v.nrounds = 0; }, "Command line parameter x (#2) ignored\n"},
       {{"--n:ON"}, [](Values& v) { v.nrounds = 1; }, ""},
       {{"--n:OFF"}, [](Values& v) { v.nrounds = 0; }, ""},
       {{"--n:0x10"}, [](Values& v) { v.nrounds = 16; }, ""},
       {{"--n:12abc"}, [](Values& v) { v.nrounds = 12; }, ""},
   });
}

TEST(LongParameters, SetsRealsOnlyFromAValue)
{
   // A real has no toggle, so "--t" alone leaves 0.5 unchanged. The next argument has to be a
   // number as a whole: "1.2.3" is refused and ignored, not read as 1.2.
   RunCases({
       {{"--t", "0.25"}, [](Values& v) { v.threshold = 0.25; }, ""},
       {{"--t:1e-3"}, [](Values& v) { v.threshold = 0.001; }, ""},
       {{"--t", "-2"}, [](Values& v) { v.threshold = -2.0; }, ""},
       {{"--t"}, nullptr, ""},
       {{"--t", "x"}, nullptr, "Command line parameter x (#2) ignored\n"},
       {{"--t", "1.2.3"}, nullptr, "Command line parameter 1.2.3 (#2) ignored\n"},
   });
}

TEST(LongParameters, ClearsTheOtherSwitchesOfAnExclusiveRun)
{
   // Turning a switch on clears the others of its run, including alpha, which is on by default.
   // Turning one off restores nothing: "--beta" and then "--beta:off" leaves all three off. A
   // plain "--alpha" is still a toggle, so it also ends with none set.
   RunCases({
       {{"--beta"},
        [](Values& v)
        {
           v.alpha = false;
           v.beta = true;
        },
        ""},
       {{"--gamma:on"},
        [](Values& v)
        {
           v.alpha = false;
           v.gamma = true;
        },
        ""},
       {{"--alpha:off"}, [](Values& v) { v.alpha = false; }, ""},
       {{"--beta", "--beta:off"}, [](Values& v) { v.alpha = false; }, ""},
       {{"--alpha"}, [](Values& v) { v.alpha = false; }, ""},
       // The run stops at the group heading and the marker row: nothing else changes.
       {{"--gamma"},
        [](Values& v)
        {
           v.alpha = false;
           v.gamma = true;
        },
        ""},
   });
}

TEST(LongParameters, AcceptsUnlistedNamesButPrefersListedOnes)
{
   // Unlisted names can be shortened too, as "--oldn" shows. A beginning shared by unlisted names
   // only, such as "--old", is reported as undefined and not as ambiguous. With "--datfile" the
   // listed row gets the value and datfileTwin keeps "twin".
   RunCases({
       {{"--oldn", "x"}, [](Values& v) { v.oldname = "x"; }, ""},
       {{"--oldpath:y"}, [](Values& v) { v.oldpath = "y"; }, ""},
       {{"--datfile", "x"}, [](Values& v) { v.datfile = "x"; }, ""},
       {{"--old", "x"},
        nullptr,
        "Command line parameter --old is undefined\nCommand line parameter x (#2) ignored\n"},
   });
}

TEST(LongParameters, ListsGroupsOfOptionsWithTheirValues)
{
   Table table;
   // Titles are aligned at their right end to the longest listed one, "Input Files". A switch that
   // is off shows only its name, and the unlisted options do not appear at all.
   EXPECT_EQ(CaptureStdout([&] { table.list.Status(); }),
             "\nThe following parameters are in effect:\n"
             "\nTest Options\n"
             "   Input Files : --datfile [a.dat], --dosefile [a.dose], --pedfile [a.ped]\n"
             "      Settings : --summary [ON], --nrounds [20], --threshold [0.50]\n"
             "          Mode : --alpha [ON], --beta, --gamma\n"
             "\n");
}

TEST(LongParameters, WrapsLongGroupsOntoIndentedLines)
{
   Table table;
   // After "--nrounds" comes another option and not a number, so nrounds is toggled from 20 to 0,
   // and the listing shows a zero integer by name alone. The toggled summary loses its [ON] in the
   // same way. 0.001 is too small for two decimals and is printed as 1.0e-03.
   table.Read({"--datfile", "study_phase2_chromosome22_imputed_phenotypes.dat", "--summary",
               "--nrounds", "--t:0.001", "--beta"});
   EXPECT_EQ(CaptureStdout([&] { table.list.Status(); }),
             "\nThe following parameters are in effect:\n"
             "\nTest Options\n"
             "   Input Files : --datfile [study_phase2_chromosome22_imputed_phenotypes.dat],\n" +
                 Blanks(16) + " --dosefile [a.dose], --pedfile [a.ped]\n" +
                 "      Settings : --summary, --nrounds, --threshold [1.0e-03]\n"
                 "          Mode : --alpha, --beta [ON], --gamma\n"
                 "\n");
}

TEST(LongParameters, BreaksALineOnlyWhenItWouldPassColumn78)
{
   // Without group headings the indent is 0; the first item is 7 columns more than its value.
   String a, b("x"), c("y");
   LongParameterList rows[] = {
       {nullptr, nullptr, false, LongGroup}, {"a", &a, false, LongString},
       {"b", &b, false, LongString},         {"c", &c, false, LongString},
       {nullptr, nullptr, false, LongGroup},
   };
   // Serves all three listings: its rows hold the address of a, so each new value shows up without
   // building the table again. The empty title prints no heading.
   LongParameters options("", rows);

   a = std::string(62, 'v').c_str(); // 69 + 9 columns: exactly 78
   EXPECT_EQ(CaptureStdout([&] { options.Status(); }),
             " --a [" + std::string(62, 'v') + "], --b [x],\n --c [y]\n");

   a = std::string(63, 'v').c_str(); // 70 + 9 columns: one too many
   EXPECT_EQ(CaptureStdout([&] { options.Status(); }),
             " --a [" + std::string(63, 'v') + "],\n --b [x], --c [y]\n");

   a = std::string(90, 'v').c_str(); // too long for any line: stays on the first
   EXPECT_EQ(CaptureStdout([&] { options.Status(); }),
             " --a [" + std::string(90, 'v') + "],\n --b [x], --c [y]\n");
}

TEST(LongParameters, ShowsEachKindOfValue)
{
   bool on = true, off = false, odd = false;
   // Two integers hold 1 to show that the exclusive mark changes the listing: level is shown as
   // [ON], one as [1].
   int exclusiveOne = 1, one = 1, zero = 0, negative = -3;
   // Zero is printed as 0.00, though an integer zero shows no value. From 0.01 upwards there are
   // two decimals, and 0.0099 just below it switches to 9.9e-03.
   double none = missing, nought = 0.0, cent = 0.01, small = 0.0099, large = 1234.567;
   String empty;
   // A bool whose byte holds 2 still counts as set.
   *reinterpret_cast<unsigned char*>(&odd) = 2;

   LongParameterList rows[] = {
       {nullptr, nullptr, false, LongGroup},
       {"Switches", nullptr, false, LongGroup},
       {"on", &on, false, LongSwitch},
       {"off", &off, false, LongSwitch},
       {"odd", &odd, false, LongSwitch},
       {"Integers", nullptr, false, LongGroup},
       {"level", &exclusiveOne, true, LongInteger},
       {"one", &one, false, LongInteger},
       {"zero", &zero, false, LongInteger},
       {"negative", &negative, false, LongInteger},
       {"Reals", nullptr, false, LongGroup},
       {"none", &none, false, LongReal},
       {"nought", &nought, false, LongReal},
       {"cent", &cent, false, LongReal},
       {"small", &small, false, LongReal},
       {"large", &large, false, LongReal},
       {"Strings", nullptr, false, LongGroup},
       {"empty", &empty, false, LongString},
       {nullptr, nullptr, false, LongGroup},
   };
   LongParameters options("Kinds", rows);
   // The reals fill 71 columns up to "--small [9.9e-03]". The next item with its comma needs 19
   // more, which makes 90 and passes 78, so it moves to a line indented by 13, the width of "
   // Switches :".
   EXPECT_EQ(CaptureStdout([&] { options.Status(); }),
             "\nKinds\n"
             "   Switches : --on [ON], --off, --odd [ON]\n"
             "   Integers : --level [ON], --one [1], --zero, --negative [-3]\n"
             "      Reals : --none, --nought [0.00], --cent [0.01], --small [9.9e-03],\n" +
                 Blanks(13) + " --large [1234.57]\n" + "    Strings : --empty []\n");
}

TEST(LongParameters, TogglesASwitchHoldingAnyOtherByteToOn)
{
   bool flag = false;
   *reinterpret_cast<unsigned char*>(&flag) = 2;
   LongParameterList rows[] = {
       {nullptr, nullptr, false, LongGroup},
       {"flag", &flag, false, LongSwitch},
       {nullptr, nullptr, false, LongGroup},
   };
   LongParameters options("", rows);
   options.Translate("flag");
   // Read as a byte, because the check is for exactly 1: the toggle must replace the 2 and not
   // merely leave something that counts as set.
   EXPECT_EQ(*reinterpret_cast<unsigned char*>(&flag), 1);
   options.Translate("flag");
   EXPECT_FALSE(flag);
}

TEST(LongParameters, OutsideAListWarnsAboutUnknownNamesDirectly)
{
   String file;
   LongParameterList rows[] = {
       {nullptr, nullptr, false, LongGroup},
       {"datfile", &file, false, LongString},
       {"dosefile", &file, false, LongString},
       {nullptr, nullptr, false, LongGroup},
   };
   LongParameters options("", rows);
   // In a ParameterList such messages are collected for Messages(); here they are printed at once.
   // The names contain %s and %d to make sure that the text is printed as it stands and not used
   // as a format. Translate gets the name without its dashes, and the message puts them back.
   EXPECT_EQ(CaptureStdout([&] { options.Translate("d:%s"); }),
             "\n\aWARNING - \nCommand line parameter --d:%s is ambiguous\n\n");
   EXPECT_EQ(CaptureStdout([&] { options.Translate("z%d%s"); }),
             "\n\aWARNING - \nCommand line parameter --z%d%s is undefined\n\n");
}

TEST(LongParameters, DeclinesTheNextArgumentForSwitchesColonsAndUnknownNames)
{
   Table table;
   // Works on the rows of table, so the values it reads arrive in the members of table that are
   // checked at the end.
   LongParameters options("", table.rows);
   struct Extra
   {
      const char* text;
      const char* next;
      bool consumed;
   };
   const Extra cases[] = {{"summary", "on", false}, {"da:x", "y", false}, {"d", "x", false},
                          {"zz", "x", false},       {"n", "5", true},     {"n", "x", false},
                          {"t", ".25", true},       {"t", "5x", false},   {"da", "-x", true}};
   // The cases share one table and their order matters: the refused "x" and "5x" come after the
   // accepted 5 and .25.
   for (const Extra& c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(options.TranslateExtras(c.text, c.next), c.consumed);
   }
   // A refused argument leaves the variable alone: nrounds is still 5 after "x", not toggled to 0,
   // and threshold is still 0.25 after "5x". Even summary stays on, so TranslateExtras does not
   // toggle when it declines.
   EXPECT_EQ(table.nrounds, 5);
   EXPECT_EQ(table.threshold, 0.25);
   EXPECT_STREQ(table.datfile.c_str(), "-x");
   EXPECT_TRUE(table.summary);
}

TEST(LongParameters, TakesAnUnlistedNameWrittenInFullThatBeginsAnother)
{
   struct Case
   {
      std::vector<const char*> args;
      const char* table;
      const char* names;
      const char* messages;
   };
   // "pheno" is also the beginning of "pheno-name", yet written in full it means its own row, in
   // any case and with a colon too. "--pheno-n" fits just one row, while "--phen" begins both and
   // is undefined.
   const Case cases[] = {
       {{"--pheno", "a.psam"}, "a.psam", "", ""},
       {{"--pheno-name", "T2D"}, "", "T2D", ""},
       {{"--PHENO:b.psam", "--pheno-n", "CAD"}, "b.psam", "CAD", ""},
       {{"--phen", "x"}, "", "",
        "Command line parameter --phen is undefined\nCommand line parameter x (#2) ignored\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.args[0]);
      String datfile{"a.dat"}, table{""}, names{""};
      LongParameterList rows[] = {
          {nullptr, nullptr, false, LongGroup},
          {"Input Files", nullptr, false, LongGroup},
          {"datfile", &datfile, false, LongString},
          {"Unlisted", nullptr, false, LongUnlisted},
          {"pheno", &table, false, LongString},
          {"pheno-name", &names, false, LongString},
          {nullptr, nullptr, false, LongGroup},
      };
      ParameterList list;
      list.Add(new LongParameters("Options", rows));
      Args args(c.args);
      list.Read(args.argc(), args.argv());
      EXPECT_STREQ(table.c_str(), c.table);
      EXPECT_STREQ(names.c_str(), c.names);
      EXPECT_STREQ(list.Messages().c_str(), c.messages);
   }
}

// An unlisted name written in full is that option even where it begins a listed one; its
// beginnings still abbreviate the listed one. FindRow is the one rule of both translations.
TEST(LongParameters, TakesAnUnlistedNameInFullBeforeAListedAbbreviation)
{
   struct Case
   {
      const char* name;
      const char* row; // the description of the row found, or null
      bool ambiguous;
   };
   // "samp" begins one listed and two unlisted names, and the listed samplesize wins without being
   // ambiguous. "s" begins two listed names, samplesize and summary, so no row is found and the
   // flag is set. For "zz" there is no row either, but the flag stays false, which is how a caller
   // tells the two failures apart.
   const Case cases[] = {
       {"sample", "sample", false},      {"SAMPLE", "sample", false},
       {"samp", "samplesize", false},    {"samplesize", "samplesize", false},
       {"sample-f", "sample-file", false}, {"s", nullptr, true},
       {"datfile", "datfile", false},    {"dat", "datfile", false},
       {"zz", nullptr, false},
   };
   bool samplesize = true;
   String file{""}, other{""}, datfile{""}, dosefile{""};
   // Several rows share a variable because only the row that is found matters here; no value is
   // read or written through them.
   LongParameterList rows[] = {
       {nullptr, nullptr, false, LongGroup},
       {"Settings", nullptr, false, LongGroup},
       {"datfile", &datfile, false, LongString},
       {"dosefile", &dosefile, false, LongString},
       {"samplesize", &samplesize, false, LongSwitch},
       {"summary", &samplesize, false, LongSwitch},
       {"Unlisted", nullptr, false, LongUnlisted},
       {"sample-file", &file, false, LongString},
       {"sample", &file, false, LongString},
       {"datfile", &other, false, LongString},
       {nullptr, nullptr, false, LongGroup},
   };
   LongParameters table("Options", rows);
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      bool ambiguous = false;
      const LongParameterList* row = table.FindRow(c.name, ambiguous);
      if (c.row == nullptr)
         EXPECT_EQ(row, nullptr);
      else
      {
         // Stops the test if no row was found, since the next line reads through the pointer.
         ASSERT_NE(row, nullptr);
         EXPECT_STREQ(row->description, c.row);
      }
      EXPECT_EQ(ambiguous, c.ambiguous);
   }
}

// A LongRead row hands the text to its value, after a colon or as the next argument whatever
// it begins with, and nothing for a name without a value; the listing shows what it gives.
TEST(LongParameters, HandsTheTextOfALongReadRowToItsValue)
{
   // Records each text in the order it arrives, so the test can tell a name without a value, which
   // adds no entry, from one with an empty text, which would.
   struct Texts : LongValue
   {
      std::vector<std::string> read;
      void Read(const char* text) override { read.push_back(text); }
      void Listed(String& text) const override
      {
         // The brackets and the space before them belong to the text given here, as the listing
         // puts it right after the name. The joined string is a temporary that lasts until the end
         // of this statement, so it has to be assigned within it.
         text = read.empty() ? "" : (" [" + read.back() + "]").c_str();
      }
   };
   Texts texts;
   String datfile{"a.dat"};
   LongParameterList rows[] = {
       {nullptr, nullptr, false, LongGroup},
       {"Files", nullptr, false, LongGroup},
       {"datfile", &datfile, false, LongString},
       {"count", &texts, false, LongRead},
       {nullptr, nullptr, false, LongGroup},
   };
   ParameterList list;
   list.Add(new LongParameters("Options", rows));
   // Gives four reads from five uses: "4", "x" after the shortened name, "--datfile" taken as
   // plain text, and "-1". The last "--count" has nothing after it and reads nothing. Since
   // "--datfile" was used up as a value, datfile keeps "a.dat".
   Args args({"--count", "4", "--cou:x", "--count", "--datfile", "--count", "-1", "--count"});
   std::string listing = CaptureStdout(
       [&]
       {
          list.Read(args.argc(), args.argv());
          list.Status();
       });
   EXPECT_EQ(texts.read, (std::vector<std::string>{"4", "x", "--datfile", "-1"}));
   EXPECT_STREQ(list.Messages().c_str(), "");
   EXPECT_NE(listing.find(" Files : --datfile [a.dat], --count [-1]\n"), std::string::npos)
       << listing;
}
