#include "base/Output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "base/Error.h"
#include "base/TempFiles.h"

namespace
{

// errno of the first write to standard output that failed; 0 while none has.
std::atomic<int> firstFailure{0};

// Set once the failure has been noted, so that it is noted once.
std::atomic<bool> noted{false};

void RecordFailure(int reason)
{
   int none = 0;
   firstFailure.compare_exchange_strong(none, reason != 0 ? reason : EIO);
}

// Notes the reason, removes the temporary files and ends the process. _Exit rather than
// exit: nothing is left to flush (the report's stream is what failed, standard error is
// unbuffered), and a process that computes on other threads must not run the destructors of
// objects they still use.
[[noreturn]] void Stop(int reason)
{
   if (!noted.exchange(true))
      note("cannot write the report: %s", std::strerror(reason));
   RemoveTempFiles();
   std::_Exit(1);
}

// The write function of the report stream: writes everything to descriptor 1, continuing
// after partial writes and interruptions. A failure is recorded and reported to the stream,
// which then marks its error indicator.
ssize_t WriteReport(void*, const char* data, size_t size)
{
   size_t done = 0;
   while (done < size)
   {
      ssize_t written = write(STDOUT_FILENO, data + done, size - done);
      if (written < 0 && errno == EINTR)
         continue;
      if (written <= 0)
      {
         RecordFailure(written < 0 ? errno : EIO);
         return -1;
      }
      done += (size_t)written;
   }
   return (ssize_t)size;
}

// The stream is never closed: descriptor 1 stays open until the process ends.
int CloseReport(void*)
{
   return 0;
}

// A failure that no check has seen before the process ends (error() after a failed print,
// or a return from main that skipped FinishOutput) still gets its note and status 1.
void CheckAtExit()
{
   int reason = firstFailure.load();
   if (reason != 0)
      Stop(reason);
}

bool IsClosed(int descriptor)
{
   return fcntl(descriptor, F_GETFD) < 0 && errno == EBADF;
}

} // namespace

void PrepareStandardStreams()
{
   if (IsClosed(STDERR_FILENO))
   {
      // open takes the lowest free descriptor, which is 2 only when 0 and 1 are open.
      int opened = open("/dev/null", O_WRONLY);
      if (opened >= 0 && opened != STDERR_FILENO)
      {
         dup2(opened, STDERR_FILENO);
         close(opened);
      }
   }
   if (IsClosed(STDOUT_FILENO))
      Stop(EBADF);

   // Once per process: a harness may run main more than once.
   static bool prepared = false;
   if (prepared)
      return;
   prepared = true;
   cookie_io_functions_t functions = {nullptr, WriteReport, nullptr, CloseReport};
   FILE* report = fopencookie(nullptr, "w", functions);
   if (report != nullptr)
      stdout = report;
   std::atexit(CheckAtExit);
}

void WriteOutput(const char* data, size_t size)
{
   if (size > 0 && std::fwrite(data, 1, size, stdout) != size)
      RecordFailure(errno);
   CheckOutput();
}

void CheckOutput()
{
   int reason = firstFailure.load();
   if (reason == 0 && std::ferror(stdout))
      reason = EIO;
   if (reason != 0)
      Stop(reason);
}

void FinishOutput()
{
   if (std::fflush(stdout) != 0)
      RecordFailure(errno);
   CheckOutput();

   // Some file systems (NFS, FUSE) report a failed write only when the file is closed, and
   // they do so at the close of every descriptor of it: closing a duplicate checks that
   // while descriptor 1 stays open, so that no file opened later can take its place.
   int duplicate = dup(STDOUT_FILENO);
   if (duplicate >= 0 && close(duplicate) != 0 && errno != EINTR)
      Stop(errno);
}
