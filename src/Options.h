#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/StringBasics.h"
#include "params/Parameters.h"

// The reader of a setting of an option beyond the listing that is read by a rule of its own (a
// number read strictly, one word of a few): the option's row (type LongRead) points at the
// reader, which reads the text given into the typed setting once, as the command line is read.
// A text the rule refuses leaves the setting as it was and is kept for the option's message,
// which Check gives (fatal, with the text as given) after the start-up listing.
template <typename T>
class OptionReader : public LongValue
{
 public:
   // Reads text into setting; false when the text is no value of the option.
   using Rule = std::function<bool(const char* text, T& setting)>;

   // message: a format with one %s, the text as given.
   OptionReader(T& setting, Rule rule, const char* message)
      : setting(setting), rule(std::move(rule)), message(message)
   {
   }

   // The last text given decides, as for every option.
   void Read(const char* text) override
   {
      given = true;
      refused = !rule(text, setting);
      if (refused)
         refusedText = text;
   }
   // True once the command line has given the option a text.
   bool Given() const { return given; }
   // These settings are not in the listing.
   void Listed(String& text) const override { text = ""; }
   // Fatal with the message when the last text given was refused.
   void Check() const;

 private:
   T& setting;
   Rule rule;
   const char* message;
   bool given = false;
   bool refused = false;
   std::string refusedText;
};

// Rules of OptionReader: the whole text a decimal integer in min..max, or a real number in
// min..max (base/StrictNumbers).
std::function<bool(const char*, int&)> IntegerIn(int min, int max);
std::function<bool(const char*, double&)> RealIn(double min, double max);

// The run settings with their defaults, the long-option table that exposes them and the
// parameter list that reads them from the command line. The table and the list hold the
// addresses of the settings, so an Options object is neither copied nor moved.
class Options
{
 public:
   // Input files.
   String datfile = "pheno.dat";
   String pedfile = "pheno.ped";
   String infofile = "sample.mlinfo";
   String dosefile = "sample.mldose";

   // Analysis.
   bool useCovariates = true;
   bool likelihoodratio = true;
   bool samplesize = true;
   bool verboseSampleSize = false;
   int nrrounds = 20;
   double rsqcutoff = 0.0001;
   String method = "newton";

   // Output.
   bool frequency = false;

   // Options beyond the listed ones (accepted, not listed at start-up). A new one is a setting
   // here, a row of the table after the type-99 row (LongString for a file, LongSwitch for a
   // switch; LongRead with an OptionReader below for a number or a word read by a rule) and
   // its checks in CheckValues.
   int threads = 0;    // fitting threads; 0: every processor this process may use
   bool firth = false; // refit failed Newton fits by Firth's penalized likelihood
   String out = "";    // prefix of the results table PREFIX.tsv; empty: no table
   String vcf = "";    // dosages from this VCF or BCF file instead of the two files above
   String region = ""; // with vcf or bgen: the records of CHR:FROM-TO only
   String pheno = "";     // phenotypes from this PLINK 2 or regenie table instead of the two
                          // phenotype files
   String phenoName = ""; // with pheno: the columns to read, comma-separated; empty: all
   String covar = "";     // with pheno: covariates from this table
   String covarName = ""; // with covar: the columns to read, comma-separated; empty: all
   String keep = "";      // analyse only the persons of this list
   String remove = "";    // do not analyse the persons of this list
   String extract = "";   // test only the markers of this list
   String exclude = "";   // do not test the markers of this list
   String bgen = "";      // dosages from these BGEN files (comma-separated) instead
   String sampleFile = ""; // with bgen: the Oxford .sample file of its samples (--sample-file,
                           // or PLINK 2's --sample written in full)
   bool gwasSsf = false;  // with out: also the GWAS-SSF files of every trait
   int build = 0;         // 37 or 38 (--build GRCh37 or GRCh38): the genome build, for the
                          // pseudo-autosomal regions of X; 0: none given
   int xchrModel = 2;     // X dosages of men: 0 skip X records, 1 as 0..1, 2 as 0..2
   size_t memory = 0;     // the most bytes of dosages the dosage-file door keeps in memory
                          // (--memory in megabytes); 0: no limit
   bool quantitative = false; // also test every quantitative trait, by linear regression
   String pred = "";  // regenie's step-1 prediction list: LOCO offsets of every trait
   bool score = false;   // every marker by the score test against the null model
   bool spa = false;     // with score: binary traits' p-values by the saddle-point approximation
   double pthresh = 0;   // with score: markers of p at or below it are refitted by the full
                         // model; 0: nothing is refitted
   bool html = false;     // with out: also the report page PREFIX.html

 private:
   // The readers of the settings above that are read by a rule.
   OptionReader<int> threadsReader;
   OptionReader<int> buildReader;
   OptionReader<int> xchrModelReader;
   OptionReader<size_t> memoryReader;
   OptionReader<double> pthreshReader;

 public:
   // The long-option table: row 0 empty, four group headings, the listed options, the marker
   // row of the unlisted options, those options, an end row.
   std::vector<LongParameterList> table;

   // Holds the long options ("Available Options") and the single letters -d, -p, -i, -g.
   ParameterList parameters;
   LongParameters* longOptions = nullptr; // owned by parameters

   // Gives every setting its default and registers the options.
   Options();

   // Reads the command line from argv[1] on and prints the parameters in effect, followed by
   // any problems met on the command line. A door that a new option opens is listed in place
   // of the files it replaces: with --vcf, "--vcf [FILE]" (and "--region [TEXT]" when given)
   // stands where --infofile and --dosefile would, with --bgen "--bgen [FILES]" (and
   // --sample-file and --region when given); with --pheno, "--pheno [FILE]" (and
   // "--covar [FILE]" when given) where --datfile and --pedfile would.
   void ReadCommandLine(int argc, char** argv);

   // Checks the values the command line left: the method, the values the readers refused,
   // the combinations of options that cannot work; fatal at the first problem. argv is the
   // command line, for the options that --vcf, --bgen and --pheno replace.
   void CheckValues(int argc, char** argv) const;

   // True when the command line names the marker-information or the dosage file (-i, -g,
   // --infofile, --dosefile or a unique beginning of those names).
   bool NamesImputedFiles(int argc, char** argv) const;

   // True when the command line names the data-description or the pedigree file (-d, -p,
   // --datfile, --pedfile or a unique beginning of those names).
   bool NamesPhenotypeFiles(int argc, char** argv) const;

 private:
   // True when the command line names one of two settings, by letter or by long name (as the
   // long-option table finds names).
   bool NamesEither(int argc, char** argv, char letter1, char letter2, const void* setting1,
                    const void* setting2) const;

 public:
   Options(const Options&) = delete;
   Options& operator=(const Options&) = delete;
};
