#pragma once

#include <cstdarg>
#include <cstdio>
#include <type_traits>

#include "base/InputFile.h"

// Growable NUL-terminated character string. The text is followed by a NUL at index len;
// len < size always holds and the buffer is never null. Copies copy the characters.
//
// Comparisons and searches come in a case-sensitive Fast form and a case-insensitive Slow
// form; the plain name dispatches on String::caseSensitive. Comparisons are numeric-aware:
// a longer run of digits at the first difference sorts after a shorter one, so "marker9"
// sorts before "marker10".
class String
{
public:
   // Allocation granularity in bytes.
   static int alloc;
   // Chooses the Fast (true) or Slow (false) form of Compare, Find, FindChar,
   // CompareToStem and MatchesBeginningOf.
   static bool caseSensitive;
   // 0: bounded formatter not probed yet; 1: usable; 2: formatting goes through a
   // temporary file.
   static int vsnprintfChecked;
   // Temporary file of the fallback formatter, created on first use.
   static FILE* my_vsnprintf_file;

   String();
   // A null pointer gives the empty string.
   String(const char* s);
   // count copies of c (none when count < 1).
   explicit String(char c, int count = 1);
   String(const String& s);
   ~String();

   // Read access.
   int Length() const { return len; }
   int Capacity() const { return size; }
   bool IsEmpty() const { return len == 0; }
   const char* c_str() const { return buffer; }
   operator const char*() const { return buffer; }

   // Character access by index; no bounds check.
   char& operator[](int i) { return buffer[i]; }
   char operator[](int i) const { return buffer[i]; }
   template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>> char& operator[](I i)
   {
      return buffer[i];
   }
   template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
   char operator[](I i) const
   {
      return buffer[i];
   }

   // Storage.
   // Makes room for n characters and the NUL; never shrinks.
   void Grow(int n);
   // Pads with blanks up to n characters or truncates to n.
   String& SetLength(int n);
   // Exchanges buffer, length and capacity with other.
   void Swap(String& other);
   String& Copy(const String& other);
   // A null pointer empties the string.
   String& Copy(const char* s);
   // Copies min(count, other.Length() - start) characters of other from start (start >= 0);
   // empty when start is at or beyond the end.
   String& Copy(const String& other, int start, int count);
   // Grows to n characters when n > 0 and returns the buffer for direct writing.
   char* LockBuffer(int n = -1);
   // Takes the text written into the buffer up to its first NUL. Fatal ("BasicString -
   // direct access overflowed buffer") when there is no NUL within the capacity.
   String& UnlockBuffer();

   // Assignment.
   String& operator=(const String& rhs);
   String& operator=(const char* rhs); // null empties
   String& operator=(char rhs);        // NUL empties
   String& operator=(int rhs);         // decimal text
   String& operator=(unsigned int rhs);
   String& operator=(double rhs); // "%.3f"

   // Appending.
   String& operator+=(const String& rhs);
   String& operator+=(const char* rhs); // null appends nothing
   String& operator+=(char rhs);        // NUL appends nothing
   String& operator+=(int rhs);
   String& operator+=(unsigned int rhs);
   String& operator+=(double rhs);

   // Concatenation; the operands are left unchanged.
   String operator+(const String& rhs) const;
   String operator+(const char* rhs) const;
   String operator+(char rhs) const;
   String operator+(int rhs) const;
   String operator+(unsigned int rhs) const;
   String operator+(double rhs) const;

   // Replaces the text by n copies of itself; n = 0 empties it.
   String& operator*=(unsigned int n);

   // Comparison: negative, zero or positive, numeric-aware. A null C text gives -Length().
   int Compare(const String& s) const;
   int Compare(const char* s) const;
   int FastCompare(const String& s) const;
   int FastCompare(const char* s) const;
   int SlowCompare(const String& s) const;
   int SlowCompare(const char* s) const;

   // Zero when this string begins with stem, else the first difference (this minus stem).
   int CompareToStem(const String& stem) const;
   int CompareToStem(const char* stem) const;
   int FastCompareToStem(const String& stem) const;
   int FastCompareToStem(const char* stem) const;
   int SlowCompareToStem(const String& stem) const;
   int SlowCompareToStem(const char* stem) const;

   // Zero when other begins with this string, else the first difference (this minus other).
   int MatchesBeginningOf(const String& other) const;
   int MatchesBeginningOf(const char* other) const;
   int FastMatchesBeginningOf(const String& other) const;
   int FastMatchesBeginningOf(const char* other) const;
   int SlowMatchesBeginningOf(const String& other) const;
   int SlowMatchesBeginningOf(const char* other) const;

   // First index >= start holding c, or -1.
   int FindChar(char c, int start = 0) const;
   int FastFindChar(char c, int start = 0) const;
   int SlowFindChar(char c, int start = 0) const;

   // First index >= start at which other occurs, or -1; an empty other is never found.
   int Find(const String& other, int start = 0) const;
   int FastFind(const String& other, int start = 0) const;
   int SlowFind(const String& other, int start = 0) const;

   // Case changes: in place, or as a changed copy.
   String& ToUpper();
   String& ToLower();
   String AsUpper() const;
   String AsLower() const;
   // A copy with the first character upper-cased.
   String Capitalize() const;

   // Pieces; never read outside the text.
   String Left(int n) const;
   String Right(int n) const;
   // A negative start reduces count by its magnitude and becomes 0.
   String SubStr(int start, int count) const;
   String SubStr(int start) const;
   // Characters first to last, both inclusive.
   String Mid(int first, int last) const;
   String RightToLeft() const;

   // Editing in place.
   String& Invert();
   String& Invert(const String& other);
   // Keeps only the characters found in set.
   String& Filter(const String& set);
   String& Filter(const char* set);
   // Removes the characters found in set.
   String& ExcludeCharacters(const String& set);
   String& ExcludeCharacters(const char* set);
   // Removes leading and trailing white space (blank, tab, LF, VT, FF, CR).
   String& Trim();
   // Removes leading and trailing runs of c.
   String& Trim(char c);

   // Conversion.
   // Optional "-", then "0x"/"0X" for base 16, then digits up to the first non-digit;
   // 0 when there are none ("+" is not accepted).
   int AsInteger() const;
   // The value of the leading decimal number (as atof).
   double AsDouble() const;
   // True when the whole text is a decimal number with optional sign, fraction and exponent.
   bool IsNumber() const;

   // Formatting; return the new length. printf and vprintf replace the text, catprintf and
   // vcatprintf append to it.
   int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
   int catprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
   int vprintf(const char* format, va_list arglist);
   int vcatprintf(const char* format, va_list arglist);

   // Probes the bounded formatter once and sets vsnprintfChecked to 1 or 2.
   static void check_vsnprintf();
   // Bounded formatting through a temporary file; returns the full formatted length.
   static int my_vsnprintf(char* buf, int size, const char* format, va_list arglist);
   static int my_snprintf(char* buf, int size, const char* format, ...)
       __attribute__((format(printf, 3, 4)));
   static void my_vsnprintf_close_file();

   // Input. Each reader replaces the text.
   // Reads one line; LF, CR, CRLF and LFCR each end a line, and NUL bytes append nothing. At
   // end of input returns what was read (empty when nothing was); fatal when the input ended
   // on damaged compressed data. Each input file has its own line-end state, kept in its
   // handle, so files may be read on different threads at once (one thread per file).
   String& ReadLine(IFILE file);
   // The same for standard input, with its own line-end state.
   String& ReadLine();
   // Reads one line of any length from a C stream; a null stream gives the empty string.
   String& ReadLine(FILE* f);
   // Reads one word: skips blank, tab, LF, CR and FF, then takes characters up to the next
   // of these, which is consumed. A handle that refers to no file gives the empty string.
   String& Read(IFILE file);
   String& Read(FILE* f);
   String& Read();

   // Forgets the line-end state of the standard-input reader, as at process start (an input
   // file's starts afresh when the file is opened).
   static void ResetLineEndState();

   // Output.
   void Write(FILE* f) const;
   void Write() const;
   // Writes the text and a line feed; a null stream writes nothing.
   void WriteLine(FILE* f) const;
   void WriteLine() const;

private:
   char* buffer;
   int len;
   int size;

   void NewString(int startsize);
   // vprintf and vcatprintf: formats into the buffer from index start, keeping the text
   // before it; returns the new length.
   int FormatAt(int start, const char* format, va_list arglist);
   // The line reader shared by the IFILE and standard-input forms; next() returns the next
   // character or EOF, last is the reader's line-end state.
   template <class NextChar> String& ReadLineFrom(NextChar next, char& last);
   // The word reader shared by the IFILE and C-stream forms.
   template <class NextChar> String& ReadWordFrom(NextChar next);
   // Appends one character; grows only when the buffer is full.
   void AppendChar(char c)
   {
      if (len + 1 == size)
         Grow(len + 1);
      buffer[len++] = c;
      buffer[len] = 0;
   }
};

// Concatenations with the string on the right.
String operator+(const char* lhs, const String& rhs);
String operator+(char lhs, const String& rhs);
String operator+(int lhs, const String& rhs);
String operator+(unsigned int lhs, const String& rhs);

// Relations by String::Compare (so they follow String::caseSensitive and order embedded
// numbers by value).
bool operator==(const String& lhs, const String& rhs);
bool operator==(const String& lhs, const char* rhs);
bool operator==(const char* lhs, const String& rhs);
bool operator!=(const String& lhs, const String& rhs);
bool operator!=(const String& lhs, const char* rhs);
bool operator!=(const char* lhs, const String& rhs);
bool operator<(const String& lhs, const String& rhs);
bool operator<(const String& lhs, const char* rhs);
bool operator<(const char* lhs, const String& rhs);
bool operator>(const String& lhs, const String& rhs);
bool operator>(const String& lhs, const char* rhs);
bool operator>(const char* lhs, const String& rhs);
bool operator<=(const String& lhs, const String& rhs);
bool operator<=(const String& lhs, const char* rhs);
bool operator<=(const char* lhs, const String& rhs);
bool operator>=(const String& lhs, const String& rhs);
bool operator>=(const String& lhs, const char* rhs);
bool operator>=(const char* lhs, const String& rhs);
