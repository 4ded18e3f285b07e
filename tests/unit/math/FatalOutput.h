#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace mathtest
{
// Runs action in a child process with standard output sent to a file of its own; expects
// exit status 1 and returns what the child printed.
inline std::string FatalOutput(const std::function<void()>& action)
{
   static int counter = 0;
   const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
   std::string path = ::testing::TempDir() + info->test_suite_name() + "_" + info->name() +
                      "_" + std::to_string(++counter) + ".out";
   std::remove(path.c_str());
   EXPECT_EXIT(
      {
         if (std::freopen(path.c_str(), "w", stdout) == nullptr)
            std::abort();
         action();
      },
      ::testing::ExitedWithCode(1), "");
   std::ifstream in(path);
   std::stringstream text;
   text << in.rdbuf();
   std::remove(path.c_str());
   return text.str();
}

// What error() prints for message.
inline std::string FatalText(const std::string& message)
{
   return "\nFATAL ERROR - \n" + message + "\n\n";
}

// Everything that print writes to a stream.
inline std::string Printed(const std::function<void(FILE*)>& print)
{
   FILE* file = std::tmpfile();
   print(file);
   std::rewind(file);
   std::string text;
   for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
      text += static_cast<char>(c);
   std::fclose(file);
   return text;
}
} // namespace mathtest
