#include "base/Error.h"

#include "base/Format.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

FatalHook fatalHook = nullptr;
std::atomic<StopHook> stopHook{nullptr};
thread_local bool captureFatal = false;

// The notes kept for a report of the run, while keepNotes is on.
std::atomic<bool> keepNotes{false};
std::mutex keptMutex;
std::vector<std::string> kept;

// Width of the line that noteInPlace left on standard error ("tarnwick: " included); 0 when
// none is shown.
std::atomic<int> inPlaceWidth{0};

// Writes text to standard error in one write, so that lines of several threads never
// interleave; a line left by noteInPlace is blanked out first, in the same write.
void WriteToStandardError(const std::string& text)
{
   int width = inPlaceWidth.exchange(0);
   if (width > 0)
   {
      std::string cleared = "\r" + std::string(width, ' ') + "\r" + text;
      std::fwrite(cleared.data(), 1, cleared.size(), stderr);
   }
   else
      std::fwrite(text.data(), 1, text.size(), stderr);
}

// The copy of a reporter's message on standard error: one note per line that is not empty
// (a carriage return ends a line too), the first behind the heading.
void CopyToStandardError(const char* heading, const std::string& message)
{
   bool first = true;
   size_t start = 0;
   while (start <= message.size())
   {
      size_t end = message.find_first_of("\r\n", start);
      if (end == std::string::npos)
         end = message.size();
      if (end > start)
      {
         std::string line = message.substr(start, end - start);
         if (first)
            note("%s%s", heading, line.c_str());
         else
            note("%s", line.c_str());
         first = false;
      }
      start = end + 1;
   }
   if (first)
      note("%s", heading);
}

// Stops the working threads before the process ends; a working thread itself ends the
// process at once.
void StopWorkingThreads()
{
   StopHook hook = stopHook.load();
   if (hook != nullptr && !hook())
   {
      std::fflush(stdout);
      std::quick_exit(1);
   }
}

// Prints the heading, the message and the closing line breaks; writes the copy on standard
// error (with the reason why a file could not be opened, when there is one); then hands the
// message to the hook, if one is installed.
void ReportFatal(const char* heading, const char* copyHeading, const char* closing,
                 const char* file, int errnum, const char* format, std::va_list ap)
{
   std::string message = FormatList(format, ap);

   std::printf("%s", heading);
   std::fwrite(message.data(), 1, message.size(), stdout);
   std::printf("%s", closing);
   std::fflush(stdout);

   if (CopyMessagesToStandardError())
   {
      CopyToStandardError(copyHeading, message);
      if (file != nullptr && errnum != 0)
         note("%s: %s", file, std::strerror(errnum));
   }

   StopWorkingThreads();
   if (fatalHook != nullptr)
      fatalHook(message.c_str());
}

} // namespace

void SetStopHook(StopHook hook)
{
   stopHook.store(hook);
}

bool CopyMessagesToStandardError()
{
   if (isatty(STDOUT_FILENO))
      return false;
   struct stat err;
   if (fstat(STDERR_FILENO, &err) != 0)
      return false;
   struct stat out;
   if (fstat(STDOUT_FILENO, &out) != 0)
      return true;
   return out.st_dev != err.st_dev || out.st_ino != err.st_ino;
}

void SetFatalHook(FatalHook hook)
{
   fatalHook = hook;
}

void OutOfMemoryError()
{
   static const char text[] = "\nFATAL ERROR - \nNot enough memory\n\n\n";
   static const char copy[] = "tarnwick: FATAL ERROR - Not enough memory\n";
   std::fwrite(text, 1, sizeof(text) - 1, stdout);
   std::fflush(stdout);
   if (CopyMessagesToStandardError())
      std::fwrite(copy, 1, sizeof(copy) - 1, stderr);
   if (fatalHook != nullptr)
      fatalHook("Not enough memory\n");
   // Other threads that ran out of memory wait in the allocation handler for this report and
   // cannot be joined: the process ends without the exit-time destructors, which the threads
   // still at work might otherwise see.
   std::quick_exit(1);
}

bool SetFatalCapture(bool on)
{
   bool was = captureFatal;
   captureFatal = on;
   return was;
}

void ReportFatalCondition(const FatalCondition& condition)
{
   if (condition.numeric)
      numerror("%s", condition.message.c_str());
   error("%s", condition.message.c_str());
}

void error(const char* format, ...)
{
   std::va_list ap;
   va_start(ap, format);
   if (captureFatal)
   {
      FatalCondition condition{false, FormatList(format, ap)};
      va_end(ap);
      throw condition;
   }
   ReportFatal("\nFATAL ERROR - \n", "FATAL ERROR - ", "\n\n", nullptr, 0, format, ap);
   va_end(ap);
   std::exit(1);
}

void openError(const char* file, int errnum, const char* format, ...)
{
   std::va_list ap;
   va_start(ap, format);
   ReportFatal("\nFATAL ERROR - \n", "FATAL ERROR - ", "\n\n", file, errnum, format, ap);
   va_end(ap);
   std::exit(1);
}

void warning(const char* format, ...)
{
   std::va_list ap;
   va_start(ap, format);
   std::string message = FormatList(format, ap);
   va_end(ap);
   std::printf("\n\aWARNING - \n");
   std::fwrite(message.data(), 1, message.size(), stdout);
   std::printf("\n");
   if (CopyMessagesToStandardError())
   {
      std::fflush(stdout);
      CopyToStandardError("WARNING - ", message);
   }
}

void numerror(const char* format, ...)
{
   std::va_list ap;
   va_start(ap, format);
   if (captureFatal)
   {
      FatalCondition condition{true, FormatList(format, ap)};
      va_end(ap);
      throw condition;
   }
   ReportFatal("\nFATAL NUMERIC ERROR - ", "FATAL NUMERIC ERROR - ", "\n\n", nullptr, 0, format,
               ap);
   va_end(ap);
   std::exit(1);
}

void note(const char* format, ...)
{
   std::va_list ap;
   va_start(ap, format);
   std::string message = FormatList(format, ap);
   va_end(ap);
   WriteToStandardError("tarnwick: " + message + "\n");
   if (keepNotes.load())
   {
      std::lock_guard<std::mutex> lock(keptMutex);
      kept.push_back(std::move(message));
   }
}

void KeepNotes()
{
   keepNotes.store(true);
}

std::vector<std::string> KeptNotes()
{
   std::lock_guard<std::mutex> lock(keptMutex);
   return kept;
}

void noteInPlace(const char* format, ...)
{
   std::va_list ap;
   va_start(ap, format);
   std::string text = "tarnwick: " + FormatList(format, ap);
   va_end(ap);
   int width = (int)text.size();
   int previous = inPlaceWidth.exchange(width);
   if (previous > width)
      text += std::string(previous - width, ' ');
   text = "\r" + text;
   std::fwrite(text.data(), 1, text.size(), stderr);
}

void clearInPlace()
{
   int width = inPlaceWidth.exchange(0);
   if (width <= 0)
      return;
   std::string cleared = "\r" + std::string(width, ' ') + "\r";
   std::fwrite(cleared.data(), 1, cleared.size(), stderr);
}
