#include "base/StrictNumbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace
{

// The start of the number for std::from_chars, which reads a leading "-" but no "+", or null
// when the text does not begin with an optional sign and then a digit (or, where point is
// true, a decimal point).
const char* NumberStart(const char* text, bool point)
{
   if (text == nullptr)
      return nullptr;
   const char* start = text[0] == '+' ? text + 1 : text;
   const char* first = start == text && text[0] == '-' ? text + 1 : start;
   if ((*first >= '0' && *first <= '9') || (point && *first == '.'))
      return start;
   return nullptr;
}

} // namespace

bool ReadStrictInteger(const char* text, long long min, long long max, long long& value)
{
   const char* start = NumberStart(text, false);
   if (start == nullptr)
      return false;
   const char* end = start + std::strlen(start);
   long long number = 0;
   std::from_chars_result read = std::from_chars(start, end, number);
   if (read.ec != std::errc() || read.ptr != end || number < min || number > max)
      return false;
   value = number;
   return true;
}

bool ReadStrictReal(const char* text, double min, double max, double& value)
{
   const char* start = NumberStart(text, true);
   if (start == nullptr)
      return false;
   const char* end = start + std::strlen(start);
   double number = 0;
   std::from_chars_result read = std::from_chars(start, end, number, std::chars_format::general);
   if (read.ec != std::errc() || read.ptr != end || !std::isfinite(number) ||
       !(number >= min && number <= max))
      return false;
   value = number;
   return true;
}
