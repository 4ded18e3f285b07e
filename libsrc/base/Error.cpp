#include "base/Error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void error(const char* format, ...)
{
   std::va_list ap;
   va_start(ap, format);
   std::printf("\nFATAL ERROR - \n");
   std::vprintf(format, ap);
   std::printf("\n\n");
   va_end(ap);
   std::fflush(stdout);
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
   std::printf("\nFATAL NUMERIC ERROR - ");
   std::vprintf(format, ap);
   std::printf("\n\n");
   va_end(ap);
   std::fflush(stdout);
   std::exit(1);
}
