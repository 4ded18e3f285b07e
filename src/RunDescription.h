#pragma once

#include <ctime>

#include "output/HtmlReport.h"

class Driver;
class MarkerSource;
class Options;
class Pedigree;

// What a run knows of itself at its end, for the report page (--html).
struct RunDescriptionInput
{
   int argc = 0;
   char** argv = nullptr;
   std::time_t started = 0;
   double wallSeconds = 0;
   int threads = 1;
   int pedigreePersons = 0; // persons of the phenotype files before --keep and --remove
   int matched = 0;         // persons with dosages
   bool quantitative = false;
};

// The facts of the run: command line, version, times, input files and their sizes, the notes
// of standard error so far, the persons (per trait: analysed, and why the others were left
// out) and what the source counted of the markers.
RunDescription DescribeRun(const RunDescriptionInput& run, const Options& options, Pedigree& ped,
                         MarkerSource& source, Driver& analysis);

// The command line as one text, each argument quoted for a shell where it needs it.
std::string QuotedCommandLine(int argc, char** argv);
