/*
 * Turns the command line into typed settings for a run. The constructor ties table rows and single
 * letters to the addresses of the settings, ReadCommandLine fills them and prints the listing, and
 * CheckValues then stops at the first value or combination that cannot work. A text refused by a
 * rule is only remembered while reading, so the user sees the whole listing before the fatal
 * message. CheckValues scans argv again because the older file settings have default names, so
 * their contents cannot show whether the user gave them.
 */
#include "Options.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>
#include <sys/stat.h>

#include "base/Error.h"
#include "base/StrictNumbers.h"

std::function<bool(const char*, int&)> IntegerIn(int min, int max)
{
   // The bounds are captured by value, since the returned function is kept by a reader and called
   // long after this call has ended.
   return [min, max](const char* text, int& setting)
   {
      long long number = 0;
      if (!ReadStrictInteger(text, min, max, number))
         return false;
      // The cast loses nothing: the number has passed a range check whose bounds are themselves
      // ints. A refused text returns earlier and leaves the setting as it was.
      setting = (int)number;
      return true;
   };
}

std::function<bool(const char*, double&)> RealIn(double min, double max)
{
   return [min, max](const char* text, double& setting)
   { return ReadStrictReal(text, min, max, setting); };
}

template <typename T>
void OptionReader<T>::Check() const
{
   // The flag decides, not the text: refusedText keeps an old refusal. After "x" and then "4" for
   // --threads it still holds "x", but refused is false and the run goes on.
   if (refused)
      error(message, refusedText.c_str());
}

// Check is defined in this source file rather than in the header, so a reader of a further type
// needs its own line here before other files can link to its Check.
template class OptionReader<int>;
template class OptionReader<double>;
template class OptionReader<size_t>;

namespace
{

// --build GRCh37 or GRCh38, as the build's number; an empty text gives none.
bool ReadBuild(const char* text, int& build)
{
   if (text[0] != '\0' && std::strcmp(text, "GRCh37") != 0 && std::strcmp(text, "GRCh38") != 0)
      return false;
   // The test above lets through just the empty text and two six-character words, so text[5]
   // exists here and is the last digit: "GRCh37" has '7' there and gives 37, "GRCh38" gives 38.
   // The comparison is case-sensitive, so "grch37" is refused.
   build = text[0] == '\0' ? 0 : text[5] == '7' ? 37 : 38;
   return true;
}

// --memory in megabytes, as bytes; an empty text gives no limit.
bool ReadMegabytes(const char* text, size_t& bytes)
{
   long long megabytes = 0;
   // Handled before the number is read because the range below starts at 1: "no limit" is stored
   // as 0 bytes, yet the text "0" is refused.
   if (text[0] == '\0')
   {
      bytes = 0;
      return true;
   }
   if (!ReadStrictInteger(text, 1, 1048576, megabytes))
      return false;
   // A shift by 20 multiplies by 1048576, so 512 becomes 536870912 bytes. The cast comes first so
   // that the shift is done in size_t; the largest accepted value gives 2 to the power 40, which
   // needs a size_t of more than 32 bits.
   bytes = (size_t)megabytes << 20;
   return true;
}

} // namespace

// The readers keep references to the settings and the table keeps addresses of settings and
// readers, so a row's type must match what its pointer refers to: LongRead rows point at a reader,
// the others straight at the setting. "sample-file" and "sample" share one setting, so the checks
// treat them alike.
Options::Options()
   : threadsReader(threads, IntegerIn(0, 1024),
                   "Invalid thread count \"%s\"; give 0 (every processor) or 1 to 1024\n"),
     buildReader(build, ReadBuild, "Unknown --build %s; give GRCh37 or GRCh38\n"),
     xchrModelReader(xchrModel, IntegerIn(0, 2), "Unknown --xchr-model %s; give 0, 1 or 2\n"),
     memoryReader(memory, ReadMegabytes,
                  "Invalid memory limit \"%s\"; give megabytes from 1 to 1048576\n"),
     // (0, 1]: a threshold of 0 would refit nothing.
     pthreshReader(pthresh,
                   [](const char* text, double& threshold)
                   {
                      // Read into a local first: the range check admits 0, which is refused only
                      // afterwards, and pthresh must not be touched by a refused text.
                      double value = 0;
                      if (!ReadStrictReal(text, 0, 1, value) || !(value > 0))
                         return false;
                      threshold = value;
                      return true;
                   },
                   "Invalid p-value threshold \"%s\"; give a number above 0 and at most 1\n"),
     table{
        {nullptr, nullptr, false, LongGroup},

        {"Phenotypic Data", nullptr, false, LongGroup},
        {"datfile", &datfile, false, LongString},
        {"pedfile", &pedfile, false, LongString},

        {"Imputed Genotype Data", nullptr, false, LongGroup},
        {"infofile", &infofile, false, LongString},
        {"dosefile", &dosefile, false, LongString},

        {"Analysis Options", nullptr, false, LongGroup},
        {"useCovariates", &useCovariates, false, LongSwitch},
        {"likelihoodratio", &likelihoodratio, false, LongSwitch},
        {"samplesize", &samplesize, false, LongSwitch},
        {"verboseSampleSize", &verboseSampleSize, false, LongSwitch},
        {"nrrounds", &nrrounds, false, LongInteger},
        {"rsqcutoff", &rsqcutoff, false, LongReal},
        {"method", &method, false, LongString},

        {"Output", nullptr, false, LongGroup},
        {"frequency", &frequency, false, LongSwitch},

        {"Unlisted Options", nullptr, false, LongUnlisted},
        {"threads", &threadsReader, false, LongRead},
        {"firth", &firth, false, LongSwitch},
        {"out", &out, false, LongString},
        {"vcf", &vcf, false, LongString},
        {"region", &region, false, LongString},
        {"pheno", &pheno, false, LongString},
        {"pheno-name", &phenoName, false, LongString},
        {"covar", &covar, false, LongString},
        {"covar-name", &covarName, false, LongString},
        {"keep", &keep, false, LongString},
        {"remove", &remove, false, LongString},
        {"extract", &extract, false, LongString},
        {"exclude", &exclude, false, LongString},
        {"gwas-ssf", &gwasSsf, false, LongSwitch},
        {"build", &buildReader, false, LongRead},
        {"xchr-model", &xchrModelReader, false, LongRead},
        {"bgen", &bgen, false, LongString},
        {"sample-file", &sampleFile, false, LongString},
        {"sample", &sampleFile, false, LongString},
        {"memory", &memoryReader, false, LongRead},
        {"quantitative", &quantitative, false, LongSwitch},
        {"pred", &pred, false, LongString},
        {"score", &score, false, LongSwitch},
        {"spa", &spa, false, LongSwitch},
        {"pthresh", &pthreshReader, false, LongRead},
        {"html", &html, false, LongSwitch},

        {nullptr, nullptr, false, LongGroup},
     }
{
   // The table is handed over as a bare pointer. New rows belong in the initializer above, because
   // growing the vector later could move its storage and this pointer would not follow.
   longOptions = new LongParameters("Available Options", table.data());
   parameters.Add(longOptions);

   // A following argument that begins with "-" is an option, never a file name. The method
   // shares its letter with the dosage file, so -g always reaches the dosage file.
   parameters.Add(new HiddenString('d', "datfile", datfile, true));
   parameters.Add(new HiddenString('p', "pedfile", pedfile, true));
   parameters.Add(new HiddenString('i', "infofile", infofile, true));
   parameters.Add(new HiddenString('g', "dosefile", dosefile, true));
   parameters.Add(new HiddenString('g', "method", method, true));
}

void Options::ReadCommandLine(int argc, char** argv)
{
   parameters.Read(argc, argv, 1);
   // A door opened by an unlisted option is listed in place of the files it replaces.
   longOptions->ListInPlaceOf({}, {});
   // The file given with --vcf is looked at first, so with both --vcf and --bgen the listing shows
   // the VCF file, and CheckValues then refuses the pair.
   if (vcf.Length() > 0)
   {
      // Rows are identified by the address of their setting, the same address the table holds.
      std::vector<const void*> shown = {&vcf};
      if (region.Length() > 0)
         shown.push_back(&region);
      longOptions->ListInPlaceOf({&infofile, &dosefile}, shown);
   }
   else if (bgen.Length() > 0)
   {
      std::vector<const void*> shown = {&bgen};
      if (sampleFile.Length() > 0)
         shown.push_back(&sampleFile);
      if (region.Length() > 0)
         shown.push_back(&region);
      longOptions->ListInPlaceOf({&infofile, &dosefile}, shown);
   }
   // Separate from the chain above, because a phenotype table can be combined with either kind of
   // dosage input. A --covar without --pheno is not added here; CheckValues stops that run.
   if (pheno.Length() > 0)
   {
      std::vector<const void*> shown = {&pheno};
      if (covar.Length() > 0)
         shown.push_back(&covar);
      longOptions->ListInPlaceOf({&datfile, &pedfile}, shown);
   }
   // Comes last, as the replacements above must be in place before the listing is printed.
   parameters.Status();
}

bool Options::NamesImputedFiles(int argc, char** argv) const
{
   // The letter g counts for the dosage file here, although the method is registered under it too.
   // The long name --method does not count, since its row holds another address.
   return NamesEither(argc, argv, 'i', 'g', &infofile, &dosefile);
}

bool Options::NamesPhenotypeFiles(int argc, char** argv) const
{
   return NamesEither(argc, argv, 'd', 'p', &datfile, &pedfile);
}

bool Options::NamesEither(int argc, char** argv, char letter1, char letter2,
                          const void* setting1, const void* setting2) const
{
   for (int i = 1; i < argc; i++)
   {
      const char* arg = argv[i];
      if (arg[0] != '-')
         continue;
      // The letters as the parameter list reads them, in either case.
      const char letter = (char)std::tolower((unsigned char)arg[1]);
      // Only the character after the dash is compared, so "-d", "-D" and "-dmy.dat" all name the
      // data-description file. A long option has '-' in this place and falls through to the table
      // lookup.
      if (letter == letter1 || letter == letter2)
         return true;
      if (arg[1] != '-')
         continue;
      // The name up to a colon, found as the table finds it.
      std::string name(arg + 2);
      // "--infofile:my.mlinfo" becomes "infofile"; without a colon, find gives npos and substr
      // keeps the whole name.
      name = name.substr(0, name.find(':'));
      // A bare "--" leaves no name to look up.
      if (name.empty())
         continue;
      bool ambiguous;
      const LongParameterList* row = longOptions->FindRow(name.c_str(), ambiguous);
      // Comparing addresses instead of names lets a shortened name count as well: "--info" leads
      // to the row that points at infofile.
      if (row != nullptr && (row->value == setting1 || row->value == setting2))
         return true;
   }
   return false;
}

void Options::CheckValues(int argc, char** argv) const
{
   // Any other word would analyse nothing: stop before a file is read.
   if (std::strcmp(method.c_str(), "newton") != 0 && std::strcmp(method.c_str(), "simplex") != 0)
      error("Unknown fitting method \"%s\"; use newton or simplex\n", method.c_str());
   threadsReader.Check();
   // The method is known to be newton or simplex by now, so this stops --firth with simplex.
   if (firth && std::strcmp(method.c_str(), "newton") != 0)
      error("--firth works with the newton method only\n");
   // Tested before the two checks below, so that a run with both inputs is told of that conflict
   // first, and later checks can rely on at most one of them being set.
   if (bgen.Length() > 0 && vcf.Length() > 0)
      error("--bgen and --vcf are two dosage inputs; give one of them\n");
   if (vcf.Length() > 0 && NamesImputedFiles(argc, argv))
      error("--vcf replaces the marker-information and dosage files; give one or the other\n");
   if (bgen.Length() > 0 && NamesImputedFiles(argc, argv))
      error("--bgen replaces the marker-information and dosage files; give one or the other\n");
   if (region.Length() > 0 && vcf.Length() == 0 && bgen.Length() == 0)
      error("--region selects records of a VCF or BCF file; give the file with --vcf\n");
   if (sampleFile.Length() > 0 && bgen.Length() == 0)
      error("--sample-file names the samples of a BGEN file; give the file with --bgen\n");
   if (pheno.Length() > 0 && NamesPhenotypeFiles(argc, argv))
      error("--pheno replaces the data-description and pedigree files; give one or the other\n");
   if (covar.Length() > 0 && pheno.Length() == 0)
      error("--covar needs --pheno\n");
   if (phenoName.Length() > 0 && pheno.Length() == 0)
      error("--pheno-name selects columns of a phenotype table; give the table with --pheno\n");
   // A covariate table without --pheno has already been stopped, so a --covar-name that passes
   // here has both tables.
   if (covarName.Length() > 0 && covar.Length() == 0)
      error("--covar-name selects columns of a covariate table; give the table with --covar\n");
   // A prefix that names a folder would give a hidden file (folder/.tsv) in it.
   if (out.Length() > 0)
   {
      std::string prefix = out.c_str();
      struct stat status;
      // A trailing slash counts as a folder even when nothing of that name exists, and back() is
      // valid because the text is not empty. Otherwise status is read only after stat has
      // succeeded; a prefix that does not exist yet is the normal case and passes. For an existing
      // folder "runs" the message suggests "runs/results".
      bool folder =
          prefix.back() == '/' || (stat(prefix.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
      if (folder)
         error("--out %s names a folder; give a prefix such as %sresults\n", prefix.c_str(),
               (prefix.back() == '/' ? prefix : prefix + "/").c_str());
   }
   if (gwasSsf && out.Length() == 0)
      error("--gwas-ssf needs --out PREFIX\n");
   if (html && out.Length() == 0)
      error("--html writes PREFIX.html and needs --out PREFIX\n");
   // A refused text leaves the default in force, so without these checks "--xchr-model 5" would
   // quietly run as model 2.
   xchrModelReader.Check();
   buildReader.Check();
   memoryReader.Check();
   if (spa && !score)
      error("--spa needs --score\n");
   // Asks the reader rather than testing pthresh, which is 0 both when the option is absent and
   // when its text was refused. A missing --score is reported before a bad threshold.
   if (pthreshReader.Given())
   {
      if (!score)
         error("--pthresh needs --score\n");
      pthreshReader.Check();
   }
}
