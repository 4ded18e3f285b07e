#pragma once

#include <cstddef>

#include "base/StringBasics.h"
#include "params/Parameters.h"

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

   // Options beyond the listed ones (accepted, not listed at start-up).
   int threads = 0;    // fitting threads; 0: every processor this process may use
   String threadsText = "0"; // --threads as given, read strictly by CheckUnlisted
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
   String sampleFile = ""; // with bgen: the Oxford .sample file of its samples
   bool gwasSsf = false;  // with out: also the GWAS-SSF files of every trait
   String build = "";     // GRCh37 or GRCh38: the genome build, for the pseudo-autosomal
                          // regions of X
   String xchrModel = "2"; // X dosages of men: 0 skip X records, 1 as 0..1, 2 as 0..2
   int xchrModelNumber = 2; // --xchr-model as read by CheckUnlisted
   String memory = "";  // the most megabytes of dosages the dosage-file door keeps in memory
   size_t memoryLimit = 0; // --memory in bytes, read strictly by CheckUnlisted; 0: no limit
   bool quantitative = false; // also test every quantitative trait, by linear regression
   String pred = "";  // regenie's step-1 prediction list: LOCO offsets of every trait
   bool score = false;   // every marker by the score test against the null model
   bool spa = false;     // with score: binary traits' p-values by the saddle-point approximation
   String pthresh = "";  // with score: markers of p at or below it are refitted by the full model
   double pthreshValue = 0; // --pthresh as read by CheckUnlisted; 0: nothing is refitted
   bool html = false;     // with out: also the report page PREFIX.html

   // The long-option table: row 0 empty, four group headings, the listed options, the marker
   // row of the unlisted options, those options, an end row.
   LongParameterList table[44];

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

   // Reads and checks the values of the unlisted options (the thread count from its text);
   // fatal for a value that is not a number in range, or a combination that cannot work. argv
   // is the command line, for the options that --vcf and --bgen replace.
   void CheckUnlisted(int argc, char** argv);

   // True when the command line names the marker-information or the dosage file (-i, -g,
   // --infofile, --dosefile or a unique beginning of those names).
   bool NamesImputedFiles(int argc, char** argv) const;

   // The --xchr-model as a number (0, 1 or 2), once CheckUnlisted has read it.
   int XchrModel() const { return xchrModelNumber; }

   // True when the command line names the data-description or the pedigree file (-d, -p,
   // --datfile, --pedfile or a unique beginning of those names).
   bool NamesPhenotypeFiles(int argc, char** argv) const;

 private:
   // True when the command line names one of two settings, by letter or by long name.
   bool NamesEither(int argc, char** argv, char letter1, char letter2, const void* setting1,
                    const void* setting2) const;

 public:
   Options(const Options&) = delete;
   Options& operator=(const Options&) = delete;
};
