/*
 * Lets code that reads named files and exits on errors run over and over in one process.
 * FuzzInitialize prepares the process once; after that each input runs between BeginInput and
 * EndInput, which share the descriptor snapshot. The file writers and RunProgram rely on the
 * scratch folder that FuzzInitialize creates. Failures of this plumbing itself abort, so they are
 * not mistaken for a rejected input.
 */
#include "FuzzSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <zlib.h>

#include "base/Error.h"
#include "base/StringBasics.h"
#include "pedigree/Pedigree.h"
#include "pedigree/PedigreeGlobals.h"
#include "fit/simplex.h"

// src/Main.cpp, compiled for the fuzz targets with its main renamed.
int TarnwickMain(int argc, char** argv);

namespace
{

// Empty until FuzzInitialize has created the folder; RemoveScratch relies on that.
std::string scratch;

// Called after the message has been printed. Throwing leaves error or numerror before its
// std::exit(1), so the process survives.
[[noreturn]] void ThrowFatal(const char* message)
{
   throw FatalExit{message};
}

// Lists the descriptors through /proc; if that cannot be opened, the set is empty.
std::set<int> OpenDescriptors()
{
   std::set<int> result;
   DIR* folder = opendir("/proc/self/fd");
   if (folder == nullptr)
      return result;
   // The listing itself uses a descriptor that closedir frees again. Recorded in the snapshot, its
   // number could be reused by a file the input leaves open, and EndInput would then spare that
   // file.
   int own = dirfd(folder);
   while (dirent* entry = readdir(folder))
   {
      if (entry->d_name[0] == '.')
         continue;
      int fd = std::atoi(entry->d_name);
      if (fd != own)
         result.insert(fd);
   }
   closedir(folder);
   return result;
}

std::set<int> descriptorsBefore;

// Handles a flat folder only: rmdir succeeds just when the folder is empty, so subfolders or names
// starting with a dot would keep it in place.
void RemoveScratch()
{
   if (scratch.empty())
      return;
   if (DIR* folder = opendir(scratch.c_str()))
   {
      while (dirent* entry = readdir(folder))
         if (entry->d_name[0] != '.')
            unlink((scratch + "/" + entry->d_name).c_str());
      closedir(folder);
   }
   rmdir(scratch.c_str());
}

} // namespace

// A fatal message leaves objects behind that the exiting program would never free: leaks are
// no findings here.
extern "C" const char* __asan_default_options()
{
   return "detect_leaks=0";
}

void FuzzInitialize()
{
   SetFatalHook(ThrowFatal);

   if (std::getenv("TARNWICK_FUZZ_OUTPUT") == nullptr)
      if (std::freopen("/dev/null", "w", stdout) == nullptr)
         std::abort();

   const char* tmp = std::getenv("TMPDIR");
   std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/tarnwick-fuzz-XXXXXX";
   // mkdtemp replaces the six X in place and needs a writable, null-terminated buffer.
   std::vector<char> name(pattern.begin(), pattern.end());
   name.push_back('\0');
   if (mkdtemp(name.data()) == nullptr)
      std::abort();
   scratch = name.data();
   std::atexit(RemoveScratch);
}

void ResetProcessState()
{
   PedigreeGlobals::ResetForTesting();
   // Objects that a fatal message left behind are never destroyed; a fresh run has none.
   PedigreeGlobals::instanceCount = 0;
   String::ResetLineEndState();

   Pedigree::missing = "-99.999";
   Pedigree::sexAsCovariate = false;

   // The pointers are dropped without freeing, and the dimensions return to zero with them so that
   // the two agree.
   xpllk = nullptr;
   yllk = nullptr;
   rowdim = 0;
   coldim = 0;
}

// The snapshot must come before the target opens its first file, or that file would count as
// already open.
void BeginInput()
{
   ResetProcessState();
   descriptorsBefore = OpenDescriptors();
}

// With 0, 1 and 2 open before and 0, 1, 2 and 5 now, only 5 is closed.
void EndInput()
{
   for (int fd : OpenDescriptors())
      if (descriptorsBefore.count(fd) == 0)
         close(fd);
}

const std::string& ScratchFolder()
{
   return scratch;
}

// Mode "wb" truncates, so nothing of an earlier input remains, and it keeps the bytes unchanged.
// An empty text still creates the file.
std::string WriteScratchFile(const std::string& name, const std::string& text)
{
   std::string path = scratch + "/" + name;
   FILE* f = std::fopen(path.c_str(), "wb");
   if (f == nullptr)
      std::abort();
   if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size())
      std::abort();
   std::fclose(f);
   return path;
}

std::string WriteScratchGzip(const std::string& name, const std::string& text)
{
   std::string path = scratch + "/" + name;
   gzFile f = gzopen(path.c_str(), "wb");
   if (f == nullptr)
      std::abort();
   if (!text.empty() && gzwrite(f, text.data(), (unsigned)text.size()) != (int)text.size())
      std::abort();
   gzclose(f);
   return path;
}

// Returns at least one section, even for empty input. For "a\n%%\nb" the separator is found at 1
// and the search resumes at 5. A "%%" at the very start has no line break before it and stays
// text.
std::vector<std::string> SplitSections(const uint8_t* data, size_t size)
{
   std::vector<std::string> sections;
   std::string text(reinterpret_cast<const char*>(data), size);
   const std::string separator = "\n%%\n";
   size_t start = 0;
   while (true)
   {
      size_t at = text.find(separator, start);
      if (at == std::string::npos)
      {
         sections.push_back(text.substr(start));
         return sections;
      }
      sections.push_back(text.substr(start, at - start));
      start = at + separator.size();
   }
}

int RunProgram(const std::vector<std::string>& arguments)
{
   std::vector<std::string> words;
   words.push_back("tarnwick");
   words.insert(words.end(), arguments.begin(), arguments.end());
   std::vector<char*> argv;
   // Pointers are taken only once words is complete, since a later push_back could move the
   // strings.
   for (std::string& w : words)
      argv.push_back(&w[0]);
   argv.push_back(nullptr);

   char previous[4096];
   // Relative file names in the arguments resolve inside the scratch folder.
   if (getcwd(previous, sizeof(previous)) == nullptr || chdir(scratch.c_str()) != 0)
      std::abort();

   int result;
   try
   {
      result = TarnwickMain((int)words.size(), argv.data());
   }
   catch (const FatalExit&)
   {
      result = 1;
   }

   // Reached after a fatal message too, so the next input starts from the same folder.
   if (chdir(previous) != 0)
      std::abort();
   return result;
}

// Appends without sorting; the caller sorts ped once everyone is added.
void AddPerson(Pedigree& ped, const char* famid, const char* pid)
{
   Person* p = new Person;
   p->famid = famid;
   p->pid = pid;
   p->fatid = "0";
   p->motid = "0";
   p->sex = 1;
   // The array must have a free slot before the pointer is stored at index count.
   if (ped.count == ped.size)
      ped.Grow();
   ped.persons[ped.count++] = p;
}
