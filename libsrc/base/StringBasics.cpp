#include "base/StringBasics.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/Error.h"
#include "base/MemoryAllocators.h"

int String::alloc = 8;
bool String::caseSensitive = true;
int String::vsnprintfChecked = 0;
FILE* String::my_vsnprintf_file = nullptr;

namespace
{

// Line-end state of the standard-input line reader: the last character it consumed. Each
// input file keeps its own (InputSource::lineEnd).
char lastStdinChar = 0;

inline bool IsDigit(char c)
{
   return isdigit(static_cast<unsigned char>(c)) != 0;
}

inline char Upper(char c)
{
   return static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

inline int Difference(char a, char b)
{
   return static_cast<signed char>(a) - static_cast<signed char>(b);
}

// A NUL is never part of a string's text: a NUL byte read from a file appends nothing, as
// appending the character NUL does. Removes the NULs from the first length bytes of text and
// returns the new length.
int DropNulBytes(char* text, int length)
{
   if (memchr(text, 0, length) == nullptr)
      return length;
   int kept = 0;
   for (int i = 0; i < length; i++)
      if (text[i] != 0)
         text[kept++] = text[i];
   return kept;
}

// The first LF, CR or NUL in [p, stop), or stop: the bytes a line reader must look at.
const char* FindLineStop(const char* p, const char* stop)
{
#ifdef __SSE2__
   const __m128i lf = _mm_set1_epi8('\n');
   const __m128i cr = _mm_set1_epi8('\r');
   const __m128i nul = _mm_setzero_si128();
   while (stop - p >= 32)
   {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      __m128i hitA = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, lf), _mm_cmpeq_epi8(a, cr)),
                                  _mm_cmpeq_epi8(a, nul));
      __m128i hitB = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, cr)),
                                  _mm_cmpeq_epi8(b, nul));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hitA)) |
                      (static_cast<unsigned>(_mm_movemask_epi8(hitB)) << 16);
      if (mask != 0)
         return p + __builtin_ctz(mask);
      p += 32;
   }
#else
   // Eight bytes at a time: a byte of v equals c exactly when the same byte of v ^ (c
   // repeated) is zero.
   const uint64_t ones = 0x0101010101010101ULL;
   const uint64_t highs = 0x8080808080808080ULL;
   while (stop - p >= 8)
   {
      uint64_t v;
      memcpy(&v, p, 8);
      uint64_t lf = v ^ (ones * '\n');
      uint64_t cr = v ^ (ones * '\r');
      if ((((lf - ones) & ~lf) | ((cr - ones) & ~cr) | ((v - ones) & ~v)) & highs)
         break;
      p += 8;
   }
#endif
   while (p < stop && *p != '\n' && *p != '\r' && *p != 0)
      p++;
   return p;
}

// Applies a line break character c to the line-end state last: returns false when c is the
// second half of a CR LF or LF CR pair (the line goes on), true when it ends the line.
bool EndsLine(char c, char& last)
{
   char pair = c == '\n' ? '\r' : '\n';
   if (last == pair)
   {
      last = 0;
      return false;
   }
   last = c;
   return true;
}

inline bool IsWordSpace(int c)
{
   return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline bool IsTrimSpace(char c)
{
   return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Writes the decimal digits of value (no leading zeros, "0" for zero) behind an optional
// minus sign into text, which holds at least 12 characters; returns text.
char* DecimalText(char* text, unsigned int value, bool negative)
{
   char digits[12];
   int n = 0;
   do
   {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
   } while (value != 0);
   char* p = text;
   if (negative)
      *p++ = '-';
   while (n > 0)
      *p++ = digits[--n];
   *p = 0;
   return text;
}

// Decimal text of an int; the magnitude is taken in unsigned arithmetic so that the most
// negative int keeps all its digits.
char* DecimalText(char* text, int value)
{
   unsigned int magnitude =
       value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
   return DecimalText(text, magnitude, value < 0);
}

// Formats through the platform's bounded formatter, for the probe of check_vsnprintf. The
// probe truncates on purpose, which GCC reports when it sees the call inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
int ProbeFormat(char* buf, int size, const char* format, ...)
{
   va_list ap;
   va_start(ap, format);
   int result = vsnprintf(buf, size, format, ap);
   va_end(ap);
   return result;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

// Allocation and storage

void String::NewString(int startsize)
{
   len = 0;
   size = alloc * ((startsize + alloc) / alloc);
   buffer = new char[size];
   buffer[0] = 0;
}

String::String()
{
   NewString(0);
}

String::String(const char* s)
{
   int n = s == nullptr ? 0 : static_cast<int>(strlen(s));
   NewString(n);
   if (n > 0)
      memcpy(buffer, s, n + 1);
   len = n;
}

String::String(char c, int count)
{
   if (count < 0)
      count = 0;
   NewString(count);
   memset(buffer, c, count);
   buffer[count] = 0;
   len = count;
}

String::String(const String& s)
{
   NewString(s.len);
   memcpy(buffer, s.buffer, s.len + 1);
   len = s.len;
}

String::~String()
{
   delete[] buffer;
}

void String::Grow(int n)
{
   if (size > n)
      return;

   int newsize = GrownCapacity(size, n, alloc);
   char* tmp = new char[newsize];
   memcpy(tmp, buffer, len + 1);
   delete[] buffer;
   buffer = tmp;
   size = newsize;
}

String& String::SetLength(int n)
{
   if (n < 0)
      n = 0;
   if (n > len)
   {
      Grow(n);
      memset(buffer + len, ' ', n - len);
   }
   len = n;
   buffer[len] = 0;
   return *this;
}

void String::Swap(String& other)
{
   std::swap(buffer, other.buffer);
   std::swap(len, other.len);
   std::swap(size, other.size);
}

String& String::Copy(const String& other)
{
   if (&other == this)
      return *this;
   Grow(other.len);
   memcpy(buffer, other.buffer, other.len + 1);
   len = other.len;
   return *this;
}

String& String::Copy(const char* s)
{
   if (s == nullptr)
   {
      len = 0;
      buffer[0] = 0;
      return *this;
   }
   int n = static_cast<int>(strlen(s));
   if (s >= buffer && s < buffer + size)
   {
      // The text lies inside this buffer: it fits and may overlap.
      memmove(buffer, s, n + 1);
      len = n;
      return *this;
   }
   Grow(n);
   memcpy(buffer, s, n + 1);
   len = n;
   return *this;
}

String& String::Copy(const String& other, int start, int count)
{
   if (start < 0)
      start = 0; // never read in front of the text
   int n = 0;
   if (start < other.len && count > 0)
      n = count < other.len - start ? count : other.len - start;
   if (n <= 0)
   {
      len = 0;
      buffer[0] = 0;
      return *this;
   }
   // Grow never moves other's text when other is this string: n fits already.
   Grow(n);
   memmove(buffer, other.buffer + start, n);
   len = n;
   buffer[len] = 0;
   return *this;
}

char* String::LockBuffer(int n)
{
   if (n > 0)
      Grow(n);
   return buffer;
}

String& String::UnlockBuffer()
{
   for (int i = 0; i < size; i++)
      if (buffer[i] == 0)
      {
         len = i;
         return *this;
      }
   error("BasicString - direct access overflowed buffer");
}

// Assignment

String& String::operator=(const String& rhs)
{
   return Copy(rhs);
}

String& String::operator=(const char* rhs)
{
   return Copy(rhs);
}

String& String::operator=(char rhs)
{
   len = 0;
   if (rhs != 0)
      buffer[len++] = rhs; // size is at least alloc, so one character always fits
   buffer[len] = 0;
   return *this;
}

String& String::operator=(int rhs)
{
   char text[16];
   return Copy(DecimalText(text, rhs));
}

String& String::operator=(unsigned int rhs)
{
   char text[16];
   return Copy(DecimalText(text, rhs, false));
}

String& String::operator=(double rhs)
{
   Grow(32);
   printf("%.3f", rhs);
   return *this;
}

// Appending

String& String::operator+=(const String& rhs)
{
   int n = rhs.len; // read before growing: rhs may be this string
   Grow(len + n);
   memmove(buffer + len, rhs.buffer, n);
   len += n;
   buffer[len] = 0;
   return *this;
}

String& String::operator+=(const char* rhs)
{
   if (rhs == nullptr)
      return *this;
   int n = static_cast<int>(strlen(rhs));
   if (rhs >= buffer && rhs < buffer + size)
   {
      // Appending a part of this string: keep the offset across the reallocation.
      int offset = static_cast<int>(rhs - buffer);
      Grow(len + n);
      rhs = buffer + offset;
   }
   else
      Grow(len + n);
   memmove(buffer + len, rhs, n);
   len += n;
   buffer[len] = 0;
   return *this;
}

String& String::operator+=(char rhs)
{
   if (rhs != 0)
      AppendChar(rhs);
   return *this;
}

String& String::operator+=(int rhs)
{
   char text[16];
   return *this += DecimalText(text, rhs);
}

String& String::operator+=(unsigned int rhs)
{
   char text[16];
   return *this += DecimalText(text, rhs, false);
}

String& String::operator+=(double rhs)
{
   catprintf("%.3f", rhs);
   return *this;
}

// Concatenation

namespace
{
// The text of lhs followed by rhs appended as by +=.
template <class Right> String Concatenated(const String& lhs, const Right& rhs)
{
   String result(lhs);
   result += rhs;
   return result;
}
} // namespace

String String::operator+(const String& rhs) const
{
   return Concatenated(*this, rhs);
}

String String::operator+(const char* rhs) const
{
   return Concatenated(*this, rhs);
}

String String::operator+(char rhs) const
{
   return Concatenated(*this, rhs);
}

String String::operator+(int rhs) const
{
   return Concatenated(*this, rhs);
}

String String::operator+(unsigned int rhs) const
{
   return Concatenated(*this, rhs);
}

String String::operator+(double rhs) const
{
   return Concatenated(*this, rhs);
}

String operator+(const char* lhs, const String& rhs)
{
   String result(lhs);
   result += rhs;
   return result;
}

String operator+(char lhs, const String& rhs)
{
   String result;
   result += lhs;
   result += rhs;
   return result;
}

String operator+(int lhs, const String& rhs)
{
   String result;
   result = lhs;
   result += rhs;
   return result;
}

String operator+(unsigned int lhs, const String& rhs)
{
   String result;
   result = lhs;
   result += rhs;
   return result;
}

String& String::operator*=(unsigned int n)
{
   if (n == 0 || len == 0)
   {
      len = 0;
      buffer[0] = 0;
      return *this;
   }
   int one = len;
   Grow(one * static_cast<int>(n));
   for (unsigned int i = 1; i < n; i++)
      memcpy(buffer + one * i, buffer, one);
   len = one * static_cast<int>(n);
   buffer[len] = 0;
   return *this;
}

// Comparison

namespace
{
// The Fast forms see the characters as they are, the Slow forms upper-cased.
inline char AsIs(char c)
{
   return c;
}

// Compare of the len characters of text with s, each character seen through view.
template <char (*view)(char)> int CompareText(const char* text, int len, const char* s)
{
   if (s == nullptr)
      return -len;

   int i = 0;
   while (view(text[i]) == view(s[i]))
   {
      if (text[i] == 0)
         return 0;
      i++;
   }

   // A longer run of digits from the first difference on is the larger number.
   int j = i;
   while (IsDigit(text[j]) && IsDigit(s[j]))
      j++;
   if (IsDigit(text[j]))
      return 1;
   if (IsDigit(s[j]))
      return -1;
   return Difference(view(text[i]), view(s[i]));
}

// The walk stops at the first difference; a text shorter than the stem differs at its NUL,
// so neither text is read beyond its end.
template <char (*view)(char)> int CompareTextToStem(const char* text, const char* stem)
{
   if (stem == nullptr)
      return 0;
   for (int i = 0; stem[i] != 0; i++)
      if (view(text[i]) != view(stem[i]))
         return Difference(view(text[i]), view(stem[i]));
   return 0;
}

template <char (*view)(char)>
int MatchTextToBeginningOf(const char* text, int len, const char* other)
{
   if (other == nullptr)
      other = "";
   for (int i = 0; i < len; i++)
      if (view(text[i]) != view(other[i]))
         return Difference(view(text[i]), view(other[i]));
   return 0;
}

template <char (*view)(char)> int FindCharInText(const char* text, int len, char c, int start)
{
   c = view(c);
   for (int i = start < 0 ? 0 : start; i < len; i++)
      if (view(text[i]) == c)
         return i;
   return -1;
}
} // namespace

int String::Compare(const String& s) const
{
   return caseSensitive ? FastCompare(s.buffer) : SlowCompare(s.buffer);
}

int String::Compare(const char* s) const
{
   return caseSensitive ? FastCompare(s) : SlowCompare(s);
}

int String::FastCompare(const String& s) const
{
   return FastCompare(s.buffer);
}

int String::SlowCompare(const String& s) const
{
   return SlowCompare(s.buffer);
}

int String::FastCompare(const char* s) const
{
   return CompareText<AsIs>(buffer, len, s);
}

int String::SlowCompare(const char* s) const
{
   return CompareText<Upper>(buffer, len, s);
}

int String::CompareToStem(const String& stem) const
{
   return caseSensitive ? FastCompareToStem(stem.buffer) : SlowCompareToStem(stem.buffer);
}

int String::CompareToStem(const char* stem) const
{
   return caseSensitive ? FastCompareToStem(stem) : SlowCompareToStem(stem);
}

int String::FastCompareToStem(const String& stem) const
{
   return FastCompareToStem(stem.buffer);
}

int String::SlowCompareToStem(const String& stem) const
{
   return SlowCompareToStem(stem.buffer);
}

int String::FastCompareToStem(const char* stem) const
{
   return CompareTextToStem<AsIs>(buffer, stem);
}

int String::SlowCompareToStem(const char* stem) const
{
   return CompareTextToStem<Upper>(buffer, stem);
}

int String::MatchesBeginningOf(const String& other) const
{
   return caseSensitive ? FastMatchesBeginningOf(other.buffer)
                        : SlowMatchesBeginningOf(other.buffer);
}

int String::MatchesBeginningOf(const char* other) const
{
   return caseSensitive ? FastMatchesBeginningOf(other) : SlowMatchesBeginningOf(other);
}

int String::FastMatchesBeginningOf(const String& other) const
{
   return FastMatchesBeginningOf(other.buffer);
}

int String::SlowMatchesBeginningOf(const String& other) const
{
   return SlowMatchesBeginningOf(other.buffer);
}

int String::FastMatchesBeginningOf(const char* other) const
{
   return MatchTextToBeginningOf<AsIs>(buffer, len, other);
}

int String::SlowMatchesBeginningOf(const char* other) const
{
   return MatchTextToBeginningOf<Upper>(buffer, len, other);
}

// Search

int String::FindChar(char c, int start) const
{
   return caseSensitive ? FastFindChar(c, start) : SlowFindChar(c, start);
}

int String::FastFindChar(char c, int start) const
{
   return FindCharInText<AsIs>(buffer, len, c, start);
}

int String::SlowFindChar(char c, int start) const
{
   return FindCharInText<Upper>(buffer, len, c, start);
}

int String::Find(const String& other, int start) const
{
   return caseSensitive ? FastFind(other, start) : SlowFind(other, start);
}

int String::FastFind(const String& other, int start) const
{
   if (other.len == 0)
      return -1;
   for (int p = start < 0 ? 0 : start; p <= len - other.len; p++)
      if (buffer[p] == other.buffer[0] &&
          memcmp(buffer + p + 1, other.buffer + 1, other.len - 1) == 0)
         return p;
   return -1;
}

int String::SlowFind(const String& other, int start) const
{
   if (other.len == 0)
      return -1;
   char first = Upper(other.buffer[0]);
   for (int p = start < 0 ? 0 : start; p <= len - other.len; p++)
   {
      if (Upper(buffer[p]) != first)
         continue;
      int i = 1;
      while (i < other.len && Upper(buffer[p + i]) == Upper(other.buffer[i]))
         i++;
      if (i == other.len)
         return p;
   }
   return -1;
}

// Case changes

String& String::ToUpper()
{
   for (int i = 0; i < len; i++)
      buffer[i] = Upper(buffer[i]);
   return *this;
}

String& String::ToLower()
{
   for (int i = 0; i < len; i++)
      buffer[i] = static_cast<char>(tolower(static_cast<unsigned char>(buffer[i])));
   return *this;
}

String String::AsUpper() const
{
   String result(*this);
   result.ToUpper();
   return result;
}

String String::AsLower() const
{
   String result(*this);
   result.ToLower();
   return result;
}

String String::Capitalize() const
{
   String result(*this);
   if (result.len > 0)
      result.buffer[0] = Upper(result.buffer[0]);
   return result;
}

// Pieces

String String::Left(int n) const
{
   if (n > len)
      n = len;
   String result;
   if (n > 0)
      result.Copy(*this, 0, n);
   return result;
}

String String::Right(int n) const
{
   if (n > len)
      n = len;
   String result;
   if (n > 0)
      result.Copy(*this, len - n, n);
   return result;
}

String String::SubStr(int start, int count) const
{
   if (start < 0)
   {
      count += start;
      start = 0;
   }
   String result;
   if (start >= len)
      return result;
   if (count > len - start)
      count = len - start;
   if (count >= 1)
      result.Copy(*this, start, count);
   return result;
}

String String::SubStr(int start) const
{
   return SubStr(start, len - start);
}

String String::Mid(int first, int last) const
{
   return SubStr(first, last - first + 1);
}

String String::RightToLeft() const
{
   String result(*this);
   result.Invert();
   return result;
}

// Editing in place

namespace
{
// Keeps, in order, the characters of text for which keep is true; returns their number.
template <class Keep> int KeepCharacters(char* text, int length, Keep keep)
{
   int kept = 0;
   for (int i = 0; i < length; i++)
      if (keep(text[i]))
         text[kept++] = text[i];
   return kept;
}

// Removes the leading and trailing characters of text for which edge is true; returns the
// new length.
template <class Edge> int TrimCharacters(char* text, int length, Edge edge)
{
   int first = 0;
   while (first < length && edge(text[first]))
      first++;
   int end = length;
   while (end > first && edge(text[end - 1]))
      end--;
   memmove(text, text + first, end - first);
   return end - first;
}
} // namespace

String& String::Invert()
{
   for (int i = 0, j = len - 1; i < j; i++, j--)
   {
      char tmp = buffer[i];
      buffer[i] = buffer[j];
      buffer[j] = tmp;
   }
   return *this;
}

String& String::Invert(const String& other)
{
   Copy(other);
   return Invert();
}

String& String::Filter(const String& set)
{
   len = KeepCharacters(buffer, len, [&set](char c) { return set.FindChar(c) != -1; });
   buffer[len] = 0;
   return *this;
}

String& String::Filter(const char* set)
{
   return Filter(String(set));
}

String& String::ExcludeCharacters(const String& set)
{
   len = KeepCharacters(buffer, len, [&set](char c) { return set.FindChar(c) == -1; });
   buffer[len] = 0;
   return *this;
}

String& String::ExcludeCharacters(const char* set)
{
   return ExcludeCharacters(String(set));
}

String& String::Trim()
{
   len = TrimCharacters(buffer, len, IsTrimSpace);
   buffer[len] = 0;
   return *this;
}

String& String::Trim(char c)
{
   len = TrimCharacters(buffer, len, [c](char x) { return x == c; });
   buffer[len] = 0;
   return *this;
}

// Conversion

int String::AsInteger() const
{
   const char* p = buffer;
   bool negative = false;
   if (*p == '-')
   {
      negative = true;
      p++;
   }

   unsigned int base = 10;
   if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && p[2] != 0)
   {
      base = 16;
      p += 2;
   }

   // Unsigned arithmetic: an overlong number wraps instead of overflowing.
   unsigned int value = 0;
   for (;; p++)
   {
      unsigned int digit;
      if (*p >= '0' && *p <= '9')
         digit = *p - '0';
      else if (base == 16 && *p >= 'a' && *p <= 'f')
         digit = *p - 'a' + 10;
      else if (base == 16 && *p >= 'A' && *p <= 'F')
         digit = *p - 'A' + 10;
      else
         break;
      value = value * base + digit;
   }
   return static_cast<int>(negative ? 0u - value : value);
}

double String::AsDouble() const
{
   return atof(buffer);
}

bool String::IsNumber() const
{
   int p = 0;
   if (buffer[p] == '+' || buffer[p] == '-')
      p++;

   int digits = 0;
   while (IsDigit(buffer[p]))
      p++, digits++;
   if (buffer[p] == '.')
   {
      p++;
      while (IsDigit(buffer[p]))
         p++, digits++;
   }
   if (digits == 0)
      return false;

   if (buffer[p] == 'e' || buffer[p] == 'E')
   {
      p++;
      if (buffer[p] == '+' || buffer[p] == '-')
         p++;
      int exponentDigits = 0;
      while (IsDigit(buffer[p]))
         p++, exponentDigits++;
      if (exponentDigits == 0)
         return false;
   }
   return p == len;
}

// Formatting

void String::check_vsnprintf()
{
   if (vsnprintfChecked != 0)
      return;

   char temp[100];
   memset(temp, 0, sizeof(temp));
   // The probe truncates on purpose. Read through a volatile, the size is not a constant the
   // compiler can follow into the call, so it does not warn about that truncation.
   volatile int probeSize = 5;
   int result = ProbeFormat(temp, probeSize, "%5s", "VSNPRINTF");
   vsnprintfChecked = (temp[6] == 0 && temp[7] == 0 && (result == 9 || result == -1)) ? 1 : 2;
}

void String::my_vsnprintf_close_file()
{
   if (my_vsnprintf_file != nullptr)
      fclose(my_vsnprintf_file);
   my_vsnprintf_file = nullptr;
}

int String::my_vsnprintf(char* buf, int size, const char* format, va_list arglist)
{
   if (my_vsnprintf_file == nullptr)
   {
      my_vsnprintf_file = tmpfile();
      if (my_vsnprintf_file == nullptr)
      {
         // No temporary file: the platform's formatter is the only one left.
         va_list copy;
         va_copy(copy, arglist);
         int result = vsnprintf(buf, size, format, copy);
         va_end(copy);
         return result;
      }
      atexit(my_vsnprintf_close_file);
   }

   rewind(my_vsnprintf_file);
   va_list copy;
   va_copy(copy, arglist);
   int written = vfprintf(my_vsnprintf_file, format, copy);
   va_end(copy);
   rewind(my_vsnprintf_file);
   if (written < 0)
      return written;

   int n = written < size ? written : size;
   size_t got = fread(buf, 1, n, my_vsnprintf_file);
   if (written < size)
      buf[got] = 0;
   return written;
}

int String::my_snprintf(char* buf, int size, const char* format, ...)
{
   va_list ap;
   va_start(ap, format);
   int result = my_vsnprintf(buf, size, format, ap);
   va_end(ap);
   return result;
}

int String::printf(const char* format, ...)
{
   va_list ap;
   va_start(ap, format);
   int result = vprintf(format, ap);
   va_end(ap);
   return result;
}

int String::catprintf(const char* format, ...)
{
   va_list ap;
   va_start(ap, format);
   int result = vcatprintf(format, ap);
   va_end(ap);
   return result;
}

int String::vprintf(const char* format, va_list arglist)
{
   return FormatAt(0, format, arglist);
}

int String::vcatprintf(const char* format, va_list arglist)
{
   return FormatAt(len, format, arglist);
}

int String::FormatAt(int start, const char* format, va_list arglist)
{
   if (vsnprintfChecked == 0)
      check_vsnprintf();

   while (true)
   {
      // Every attempt formats the same arguments, so each needs its own copy of the list.
      va_list copy;
      va_copy(copy, arglist);
      int space = size - start;
      int result = vsnprintfChecked == 2 ? my_vsnprintf(buffer + start, space, format, copy)
                                         : vsnprintf(buffer + start, space, format, copy);
      va_end(copy);

      if (result >= 0 && start + result < size)
      {
         len = start + result;
         return len;
      }
      if (result < 0 && vsnprintfChecked == 1)
      {
         // A conforming formatter reports a short buffer by the full length, so a negative
         // result is a formatting failure that more room would not cure: the text before
         // start is kept.
         len = start;
         buffer[len] = 0;
         return len;
      }
      Grow(result < 0 ? size * 2 : start + result);
   }
}

// Input

template <class NextChar> String& String::ReadLineFrom(NextChar next, char& last)
{
   len = 0;
   int ch;
   while ((ch = next()) != EOF)
   {
      if (ch == '\n')
      {
         if (last == '\r')
         {
            // Second half of a CR LF pair.
            last = 0;
            continue;
         }
         last = '\n';
         break;
      }
      if (ch == '\r')
      {
         if (last == '\n')
         {
            // Second half of an LF CR pair.
            last = 0;
            continue;
         }
         last = '\r';
         break;
      }

      // Characters are appended without the NUL, which is written once at the end.
      if (len + 1 == size)
      {
         buffer[len] = 0;
         Grow(len + 1);
      }
      buffer[len++] = static_cast<char>(ch);
      last = static_cast<char>(ch);
   }
   len = DropNulBytes(buffer, len);
   buffer[len] = 0;
   return *this;
}

String& String::ReadLine(IFILE file)
{
   len = 0;
   InputSource* input = file.handle;
   if (input == nullptr)
   {
      buffer[0] = 0;
      return *this;
   }

   // The line is copied from the file's window a run at a time: a run ends at a line break,
   // at a NUL (which is consumed and appends nothing, but counts as a character for the
   // line-break pairs) or at the end of the window.
   char& last = input->lineEnd;
   for (;;)
   {
      if (input->next == input->end && !input->Fill())
      {
         file.CheckEndOfInput();
         break;
      }
      const char* start = input->next;
      const char* stop = FindLineStop(start, input->end);
      int count = static_cast<int>(stop - start);
      if (count > 0)
      {
         if (len + count >= size)
         {
            buffer[len] = 0;
            Grow(len + count);
         }
         memcpy(buffer + len, start, count);
         len += count;
         last = stop[-1];
      }
      if (stop == input->end)
      {
         input->next = stop;
         continue;
      }
      input->next = stop + 1;
      if (*stop == 0)
      {
         last = 0;
         continue;
      }
      if (EndsLine(*stop, last))
         break;
   }
   buffer[len] = 0;
   return *this;
}

String& String::ReadLine()
{
   return ReadLineFrom([]() { return getchar(); }, lastStdinChar);
}

String& String::ReadLine(FILE* f)
{
   len = 0;
   buffer[0] = 0;
   if (f == nullptr)
      return *this;

   int ch;
   while ((ch = getc(f)) != EOF)
   {
      if (ch == '\n' || ch == '\r')
      {
         // A CR directly after an LF, or an LF directly after a CR, ends the same line.
         int pair = ch == '\n' ? '\r' : '\n';
         int following = getc(f);
         if (following == EOF)
            // Looking ahead must not end the input early: as with an IFILE, the end shows
            // only after a read that finds nothing.
            clearerr(f);
         else if (following != pair)
            ungetc(following, f);
         break;
      }
      AppendChar(static_cast<char>(ch));
   }
   return *this;
}

template <class NextChar> String& String::ReadWordFrom(NextChar next)
{
   len = 0;
   buffer[0] = 0;
   int ch = next();
   while (ch != EOF && IsWordSpace(ch))
      ch = next();
   while (ch != EOF && !IsWordSpace(ch))
   {
      AppendChar(static_cast<char>(ch));
      ch = next();
   }
   return *this;
}

String& String::Read(IFILE file)
{
   if (file.handle == nullptr)
   {
      len = 0;
      buffer[0] = 0;
      return *this;
   }
   return ReadWordFrom([&file]() { return ifgetc(file); });
}

String& String::Read(FILE* f)
{
   if (f == nullptr)
   {
      len = 0;
      buffer[0] = 0;
      return *this;
   }
   return ReadWordFrom([f]() { return getc(f); });
}

String& String::Read()
{
   return Read(stdin);
}

void String::ResetLineEndState()
{
   lastStdinChar = 0;
}

// Output

void String::Write(FILE* f) const
{
   if (f != nullptr)
      fputs(buffer, f);
}

void String::Write() const
{
   Write(stdout);
}

void String::WriteLine(FILE* f) const
{
   if (f == nullptr)
      return;
   fputs(buffer, f);
   fputc('\n', f);
}

void String::WriteLine() const
{
   WriteLine(stdout);
}

// Relations

bool operator==(const String& lhs, const String& rhs)
{
   return lhs.Compare(rhs) == 0;
}

bool operator==(const String& lhs, const char* rhs)
{
   return lhs.Compare(rhs) == 0;
}

bool operator==(const char* lhs, const String& rhs)
{
   return rhs.Compare(lhs) == 0;
}

bool operator!=(const String& lhs, const String& rhs)
{
   return lhs.Compare(rhs) != 0;
}

bool operator!=(const String& lhs, const char* rhs)
{
   return lhs.Compare(rhs) != 0;
}

bool operator!=(const char* lhs, const String& rhs)
{
   return rhs.Compare(lhs) != 0;
}

bool operator<(const String& lhs, const String& rhs)
{
   return lhs.Compare(rhs) < 0;
}

bool operator<(const String& lhs, const char* rhs)
{
   return lhs.Compare(rhs) < 0;
}

bool operator<(const char* lhs, const String& rhs)
{
   return rhs.Compare(lhs) > 0;
}

bool operator>(const String& lhs, const String& rhs)
{
   return lhs.Compare(rhs) > 0;
}

bool operator>(const String& lhs, const char* rhs)
{
   return lhs.Compare(rhs) > 0;
}

bool operator>(const char* lhs, const String& rhs)
{
   return rhs.Compare(lhs) < 0;
}

bool operator<=(const String& lhs, const String& rhs)
{
   return lhs.Compare(rhs) <= 0;
}

bool operator<=(const String& lhs, const char* rhs)
{
   return lhs.Compare(rhs) <= 0;
}

bool operator<=(const char* lhs, const String& rhs)
{
   return rhs.Compare(lhs) >= 0;
}

bool operator>=(const String& lhs, const String& rhs)
{
   return lhs.Compare(rhs) >= 0;
}

bool operator>=(const String& lhs, const char* rhs)
{
   return lhs.Compare(rhs) >= 0;
}

bool operator>=(const char* lhs, const String& rhs)
{
   return rhs.Compare(lhs) <= 0;
}
