#include "base/Output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "base/Error.h"

namespace
{

// What descriptor 1 of the child is before it prepares the streams.
enum class Target
{
   closed,
   full,     // /dev/full: every write fails with ENOSPC
   readOnly, // open, but not for writing: every write fails with EBADF
};

void Redirect(Target target)
{
   if (target == Target::closed)
   {
      close(STDOUT_FILENO);
      return;
   }
   int fd = target == Target::full ? open("/dev/full", O_WRONLY) : open("/dev/null", O_RDONLY);
   if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
      std::_Exit(3);
   close(fd);
}

struct Case
{
   const char* name;
   Target target;
   void (*run)();
   const char* note; // the whole of standard error
};

const char* const noSpace = "^tarnwick: cannot write the report: No space left on device\n$";
const char* const badDescriptor = "^tarnwick: cannot write the report: Bad file descriptor\n$";

TEST(OutputDeathTest, AFailedWriteStopsTheRunWithItsReason)
{
   const Case cases[] = {
      // Nothing after the preparation runs: no file is opened on descriptor 1.
      {"closed standard output", Target::closed, [] { std::_Exit(5); }, badDescriptor},
      {"printf, then the check", Target::full,
       [] {
          std::printf("banner\n");
          CheckOutput();
       },
       noSpace},
      {"a row", Target::full, [] { WriteOutput("row\n", 4); }, noSpace},
      {"printf, then the finish", Target::full,
       [] {
          std::printf("%d\n", 42);
          FinishOutput();
       },
       noSpace},
      // error() prints into the failed stream and exits; the failure is still noted, after
      // the copy of the message that error writes to standard error.
      {"printf, then a fatal error", Target::full,
       [] {
          std::printf("banner\n");
          error("Dosage file %s can not be opened\n", "x");
       },
       "^tarnwick: FATAL ERROR - Dosage file x can not be opened\n"
       "tarnwick: cannot write the report: No space left on device\n$"},
      // A run that ends without the final check is stopped at exit.
      {"printf, then exit 0", Target::full,
       [] {
          std::printf("banner\n");
          std::exit(0);
       },
       noSpace},
      {"standard output open for reading", Target::readOnly,
       [] {
          std::printf("banner\n");
          CheckOutput();
       },
       badDescriptor},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      void (*run)() = c.run;
      Target target = c.target;
      EXPECT_EXIT(
         {
            Redirect(target);
            PrepareStandardStreams();
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            run();
            std::_Exit(4);
         },
         ::testing::ExitedWithCode(1), c.note);
   }
}

TEST(OutputDeathTest, WritesThePrintsAndRowsAsTheyAreAndEndsWithStatusZero)
{
   const ScratchDir dir;
   const std::string path = dir.File("report.txt");
   EXPECT_EXIT(
      {
         int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            std::_Exit(3);
         close(fd);
         PrepareStandardStreams();
         std::setvbuf(stdout, nullptr, _IONBF, 0);
         std::printf("tarnwick %d\n", 1);
         WriteOutput("a\tb\0c\n", 6);
         std::puts("end");
         CheckOutput();
         FinishOutput();
         // A second run in the same process writes on.
         PrepareStandardStreams();
         std::printf("again\n");
         FinishOutput();
         std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
   EXPECT_EQ(ReadWholeFile(path), std::string("tarnwick 1\na\tb\0c\nend\nagain\n", 27));
}

TEST(OutputDeathTest, AClosedStandardErrorIsOpenedOnTheNullDevice)
{
   EXPECT_EXIT(
      {
         struct stat null;
         struct stat err;
         if (stat("/dev/null", &null) != 0)
            std::_Exit(3);
         close(STDERR_FILENO);
         PrepareStandardStreams();
         // The next file opened does not become standard error.
         int fd = open("/dev/zero", O_RDONLY);
         bool onNull = fstat(STDERR_FILENO, &err) == 0 && err.st_rdev == null.st_rdev &&
                       S_ISCHR(err.st_mode);
         note("goes nowhere");
         std::_Exit(onNull && fd != STDERR_FILENO ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
