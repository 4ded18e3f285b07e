#include "Options.h"

#include <cstring>

#include "base/Error.h"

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
        {"threads", &threads, false, LongInteger},
        {"firth", &firth, false, LongSwitch},
        {"out", &out, false, LongString},

        {nullptr, nullptr, false, LongGroup},
     },
     parameters(36)
{
   parameters.Add(new LongParameters("Available Options", table));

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
   parameters.Status();
}

void Options::CheckUnlisted() const
{
   if (threads < 0 || threads > 1024)
      error("Invalid thread count %d; give 0 (every processor) or 1 to 1024\n", threads);
   if (firth && std::strcmp(method.c_str(), "newton") != 0)
      error("--firth works with the newton method only\n");
}
