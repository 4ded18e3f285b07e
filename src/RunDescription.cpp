/*
 * Collects the facts of a run as pairs of label and text: command line, times, input files with
 * sizes, and counts of persons, traits and markers. DescribeRun fills one RunDescription from the
 * options, the pedigree, the marker source and the driver, with AddFiles and QuotedCommandLine as
 * helpers. It selects the persons of each trait again through the driver, so the driver's
 * selection is changed by the call.
 */
#include "RunDescription.h"

#include <cctype>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include "Driver.h"
#include "Options.h"
#include "Usage.h"
#include "base/Error.h"
#include "base/Format.h"
#include "input/MarkerSource.h"
#include "pedigree/Pedigree.h"

namespace
{

// The files of a comma-separated list, each with its size ("not a regular file" where stat
// gives none, as for a pipe).
void AddFiles(FactList& inputs, const char* what, const std::string& names)
{
   // Lets DescribeRun pass every optional setting without a test of its own; splitting an empty
   // text would otherwise yield one nameless entry.
   if (names.empty())
      return;
   size_t start = 0;
   for (;;)
   {
      size_t comma = names.find(',', start);
      // For "a.bgen,b.bgen" the first pass takes 6 characters from 0, the second starts at 7 and,
      // finding no comma, takes the rest. A trailing comma yields an empty name, listed as "not
      // found".
      std::string name = names.substr(start, comma == std::string::npos ? comma : comma - start);
      struct stat status;
      std::string size = "not found";
      if (stat(name.c_str(), &status) == 0)
         size = S_ISREG(status.st_mode) ? std::to_string((long long)status.st_size)
                                        : "not a regular file";
      inputs.push_back({std::string(what) + " " + name, size});
      // Must leave before start is advanced: npos + 1 wraps to 0 and the list would be read again
      // without end.
      if (comma == std::string::npos)
         break;
      start = comma + 1;
   }
}

} // namespace

// Joins the arguments so that a POSIX shell would split the line back into the same ones.
std::string QuotedCommandLine(int argc, char** argv)
{
   std::string line;
   for (int i = 0; i < argc; i++)
   {
      std::string arg = argv[i];
      // An empty argument needs quotes too, or it would vanish from the line.
      bool plain = !arg.empty();
      for (char c : arg)
         if (!(std::isalnum((unsigned char)c) || std::strchr("_./:=,@+-%", c) != nullptr))
            plain = false;
      if (!plain)
      {
         std::string quoted = "'";
         // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
         // escaped quote and opens it again: it's becomes 'it'\''s'.
         for (char c : arg)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
         arg = quoted + "'";
      }
      line += (i ? " " : "") + arg;
   }
   return line;
}

RunDescription DescribeRun(const RunDescriptionInput& run, const Options& options, Pedigree& ped,
                         MarkerSource& source, Driver& analysis)
{
   RunDescription facts;
   facts.version = versionLine;
   facts.command = QuotedCommandLine(run.argc, run.argv);
   char start[32];
   // gmtime matches the literal UTC in the format. With a four-digit year the text takes 23
   // characters and a terminator, within the 32 of the buffer.
   std::strftime(start, sizeof(start), "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&run.started));
   facts.start = start;
   facts.wall = Format("%.2f", run.wallSeconds);
   struct rusage usage;
   double cpu = 0;
   // User and system time of all threads of the process together, so it can exceed the wall time.
   // If the call fails, 0.00 is reported.
   if (getrusage(RUSAGE_SELF, &usage) == 0)
      cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
            usage.ru_stime.tv_usec * 1e-6;
   facts.cpu = Format("%.2f", cpu);
   facts.threads = std::to_string(run.threads);

   if (options.pheno.Length() > 0)
   {
      AddFiles(facts.inputs, "--pheno", options.pheno.c_str());
      AddFiles(facts.inputs, "--covar", options.covar.c_str());
   }
   else
   {
      AddFiles(facts.inputs, "--datfile", options.datfile.c_str());
      AddFiles(facts.inputs, "--pedfile", options.pedfile.c_str());
   }
   // The same precedence as in the start-up listing: VCF, then BGEN, then the pair of older files,
   // whose default names are reported even if the user gave none.
   if (options.vcf.Length() > 0)
      AddFiles(facts.inputs, "--vcf", options.vcf.c_str());
   else if (options.bgen.Length() > 0)
   {
      AddFiles(facts.inputs, "--bgen", options.bgen.c_str());
      AddFiles(facts.inputs, "--sample-file", options.sampleFile.c_str());
   }
   else
   {
      AddFiles(facts.inputs, "--infofile", options.infofile.c_str());
      AddFiles(facts.inputs, "--dosefile", options.dosefile.c_str());
   }
   AddFiles(facts.inputs, "--keep", options.keep.c_str());
   AddFiles(facts.inputs, "--remove", options.remove.c_str());
   AddFiles(facts.inputs, "--extract", options.extract.c_str());
   AddFiles(facts.inputs, "--exclude", options.exclude.c_str());
   facts.notes = KeptNotes();

   // Persons.
   int withoutCovariate = 0;
   for (int i = 0; i < ped.count; i++)
      withoutCovariate += !ped.persons[i]->hasAllCovariates;
   facts.persons.push_back({"in the phenotype files", std::to_string(run.pedigreePersons)});
   // pedigreePersons has to be the count before --keep and --remove were applied, and ped.count
   // the one after.
   if (options.keep.Length() > 0 || options.remove.Length() > 0)
      facts.persons.push_back({"left out by --keep and --remove",
                               std::to_string(run.pedigreePersons - ped.count)});
   facts.persons.push_back({"with dosages", std::to_string(run.matched)});
   facts.persons.push_back({"without dosages", std::to_string(ped.count - run.matched)});
   if (options.useCovariates && PedigreeGlobals::covariateCount > 0)
      facts.persons.push_back({"missing a covariate", std::to_string(withoutCovariate)});

   // Per trait: analysed, and of the others why (in this order: no status or value, a
   // missing covariate, no dosages).
   const bool streamed = options.vcf.Length() > 0 || options.bgen.Length() > 0;
   const int traits = run.quantitative ? PedigreeGlobals::traitCount : 0;
   // One counter runs over the affections and then the traits: with 2 affections, k = 3 is the
   // trait with index 1. Without the quantitative option the second part is empty.
   for (int k = 0; k < PedigreeGlobals::affectionCount + traits; k++)
   {
      const bool trait = k >= PedigreeGlobals::affectionCount;
      const int index = trait ? k - PedigreeGlobals::affectionCount : k;
      const char* name = trait ? PedigreeGlobals::traitNames[index].c_str()
                               : PedigreeGlobals::affectionNames[index].c_str();
      // The selection is read straight after this call, as the first n entries of selected, which
      // are positions in ped.persons.
      const int n = analysis.SelectIndividuals(index, trait);
      int cases = 0, unknownSex = 0;
      for (int j = 0; j < n; j++)
      {
         const Person& person = *ped.persons[analysis.selected[j]];
         if (!trait && person.affections[index] == 2)
            cases++;
         // Counted among the selected persons, so these are part of n and not a further group left
         // out of the trait.
         unknownSex += person.sex != 1 && person.sex != 2;
      }
      int unknown = 0, missingCovariate = 0;
      for (int i = 0; i < ped.count; i++)
      {
         const Person& person = *ped.persons[i];
         // The else-if puts a person in one group at most: someone with neither a status nor
         // complete covariates counts as unknown only.
         if (trait ? person.traits[index] == PEDIGREE_MISSING : person.affections[index] == 0)
            unknown++;
         else if (options.useCovariates && !person.hasAllCovariates)
            missingCovariate++;
      }
      facts.traits.push_back(
         {name, trait ? Format("%d persons", n) : Format("%d cases, %d controls", cases, n - cases)});
      FactList left;
      left.push_back({trait ? "without a value" : "without a status", std::to_string(unknown)});
      if (options.useCovariates && PedigreeGlobals::covariateCount > 0)
         left.push_back({"missing a covariate", std::to_string(missingCovariate)});
      // The remainder: of 100 persons, 5 unknown, 3 missing a covariate and 80 selected leave 12.
      // This holds only while SelectIndividuals leaves out the same persons as the loop above.
      left.push_back({"without dosages", std::to_string(ped.count - unknown - missingCovariate - n)});
      if (streamed && unknownSex > 0)
         left.push_back({"of unknown sex, left out of the records of chromosome X",
                         std::to_string(unknownSex)});
      // Pushed once per pass, like the entry in traits, so equal positions in the two lists belong
      // to the same trait.
      facts.traitLeftOut.push_back(left);
   }

   // Markers.
   facts.markers.push_back({"counted by the source", std::to_string(source.MarkerCount())});
   if (options.region.Length() > 0)
      facts.markers.push_back({"--region (records elsewhere are not read)", options.region.c_str()});
   if (options.extract.Length() > 0)
      facts.markers.push_back({"--extract (only these are counted)", options.extract.c_str()});
   if (options.exclude.Length() > 0)
      facts.markers.push_back({"--exclude (these are not counted)", options.exclude.c_str()});
   if (options.xchrModel == 0 && streamed)
      facts.markers.push_back({"--xchr-model 0", "records of chromosome X left out"});
   facts.markers.push_back({"--rsqcutoff (rows at or below: LOW_RSQ, not tested)",
                            Format("%g", options.rsqcutoff)});
   return facts;
}
