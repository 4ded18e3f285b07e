#pragma once

// Helpers shared by the unit tests: a scratch folder for files, whole-file writing and
// reading, the capture of what a call prints, a command line, and the check of the complete
// text that a fatal path prints.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "pedigree/Pedigree.h"

// Writes content to path byte for byte, replacing what was there.
// The fields of a line: split at every tab for '\t', else at runs of blanks.
inline std::vector<std::string> Fields(const std::string& line, char separator)
{
   std::vector<std::string> fields;
   std::stringstream in(line);
   std::string field;
   if (separator == '\t')
      while (std::getline(in, field, '\t'))
         fields.push_back(field);
   else
      while (in >> field)
         fields.push_back(field);
   return fields;
}

// The rows of a tab-separated table with a header line, each as column name -> text; a row
// whose field count differs from the header's fails the test.
inline std::vector<std::map<std::string, std::string>> ReadHeaderTable(const std::string& path)
{
   std::vector<std::map<std::string, std::string>> rows;
   std::ifstream table(path);
   std::string line;
   std::getline(table, line);
   const std::vector<std::string> header = Fields(line, '\t');
   while (std::getline(table, line))
   {
      std::vector<std::string> f = Fields(line, '\t');
      EXPECT_EQ(f.size(), header.size()) << line;
      std::map<std::string, std::string> at;
      for (size_t c = 0; c < f.size() && c < header.size(); c++)
         at[header[c]] = f[c];
      rows.push_back(at);
   }
   return rows;
}

// Adds a founder (male, parents unknown) of the family famid with the id pid to ped.
inline void AddPerson(Pedigree& ped, const char* famid, const char* pid)
{
   Person* p = new Person;
   p->famid = famid;
   p->pid = pid;
   p->fatid = "0";
   p->motid = "0";
   p->sex = 1;
   if (ped.count == ped.size)
      ped.Grow();
   ped.persons[ped.count++] = p;
}

inline void WriteFile(const std::string& path, const std::string& content)
{
   std::ofstream out(path, std::ios::binary);
   out << content;
}

// Returns the bytes of path; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream text;
   text << in.rdbuf();
   return text.str();
}

// A folder of its own for one test, removed with everything in it at the end. Tests run in
// parallel processes, so mkdtemp makes the name unique.
class ScratchDir
{
public:
   ScratchDir()
   {
      std::string pattern = ::testing::TempDir() + "tarnwick_XXXXXX";
      char* made = mkdtemp(pattern.data());
      EXPECT_NE(made, nullptr) << "cannot make a folder like " << pattern;
      path = pattern;
   }
   ~ScratchDir()
   {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
   }
   ScratchDir(const ScratchDir&) = delete;
   ScratchDir& operator=(const ScratchDir&) = delete;

   // Returns the full path of name inside this folder.
   std::string File(const std::string& name) const { return path + "/" + name; }

   // Writes content into name inside this folder and returns its full path.
   std::string Write(const std::string& name, const std::string& content) const
   {
      WriteFile(File(name), content);
      return File(name);
   }

private:
   std::string path;
};

// A test with a scratch folder whose global state reset() clears before and after it.
template <void (*reset)()> class CleanStateTest : public ::testing::Test
{
protected:
   void SetUp() override { reset(); }
   void TearDown() override { reset(); }

   ScratchDir dir;
};

// Keeps the process (a death test's child) within extra more bytes of address space than it
// uses now; false when that cannot be arranged. Not for the address sanitizer, whose shadow
// memory lies far beyond any such limit.
inline bool LimitAddressSpace(long extra)
{
   long pages = -1;
   if (FILE* statm = std::fopen("/proc/self/statm", "r"))
   {
      if (std::fscanf(statm, "%ld", &pages) != 1)
         pages = -1;
      std::fclose(statm);
   }
   if (pages < 0)
      return false;
   rlimit limit;
   limit.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + extra);
   limit.rlim_max = limit.rlim_cur;
   return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs body with standard output sent to a file and returns what it printed. Standard output
// is the terminal's again afterwards.
inline std::string CaptureStdout(const std::function<void()>& body)
{
   ScratchDir dir;
   const std::string path = dir.File("stdout.txt");
   std::fflush(stdout);
   FILE* file = std::fopen(path.c_str(), "w");
   if (file == nullptr)
   {
      ADD_FAILURE() << "cannot write " << path;
      return std::string();
   }
   int saved = dup(fileno(stdout));
   dup2(fileno(file), fileno(stdout));
   body();
   std::fflush(stdout);
   dup2(saved, fileno(stdout));
   close(saved);
   std::fclose(file);
   return ReadWholeFile(path);
}

// Returns everything that print writes to the stream it is given.
inline std::string PrintedToStream(const std::function<void(FILE*)>& print)
{
   FILE* file = std::tmpfile();
   if (file == nullptr)
   {
      ADD_FAILURE() << "cannot make a temporary file";
      return std::string();
   }
   print(file);
   std::fflush(file);
   std::rewind(file);
   std::string text;
   for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
      text += static_cast<char>(c);
   std::fclose(file);
   return text;
}

// An argv whose element 0 is the program name, followed by arguments.
class Args
{
public:
   Args(std::initializer_list<const char*> arguments)
      : Args(std::vector<const char*>(arguments))
   {
   }
   explicit Args(const std::vector<const char*>& arguments) : storage{"tarnwick"}
   {
      for (const char* a : arguments)
         storage.push_back(a);
      for (std::string& s : storage)
         pointers.push_back(&s[0]);
      pointers.push_back(nullptr);
   }
   Args(const Args&) = delete;
   Args& operator=(const Args&) = delete;

   int argc() const { return static_cast<int>(storage.size()); }
   char** argv() { return pointers.data(); }

private:
   std::vector<std::string> storage;
   std::vector<char*> pointers;
};

// Returns what error() prints for message.
inline std::string FatalText(const std::string& message)
{
   return "\nFATAL ERROR - \n" + message + "\n\n";
}

// Runs statement in a child process with standard output sent to a file, expects exit status
// 1, and compares everything the child printed with expected.
#define EXPECT_FATAL_OUTPUT(statement, expected)                                                 \
   do                                                                                            \
   {                                                                                             \
      const ScratchDir fatalDir_;                                                                \
      const std::string fatalPath_ = fatalDir_.File("stdout.txt");                               \
      EXPECT_EXIT(                                                                               \
         {                                                                                       \
            if (std::freopen(fatalPath_.c_str(), "w", stdout) == nullptr)                        \
               std::exit(2);                                                                     \
            statement;                                                                           \
         },                                                                                      \
         ::testing::ExitedWithCode(1), "");                                                      \
      EXPECT_EQ(ReadWholeFile(fatalPath_), (expected));                                          \
   } while (0)

// The same for a child whose whole output is the report of error(message).
#define EXPECT_FATAL_ERROR(statement, message) EXPECT_FATAL_OUTPUT(statement, FatalText(message))
