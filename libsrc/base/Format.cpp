/*
 * Formats into a stack buffer, which also measures the text, and formats again into the string
 * only when it was too long.
 */
#include "base/Format.h"

#include <cstdio>

std::string FormatList(const char* format, std::va_list ap)
{
   char local[256];
   std::va_list measure;
   va_copy(measure, ap);
   int length = std::vsnprintf(local, sizeof(local), format, measure);
   va_end(measure);
   std::string text;
   if (length <= 0)
      return text;
   // The length excludes the terminator: 255 fits, 256 would lose its last character.
   if (length < (int)sizeof(local))
   {
      text.assign(local, length);
      return text;
   }
   // Leaves room for the terminator, which the last resize drops.
   text.resize(length + 1);
   std::va_list again;
   va_copy(again, ap);
   std::vsnprintf(&text[0], length + 1, format, again);
   va_end(again);
   text.resize(length);
   return text;
}

std::string Format(const char* format, ...)
{
   std::va_list ap;
   va_start(ap, format);
   std::string text = FormatList(format, ap);
   va_end(ap);
   return text;
}
