#include "input/DosageInput.h"

#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/Error.h"
#include "base/MemoryAllocators.h"
#include "input/ListFilter.h"
#include "input/MissingDosage.h"
#include "input/Separators.h"
#include "pedigree/Pedigree.h"

namespace
{

// The dosages of the common layout d.ddd, indexed by the four digits as one number: each is
// the float of the exact quotient rounded to double, as PlainDecimal converts it.
// The table is also that of the dosage codes (DosageCodeValues), with the missing code -9
// after the thousandths.
struct ThousandthsTable
{
   float value[dosageMissingCode + 1];
   ThousandthsTable()
   {
      for (int m = 0; m < 10000; m++)
         value[m] = (float)((double)m / 1e3);
      value[dosageMissingCode] = -9.0f;
   }
};
const ThousandthsTable thousandths;

inline std::uint32_t Bits(float value)
{
   std::uint32_t bits;
   std::memcpy(&bits, &value, sizeof bits);
   return bits;
}

// Powers of ten that are exact doubles (10^22 is the largest).
const double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

namespace
{

// A plain decimal, [-]digits[.digits] with at most 19 digits, starting at text and ending
// at the first character c for which atEnd(c) holds, converted exactly as strtod does: the
// digits m and the number s of digits after the point give m / 10^s, and when m <= 2^53 and
// s <= 22 both are exact doubles, so the one division rounds the exact quotient correctly
// (Clinger's fast path). Returns the end of the number, or null for any other text.
template <class AtEnd> inline const char* PlainDecimal(const char* text, AtEnd atEnd, double& value)
{
#if FLT_EVAL_METHOD == 0
   const char* p = text;
   bool negative = *p == '-';
   if (negative)
      p++;
   uint64_t mantissa = 0;
   int digits = 0, scale = 0;
   while (*p >= '0' && *p <= '9' && digits < 20)
   {
      mantissa = mantissa * 10 + (uint64_t)(*p++ - '0');
      digits++;
   }
   if (*p == '.')
   {
      p++;
      while (*p >= '0' && *p <= '9' && digits < 20)
      {
         mantissa = mantissa * 10 + (uint64_t)(*p++ - '0');
         digits++;
         scale++;
      }
   }
   if (!atEnd(p) || digits == 0 || digits >= 20 || mantissa > (uint64_t(1) << 53) ||
       scale > 22)
      return nullptr;
   double quotient = (double)mantissa / exactPowersOfTen[scale];
   value = negative ? -quotient : quotient;
   return p;
#else
   // Where doubles are evaluated in extended precision the division would not round once.
   (void)text;
   (void)atEnd;
   (void)value;
   return nullptr;
#endif
}

} // namespace

float ParseDosage(const char* text)
{
   double value;
   if (PlainDecimal(text, [](const char* p) { return *p == '\0'; }, value))
      return (float)value;
   return (float)std::atof(text);
}

int DosageLine::FirstFieldEnd(const char* text, int length, int& start)
{
   int p = 0;
   while (p < length && IsSeparator(text[p]))
      p++;
   if (p >= length)
      return -1;
   start = p;
   while (p < length && !IsSeparator(text[p]))
      p++;
   return p;
}

bool DosageLine::FirstField(const String& line, String& first)
{
   int start;
   int end = FirstFieldEnd(line.c_str(), line.Length(), start);
   if (end < 0)
      return false;
   first.Copy(line, start, end - start);
   return true;
}

int DosageLine::CountFields(const String& line, String& first)
{
   if (!FirstField(line, first))
      return 0;
   return CountFields(line.c_str(), line.Length());
}

int DosageLine::CountFields(const char* text, int length)
{
   int start;
   int p = FirstFieldEnd(text, length, start);
   if (p < 0)
      return 0;

   // The others: a field starts at each character that is not a separator and follows one.
   // p is at a separator or at the end.
   int count = 1;
   bool afterSeparator = false;
#ifdef __SSE2__
   // 64 characters at a time: one bit per character, set for the separators.
   const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
   const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
   uint64_t carry = 0;
   if (p < length)
   {
      carry = 1;
      p++;
   }
   for (; p + 64 <= length; p += 64)
   {
      uint64_t separators = 0;
      for (int part = 0; part < 4; part++)
      {
         __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p + 16 * part));
         __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, blank), _mm_cmpeq_epi8(c, tab)),
                                    _mm_or_si128(_mm_cmpeq_epi8(c, cr), _mm_cmpeq_epi8(c, lf)));
         separators |= (uint64_t)(unsigned)_mm_movemask_epi8(hit) << (16 * part);
      }
      uint64_t starts = ~separators & ((separators << 1) | carry);
      count += __builtin_popcountll(starts);
      carry = separators >> 63;
   }
   afterSeparator = carry != 0;
#endif
   for (; p < length; p++)
   {
      bool separator = IsSeparator(text[p]);
      if (!separator && afterSeparator)
         count++;
      afterSeparator = separator;
   }
   return count;
}

namespace
{

// The text of a field as a note shows it: printable ASCII as it is, other bytes, quotes and
// backslashes escaped, cut after DosageFieldCheck::textLimit bytes.
std::string PrintableField(const char* begin, const char* end)
{
   std::string text;
   const char* stop =
       end - begin > DosageFieldCheck::textLimit ? begin + DosageFieldCheck::textLimit : end;
   for (const char* p = begin; p < stop; p++)
   {
      unsigned char c = (unsigned char)*p;
      if (c == '"' || c == '\\')
      {
         text += '\\';
         text += (char)c;
      }
      else if (c >= 0x20 && c < 0x7f)
         text += (char)c;
      else
      {
         char escaped[5];
         std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
         text += escaped;
      }
   }
   if (stop != end)
      text += "...";
   return text;
}

// A stored dosage outside 0..2 that is not the missing code.
inline bool OutOfRange(float value)
{
   return (value < 0.0f || value > 2.0f) && value != (float)missingDosage;
}

// Counts one finding of a kind, keeping the index and text of the first.
void NoteFinding(int& count, int& first, std::string& text, int index, const char* begin,
                 const char* end)
{
   if (count++ == 0)
   {
      first = index;
      text = PrintableField(begin, end);
   }
}

void NoteNotNumber(DosageFieldCheck& check, int index, const char* begin, const char* end)
{
   NoteFinding(check.notNumbers, check.firstNotNumber, check.notNumberText, index, begin, end);
}

void NoteOutOfRange(DosageFieldCheck& check, int index, const char* begin, const char* end)
{
   NoteFinding(check.outOfRange, check.firstOutOfRange, check.outOfRangeText, index, begin, end);
}

#ifdef __SSE2__
// Whether the 25 characters from p are four fields of the layout d.ddd, each after one
// separator, and a separator after the last: the separators, points and digits of the 32
// characters from p as bit masks, compared with those of the layout. p + 31 must be readable.
inline bool FourThousandths(const char* p)
{
   const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
   const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
   auto mask = [](__m128i bytes) { return (uint32_t)_mm_movemask_epi8(bytes); };
   auto digits = [](__m128i c) {
      const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
      return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
   };
   auto points = [](__m128i c) { return _mm_cmpeq_epi8(c, _mm_set1_epi8('.')); };
   auto separators = [](__m128i c) {
      return _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\t'))),
          _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'))));
   };
   const uint32_t window = (1u << 25) - 1;
   // Characters 6k + 1, 3, 4, 5 are digits, 6k + 2 points, 6k and 24 separators.
   const uint32_t digitBits = 0xEBAEBA, pointBits = 0x104104, separatorBits = 0x1041041;
   return ((mask(digits(low)) | mask(digits(high)) << 16) & window) == digitBits &&
          ((mask(points(low)) | mask(points(high)) << 16) & window) == pointBits &&
          ((mask(separators(low)) | mask(separators(high)) << 16) & window) == separatorBits;
}
#endif

// DosageLine::ConvertFields; checked adds the checks of the text: a compare in the paths of
// d.ddd and of plain decimals (always numbers), strtod's end and a compare in the other.
template <bool checked>
int ConvertLine(const char* text, int length, float* values, std::uint16_t* codes,
                bool& allCoded, int capacity, DosageFieldCheck* check)
{
   const char* end = text + length;
   auto atEnd = [end](const char* q) { return q == end || IsSeparator(*q); };
   std::string field;

   int count = 0;
   const char* p = text;
   // Fields before the next try of four fields at a time, after a try that failed.
   int beforeFour = 0;
   for (;;)
   {
      // The common layout of imputed dosages first: one separator, then one digit and three
      // decimals, then a separator or the end of the line (the text is NUL-terminated, so
      // p[6] can be read when p + 6 is the end); four such fields at a time where the text
      // has them.
      while (count >= 2 && count - 2 < capacity && end - p >= 6)
      {
#ifdef __SSE2__
         if (beforeFour > 0)
            beforeFour--;
         else if (capacity - (count - 2) >= 4 && end - p >= 32)
         {
            if (FourThousandths(p))
            {
               for (int k = 0; k < 4; k++, p += 6)
               {
                  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
                  unsigned thousandth =
                     (u[1] - '0') * 1000 + (u[3] - '0') * 100 + (u[4] - '0') * 10 + (u[5] - '0');
                  if (checked && thousandth > 2000)
                     NoteOutOfRange(*check, count - 2, p + 1, p + 6);
                  if (codes != nullptr)
                     codes[count - 2] = (std::uint16_t)thousandth;
                  values[count++ - 2] = thousandths.value[thousandth];
               }
               continue;
            }
            beforeFour = 8;
         }
#endif
         const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
         unsigned d1 = u[1] - '0', d3 = u[3] - '0', d4 = u[4] - '0', d5 = u[5] - '0';
         if (!((d1 < 10) & (d3 < 10) & (d4 < 10) & (d5 < 10) & (u[2] == '.') &&
               IsSeparator(p[0]) && (p + 6 == end || IsSeparator(p[6]))))
            break;
         unsigned thousandth = d1 * 1000 + d3 * 100 + d4 * 10 + d5;
         if (checked && thousandth > 2000)
            NoteOutOfRange(*check, count - 2, p + 1, p + 6);
         if (codes != nullptr)
            codes[count - 2] = (std::uint16_t)thousandth;
         values[count++ - 2] = thousandths.value[thousandth];
         p += 6;
      }

      while (p < end && IsSeparator(*p))
         p++;
      if (p >= end)
         break;
      int index = count++ - 2;
      if (index >= 0 && index < capacity)
      {
         double value;
         const char* stop = PlainDecimal(p, atEnd, value);
         if (stop != nullptr)
         {
            values[index] = (float)value;
            if (codes != nullptr && !DosageCodeOf(values[index], codes[index]))
               allCoded = false;
            if (checked && OutOfRange(values[index]))
               NoteOutOfRange(*check, index, p, stop);
            p = stop;
            continue;
         }
         // Any other text goes to strtod (which is what atof does), on a copy that ends where
         // the field ends.
         const char* q = p;
         while (q < end && !IsSeparator(*q))
            q++;
         field.assign(p, q);
         char* read;
         double converted = std::strtod(field.c_str(), &read);
         values[index] = (float)converted;
         if (codes != nullptr && !DosageCodeOf(values[index], codes[index]))
            allCoded = false;
         if (checked)
         {
            if (read != field.c_str() + field.size() || !std::isfinite(converted))
               NoteNotNumber(*check, index, p, q);
            else if (OutOfRange(values[index]))
               NoteOutOfRange(*check, index, p, q);
         }
         p = q;
         continue;
      }
      while (p < end && !IsSeparator(*p))
         p++;
   }
   return count;
}

} // namespace

int DosageLine::ConvertFields(const char* text, int length, float* values, int capacity,
                              DosageFieldCheck* check)
{
   bool allCoded = true;
   if (check == nullptr)
      return ConvertLine<false>(text, length, values, nullptr, allCoded, capacity, nullptr);
   *check = DosageFieldCheck();
   return ConvertLine<true>(text, length, values, nullptr, allCoded, capacity, check);
}

int DosageLine::ConvertFields(const char* text, int length, float* values,
                              std::uint16_t* codes, bool& allCoded, int capacity,
                              DosageFieldCheck* check)
{
   allCoded = true;
   if (check == nullptr)
      return ConvertLine<false>(text, length, values, codes, allCoded, capacity, nullptr);
   *check = DosageFieldCheck();
   return ConvertLine<true>(text, length, values, codes, allCoded, capacity, check);
}

const float* DosageCodeValues()
{
   return thousandths.value;
}

bool DosageCodeOf(float value, std::uint16_t& code)
{
   if (value >= 0.0f && value < 9.9995f)
   {
      const int c = (int)((double)value * 1e3 + 0.5);
      code = (std::uint16_t)c;
      return Bits(thousandths.value[c]) == Bits(value);
   }
   code = (std::uint16_t)dosageMissingCode;
   return Bits(value) == Bits(thousandths.value[dosageMissingCode]);
}

int DosageLine::ConvertFields(const String& line, float* values, int capacity,
                              DosageFieldCheck* check)
{
   return ConvertFields(line.c_str(), line.Length(), values, capacity, check);
}

void DosageTextSummary::Add(long long line, const DosageFieldCheck& check)
{
   if (check.notNumbers > 0 && (notNumberLine == 0 || line < notNumberLine))
   {
      notNumberLine = line;
      notNumberMarker = check.firstNotNumber;
      notNumberText = check.notNumberText;
   }
   if (check.outOfRange > 0 && (outOfRangeLine == 0 || line < outOfRangeLine))
   {
      outOfRangeLine = line;
      outOfRangeMarker = check.firstOutOfRange;
      outOfRangeText = check.outOfRangeText;
   }
   notNumbers += check.notNumbers;
   outOfRange += check.outOfRange;
}

void RefuseIrregularFile(const char* path)
{
   struct stat status;
   if (stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
      error("Dosage file %s is not a regular file; it is read more than once, so give a file "
            "name (gzip files are read directly)\n",
            path);
}

void NoteDosageText(const DosageTextSummary& summary, const std::vector<MarkerFields>& markers)
{
   auto markerName = [&markers](int index) {
      return index >= 0 && index < (int)markers.size() ? markers[index].name : std::string();
   };
   if (summary.notNumbers == 1)
      note("1 dosage field of the analysed individuals is not a finite number; it was read as "
           "the number it begins with (0 when none): line %lld, marker %s, \"%s\"",
           summary.notNumberLine, markerName(summary.notNumberMarker).c_str(),
           summary.notNumberText.c_str());
   else if (summary.notNumbers > 1)
      note("%lld dosage fields of the analysed individuals are not finite numbers; each was "
           "read as the number it begins with (0 when none); the first: line %lld, marker %s, "
           "\"%s\"",
           summary.notNumbers, summary.notNumberLine,
           markerName(summary.notNumberMarker).c_str(), summary.notNumberText.c_str());
   if (summary.outOfRange == 1)
      note("1 dosage of the analysed individuals is outside 0..2 (the missing code -9 aside) "
           "and was used as it is: line %lld, marker %s, \"%s\"",
           summary.outOfRangeLine, markerName(summary.outOfRangeMarker).c_str(),
           summary.outOfRangeText.c_str());
   else if (summary.outOfRange > 1)
      note("%lld dosages of the analysed individuals are outside 0..2 (the missing code -9 "
           "aside) and were used as they are; the first: line %lld, marker %s, \"%s\"",
           summary.outOfRange, summary.outOfRangeLine,
           markerName(summary.outOfRangeMarker).c_str(), summary.outOfRangeText.c_str());
}

namespace
{

// The markers of the marker-information lines (after the header) that filter keeps.
int KeptMarkers(const StringArray& lines, const MarkerFilter* filter)
{
   if (filter == nullptr || !filter->Active())
      return lines.Length() - 1;
   int kept = 0;
   for (int i = 1; i < lines.Length(); i++)
      if (filter->Keeps(SplitMarkerLine(lines[i].c_str()).name))
         kept++;
   return kept;
}

} // namespace

int ReadMarkerInfo(const char* infofile, StringArray& lines, const MarkerFilter* filter)
{
   std::printf("\nLoading marker information ...\n");

   IFILE input(infofile, "rb");
   if (input.OpenFailed())
      openError(infofile, input.openErrno, "Marker information file %s can not be opened\n\n",
                infofile);
   lines.Read(input);
   ifclose(input);

   // From the last line to the first, so that deleting does not skip a line.
   for (int i = lines.Length() - 1; i >= 0; i--)
   {
      lines[i].Trim();
      if (lines[i].Length() == 0)
         lines.Delete(i);
   }
   if (lines.Length() == 0)
      error("Marker information file %s is empty\n\n", infofile);

   int markers = lines.Length() - 1;
   std::printf("   %d markers will be analyzed\n\n", KeptMarkers(lines, filter));
   return markers;
}
