/*
 * Checks what the error, warning and note reporters print, where it lands and how the process
 * ends. The reporters may end the process, so they run in the child of an EXPECT_EXIT, which first
 * points its own stdout or stderr at a file under the test's temporary path. The parent checks the
 * exit status and then compares the whole file byte for byte. Fatal hooks that throw or return
 * show what happens between the report and the exit. The later tests cover the copy on standard
 * error, which depends on where standard output goes, and the line redrawn in place.
 */
#include "base/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// Builds the path from the suite and test names, so that tests do not overwrite each other's
// files. It must be called while a test is running, because current_test_info() is null otherwise.
std::string TempPath()
{
   const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
   return ::testing::TempDir() + "ErrorTest_" + info->test_suite_name() + "_" + info->name();
}

// Binary mode keeps bytes such as \r and \a as written. A file that cannot be opened gives an
// empty string, just as an empty file does.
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

// Lives at namespace scope because neither a plain function pointer hook nor a captureless atexit
// handler can carry state. It is constructed before the handler is registered, so it still exists
// when exit runs that handler.
std::string lastMessage;

// A hook that leaves the reporter by an exception, so the code after the report can go on. Thrown
// holds the text as a std::string and does not depend on the reporter's buffer.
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
   // The message brings its own line break and the report adds two more, which makes three at the
   // end.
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
   // Status 7 can only come from the exit call after warning(), so it proves that control
   // returned.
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
   // Long enough to show a message cut off by a small fixed buffer.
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
            // The hook throws out of error() before the process can exit. The report is in the
            // file all the same, so it was printed before the hook was called.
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
            // Opening with "w" again empties the file, so the 10,000-character report is dropped
            // and only the summary remains: 10000 + 1 characters, the last one '!'.
            std::freopen(path.c_str(), "w", stdout);
            std::printf("%zu %c", t.message.size(), t.message.back());
            std::fflush(stdout);
            std::exit(0);
         }
      },
      ::testing::ExitedWithCode(0), "");
   EXPECT_EQ(ReadWholeFile(path), "10001 !");
}

// How a child process arranges its standard output before it reports; standard error goes
// to a file of its own unless the case says otherwise.
enum class Output
{
   File,             // a file of its own
   SameFile,         // the file of standard error (2>&1)
   SameFileReopened, // the file of standard error, opened a second time
   NullDevice,       // /dev/null
   Pipe,             // a pipe nobody reads (the few bytes fit its buffer)
   Terminal,         // a pseudo-terminal
};

// Points standard output and standard error of this process as the case says; false when it
// cannot.
bool Arrange(Output output, const std::string& outPath, const std::string& errPath)
{
   int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   // Standard error has to be in place first, because the SameFile case duplicates descriptor 2.
   if (err < 0 || dup2(err, 2) < 0)
      return false;
   int out = -1;
   switch (output)
   {
   case Output::File:
      out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      break;
   case Output::SameFile:
      // The duplicate shares one file offset with standard error, so neither stream overwrites the
      // other.
      out = dup(2);
      break;
   case Output::SameFileReopened:
      // A second opening has an offset of its own; O_APPEND puts each write at the end of the file
      // instead of over earlier text.
      out = open(errPath.c_str(), O_WRONLY | O_APPEND);
      break;
   case Output::NullDevice:
      out = open("/dev/null", O_WRONLY);
      break;
   case Output::Pipe:
   {
      int ends[2];
      // The read end stays open in this process, so that writing to the pipe does not raise
      // SIGPIPE.
      if (pipe(ends) != 0)
         return false;
      out = ends[1];
      break;
   }
   case Output::Terminal:
   {
      // The master side stays open while the child reports, and O_NOCTTY keeps the terminal from
      // becoming the controlling one.
      int master = posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
         return false;
      out = open(ptsname(master), O_WRONLY | O_NOCTTY);
      break;
   }
   }
   return out >= 0 && dup2(out, 1) >= 0;
}

struct CopyCase
{
   const char* name;
   Output output;
   // Whether the report is expected a second time on standard error, in lines that start with
   // "tarnwick: ".
   bool copied;
};

const CopyCase copyCases[] = {
    {"stdout to a file", Output::File, true},
    {"stdout to /dev/null", Output::NullDevice, true},
    {"stdout to a pipe", Output::Pipe, true},
    {"stdout and stderr to one file (2>&1)", Output::SameFile, false},
    {"stdout and stderr to one file opened twice", Output::SameFileReopened, false},
    {"stdout to a terminal", Output::Terminal, false},
};

// Runs report in a child whose outputs are arranged as output says and returns what reached
// the file of standard error.
std::string StandardErrorOf(Output output, void (*report)(), int status)
{
   std::string outPath = TempPath() + "_out";
   std::string errPath = TempPath() + "_err";
   // Status 2 marks a failed setup, distinct from the 0 and 1 the cases expect. _Exit(0) is
   // reached only when report returns, and both streams are flushed before it because it need not
   // flush them itself.
   EXPECT_EXIT(
      {
         if (!Arrange(output, outPath, errPath))
            std::_Exit(2);
         report();
         std::fflush(stdout);
         std::fflush(stderr);
         std::_Exit(0);
      },
      ::testing::ExitedWithCode(status), "");
   return ReadWholeFile(errPath);
}

TEST(StandardErrorCopy, ComesWhereStandardOutputDoesNotReachThePerson)
{
   for (const CopyCase& c : copyCases)
   {
      SCOPED_TRACE(c.name);
      std::string err = StandardErrorOf(
         c.output, [] { error("The datafile %s cannot be opened\n\nPlease check\n", "a.dat"); },
         1);
      const std::string stdoutText =
          "\nFATAL ERROR - \nThe datafile a.dat cannot be opened\n\nPlease check\n\n\n";
      // In the copy the heading joins the first line and the blank line is dropped. With one
      // shared file, only the standard output text may appear in it; with a terminal, standard
      // error stays empty.
      if (c.copied)
         EXPECT_EQ(err, "tarnwick: FATAL ERROR - The datafile a.dat cannot be opened\n"
                        "tarnwick: Please check\n");
      else if (c.output == Output::SameFile || c.output == Output::SameFileReopened)
         EXPECT_EQ(err, stdoutText);
      else
         EXPECT_EQ(err, "");
   }
}

TEST(StandardErrorCopy, HasEveryReporterWithItsHeading)
{
   struct Case
   {
      const char* name;
      void (*report)();
      int status;
      const char* expected;
   };
   // warning() returns, hence its status 0. openError() adds a line with the system's text for the
   // error number, and none when the number is 0. A message of line breaks alone leaves just the
   // heading.
   const Case cases[] = {
       {"warning", [] { warning("Problems encountered:\n\n%s", "--x is undefined\n"); }, 0,
        "tarnwick: WARNING - Problems encountered:\ntarnwick: --x is undefined\n"},
       {"numerror", [] { numerror("matrix of %d rows", 3); }, 1,
        "tarnwick: FATAL NUMERIC ERROR - matrix of 3 rows\n"},
       {"error with an empty message", [] { error("%s", "\n\n"); }, 1,
        "tarnwick: FATAL ERROR - \n"},
       {"openError", [] { openError("x.dat", ENOENT, "File %s can not be opened\n\n", "x.dat"); },
        1, "tarnwick: FATAL ERROR - File x.dat can not be opened\n"
           "tarnwick: x.dat: No such file or directory\n"},
       {"openError without a reason",
        [] { openError("x.dat", 0, "File %s can not be opened\n\n", "x.dat"); }, 1,
        "tarnwick: FATAL ERROR - File x.dat can not be opened\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(StandardErrorOf(Output::File, c.report, c.status), c.expected);
   }
}

TEST(StandardErrorCopy, LeavesStandardOutputAsItWas)
{
   std::string path = TempPath();
   EXPECT_EXIT(
      {
         std::freopen(path.c_str(), "w", stdout);
         openError("x.dat", ENOENT, "File %s can not be opened\n\n", "x.dat");
      },
      ::testing::ExitedWithCode(1), "tarnwick: x.dat: No such file or directory");
   // The message's two line breaks and the report's two make four. The reason for the failure
   // appears only on standard error, which EXPECT_EXIT matches above.
   EXPECT_EQ(ReadWholeFile(path), "\nFATAL ERROR - \nFile x.dat can not be opened\n\n\n\n");
}

TEST(NoteInPlace, RedrawsOneLineThatNotesAndClearingBlankOut)
{
   std::string path = TempPath();
   EXPECT_EXIT(
      {
         std::freopen(path.c_str(), "w", stderr);
         clearInPlace();
         noteInPlace("abc %d", 1);
         noteInPlace("a");
         note("x");
         note("y");
         noteInPlace("%s", "ab");
         clearInPlace();
         clearInPlace();
         std::fflush(stderr);
         std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
   // A shorter text is padded to cover the one before: "tarnwick: abc 1" has 15 characters and
   // "tarnwick: a" 11, so four spaces follow. note() then blanks those 11 and returns to the line
   // start. With nothing drawn, clearInPlace() writes nothing, and the second note() has nothing
   // to blank.
   EXPECT_EQ(ReadWholeFile(path), "\rtarnwick: abc 1"
                                  "\rtarnwick: a    "
                                  "\r           \rtarnwick: x\n"
                                  "tarnwick: y\n"
                                  "\rtarnwick: ab"
                                  "\r            \r");
}

} // namespace
