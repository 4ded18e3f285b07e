/*
 * Feeds short command lines to a fresh Options object and checks what it prints, what its fields
 * hold and which texts it refuses. The listing tests compare the whole printed parameter table,
 * down to blanks and line breaks. The other tests are mostly tables of cases: each row gives the
 * arguments and the state expected after them. Reading and checking are two steps: ReadCommandLine
 * fills the fields and prints the listing, and CheckValues, called after it with the same
 * arguments, ends the run with a message for a refused value. A case that expects a message
 * therefore still has field values to compare before the check runs.
 */
#include "Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace
{

// Passes the arguments to Options::ReadCommandLine and returns the text it prints. The caller's
// options object keeps what was read, so one call serves tests of the listing and tests of the
// fields; the latter drop the returned text.
std::string ReadCommandLine(Options& options, const std::vector<const char*>& arguments)
{
   // Turns the list into the argc and argv pair the parser takes. Tests that also call CheckValues
   // or a Names function build a second Args from the same list, as this one ends with the call.
   Args args(arguments);
   return CaptureStdout([&] { options.ReadCommandLine(args.argc(), args.argv()); });
}

// Nine blanks, the 15 letters of "Phenotypic Data" and " :" make 26. Being a std::string, it also
// lets the literals beside it be joined with +, which two bare literals do not allow.
const std::string indent(26, ' ');

} // namespace

// No command line is read here, so these values come from the constructor alone. The tables
// further down repeat them in each column that a case leaves untouched; a changed default has to
// be changed there and in the expected listings too.
TEST(Options, StartFromTheDocumentedDefaults)
{
   Options options;
   EXPECT_STREQ(options.datfile.c_str(), "pheno.dat");
   EXPECT_STREQ(options.pedfile.c_str(), "pheno.ped");
   EXPECT_STREQ(options.infofile.c_str(), "sample.mlinfo");
   EXPECT_STREQ(options.dosefile.c_str(), "sample.mldose");
   EXPECT_TRUE(options.useCovariates);
   EXPECT_TRUE(options.likelihoodratio);
   EXPECT_TRUE(options.samplesize);
   EXPECT_FALSE(options.verboseSampleSize);
   EXPECT_EQ(options.nrrounds, 20);
   // Compared exactly, which holds as long as the field is set from the same decimal number. The
   // listing shows this value as 1.0e-04.
   EXPECT_EQ(options.rsqcutoff, 0.0001);
   EXPECT_STREQ(options.method.c_str(), "newton");
   EXPECT_FALSE(options.frequency);
}

// Fixes the whole layout for an empty command line. A switch that is off is listed by its bare
// name, as --verboseSampleSize is, and one that is on gets [ON]. An item that would make the line
// too long moves to the next: after --infofile the line has 54 columns, and the 27 of --dosefile
// would make 81.
TEST(Options, ListTheDefaultsUnderFourGroupHeadings)
{
   Options options;
   EXPECT_EQ(ReadCommandLine(options, {}),
             "\nThe following parameters are in effect:\n"
             "\n"
             "Available Options\n"
             "         Phenotypic Data : --datfile [pheno.dat], --pedfile [pheno.ped]\n"
             "   Imputed Genotype Data : --infofile [sample.mlinfo],\n"
             // Continuation lines: 26 blanks (the width of a heading), then " --".
             "                           --dosefile [sample.mldose]\n"
             "        Analysis Options : --useCovariates [ON], --likelihoodratio [ON],\n"
             "                           --samplesize [ON], --verboseSampleSize,\n"
             "                           --nrrounds [20], --rsqcutoff [1.0e-04],\n"
             "                           --method [newton]\n"
             "                  Output : --frequency\n"
             "\n");
}

// Shows the same table after changes. The --nrrounds line is 77 columns wide with --method on it
// and is not broken, while 81 columns are broken in the test of the defaults.
TEST(Options, ListTheValuesTheCommandLineLeft)
{
   Options options;
   // The arguments end with --nrrounds so that no value follows it. The number then becomes 0 and
   // is listed without brackets. --useCovariates turns a switch off that was on, so it loses its
   // [ON], and 0.3 is shown with two decimals as 0.30.
   std::string output = ReadCommandLine(
       options,
       {"--useCovariates", "--dosefile", "chr22_imputed_dosages_release2.mldose.gz", "--rsqcutoff",
        "0.3", "--method", "simplex", "--frequency", "--verboseSampleSize", "--nrrounds"});
   EXPECT_EQ(output, "\nThe following parameters are in effect:\n"
                     "\n"
                     "Available Options\n"
                     "         Phenotypic Data : --datfile [pheno.dat], --pedfile [pheno.ped]\n"
                     "   Imputed Genotype Data : --infofile [sample.mlinfo],\n" +
                         indent + " --dosefile [chr22_imputed_dosages_release2.mldose.gz]\n" +
                         "        Analysis Options : --useCovariates, --likelihoodratio [ON],\n" +
                         indent + " --samplesize [ON], --verboseSampleSize [ON],\n" + indent +
                         " --nrrounds, --rsqcutoff [0.30], --method [simplex]\n" +
                         "                  Output : --frequency [ON]\n"
                         "\n");
}

// A door that a new option opens is listed in place of the files it replaces; the other
// groups stay as they are. The items wrap as the listed ones do.
TEST(Options, ListTheVcfDoorInPlaceOfTheFilesItReplaces)
{
   // The end of the listing, the same for each case: neither --vcf nor --region changes the
   // analysis and output groups.
   const std::string rest =
       "        Analysis Options : --useCovariates [ON], --likelihoodratio [ON],\n" + indent +
       " --samplesize [ON], --verboseSampleSize,\n" + indent +
       " --nrrounds [20], --rsqcutoff [1.0e-04],\n" + indent +
       " --method [newton]\n"
       "                  Output : --frequency\n"
       "\n";
   // The beginning up to the phenotype group. Only the imputed group, which follows it, differs
   // between the cases.
   const std::string start =
       "\nThe following parameters are in effect:\n"
       "\n"
       "Available Options\n"
       "         Phenotypic Data : --datfile [pheno.dat], --pedfile [pheno.ped]\n";
   struct Case
   {
      // The command line of the case; it must not be empty, since its last element labels a
      // failure.
      std::vector<const char*> arguments;
      std::string door;
   };
   // The order of the listing is fixed, not that of the command line: --region given before --vcf
   // is still listed after it. The second case reaches 26 + 19 + 31 = 76 columns and stays on one
   // line; the long path of the third already fills 75, so --region wraps.
   const Case cases[] = {
       {{"--vcf", "chr20.dose.vcf.gz"}, "   Imputed Genotype Data : --vcf [chr20.dose.vcf.gz]\n"},
       {{"--vc:chr20.bcf", "--region", "20:1-100,20:200-300"},
        "   Imputed Genotype Data : --vcf [chr20.bcf], --region [20:1-100,20:200-300]\n"},
       {{"--region", "20", "--vcf", "imputed/by-chromosome/chr20.dose.vcf.gz"},
        "   Imputed Genotype Data : --vcf [imputed/by-chromosome/chr20.dose.vcf.gz],\n" + indent +
            " --region [20]\n"},
       // Without --vcf, the designed listing, --region or not.
       {{"--region", "20"},
        "   Imputed Genotype Data : --infofile [sample.mlinfo],\n" + indent +
            " --dosefile [sample.mldose]\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.arguments.back());
      // A new object for each case, so that a file or switch set by one case cannot show up in the
      // listing of the next.
      Options options;
      EXPECT_EQ(ReadCommandLine(options, c.arguments), start + c.door + rest);
   }
}

// The phenotype tables stand in place of the data-description and pedigree files, also
// together with the VCF door in place of the imputed files; --covar alone opens no door.
TEST(Options, ListThePhenotypeDoorInPlaceOfTheFilesItReplaces)
{
   // Stops before the phenotype group, because that is the part which changes here.
   const std::string head = "\nThe following parameters are in effect:\n"
                            "\n"
                            "Available Options\n";
   // The imputed group with its default files, for the cases that do not give --vcf.
   const std::string imputed = "   Imputed Genotype Data : --infofile [sample.mlinfo],\n" +
                               indent + " --dosefile [sample.mldose]\n";
   const std::string rest =
       "        Analysis Options : --useCovariates [ON], --likelihoodratio [ON],\n" + indent +
       " --samplesize [ON], --verboseSampleSize,\n" + indent +
       " --nrrounds [20], --rsqcutoff [1.0e-04],\n" + indent +
       " --method [newton]\n"
       "                  Output : --frequency\n"
       "\n";
   struct Case
   {
      std::vector<const char*> arguments;
      std::string listed;
   };
   // The second case gives --covar first and is still listed with --pheno in front; --pheno-name
   // takes effect without being listed. In the third, both groups are replaced at once.
   const Case cases[] = {
       {{"--pheno", "study.psam"},
        "         Phenotypic Data : --pheno [study.psam]\n" + imputed},
       {{"--covar", "covariates.txt", "--pheno-name", "T2D", "--pheno", "study.psam"},
        "         Phenotypic Data : --pheno [study.psam], --covar [covariates.txt]\n" + imputed},
       {{"--vcf", "chr20.vcf.gz,chr21.vcf.gz", "--pheno", "study.fam"},
        "         Phenotypic Data : --pheno [study.fam]\n"
        "   Imputed Genotype Data : --vcf [chr20.vcf.gz,chr21.vcf.gz]\n"},
       {{"--covar", "covariates.txt"},
        "         Phenotypic Data : --datfile [pheno.dat], --pedfile [pheno.ped]\n" + imputed},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.arguments.back());
      Options options;
      EXPECT_EQ(ReadCommandLine(options, c.arguments), head + c.listed + rest);
   }
}

// The four arguments are counted from 1. Since --d fits both --datfile and --dosefile it takes no
// value, which leaves x over as number 2; -q is number 4. A long name that fails is reported
// without its number.
TEST(Options, ReportProblemsAfterTheListing)
{
   Options options;
   std::string output = ReadCommandLine(options, {"--d", "x", "--zz", "-q"});
   const std::string warning = "\n\aWARNING - \nProblems encountered parsing command line:\n\n"
                               "Command line parameter --d is ambiguous\n"
                               "Command line parameter x (#2) ignored\n"
                               "Command line parameter --zz is undefined\n"
                               "Command line parameter -q (#4) ignored\n"
                               "\n";
   // Guards the subtraction below: the sizes are unsigned, so for a shorter output the start
   // position would wrap to a huge number and substr would throw.
   ASSERT_GE(output.size(), warning.size());
   EXPECT_EQ(output.substr(output.size() - warning.size()), warning);
   // The first and the last place of the word are the same, so all problems share one warning. Two
   // failed searches would also be equal, but the comparison above has already asked for the text.
   EXPECT_EQ(output.find("WARNING"), output.rfind("WARNING"));
   // The ambiguous --d must leave both files it could mean at their defaults.
   EXPECT_STREQ(options.datfile.c_str(), "pheno.dat");
   EXPECT_STREQ(options.dosefile.c_str(), "sample.mldose");
}

// A value may follow as the next argument, after a colon or, for a letter, directly, as in
// -gdosages.gz. Names may be shortened and written in either case: --useCov and --usecov flip the
// same switch twice, which ends at true. --m reaches --method although --memory starts alike. The
// letter -d followed by -p becomes an empty text and does not swallow -p, and --nrrounds without a
// value becomes 0.
TEST(Options, ReadLongOptionsAndSingleLetters)
{
   // One command line and the seven fields expected after it. Fields that the arguments do not
   // name are listed with their defaults, so a value that lands in the wrong option is noticed.
   struct Case
   {
      std::vector<const char*> args;
      const char* datfile;
      const char* pedfile;
      const char* dosefile;
      const char* method;
      bool useCovariates;
      int nrrounds;
      double rsqcutoff;
   };
   // clang-format off
   const Case cases[] = {
      {{"--method", "simplex"},     "pheno.dat", "pheno.ped", "sample.mldose", "simplex", true,  20, 0.0001},
      {{"--meth:simplex"},          "pheno.dat", "pheno.ped", "sample.mldose", "simplex", true,  20, 0.0001},
      {{"--m", "simplex"},          "pheno.dat", "pheno.ped", "sample.mldose", "simplex", true,  20, 0.0001},
      {{"-g", "dosages.gz"},        "pheno.dat", "pheno.ped", "dosages.gz",    "newton",  true,  20, 0.0001},
      {{"-gdosages.gz"},            "pheno.dat", "pheno.ped", "dosages.gz",    "newton",  true,  20, 0.0001},
      {{"--da", "x"},               "x",         "pheno.ped", "sample.mldose", "newton",  true,  20, 0.0001},
      {{"--d", "x"},                "pheno.dat", "pheno.ped", "sample.mldose", "newton",  true,  20, 0.0001},
      {{"-D", "a.dat", "-p", "a.ped"}, "a.dat",  "a.ped",     "sample.mldose", "newton",  true,  20, 0.0001},
      {{"-d", "-p", "a.ped"},       "",          "a.ped",     "sample.mldose", "newton",  true,  20, 0.0001},
      {{"--useCovariates"},         "pheno.dat", "pheno.ped", "sample.mldose", "newton",  false, 20, 0.0001},
      {{"--useCov", "--usecov"},    "pheno.dat", "pheno.ped", "sample.mldose", "newton",  true,  20, 0.0001},
      {{"--nrrounds", "50"},        "pheno.dat", "pheno.ped", "sample.mldose", "newton",  true,  50, 0.0001},
      {{"--nrrounds"},              "pheno.dat", "pheno.ped", "sample.mldose", "newton",  true,  0,  0.0001},
      {{"--rsqcutoff", "0.3"},      "pheno.dat", "pheno.ped", "sample.mldose", "newton",  true,  20, 0.3},
      {{"--rsq:0"},                 "pheno.dat", "pheno.ped", "sample.mldose", "newton",  true,  20, 0.0},
   };
   // clang-format on
   for (const Case& c : cases)
   {
      // Copied into strings for the label, because GoogleTest prints a char pointer with its
      // address in front of the text.
      SCOPED_TRACE(
          ::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
      Options options;
      ReadCommandLine(options, c.args);
      EXPECT_STREQ(options.datfile.c_str(), c.datfile);
      EXPECT_STREQ(options.pedfile.c_str(), c.pedfile);
      EXPECT_STREQ(options.dosefile.c_str(), c.dosefile);
      EXPECT_STREQ(options.method.c_str(), c.method);
      EXPECT_EQ(options.useCovariates, c.useCovariates);
      EXPECT_EQ(options.nrrounds, c.nrrounds);
      // Exact comparison: the text 0.3 has to be read as the same double that the literal 0.3
      // gives.
      EXPECT_EQ(options.rsqcutoff, c.rsqcutoff);
   }
}

// Naming a switch reverses its default instead of turning it on: the two that start on go off, the
// two that start off go on. --verbose and --freq are shortened names, and useCovariates, which is
// not named, stays on.
TEST(Options, FlipEverySwitchThatIsNamed)
{
   Options options;
   ReadCommandLine(options, {"--likelihoodratio", "--samplesize", "--verbose", "--freq"});
   EXPECT_FALSE(options.likelihoodratio);
   EXPECT_FALSE(options.samplesize);
   EXPECT_TRUE(options.verboseSampleSize);
   EXPECT_TRUE(options.frequency);
   EXPECT_TRUE(options.useCovariates);
}

// The thread count is read strictly: the whole text a number from 0 to 1024, in either form
// of the option; anything else stops the run with the text as given.
TEST(Options, ReadTheThreadCountStrictly)
{
   struct Case
   {
      std::vector<const char*> arguments;
      int threads;          // -1: fatal
      const char* shown;    // the text in the message
   };
   // The large numbers are there for overflow: 4294967297 is 2^32 + 1 and would turn into a valid
   // 1 if cut to 32 bits, and 2147483648 is one more than a 32-bit int holds. A bare --threads at
   // the end changes nothing, but --threads: gives an empty text, which is refused. A following
   // option is taken as the value, so --firth ends up in the message.
   const Case cases[] = {
       {{}, 0, ""},
       {{"--threads", "4"}, 4, ""},
       {{"--threads:7"}, 7, ""},
       {{"--thr", "1024"}, 1024, ""},
       {{"--threads", "0"}, 0, ""},
       {{"--threads", "4", "--threads"}, 4, ""}, // no value: unchanged
       {{"--threads", "4294967297"}, -1, "4294967297"},
       {{"--threads", "2147483648"}, -1, "2147483648"},
       {{"--threads", "4x"}, -1, "4x"},
       {{"--threads", "2.5"}, -1, "2.5"},
       {{"--threads:abc"}, -1, "abc"},
       {{"--threads:"}, -1, ""},
       {{"--threads", "-1"}, -1, "-1"},
       {{"--threads", "1025"}, -1, "1025"},
       {{"--threads", " 4"}, -1, " 4"},
       {{"--threads", "--firth"}, -1, "--firth"},
   };
   for (const Case& c : cases)
   {
      // The first case has no arguments, and back() of an empty vector is undefined.
      SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
      Options options;
      Args args(c.arguments);
      // Reading a bad count does not stop the run yet; that is left to CheckValues, so this call
      // returns for the fatal cases as well.
      ReadCommandLine(options, c.arguments);
      if (c.threads >= 0)
      {
         CaptureStdout([&] { options.CheckValues(args.argc(), args.argv()); });
         // Compared after CheckValues has accepted the command line.
         EXPECT_EQ(options.threads, c.threads);
      }
      else
         EXPECT_FATAL_ERROR(options.CheckValues(args.argc(), args.argv()),
                            std::string("Invalid thread count \"") + c.shown +
                               "\"; give 0 (every processor) or 1 to 1024\n");
   }
}

// PLINK 2's --sample, written in full, is --sample-file; shorter beginnings keep abbreviating
// --samplesize, and --sample-f still reaches --sample-file.
TEST(Options, ReadSampleInFullAsTheSampleFile)
{
   // Both fields are checked in each case, because the two options share a beginning: a name that
   // goes to the wrong one leaves the file empty and flips the switch to false.
   struct Case
   {
      std::vector<const char*> arguments;
      const char* sampleFile;
      bool samplesize;
   };
   // In the last case --sam flips the switch and the full --sample then sets the file, so the two
   // readings work side by side in one command line.
   const Case cases[] = {
       {{"--sample", "ukb.sample"}, "ukb.sample", true},
       {{"--SAMPLE:ukb.sample"}, "ukb.sample", true},
       {{"--sample-file", "ukb.sample"}, "ukb.sample", true},
       {{"--sample-f", "ukb.sample"}, "ukb.sample", true},
       {{"--samp"}, "", false},
       {{"--sampl"}, "", false},
       {{"--samplesize"}, "", false},
       {{"--sam", "--sample", "a.sample"}, "a.sample", false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.arguments[0]);
      Options options;
      ReadCommandLine(options, c.arguments);
      EXPECT_STREQ(options.sampleFile.c_str(), c.sampleFile);
      EXPECT_EQ(options.samplesize, c.samplesize);
   }
}

// The options read by a rule hold typed values once the command line is read; a refused text
// stops the run in CheckValues with the text as given, and the last text given decides.
TEST(Options, ReadTypedValuesOnceAndRefuseBadTextsInTheCheck)
{
   struct Case
   {
      std::vector<const char*> arguments;
      int build;
      int xchrModel;
      // In bytes, while the option is given in megabytes: 100 becomes 100 * 2^20 = 104857600.
      size_t memory;
      const char* fatal; // the message of CheckValues, or null
   };
   // A refused text leaves the field as it was: 1 followed by x keeps model 1 but is still fatal,
   // whereas 3 followed by 1 passes, as the later text replaces the complaint. An empty --build:
   // is accepted and means 0. The largest memory, 1048576 megabytes, is 2^40 bytes, so the cast to
   // size_t has to come before the shift.
   const Case cases[] = {
       {{}, 0, 2, 0, nullptr},
       {{"--build", "GRCh37"}, 37, 2, 0, nullptr},
       {{"--build:GRCh38"}, 38, 2, 0, nullptr},
       {{"--build:"}, 0, 2, 0, nullptr},
       {{"--build", "hg19"}, 0, 2, 0, "Unknown --build hg19; give GRCh37 or GRCh38\n"},
       {{"--build", "grch37"}, 0, 2, 0, "Unknown --build grch37; give GRCh37 or GRCh38\n"},
       {{"--xchr-model", "0"}, 0, 0, 0, nullptr},
       {{"--xchr", "1"}, 0, 1, 0, nullptr},
       {{"--xchr-model", "3", "--xchr-model", "1"}, 0, 1, 0, nullptr},
       {{"--xchr-model", "1", "--xchr-model", "x"}, 0, 1, 0,
        "Unknown --xchr-model x; give 0, 1 or 2\n"},
       {{"--memory", "100"}, 0, 2, (size_t)100 << 20, nullptr},
       {{"--memory", "1048576"}, 0, 2, (size_t)1 << 40, nullptr},
       {{"--memory", "0"}, 0, 2, 0,
        "Invalid memory limit \"0\"; give megabytes from 1 to 1048576\n"},
       {{"--memory", "1e3"}, 0, 2, 0,
        "Invalid memory limit \"1e3\"; give megabytes from 1 to 1048576\n"},
       {{"--method", "Newton"}, 0, 2, 0,
        "Unknown fitting method \"Newton\"; use newton or simplex\n"},
       // The method is checked first, as before any other value.
       {{"--threads", "x", "--method", "fast"}, 0, 2, 0,
        "Unknown fitting method \"fast\"; use newton or simplex\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(::testing::PrintToString(
          std::vector<std::string>(c.arguments.begin(), c.arguments.end())));
      Options options;
      Args args(c.arguments);
      ReadCommandLine(options, c.arguments);
      // These three are compared before CheckValues runs, which shows that reading alone has
      // already turned the texts into numbers.
      EXPECT_EQ(options.build, c.build);
      EXPECT_EQ(options.xchrModel, c.xchrModel);
      EXPECT_EQ(options.memory, c.memory);
      // Without an expected message the call has to return normally.
      if (c.fatal == nullptr)
         CaptureStdout([&] { options.CheckValues(args.argc(), args.argv()); });
      else
         EXPECT_FATAL_ERROR(options.CheckValues(args.argc(), args.argv()), c.fatal);
   }
}

// The files that --vcf, --bgen and --pheno replace are found as the parameter list finds them:
// by a letter in either case, a name in full or a beginning the table takes for them.
TEST(Options, FindTheReplacedFilesAsTheCommandLineIsRead)
{
   struct Case
   {
      std::vector<const char*> arguments;
      bool phenotypeFiles;
      bool imputedFiles;
   };
   // --p counts as --pedfile although --pheno also begins with it, while --ph fits no replaced
   // file. --d could mean a file of either group and is counted for neither.
   const Case cases[] = {
       {{"--pheno", "a.psam"}, false, false},
       {{"--p", "a.ped"}, true, false},
       {{"--pe:a.ped"}, true, false},
       {{"-D", "a.dat"}, true, false},
       {{"-pa.ped"}, true, false},
       {{"--DATFILE", "a.dat"}, true, false},
       {{"--d", "x"}, false, false}, // ambiguous: --datfile or --dosefile
       {{"--ph", "x"}, false, false},
       {{"--i", "a.info"}, false, true},
       {{"-G", "a.dose"}, false, true},
       {{"--do", "a.dose"}, false, true},
       {{"--vcf", "a.vcf"}, false, false},
       {{"--sample", "a.sample"}, false, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.arguments[0]);
      Options options;
      Args args(c.arguments);
      ReadCommandLine(options, c.arguments);
      // Both questions are put to the same arguments, so a name counted for the wrong group fails
      // in one of the two.
      EXPECT_EQ(options.NamesPhenotypeFiles(args.argc(), args.argv()), c.phenotypeFiles);
      EXPECT_EQ(options.NamesImputedFiles(args.argc(), args.argv()), c.imputedFiles);
   }
}

// --pthresh is read into its number by its reader; it needs --score, which is checked first.
TEST(Options, ReadThePValueThresholdIntoItsNumber)
{
   struct Case
   {
      std::vector<const char*> arguments;
      double pthresh;
      const char* fatal; // the message of CheckValues, or null
   };
   // The range leaves out 0 and includes 1. Without --pthresh the field is also 0 and passes, so
   // it is the given text that is refused, not the number 0. With --score missing, even the
   // unreadable x gets the message about --score, as that check comes first.
   const Case cases[] = {
       {{"--score"}, 0, nullptr},
       {{"--score", "--pthresh", "0.05"}, 0.05, nullptr},
       {{"--score", "--pthresh:1"}, 1, nullptr},
       {{"--score", "--pthresh", "5e-8"}, 5e-8, nullptr},
       {{"--pthresh", "0.05"}, 0.05, "--pthresh needs --score\n"},
       {{"--pthresh", "x"}, 0, "--pthresh needs --score\n"},
       {{"--score", "--pthresh", "0"}, 0,
        "Invalid p-value threshold \"0\"; give a number above 0 and at most 1\n"},
       {{"--score", "--pthresh", "1.5"}, 0,
        "Invalid p-value threshold \"1.5\"; give a number above 0 and at most 1\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.arguments.back());
      Options options;
      Args args(c.arguments);
      ReadCommandLine(options, c.arguments);
      // Holds the number before any check: 0.05 without --score is read although the run is then
      // stopped, and a refused text such as 1.5 leaves 0.
      EXPECT_EQ(options.pthresh, c.pthresh);
      if (c.fatal == nullptr)
         CaptureStdout([&] { options.CheckValues(args.argc(), args.argv()); });
      else
         EXPECT_FATAL_ERROR(options.CheckValues(args.argc(), args.argv()), c.fatal);
   }
}
