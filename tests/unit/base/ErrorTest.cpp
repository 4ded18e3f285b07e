#include "base/Error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

std::string TempPath()
{
   const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
   return ::testing::TempDir() + "ErrorTest_" + info->test_suite_name() + "_" + info->name();
}

std::string ReadWholeFile(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream text;
   text << in.rdbuf();
   return text.str();
}

struct Thrown
{
   std::string message;
};

std::string lastMessage;

[[noreturn]] void Throw(const char* message)
{
   throw Thrown{message};
}

void Remember(const char* message)
{
   lastMessage = message;
}

TEST(Error, PrintsTheMessageAndExitsWithStatusOne)
{
   std::string path = TempPath();
   EXPECT_EXIT(
      {
         std::freopen(path.c_str(), "w", stdout);
         error("Marker %s has more than %d distinct alleles\n", "rs1", 254);
      },
      ::testing::ExitedWithCode(1), "");
   EXPECT_EQ(ReadWholeFile(path),
             "\nFATAL ERROR - \nMarker rs1 has more than 254 distinct alleles\n\n\n");
}

TEST(Error, NumericErrorKeepsTheMessageOnTheHeadingLine)
{
   std::string path = TempPath();
   EXPECT_EXIT(
      {
         std::freopen(path.c_str(), "w", stdout);
         numerror("matrix of %d rows", 3);
      },
      ::testing::ExitedWithCode(1), "");
   EXPECT_EQ(ReadWholeFile(path), "\nFATAL NUMERIC ERROR - matrix of 3 rows\n\n");
}

TEST(Error, WarningGoesOn)
{
   std::string path = TempPath();
   EXPECT_EXIT(
      {
         std::freopen(path.c_str(), "w", stdout);
         warning("%d problems", 2);
         std::fflush(stdout);
         std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
   EXPECT_EQ(ReadWholeFile(path), "\n\aWARNING - \n2 problems\n");
}

TEST(Note, WritesOneLineToStandardError)
{
   std::string path = TempPath();
   std::string longWord(5000, 'x');
   EXPECT_EXIT(
      {
         std::freopen(path.c_str(), "w", stderr);
         note("%d markers fell back", 3);
         note("%s", "");
         note("%s", longWord.c_str());
         std::fflush(stderr);
         std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
   EXPECT_EQ(ReadWholeFile(path),
             "tarnwick: 3 markers fell back\ntarnwick: \ntarnwick: " + longWord + "\n");
}

TEST(FatalHook, ReceivesTheFormattedMessageAfterItIsPrinted)
{
   std::string path = TempPath();
   EXPECT_EXIT(
      {
         std::freopen(path.c_str(), "w", stdout);
         SetFatalHook(Throw);
         std::string caught;
         try
         {
            error("The datafile %s cannot be opened\n", "pheno.dat");
         }
         catch (const Thrown& t)
         {
            caught += t.message;
         }
         try
         {
            numerror("step %d", 4);
         }
         catch (const Thrown& t)
         {
            caught += "|" + t.message;
         }
         SetFatalHook(nullptr);
         std::printf("[%s]", caught.c_str());
         std::fflush(stdout);
         std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
   EXPECT_EQ(ReadWholeFile(path), "\nFATAL ERROR - \nThe datafile pheno.dat cannot be opened\n\n\n"
                                  "\nFATAL NUMERIC ERROR - step 4\n\n"
                                  "[The datafile pheno.dat cannot be opened\n|step 4]");
}

TEST(FatalHook, ThatReturnsIsFollowedByTheExit)
{
   std::string path = TempPath();
   EXPECT_EXIT(
      {
         std::freopen(path.c_str(), "w", stdout);
         SetFatalHook(Remember);
         lastMessage.clear();
         std::atexit([] { std::printf("<%s>", lastMessage.c_str()); });
         error("%s", "");
      },
      ::testing::ExitedWithCode(1), "");
   EXPECT_EQ(ReadWholeFile(path), "\nFATAL ERROR - \n\n\n<>");
}

TEST(FatalHook, LongMessagesArriveWhole)
{
   std::string path = TempPath();
   std::string longText(10000, 'x');
   EXPECT_EXIT(
      {
         std::freopen(path.c_str(), "w", stdout);
         SetFatalHook(Throw);
         try
         {
            error("%s!", longText.c_str());
         }
         catch (const Thrown& t)
         {
            std::freopen(path.c_str(), "w", stdout);
            std::printf("%zu %c", t.message.size(), t.message.back());
            std::fflush(stdout);
            std::exit(0);
         }
      },
      ::testing::ExitedWithCode(0), "");
   EXPECT_EQ(ReadWholeFile(path), "10001 !");
}

} // namespace
