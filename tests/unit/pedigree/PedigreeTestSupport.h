#pragma once

// Helpers shared by the pedigree tests: a scratch folder for input files, whole-file
// reading, and a check of the complete text that a fatal path prints.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "pedigree/PedigreeGlobals.h"

// A folder of its own for one test, removed with everything in it at the end.
class ScratchDir
{
public:
   ScratchDir()
   {
      std::string pattern = ::testing::TempDir() + "pedigree_XXXXXX";
      char* made = mkdtemp(pattern.data());
      EXPECT_NE(made, nullptr);
      path = pattern;
   }
   ~ScratchDir()
   {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
   }

   std::string File(const std::string& name) const { return path + "/" + name; }

   // Writes content into the file name of this folder and returns its full path.
   std::string Write(const std::string& name, const std::string& content) const
   {
      std::ofstream out(File(name), std::ios::binary);
      out << content;
      return File(name);
   }

private:
   std::string path;
};

inline std::string ReadWholeFile(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream text;
   text << in.rdbuf();
   return text.str();
}

// What error() prints for a message.
inline std::string FatalText(const std::string& message)
{
   return "\nFATAL ERROR - \n" + message + "\n\n";
}

// Runs statement in a child process with standard output sent to a file, expects exit status
// 1, and compares the whole output with expected.
#define EXPECT_FATAL_OUTPUT(dir, statement, expected)                                            \
   do                                                                                            \
   {                                                                                             \
      std::string capturedPath_ = (dir).File("stdout.txt");                                      \
      EXPECT_EXIT(                                                                               \
         {                                                                                       \
            if (std::freopen(capturedPath_.c_str(), "w", stdout) == nullptr)                     \
               std::exit(2);                                                                     \
            statement;                                                                           \
         },                                                                                      \
         ::testing::ExitedWithCode(1), "");                                                      \
      EXPECT_EQ(ReadWholeFile(capturedPath_), (expected));                                       \
   } while (0)

// Every test starts from an empty registry.
class PedigreeFixture : public ::testing::Test
{
protected:
   void SetUp() override { PedigreeGlobals::ResetForTesting(); }
   void TearDown() override { PedigreeGlobals::ResetForTesting(); }

   ScratchDir dir;
};
