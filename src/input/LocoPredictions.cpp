/*
 * Reads the list of traits and their LOCO files, checks it against the traits of the run, and
 * loads one trait's file into a table by chromosome and pedigree person. ReadList fills the
 * entries that CheckTraits and Read search, so it has to run first. Read matches the sample ids of
 * the first line to persons once, then uses that map to place the values of each later line. The
 * table is indexed by position in ped.persons, so it holds good as long as that order does.
 * LocoLine turns a marker's chromosome into the table's index.
 */
#include "input/LocoPredictions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unordered_map>


#include "base/Error.h"
#include "base/InputFile.h"
#include "base/StringBasics.h"
#include "input/Chromosome.h"
#include "input/SampleMatch.h"
#include "pedigree/Pedigree.h"

namespace
{

// The fields of a line, split at spaces and tabs (a line break or carriage return ends it).
std::vector<std::string> Fields(const char* line)
{
   // A blank line gives an empty vector, which ReadList skips and Read refuses as a first line.
   std::vector<std::string> fields;
   const char* p = line;
   for (;;)
   {
      while (*p == ' ' || *p == '\t')
         p++;
      if (*p == '\0' || *p == '\r' || *p == '\n')
         return fields;
      const char* start = p;
      while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
         p++;
      fields.emplace_back(start, p);
   }
}

// Whether path can be opened for reading; the system's reason in code when not.
bool Readable(const std::string& path, int& code)
{
   IFILE file(path.c_str(), "rb");
   if (file.OpenFailed())
   {
      code = file.openErrno;
      return false;
   }
   ifclose(file);
   return true;
}

std::string Folder(const std::string& path)
{
   std::string::size_type slash = path.rfind('/');
   // The slash is kept so that a file name can be appended directly: "out/pred.list" gives "out/",
   // and "pred.list" gives "".
   return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The chromosome number of a line's first field: 1-23 as written (regenie writes them without
// leading zeros), else 0.
int LineChromosome(const char* text, const char*& end)
{
   const char* p = text;
   int value = 0, digits = 0;
   // Stopping after three digits keeps value below 1000, so a long run of digits cannot overflow
   // it; in "1234" the scan ends at the 4, which then fails the separator test below.
   while (*p >= '0' && *p <= '9' && digits < 3)
   {
      value = value * 10 + (*p - '0');
      p++;
      digits++;
   }
   end = p;
   // A blank or tab has to follow the number. "23 0.1" gives 23; "05 0.1" fails on its leading
   // zero, "24 0.1" on the range, and "7" alone on the missing separator.
   if (digits == 0 || (*p != ' ' && *p != '\t') || text[0] == '0' || value < 1 || value > 23)
      return 0;
   return value;
}

} // namespace

int LocoLine(const std::string& name)
{
   // The pseudo-autosomal parts of X (PLINK's XY) take X's line too.
   const int code = ChromosomeCode(name);
   // 24 and codes above 25 give 0. Read never fills lines[0], so that index holds no values.
   return code == 25 ? 23 : code <= 23 ? code : 0;
}

void LocoPredictions::ReadList(const char* path)
{
   listPath = path;
   entries.clear();
   IFILE input(path, "rb");
   if (input.OpenFailed())
      openError(path, input.openErrno, "--pred list %s cannot be read (%s)\n", path,
                std::strerror(input.openErrno));
   String line;
   int lineNo = 0;
   while (!ifeof(input))
   {
      line.ReadLine(input);
      // After a final line break one more read gives an empty text at end of file, which is not a
      // line. A last line without a line break has text and is still processed.
      if (ifeof(input) && line.Length() == 0)
         break;
      // Blank lines are counted as well, so that the numbers in messages agree with the file.
      lineNo++;
      std::vector<std::string> fields = Fields(line.c_str());
      if (fields.empty())
         continue;
      if (fields.size() != 2)
         error("--pred list %s line %d: give a trait and the path of its LOCO file, not %d "
               "fields\n",
               path, lineNo, (int)fields.size());
      // Trait names are compared exactly. Refusing repeats leaves at most one entry per trait, so
      // the searches below cannot meet two candidates.
      for (const Entry& entry : entries)
         if (entry.trait == fields[0])
            error("--pred list %s line %d: trait %s is named on line %d already\n", path, lineNo,
                  fields[0].c_str(), entry.line);
      // regenie writes absolute paths, or with --use-relative-path paths from where it ran.
      Entry entry{fields[0], fields[1], lineNo};
      int code = 0;
      if (!Readable(entry.path, code))
      {
         int again = 0;
         // For a list "out/pred.list" and an entry "t1.loco", this tries "out/t1.loco".
         const std::string beside = Folder(listPath) + entry.path;
         // An absolute path is not tried again, nor is a list without a folder, where the second
         // path would equal the first. The reason kept in again is dropped: the message reports
         // why the path as written failed, or EIO when the system gave no reason.
         if (entry.path[0] != '/' && !Folder(listPath).empty() && Readable(beside, again))
            entry.path = beside;
         else
            error("--pred list %s line %d: the LOCO file %s of trait %s cannot be read (%s)\n",
                  path, lineNo, entry.path.c_str(), entry.trait.c_str(),
                  std::strerror(code != 0 ? code : EIO));
      }
      entries.push_back(entry);
   }
   ifclose(input);
}

void LocoPredictions::CheckTraits(const std::vector<std::string>& traits) const
{
   for (const std::string& trait : traits)
   {
      bool listed = false;
      for (const Entry& entry : entries)
         listed = listed || entry.trait == trait;
      if (!listed)
         error("--pred list %s: no line for trait %s; every trait of the run needs its LOCO "
               "file\n",
               listPath.c_str(), trait.c_str());
   }
   // A listed trait outside the run does no harm, as its file is never asked for, so this is a
   // note and not an error.
   for (const Entry& entry : entries)
   {
      bool analysed = false;
      for (const std::string& trait : traits)
         analysed = analysed || entry.trait == trait;
      if (!analysed)
         note("--pred list %s line %d: trait %s is not analysed in this run; its LOCO file is "
              "not read",
              listPath.c_str(), entry.line, entry.trait.c_str());
   }
}

TraitOffsets LocoPredictions::Read(const std::string& trait, Pedigree& ped) const
{
   const Entry* entry = nullptr;
   for (const Entry& e : entries)
      if (e.trait == trait)
         entry = &e;
   TraitOffsets offsets;
   // An unlisted trait gives offsets with an empty path and no elements in lines at all, so a
   // caller must not index lines before checking for that.
   if (entry == nullptr)
      return offsets;
   offsets.path = entry->path;
   const char* path = offsets.path.c_str();
   IFILE input(path, "rb");
   if (input.OpenFailed())
      openError(path, input.openErrno, "The LOCO file %s of trait %s cannot be read (%s)\n",
                path, trait.c_str(), std::strerror(input.openErrno));

   String line;
   line.ReadLine(input);
   std::vector<std::string> samples = Fields(line.c_str());
   if (samples.empty() || samples[0] != "FID_IID")
      error("LOCO file %s line 1: the first line must start with FID_IID, then the sample "
            "ids\n",
            path);
   // With the FID_IID tag gone, samples[k] belongs to the k-th value of every later line, counted
   // from 0.
   samples.erase(samples.begin());
   offsets.samples = (int)samples.size();
   const std::vector<SampleMatch> matches = MatchSamples(samples, ped, path, "LOCO");
   // The pedigree person of every sample (-1 for none).
   std::unordered_map<const Person*, int> indexOf;
   // Matches come back as person pointers, while the table needs positions in ped.persons.
   for (int i = 0; i < ped.count; i++)
      indexOf[ped.persons[i]] = i;
   std::vector<int> personOf(samples.size(), -1);
   for (size_t s = 0; s < matches.size(); s++)
   {
      if (matches[s].person == nullptr)
         offsets.unmatched++;
      else
         personOf[s] = indexOf[matches[s].person];
   }
   offsets.hasSample.assign(ped.count, 0);
   for (int person : personOf)
      if (person >= 0)
         offsets.hasSample[person] = 1;
   // 24 slots let chromosomes 1 to 23 index directly; slot 0 stays empty.
   offsets.lines.assign(24, {});

   int lineNo = 1;
   while (!ifeof(input))
   {
      line.ReadLine(input);
      if (ifeof(input) && line.Length() == 0)
         break;
      lineNo++;
      const char* p = line.c_str();
      while (*p == ' ' || *p == '\t')
         p++;
      if (*p == '\0' || *p == '\r')
         continue;
      const char* end = nullptr;
      const int chromosome = LineChromosome(p, end);
      if (chromosome == 0)
         error("LOCO file %s line %d: a line starts with its chromosome, 1 to 22 or 23 for X, "
               "not %s\n",
               path, lineNo, Fields(p)[0].c_str());
      // An earlier line of this chromosome left one value per person here, so a filled slot marks
      // a repeat.
      if (!offsets.lines[chromosome].empty())
         error("LOCO file %s line %d: chromosome %d has a line already\n", path, lineNo,
               chromosome);
      std::vector<double>& values = offsets.lines[chromosome];
      // Persons without a sample are not written to below and keep this NaN, the same value that
      // NA gives.
      values.assign(ped.count, std::nan(""));
      p = end;
      size_t count = 0;
      for (;;)
      {
         while (*p == ' ' || *p == '\t')
            p++;
         if (*p == '\0' || *p == '\r' || *p == '\n')
            break;
         const char* start = p;
         while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            p++;
         double value = std::nan("");
         if (!(p - start == 2 && start[0] == 'N' && start[1] == 'A'))
         {
            char* stop = nullptr;
            value = std::strtod(start, &stop);
            // strtod has to use up the whole field: "1.5x" stops at the x and is refused. It also
            // reads "nan" and "inf" as numbers, which the isfinite test turns away, so NA remains
            // the one spelling of a missing value.
            if (stop != p || !std::isfinite(value))
               error("LOCO file %s line %d: value %d is \"%s\", neither a number nor NA\n", path,
                     lineNo, (int)count + 1, std::string(start, p).c_str());
         }
         // The bound on count comes first because a line may hold more values than there are
         // samples. The surplus is counted but not stored, so that the check after the loop can
         // report the true number.
         if (count < samples.size() && personOf[count] >= 0)
            values[personOf[count]] = value;
         count++;
      }
      if (count != samples.size())
         error("LOCO file %s line %d: %d values for %d samples\n", path, lineNo, (int)count,
               (int)samples.size());
   }
   input.CheckEndOfInput();
   ifclose(input);
   return offsets;
}
