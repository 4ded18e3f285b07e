/*
 * Options of one letter, such as `-k5`, are checked here together with the ParameterList that
 * hands arguments to them. A test binds local variables to parameter objects, adds these to a
 * list, reads a command line and then compares the variables and the collected messages. Others
 * capture what Status prints for a single parameter or for the whole list. Parameters must be
 * added before Read, and the bound variables must outlive the list. The list gathers two texts
 * with different lives: problems are dropped once Status has printed them, while notes left by
 * Enforce stay.
 */
#include "params/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace
{

// `-r` stores this when no value follows, and Status prints it as NAN. Being an ordinary finite
// number, it can be checked with EXPECT_EQ, which a real NaN would always fail.
const double missing = 6.66666e-66;

// Helps spell out the fixed columns of Status: a label right-aligned in 30, then " : ", then a
// value right-aligned in 15.
std::string Blanks(int n)
{
   return std::string(n, ' ');
}

// Only the Status of a list prints this line; that of a single parameter starts with its label.
const char* header = "\nThe following parameters are in effect:\n";

} // namespace

// The first character must be a sign or a digit and the others digits, of which there may be none.
// A lone `+` or `-` therefore passes, while a second sign, a blank or a point fails.
TEST(ParameterChecks, AcceptIntegersMadeOfASignOrDigitAndDigits)
{
   struct Case
   {
      const char* text;
      bool integer;
   };
   const Case cases[] = {{"5", true},   {"-5", true},   {"+12", true},  {"007", true},
                         {"+", true},   {"-", true},    {"", false},    {"abc", false},
                         {"5a", false}, {"1.5", false}, {"--5", false}, {" 5", false},
                         {"1e5", false}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(Parameter::CheckInteger(c.text), c.integer);
   }
}

// At most one point is allowed, and no digit is required, so `-` and `.` pass. What follows the
// `e` has to pass as an integer: `1e` fails because nothing follows, `1e-` passes because a lone
// sign does, and `1e5.0` fails on its point.
TEST(ParameterChecks, AcceptDecimalNumbersWithAnIntegerExponent)
{
   struct Case
   {
      const char* text;
      bool number;
   };
   const Case cases[] = {{"1e5", true},    {".5", true},   {"-2.5E-3", true}, {"3", true},
                         {"+1.", true},    {"-", true},    {".", true},       {"1e+7", true},
                         {"1.2.3", false}, {"1e", false},  {"1x", false},     {"", false},
                         {"..5", false},   {".5.", false}, {"e5", false},     {"1e5.0", false},
                         {"1e-", true},    {"abc", false}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(Parameter::CheckDouble(c.text), c.number);
   }
}

// An attached value is used first, and the next argument is then left alone. Otherwise the next
// argument is taken unless it starts with a dash and is no integer: `-5` is a value, `-x` is not.
// There is no further check, so `abc` is taken and read as 0.
TEST(ParameterList, ReadsIntegerOptionsWithAttachedOrSeparateValues)
{
   struct Case
   {
      std::vector<const char*> args;
      int value;
      const char* messages;
   };
   const Case cases[] = {
       {{"-k", "5"}, 5, ""},
       {{"-k5"}, 5, ""},
       {{"-k", "-5"}, -5, ""},
       {{"-k", "abc"}, 0, ""},
       {{"-k5", "abc"}, 5, "Command line parameter abc (#2) ignored\n"},
       {{"-k"}, 0, ""},
       {{"-k", "-x"}, 0, "Command line parameter -x (#2) ignored\n"},
       {{"-K", "7"}, 7, ""},
       {{"-k", "+"}, 0, ""},
       {{"-k", "3", "-k", "4"}, 4, ""},
       {{}, 1, ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(
          ::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
      // Starts at 1 so that a bare `-k`, which stores 0, can be told from an option that was never
      // given.
      int k = 1;
      ParameterList list;
      list.Add(new IntParameter('k', "Iterations", k));
      Args args(c.args);
      list.Read(args.argc(), args.argv());
      EXPECT_EQ(k, c.value);
      EXPECT_STREQ(list.Messages().c_str(), c.messages);
   }
}

// The last constructor argument decides whether a dashed argument may serve as the value. With
// true, `-d -p x` leaves `-p` to be read as an option of its own, which then takes `x`. With
// false, `-o -x` stores `-x`.
TEST(ParameterList, NeverTakesADashedArgumentAsAStringValueUnlessAllowed)
{
   struct Case
   {
      std::vector<const char*> args;
      const char* d;
      const char* p;
      const char* o;
      const char* messages;
   };
   const Case cases[] = {
       {{"-d", "-p"}, "", "", "default", ""},
       {{"-d", "-p", "x"}, "", "x", "default", ""},
       {{"-dfile"}, "file", "default", "default", ""},
       {{"-d", "a.dat"}, "a.dat", "default", "default", ""},
       {{"-d", "-"}, "", "default", "default", "Command line parameter - (#2) ignored\n"},
       {{"-o", "-x"}, "default", "default", "-x", ""},
       {{"-o"}, "default", "default", "", ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(
          ::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
      // The three variables start alike, so a value that went to the wrong option shows up in the
      // comparison.
      String d("default"), p("default"), o("default");
      ParameterList list;
      list.Add(new StringParameter('d', "datfile", d, true));
      list.Add(new StringParameter('p', "pedfile", p, true));
      list.Add(new StringParameter('o', "output", o, false));
      Args args(c.args);
      list.Read(args.argc(), args.argv());
      EXPECT_STREQ(d.c_str(), c.d);
      EXPECT_STREQ(p.c_str(), c.p);
      EXPECT_STREQ(o.c_str(), c.o);
      EXPECT_STREQ(list.Messages().c_str(), c.messages);
   }
}

// A bare letter flips the switch, while `+` and `-` set it whatever it was. A following argument
// without a dash is joined to the letter, so `-s +` acts as `-s+`, and `-s foo` is reported as
// `-sfoo`. A character without meaning leaves the switch as it was.
TEST(ParameterList, TogglesSetsAndClearsSwitches)
{
   struct Case
   {
      bool initial;
      std::vector<const char*> args;
      bool value;
      const char* messages;
   };
   const Case cases[] = {
       {false, {"-s"}, true, ""},
       {false, {"-s", "-s"}, false, ""},
       {true, {"-s"}, false, ""},
       {false, {"-s+"}, true, ""},
       {true, {"-s-"}, false, ""},
       {false, {"-S+"}, true, ""},
       {false, {"-s", "+"}, true, ""},
       {false, {"-sx"}, false, "Command line parameter -sx: the option 'x' has no meaning\n"},
       {true, {"-s", "foo"}, true, "Command line parameter -sfoo: the option 'f' has no meaning\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(
          ::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
      bool s = c.initial;
      ParameterList list;
      list.Add(new SwitchParameter('s', "Verbose", s));
      Args args(c.args);
      list.Read(args.argc(), args.argv());
      EXPECT_EQ(s, c.value);
      EXPECT_STREQ(list.Messages().c_str(), c.messages);
   }
}

// The next argument is taken if it has no dash or is a number, as `-2.5E-3` is. The text is then
// read as far as it makes sense: `1.2.3` gives 1.2 and `abc` gives 0.0.
TEST(ParameterList, ReadsRealOptionsAndMarksAMissingValue)
{
   struct Case
   {
      std::vector<const char*> args;
      double value;
      const char* messages;
   };
   const Case cases[] = {
       {{"-r", "0.25"}, 0.25, ""},
       {{"-r.5"}, 0.5, ""},
       {{"-r", "-2.5E-3"}, -0.0025, ""},
       {{"-r", "1e5"}, 100000.0, ""},
       {{"-r"}, missing, ""},
       {{"-r", "abc"}, 0.0, ""},
       {{"-r", "1.2.3"}, 1.2, ""},
       {{"-r", "-x"}, missing, "Command line parameter -x (#2) ignored\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(
          ::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
      // Differs from every expected value, so a case in which nothing was stored cannot pass.
      double r = 1.5;
      ParameterList list;
      list.Add(new DoubleParameter('r', "Threshold", r));
      Args args(c.args);
      list.Read(args.argc(), args.argv());
      EXPECT_EQ(r, c.value);
      EXPECT_STREQ(list.Messages().c_str(), c.messages);
   }
}

// Positions count from 1 and include the values taken by options: in the last case `-k 2` uses up
// #3 and #4, so `tail` is #5. An unknown letter takes no value, which is why `abc` after `-x` gets
// a message of its own.
TEST(ParameterList, ReportsPlainArgumentsAndUnknownLettersWithTheirIndex)
{
   struct Case
   {
      std::vector<const char*> args;
      const char* messages;
   };
   const Case cases[] = {
       {{"abc"}, "Command line parameter abc (#1) ignored\n"},
       {{"-x"}, "Command line parameter -x (#1) ignored\n"},
       {{"-"}, "Command line parameter - (#1) ignored\n"},
       {{"-x", "abc", "-k", "2", "tail"},
        "Command line parameter -x (#1) ignored\n"
        "Command line parameter abc (#2) ignored\n"
        "Command line parameter tail (#5) ignored\n"},
   };
   for (const Case& c : cases)
   {
      // The messages differ from case to case, so they also serve to identify the failing one.
      SCOPED_TRACE(c.messages);
      int k = 0;
      ParameterList list;
      list.Add(new IntParameter('k', "Iterations", k));
      Args args(c.args);
      list.Read(args.argc(), args.argv());
      EXPECT_STREQ(list.Messages().c_str(), c.messages);
   }
}

// Letters match without regard to case, so `g` and `G` compete. The parameter added first gets the
// argument and the second keeps its value, which makes the order of the Add calls matter.
TEST(ParameterList, HandsALetterToTheFirstParameterThatCarriesIt)
{
   String first("one"), second("two");
   ParameterList list;
   list.Add(new HiddenString('g', "dosefile", first));
   list.Add(new HiddenString('G', "method", second));
   Args args{"-g", "simplex"};
   list.Read(args.argc(), args.argv());
   EXPECT_STREQ(first.c_str(), "simplex");
   EXPECT_STREQ(second.c_str(), "two");
}

// Read returns 1 if the argument at the given index carried the parameter's letter, and 0
// otherwise, leaving the variable alone. The letter may follow a dash or a slash or stand first,
// as in `k9`.
TEST(ParameterList, ReadsSingleArgumentsThroughTheParameterItself)
{
   struct Case
   {
      const char* argument;
      int result;
      int value;
   };
   const Case cases[] = {{"-k5", 1, 5}, {"/K7", 1, 7}, {"k9", 1, 9},
                         {"-x3", 0, 1}, {"-", 0, 1},   {"", 0, 1}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.argument);
      int k = 1;
      IntParameter p('k', "Iterations", k);
      Args args{c.argument};
      // Index 1 is the first argument of the case.
      EXPECT_EQ(p.Read(args.argc(), args.argv(), 1), c.result);
      EXPECT_EQ(k, c.value);
   }
}

// The joined text keeps no argument boundaries: `x y` looks like two arguments. Before anything
// has been joined, CommandLine returns null, so a caller must allow for that.
TEST(ParameterList, JoinsTheCommandLineWithABlankAfterEachArgument)
{
   int k = 0;
   ParameterList list;
   list.Add(new IntParameter('k', "Iterations", k));
   EXPECT_EQ(list.CommandLine(), nullptr);

   Args args{"-k", "5", "x y"};
   list.MakeString(args.argc(), args.argv(), 1);
   EXPECT_STREQ(list.CommandLine(), "-k 5 x y ");
   // The last number is the index to start from, so 2 leaves out `-k`. Each call replaces the
   // earlier text.
   list.MakeString(args.argc(), args.argv(), 2);
   EXPECT_STREQ(list.CommandLine(), "5 x y ");

   Args none{};
   // Read fills in the joined text as well, even when there are no arguments.
   list.Read(none.argc(), none.argv(), 1);
   EXPECT_STREQ(list.CommandLine(), "");
}

// ReadWithTrailer returns the index of the last argument that belongs to a known option, or 0 if
// there is none. Arguments after it are left to the caller without a message; those before it are
// reported as usual. In `-z -k 3 tail` the result is 3, and only `-z` is reported. In this mode
// `-5` is not taken as the value of `-k`, so `-k -5` gives 0 and ends at index 1.
TEST(ParameterList, ReadWithTrailerLeavesPlainArgumentsAfterTheLastOption)
{
   struct Case
   {
      std::vector<const char*> args;
      // Index of the last argument used, so a caller finds its plain arguments from last + 1 on.
      int last;
      int k;
      const char* d;
      const char* messages;
   };
   const Case cases[] = {
       {{"-k", "5", "a", "b"}, 2, 5, "x", ""},
       {{"a", "-k5", "b"}, 2, 5, "x", "Command line parameter a (#1) ignored\n"},
       {{"-z", "b"}, 0, 1, "x", ""},
       {{"-z", "-k", "3", "tail"}, 3, 3, "x", "Command line parameter -z (#1) ignored\n"},
       {{"-k", "-5"}, 1, 0, "x", ""},
       {{"-d", "a.dat", "-k2", "rest"}, 3, 2, "a.dat", ""},
       {{}, 0, 1, "x", ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(
          ::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
      int k = 1;
      String d("x");
      ParameterList list;
      list.Add(new IntParameter('k', "Iterations", k));
      list.Add(new StringParameter('d', "datfile", d));
      Args args(c.args);
      EXPECT_EQ(list.ReadWithTrailer(args.argc(), args.argv(), 1), c.last);
      EXPECT_EQ(k, c.k);
      EXPECT_STREQ(d.c_str(), c.d);
      EXPECT_STREQ(list.Messages().c_str(), c.messages);
   }
}

// Only the first character after the letter selects, so `-madd` means `a`. An unknown or absent
// choice does not keep the old value but stores that of the last entry.
TEST(ListParameter, SelectsAChoiceByItsLetterIgnoringCase)
{
   // The entry with the '\0' letter ends the table and also supplies the fallback value and text,
   // so it has to come last.
   OptionList models[] = {
       {'a', "Additive", 1}, {'d', "Dominant", 2}, {'r', "Recessive", 3}, {'\0', "Unknown", 0}};
   struct Case
   {
      std::vector<const char*> args;
      int value;
      const char* messages;
   };
   const Case cases[] = {
       {{"-mD"}, 2, ""},
       {{"-m", "r"}, 3, ""},
       {{"-madd"}, 1, ""},
       {{"-mx"}, 0, "Command line parameter -mx: the option 'x' has no meaning\n"},
       {{"-m"}, 0, ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(
          ::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
      int model = 1;
      ParameterList list;
      list.Add(new ListParameter('m', "Model", model, models));
      Args args(c.args);
      list.Read(args.argc(), args.argv());
      EXPECT_EQ(model, c.value);
      EXPECT_STREQ(list.Messages().c_str(), c.messages);
   }
}

// The letters in brackets come from the table, without the closing entry.
TEST(ListParameter, ShowsTheChoiceInEffectAndTheLetters)
{
   OptionList models[] = {
       {'a', "Additive", 1}, {'d', "Dominant", 2}, {'r', "Recessive", 3}, {'\0', "Unknown", 0}};
   int model = 2;
   ListParameter p('m', "Model", model, models);
   EXPECT_EQ(CaptureStdout([&] { p.Status(); }),
             Blanks(25) + "Model : " + Blanks(7) + "Dominant (-m[a|d|r])\n");
   // No entry has the value 7, so the text of the closing entry is shown; the variable itself is
   // not corrected.
   model = 7;
   EXPECT_EQ(CaptureStdout([&] { p.Status(); }),
             Blanks(25) + "Model : " + Blanks(8) + "Unknown (-m[a|d|r])\n");
}

// The values of the chosen letters are combined, so `-tac` gives 1 + 4 = 5, and the order of the
// letters does not matter. An unknown letter is reported and skipped while those after it still
// count: `-taxb` gives 1 + 2 = 3.
TEST(SetParameter, CombinesTheChoicesOfEveryLetter)
{
   // Each choice has a bit of its own, so that a combined value can be taken apart again.
   OptionList tests[] = {{'a', "Alpha", 1}, {'b', "Beta", 2}, {'c', "Gamma", 4}, {'\0', "None", 0}};
   struct Case
   {
      std::vector<const char*> args;
      int value;
      const char* messages;
   };
   const Case cases[] = {
       {{"-tac"}, 5, ""},
       {{"-tAB"}, 3, ""},
       {{"-t", "cab"}, 7, ""},
       {{"-taxb"}, 3, "Command line parameter -taxb: the option 'x' has no meaning\n"},
       {{"-t"}, 0, ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(
          ::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
      // The starting 2 must vanish: had it been kept, `-tac` would give 7 instead of 5.
      int set = 2;
      ParameterList list;
      list.Add(new SetParameter('t', "Tests", set, tests));
      Args args(c.args);
      list.Read(args.argc(), args.argv());
      EXPECT_EQ(set, c.value);
      EXPECT_STREQ(list.Messages().c_str(), c.messages);
   }
}

// Each further choice gets its own line, with " & " where the first line has " : ".
TEST(SetParameter, ListsEveryChoiceInTheSet)
{
   OptionList tests[] = {{'n', "Nothing", 0},
                         {'a', "Alpha", 1},
                         {'b', "Beta", 2},
                         {'c', "Gamma", 4},
                         {'\0', "None", 0}};
   // 5 is 4 + 1, so Alpha and Gamma appear. "Nothing" does not, although its value 0 adds no bit
   // that is missing from 5.
   int set = 5;
   SetParameter p('t', "Tests", set, tests);
   EXPECT_EQ(CaptureStdout([&] { p.Status(); }), Blanks(25) + "Tests : " + Blanks(10) +
                                                     "Alpha (-t{n|a|b|c})\n" + Blanks(30) + " & " +
                                                     Blanks(10) + "Gamma\n");
   // An entry of value 0 is shown only when the whole set is 0.
   set = 0;
   EXPECT_EQ(CaptureStdout([&] { p.Status(); }),
             Blanks(25) + "Tests : " + Blanks(8) + "Nothing (-t{n|a|b|c})\n");
   set = 8;
   EXPECT_EQ(CaptureStdout([&] { p.Status(); }), "");
}

// Each label is padded to 30 columns and each value to 15: "Iterations" has 10 letters and gets 20
// blanks, and "5" gets 14. The part in brackets shows how the option is written.
TEST(ParameterStatus, PrintsOneAlignedLinePerKind)
{
   int k = 5;
   bool on = true, off = false;
   String file("pheno.dat");
   IntParameter iterations('k', "Iterations", k);
   SwitchParameter verbose('v', "Verbose", on);
   SwitchParameter quiet('q', "Quiet", off);
   StringParameter datfile('d', "Data file", file);
   HiddenString hidden('h', "Hidden", file);

   EXPECT_EQ(CaptureStdout([&] { iterations.Status(); }),
             Blanks(20) + "Iterations : " + Blanks(14) + "5 (-k9999)\n");
   EXPECT_EQ(CaptureStdout([&] { verbose.Status(); }),
             Blanks(23) + "Verbose : " + Blanks(13) + "ON (-v[+|-])\n");
   EXPECT_EQ(CaptureStdout([&] { quiet.Status(); }),
             Blanks(25) + "Quiet : " + Blanks(12) + "OFF (-q[+|-])\n");
   EXPECT_EQ(CaptureStdout([&] { datfile.Status(); }),
             Blanks(21) + "Data file : " + Blanks(6) + "pheno.dat (-dname)\n");
   EXPECT_EQ(CaptureStdout([&] { hidden.Status(); }), "");
}

// The format follows the size without the sign: three decimals for 0.001 and the larger values, an
// exponent for 0.0005 and -0.0002, and a plain 0 for 1e-16. The missing value is smaller still, so
// it has to be recognised before that rule, or it would print as 0.
TEST(ParameterStatus, PrintsRealsByTheirMagnitude)
{
   struct Case
   {
      double value;
      const char* text; // right-aligned in 15 columns
   };
   const Case cases[] = {{0.25, "0.250"},   {-1.5, "-1.500"},    {0.001, "0.001"},
                         {12.0, "12.000"},  {0.0, "0"},          {1e-16, "0"},
                         {0.0005, "5e-04"}, {-0.0002, "-2e-04"}, {missing, "NAN"}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      double r = c.value;
      DoubleParameter p('r', "Threshold", r);
      EXPECT_EQ(CaptureStdout([&] { p.Status(); }),
                Blanks(21) + "Threshold : " + Blanks(15 - (int)std::string(c.text).size()) +
                    c.text + " (-r99.999)\n");
   }
}

// The hidden parameter is in the list but adds no line to the table.
TEST(ParameterList, StatusPrintsOnlyTheTableWhenNothingWentWrong)
{
   int k = 5;
   String d("pheno.dat");
   ParameterList list;
   list.Add(new IntParameter('k', "Iterations", k));
   list.Add(new HiddenString('d', "datfile", d));
   Args args{"-k", "5"};
   list.Read(args.argc(), args.argv());
   EXPECT_EQ(CaptureStdout([&] { list.Status(); }),
             std::string(header) + Blanks(20) + "Iterations : " + Blanks(14) + "5 (-k9999)\n\n");
}

// The first Status prints the collected problems below the table and drops them, so the second
// prints the table alone. The `%s` in the argument must reach the output as it was typed.
TEST(ParameterList, StatusReportsTheProblemsOnceThroughWarning)
{
   int k = 5;
   ParameterList list;
   list.Add(new IntParameter('k', "Iterations", k));
   Args args{"-x", "100%s"};
   list.Read(args.argc(), args.argv());

   const std::string table =
       std::string(header) + Blanks(20) + "Iterations : " + Blanks(14) + "5 (-k9999)\n\n";
   EXPECT_EQ(CaptureStdout([&] { list.Status(); }),
             table + "\n\aWARNING - \nProblems encountered parsing command line:\n\n"
                     "Command line parameter -x (#1) ignored\n"
                     "Command line parameter 100%s (#2) ignored\n"
                     "\n");
   EXPECT_STREQ(list.Messages().c_str(), "");
   EXPECT_EQ(CaptureStdout([&] { list.Status(); }), table);
}

// Enforce overwrites the variable and stores the formatted note, so Status shows the new value 3
// in the table and the reason below it.
TEST(ParameterList, StatusPrintsTheNotesLeftByEnforce)
{
   int k = 5;
   ParameterList list;
   list.Add(new IntParameter('k', "Iterations", k));
   list.Enforce(k, 3, "Iterations set to %d\n", 3);
   EXPECT_EQ(k, 3);

   const std::string expected = std::string(header) + Blanks(20) + "Iterations : " + Blanks(14) +
                                "3 (-k9999)\n\nNOTES:\nIterations set to 3\n\n";
   EXPECT_EQ(CaptureStdout([&] { list.Status(); }), expected);
   // The notes are kept.
   EXPECT_EQ(CaptureStdout([&] { list.Status(); }), expected);
}

// Each kind gets one call with the value it already holds and one with another. Only the second
// may write a note, so the text at the end also proves that the first did nothing.
TEST(ParameterList, EnforceChangesOnlyValuesThatDiffer)
{
   ParameterList list;

   bool flag = true;
   list.Enforce(flag, true, "flag %s\n", "kept");
   list.Enforce(flag, false, "flag %s\n", "off");
   EXPECT_FALSE(flag);

   int count = 2;
   list.Enforce(count, 2, "count %d\n", 2);
   list.Enforce(count, 4, "count %d\n", 4);
   EXPECT_EQ(count, 4);

   double real = 1.0;
   list.Enforce(real, 1.0, "real %g\n", 1.0);
   // A NaN is unequal to every number, so it counts as different and is replaced.
   real = std::nan("");
   list.Enforce(real, 2.0, "real %g\n", 2.0);
   EXPECT_EQ(real, 2.0);

   String method("Newton");
   // Strings are compared without regard to case, so the variable keeps its own spelling and no
   // note is written.
   list.Enforce(method, "newton", "method %s\n", "newton");
   EXPECT_STREQ(method.c_str(), "Newton");
   list.Enforce(method, "simplex", "method %s\n", "simplex");
   EXPECT_STREQ(method.c_str(), "simplex");

   EXPECT_STREQ(list.Notes().c_str(), "flag off\ncount 4\nreal 2\nmethod simplex\n");
}

// Without a list the complaint is printed at once as a warning. It names the first character that
// has no meaning, and the switch keeps its value.
TEST(Parameter, OutsideAListWarnsWithTheTextAsData)
{
   bool flag = false;
   SwitchParameter s('s', "Verbose", flag);
   EXPECT_EQ(CaptureStdout([&] { s.Translate("%d%s"); }),
             "\n\aWARNING - \nCommand line parameter -s%d%s: the option '%' has no meaning\n\n");
   EXPECT_FALSE(flag);
}

// A capacity of 36 holds 35 parameters, so a list has to be sized one above what it will carry.
// Sharing the letter `a` is no obstacle, because Add accepts duplicates.
TEST(ParameterList, AcceptsOneParameterFewerThanItsCapacity)
{
   // Sized once and never grown, since the parameters keep references to its elements.
   std::vector<int> values(35, 0);
   ParameterList list(36);
   for (int i = 0; i < 35; i++)
      list.Add(new IntParameter('a', "value", values[i]));
   EXPECT_EQ(list.Count(), 35);
}

// One parameter more than in the test above, with the same capacity: the 36th Add ends in a fatal
// error instead of being dropped or making the list grow.
TEST(ParameterListDeathTest, FailsWhenItsCapacityIsExhausted)
{
   EXPECT_FATAL_ERROR(
       {
          static int values[36];
          static ParameterList list(36);
          for (int i = 0; i < 36; i++)
             list.Add(new IntParameter('a', "value", values[i]));
       },
       "Parameter list size should be increased");
}
