/*
 * Checks the progress line on standard error: its text, how often it is redrawn, how it is erased
 * and when it is shown at all. The drawing tests hand Progress a visibility flag and FakeClock, so
 * neither real time nor a real terminal matters, and CaptureStderr collects what is written. The
 * tests of the decision use pseudo-terminals, files and pipes as the two output streams.
 */
#include "output/Progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "TestSupport.h"

namespace
{

// The clock of the tests: seconds set by the test.
double now = 0;
// Reads the shared variable now, which keeps its value from one test to the next, so a test sets
// it before it creates a Progress.
double FakeClock()
{
   return now;
}

// Runs body with standard error sent to a file and returns what it wrote.
std::string CaptureStderr(const std::function<void()>& body)
{
   ScratchDir dir;
   const std::string path = dir.File("stderr.txt");
   // Sends out text buffered earlier before descriptor 2 changes, so that it does not end up in
   // the captured file.
   std::fflush(stderr);
   int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   if (file < 0)
   {
      ADD_FAILURE() << "cannot write " << path;
      return std::string();
   }
   // Keeps the original standard error alive under another descriptor; dup2 below closes
   // descriptor 2 as it replaces it.
   int saved = dup(2);
   dup2(file, 2);
   body();
   // Has to come before the descriptor is restored, or buffered output of body would miss the
   // file.
   std::fflush(stderr);
   dup2(saved, 2);
   close(saved);
   close(file);
   return ReadWholeFile(path);
}

// A pseudo-terminal: the main side and a descriptor of the terminal side.
struct Terminal
{
   int main = -1;
   // Remains -1 if any step of the constructor fails, which is what the tests check before using
   // it.
   int terminal = -1;
   Terminal()
   {
      main = posix_openpt(O_RDWR | O_NOCTTY);
      // The terminal side can be opened only after grantpt and unlockpt have succeeded. O_NOCTTY
      // keeps it from becoming the controlling terminal of the test process.
      if (main >= 0 && grantpt(main) == 0 && unlockpt(main) == 0)
         terminal = open(ptsname(main), O_RDWR | O_NOCTTY);
   }
   ~Terminal()
   {
      if (terminal >= 0)
         close(terminal);
      if (main >= 0)
         close(main);
   }
   // Another descriptor of the same terminal, opened by its name.
   int OpenAgain() const { return open(ptsname(main), O_RDWR | O_NOCTTY); }
};

} // namespace

TEST(Progress, WritesDoneOfAllPercentElapsedAndTimeLeft)
{
   struct Case
   {
      const char* status;
      int done, markers;
      double elapsed;
      const char* line;
   };
   // Time left is elapsed * (markers - done) / done: 10 s for 50 of 200 leaves 10 * 150 / 50 = 30
   // s. With nothing done there is no rate, so that part is missing. Hours appear from 3600 s on
   // and are not turned into days: 100 * 99999 s is 2777:45:00.
   const Case cases[] = {
       {"T2D", 0, 200, 0, "T2D: 0 of 200 markers (0%), 0:00 elapsed"},
       {"T2D", 50, 200, 10, "T2D: 50 of 200 markers (25%), 0:10 elapsed, 0:30 left"},
       // The percentage and the seconds are truncated.
       {"T2D", 199, 200, 59.9, "T2D: 199 of 200 markers (99%), 0:59 elapsed, 0:00 left"},
       {"CAD", 1, 3, 3599, "CAD: 1 of 3 markers (33%), 59:59 elapsed, 1:59:58 left"},
       {"X", 3, 3, 3600, "X: 3 of 3 markers (100%), 1:00:00 elapsed, 0:00 left"},
       {"X", 1, 100000, 100, "X: 1 of 100000 markers (0%), 1:40 elapsed, 2777:45:00 left"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.line);
      EXPECT_EQ(Progress::Line(c.status, c.done, c.markers, c.elapsed), c.line);
   }
}

TEST(Progress, RedrawsAtMostFourTimesASecondAndClearsAtTheEnd)
{
   std::string written = CaptureStderr([] {
      // The times are exact in binary, so the step from 100 to 100.25 is precisely a quarter of a
      // second and shows that the limit itself is enough to redraw. The interval counts from the
      // last drawing, not from the last call.
      now = 100;
      Progress progress("T2D", 10, true, FakeClock);
      now = 100.125;
      progress.Update(1); // too soon
      now = 100.25;
      progress.Update(2);
      now = 100.375;
      progress.Update(3); // too soon
      now = 101;
      progress.Update(4);
      progress.Finish();
      now = 200;
      progress.Update(5); // finished
      progress.Finish();
   });
   // The line is erased by overwriting it with blanks between two carriage returns. 61 is the
   // length of the longest line drawn, without its leading carriage return. It appears once, so
   // neither the second Finish nor the destructor clears again.
   const std::string clear = "\r" + std::string(61, ' ') + "\r";
   EXPECT_EQ(written, "\rtarnwick: T2D: 0 of 10 markers (0%), 0:00 elapsed"
                      "\rtarnwick: T2D: 2 of 10 markers (20%), 0:00 elapsed, 0:01 left"
                      "\rtarnwick: T2D: 4 of 10 markers (40%), 0:01 elapsed, 0:01 left" +
                          clear);
}

TEST(Progress, WritesNothingWhenHiddenOrWithoutMarkers)
{
   std::string written = CaptureStderr([] {
      now = 0;
      {
         Progress hidden("T2D", 10, false, FakeClock);
         // Five seconds later a redraw would be due, so the silence comes from the flag and not
         // from the time limit.
         now = 5;
         hidden.Update(5);
         hidden.Finish();
      }
      // Shown, but with 0 markers there is no percentage to compute, and nothing is drawn.
      Progress empty("T2D", 0, true, FakeClock);
      empty.Update(0);
   });
   EXPECT_EQ(written, "");
}

TEST(Progress, ClearsItsLineWhenItGoesOutOfScope)
{
   std::string written = CaptureStderr([] {
      now = 0;
      // Neither Update nor Finish follows: the destructor clears the 46 characters at the end of
      // the lambda, while standard error is still captured.
      Progress progress("T", 2, true, FakeClock);
   });
   EXPECT_EQ(written, "\rtarnwick: T: 0 of 2 markers (0%), 0:00 elapsed"
                      "\r" + std::string(46, ' ') + "\r");
}

TEST(Progress, IsWantedOnlyWhenStandardErrorIsATerminalOtherThanStandardOutput)
{
   Terminal screen, other;
   ASSERT_GE(screen.terminal, 0) << "no pseudo-terminal";
   ASSERT_GE(other.terminal, 0) << "no pseudo-terminal";
   ScratchDir dir;
   int file = open(dir.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
   int null = open("/dev/null", O_WRONLY);
   int ends[2];
   ASSERT_EQ(pipe(ends), 0);
   // A different descriptor number for the same terminal, so Wanted has to compare the devices
   // behind the descriptors and not the numbers.
   int again = screen.OpenAgain();
   ASSERT_GE(file, 0);
   ASSERT_GE(null, 0);
   ASSERT_GE(again, 0);

   struct Case
   {
      const char* name;
      int out, err;
      bool wanted;
   };
   // Standard error must be a terminal, and standard output must not be that same one. Another
   // terminal, a file, a pipe or /dev/null as standard output is fine.
   const Case cases[] = {
       {"stdout to a file, stderr on a terminal", file, screen.terminal, true},
       {"stdout to /dev/null, stderr on a terminal", null, screen.terminal, true},
       {"stdout into a pipe, stderr on a terminal", ends[1], screen.terminal, true},
       {"stdout on another terminal", other.terminal, screen.terminal, true},
       {"both on one terminal", screen.terminal, screen.terminal, false},
       {"both on one terminal, opened twice", again, screen.terminal, false},
       {"stderr to a file", screen.terminal, file, false},
       {"stderr into a pipe", file, ends[1], false},
       {"stderr to /dev/null", screen.terminal, null, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Progress::Wanted(c.out, c.err), c.wanted);
   }
   close(file);
   close(null);
   close(ends[0]);
   close(ends[1]);
   close(again);
}

// The expected status 3 is 1 + 2 + 0: shown at first, still shown after standard error has moved
// to /dev/null, and hidden after SetShown(false). A child is needed because the test replaces
// descriptors 1 and 2 and the decision lasts for the whole process. Status 99 means that the
// terminal or /dev/null could not be opened.
TEST(ProgressDeathTest, DecidesOncePerRunUnlessTheDecisionIsGiven)
{
   // In a child: standard error on a terminal and standard output to /dev/null, so progress
   // is wanted; then standard error to /dev/null, and the first decision stands; then the
   // decision is given. The exit status tells the three answers, one bit each.
   EXPECT_EXIT(
      {
         Terminal screen;
         int null = open("/dev/null", O_WRONLY);
         if (screen.terminal < 0 || null < 0)
            std::_Exit(99);
         dup2(null, 1);
         dup2(screen.terminal, 2);
         int status = Progress::Shown() ? 1 : 0;
         dup2(null, 2);
         status |= Progress::Shown() ? 2 : 0;
         Progress::SetShown(false);
         status |= Progress::Shown() ? 4 : 0;
         std::_Exit(status);
      },
      ::testing::ExitedWithCode(3), "");
}
