/*
 * Answers a request for help or for the version before a run begins. AnswerHelpRequest has
 * FindHelpRequest scan the arguments, then writes one of two constant texts to standard output and
 * tells the caller by its result whether the program is done. The code keeps no changing state and
 * does not interpret the other options, so it can run before they are parsed. The usage text is a
 * plain literal: a default changed elsewhere does not change here.
 */
#include "Usage.h"

#include <cstdio>
#include <cstring>

#include "Version.h"

// The two literals join at compile time, so TARNWICK_VERSION must expand to a string literal. The
// extern declaration in Usage.h gives this constant external linkage; without it a const at
// namespace scope would be visible in this file alone.
const char* const versionLine = "tarnwick " TARNWICK_VERSION;

// Options that are not in the start-up listing appear here, in the manual page and in the
// README's table of options too.
const char* const usageText = R"(Usage: tarnwick [options]
       tarnwick --help | -h | --version

Tests imputed markers for association with disease: per affection status and
marker, a logistic regression of the status on the dosage and the covariates.
Report to standard output; notes for the person running it to standard error.

Input files:
  -d, --datfile FILE     data-description file, native, LINKAGE or MENDEL
                         layout [pheno.dat]
  -p, --pedfile FILE     pedigree file, native or MENDEL layout; statuses are
                         1 unaffected, 2 affected, 0 unknown [pheno.ped]
  -i, --infofile FILE    marker-information file of imputation [sample.mlinfo]
  -g, --dosefile FILE    dosage file, plain or gzip-compressed: per line
                         FAMID->PID, a field not read, a dosage per marker;
                         a regular file, not a pipe [sample.mldose]
      --vcf FILE         dosages from a VCF/BCF file (several: a comma list)
                         instead of the -i and -g files [none]
      --bgen FILES       BGEN files (a comma list) instead of -i and -g [none]
      --sample-file FILE with --bgen: their Oxford .sample file [none]
      --region RANGES    with --vcf or --bgen: records whose POS lies in one of
                         CHR:FROM-TO[,...] (VCF: through its index) [none]
      --pheno FILE       phenotypes from a PLINK 2/regenie table (#FID IID ...,
                         #IID ... or .fam) instead of -d and -p [none]
      --pheno-name LIST  with --pheno: its columns to read; all if none [none]
      --covar FILE       with --pheno: covariates from such a table [none]
      --covar-name LIST  with --covar: its columns to read; all if none [none]
      --keep FILE        analyse only the persons listed (FID IID or IID) [none]
      --remove FILE      leave out the persons listed [none]
      --extract FILE     test only the markers listed, one a line [none]
      --exclude FILE     leave out the markers listed [none]

Analysis:
      --useCovariates    switch: adjust every model for the covariates [on]
      --likelihoodratio  switch: add the likelihood-ratio test [on]
      --samplesize       switch: one sample-size line per status [on]
      --verboseSampleSize switch: cases and controls on every row [off]
      --nrrounds N       most Newton-Raphson iterations per fit [20]
      --rsqcutoff R      markers of r-squared at or below R print NA [0.0001]
      --method WORD      fitting method: newton or simplex, lower case [newton]
      --firth            switch: refit by Firth's penalized likelihood where the
                         Newton fit fails or |effect| > 15; newton only [off]
      --quantitative     switch: linear regression of every T item too [off]
      --pred FILE        regenie step-1 list: LOCO offsets of every trait [none]
      --score --spa      switches: score test of every marker, --spa its SPA
                         p-values [off]; --pthresh P refits p <= P [none]
      --threads N        threads; 0: every processor this process may use [0]
      --xchr-model N     X of VCF/BGEN: men 0..2 (2), 0..1 (1), skipped (0) [2]
      --build NAME       GRCh37/GRCh38: pseudo-autosomal X as autosomes [none]
      --memory MB        at most MB megabytes of dosages in memory [none]

Output:
      --frequency        switch: allele frequency among cases and among
                         controls; newton only [off]
      --out PREFIX       also write PREFIX.tsv, a full-precision table [none]
      --gwas-ssf         switch: with --out, GWAS-SSF files of every trait [off]
      --html             switch: with --out, the report page PREFIX.html [off]

  -h, --help             print this text and exit
      --version          print the version line and exit

Switches flip: naming one turns it the other way; --NAME:on or :off sets it.
Names may be shortened to a unique beginning, in any letter case; a value
follows as the next argument or after a colon (--rsqcutoff:0.3).
Exit status: 0; 1 after a fatal error or when no result row was printed.

Example:
  tarnwick -d study.dat -p study.ped -i study.info -g study.dose.gz > study.out

More: the manual page (man tarnwick) and README.md.
)";

// Only these exact spellings match, so a shortened or upper-case form such as --HELP is not found
// here. An argument counts wherever it stands, even after an option that takes a value: --out -h
// yields Help.
HelpRequest FindHelpRequest(int argc, char** argv)
{
   // Skips argv[0], the program name; with argc of 0 or 1 the loop does not run and the result is
   // None.
   for (int i = 1; i < argc; i++)
   {
      if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
         return HelpRequest::Help;
      // Tested within the same pass as help, so position decides and not kind: --version --help
      // gives Version.
      if (std::strcmp(argv[i], "--version") == 0)
         return HelpRequest::Version;
   }
   return HelpRequest::None;
}

bool AnswerHelpRequest(int argc, char** argv)
{
   // Both answers return from their case, so only None reaches the false below.
   switch (FindHelpRequest(argc, argv))
   {
   case HelpRequest::Help:
      // fputs writes the text as it stands: it adds no line break, as the text already ends with
      // one, and a percent sign in the text would not be taken for a format.
      std::fputs(usageText, stdout);
      return true;
   case HelpRequest::Version:
      // The version line carries no line break because the banner goes on after it, so the break
      // is added here.
      std::printf("%s\n", versionLine);
      return true;
   case HelpRequest::None:
      break;
   }
   return false;
}
