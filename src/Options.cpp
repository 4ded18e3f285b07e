#include "Options.h"

#include <cstring>
#include <string>
#include <vector>

#include <strings.h>
#include <sys/stat.h>

#include "base/Error.h"
#include "base/StrictNumbers.h"

Options::Options()
   : table{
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
        {"threads", &threadsText, false, LongString},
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
        {"build", &build, false, LongString},
        {"xchr-model", &xchrModel, false, LongString},
        {"bgen", &bgen, false, LongString},
        {"sample-file", &sampleFile, false, LongString},
        {"memory", &memory, false, LongString},
        {"quantitative", &quantitative, false, LongSwitch},
        {"pred", &pred, false, LongString},
        {"score", &score, false, LongSwitch},
        {"spa", &spa, false, LongSwitch},
        {"pthresh", &pthresh, false, LongString},
        {"html", &html, false, LongSwitch},

        {nullptr, nullptr, false, LongGroup},
     },
     parameters(36)
{
   longOptions = new LongParameters("Available Options", table);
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
   if (vcf.Length() > 0)
   {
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
   if (pheno.Length() > 0)
   {
      std::vector<const void*> shown = {&pheno};
      if (covar.Length() > 0)
         shown.push_back(&covar);
      longOptions->ListInPlaceOf({&datfile, &pedfile}, shown);
   }
   parameters.Status();
}

bool Options::NamesImputedFiles(int argc, char** argv) const
{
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
      if (arg[1] == letter1 || arg[1] == letter2)
         return true;
      if (arg[1] != '-')
         continue;
      // The name up to a colon, matched as the framework matches it: in full, or as the
      // beginning of exactly one listed option (unlisted ones are found after those).
      std::string name(arg + 2);
      name = name.substr(0, name.find(':'));
      if (name.empty())
         continue;
      const LongParameterList* found = nullptr;
      int matches = 0;
      bool exact = false;
      for (const LongParameterList& row : table)
      {
         if (row.description == nullptr || row.value == nullptr)
            continue;
         if (strcasecmp(row.description, name.c_str()) == 0)
         {
            found = &row;
            exact = true;
            break;
         }
         if (strncasecmp(row.description, name.c_str(), name.size()) == 0)
         {
            found = &row;
            matches++;
         }
      }
      if ((exact || matches == 1) && (found->value == setting1 || found->value == setting2))
         return true;
   }
   return false;
}

void Options::CheckUnlisted(int argc, char** argv)
{
   long long count = 0;
   if (!ReadStrictInteger(threadsText.c_str(), 0, 1024, count))
      error("Invalid thread count \"%s\"; give 0 (every processor) or 1 to 1024\n",
            threadsText.c_str());
   threads = (int)count;
   if (firth && std::strcmp(method.c_str(), "newton") != 0)
      error("--firth works with the newton method only\n");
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
   if (covarName.Length() > 0 && covar.Length() == 0)
      error("--covar-name selects columns of a covariate table; give the table with --covar\n");
   // A prefix that names a folder would give a hidden file (folder/.tsv) in it.
   if (out.Length() > 0)
   {
      std::string prefix = out.c_str();
      struct stat status;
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
   long long model = 2;
   if (!ReadStrictInteger(xchrModel.c_str(), 0, 2, model))
      error("Unknown --xchr-model %s; give 0, 1 or 2\n", xchrModel.c_str());
   xchrModelNumber = (int)model;
   if (build.Length() > 0 && std::strcmp(build.c_str(), "GRCh37") != 0 &&
       std::strcmp(build.c_str(), "GRCh38") != 0)
      error("Unknown --build %s; give GRCh37 or GRCh38\n", build.c_str());
   if (memory.Length() > 0)
   {
      long long megabytes = 0;
      if (!ReadStrictInteger(memory.c_str(), 1, 1048576, megabytes))
         error("Invalid memory limit \"%s\"; give megabytes from 1 to 1048576\n", memory.c_str());
      memoryLimit = (size_t)megabytes << 20;
   }
   if (spa && !score)
      error("--spa needs --score\n");
   if (pthresh.Length() > 0)
   {
      if (!score)
         error("--pthresh needs --score\n");
      // (0, 1]: a threshold of 0 would refit nothing.
      double value = 0;
      if (!ReadStrictReal(pthresh.c_str(), 0, 1, value) || !(value > 0))
         error("Invalid p-value threshold \"%s\"; give a number above 0 and at most 1\n",
               pthresh.c_str());
      pthreshValue = value;
   }
}
