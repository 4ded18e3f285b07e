#include "base/Error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

FatalHook fatalHook = nullptr;
thread_local bool captureFatal = false;

std::string FormatMessage(const char* format, std::va_list ap)
{
   std::va_list measure;
   va_copy(measure, ap);
   int length = std::vsnprintf(nullptr, 0, format, measure);
   va_end(measure);
   std::string text;
   if (length > 0)
   {
      text.resize(length + 1);
      std::vsnprintf(&text[0], length + 1, format, ap);
      text.resize(length);
   }
   return text;
}

// Prints the heading, the message and two line breaks; then hands the message to the hook,
// if one is installed.
void ReportFatal(const char* heading, const char* format, std::va_list ap)
{
   std::va_list forHook;
   va_copy(forHook, ap);

   std::printf("%s", heading);
   std::vprintf(format, ap);
   std::printf("\n\n");
   std::fflush(stdout);

   if (fatalHook != nullptr)
   {
      std::va_list measure;
      va_copy(measure, forHook);
      int length = std::vsnprintf(nullptr, 0, format, measure);
      va_end(measure);

      std::vector<char> message(length > 0 ? length + 1 : 1, '\0');
      if (length > 0)
         std::vsnprintf(message.data(), message.size(), format, forHook);
      va_end(forHook);
      fatalHook(message.data());
   }
   else
      va_end(forHook);
}

} // namespace

void SetFatalHook(FatalHook hook)
{
   fatalHook = hook;
}

void SetFatalCapture(bool on)
{
   captureFatal = on;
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
      FatalCondition condition{false, FormatMessage(format, ap)};
      va_end(ap);
      throw condition;
   }
   ReportFatal("\nFATAL ERROR - \n", format, ap);
   va_end(ap);
   std::exit(1);
}

void warning(const char* format, ...)
{
   std::va_list ap;
   va_start(ap, format);
   std::printf("\n\aWARNING - \n");
   std::vprintf(format, ap);
   std::printf("\n");
   va_end(ap);
}

void numerror(const char* format, ...)
{
   std::va_list ap;
   va_start(ap, format);
   if (captureFatal)
   {
      FatalCondition condition{true, FormatMessage(format, ap)};
      va_end(ap);
      throw condition;
   }
   ReportFatal("\nFATAL NUMERIC ERROR - ", format, ap);
   va_end(ap);
   std::exit(1);
}

void note(const char* format, ...)
{
   // One write, so that notes of several threads never interleave within a line.
   std::va_list ap;
   va_start(ap, format);
   std::va_list measure;
   va_copy(measure, ap);
   int length = std::vsnprintf(nullptr, 0, format, measure);
   va_end(measure);
   std::vector<char> text(length > 0 ? length + 12 : 12, '\0');
   std::memcpy(text.data(), "tarnwick: ", 10);
   if (length > 0)
      std::vsnprintf(text.data() + 10, length + 1, format, ap);
   va_end(ap);
   text[10 + (length > 0 ? length : 0)] = '\n';
   std::fwrite(text.data(), 1, 11 + (length > 0 ? length : 0), stderr);
}
