#pragma once

#include <cstdint>

#include "input/Marker.h"
#include "base/InputFile.h"
#include "base/StringArray.h"
#include "base/StringBasics.h"
#include "base/StringHash.h"

#include <string>
#include <vector>

class MarkerFilter;
class Pedigree;

// What DosageLine::ConvertFields finds in the dosage fields it converts (fields 2, 3, ...):
// the fields that are not a finite number as a whole (strtod must read all of the text; the
// missing code -9 is a number), and the numbers outside 0..2 other than -9, taken as the
// 32-bit floats that are stored. A field counts in one of the two at most. Of each kind the
// first field is kept: its dosage index (0 for field 2, the first marker) and its text, made
// printable (bytes outside printable ASCII, quotes and backslashes escaped; cut after
// textLimit bytes, with "..." added).
struct DosageFieldCheck
{
   static const int textLimit = 40;

   int notNumbers = 0;
   int outOfRange = 0;
   int firstNotNumber = -1;  // -1 when notNumbers is 0
   int firstOutOfRange = -1; // -1 when outOfRange is 0
   std::string notNumberText, outOfRangeText;
};

// The findings of DosageFieldCheck over many lines: the counts, and of each kind the first
// finding by line number (1 for the first line of the file; 0 while there is none) with its
// dosage index and text.
struct DosageTextSummary
{
   long long notNumbers = 0;
   long long outOfRange = 0;
   long long notNumberLine = 0, outOfRangeLine = 0;
   int notNumberMarker = -1, outOfRangeMarker = -1;
   std::string notNumberText, outOfRangeText;

   // Adds the check of line number line.
   void Add(long long line, const DosageFieldCheck& check);
};

// Stops the run when the dosage input path is a pipe, a FIFO or a device, which can be read
// only once (a folder fails at its first read, with a message of its own).
void RefuseIrregularFile(const char* path);

// Writes the notes of summary, one for the fields that are not finite numbers and one for
// the dosages outside 0..2, naming the line, marker (markers[index].name) and
// text of the first of each; nothing for a kind without findings.
void NoteDosageText(const DosageTextSummary& summary, const std::vector<MarkerFields>& markers);

// atof(text) narrowed to a 32-bit float: the same value, correctly rounded to double and then
// narrowed. Plain decimals ([-]digits[.digits], up to 19 digits) are converted directly, as
// the quotient of two exact doubles; any other text goes to atof.
float ParseDosage(const char* text);

// Dosages as 16-bit codes, for a matrix of half the size: the thousandths 0.000 to 9.999 as
// ParseDosage reads them (the code is the number of thousandths), and the missing code -9.
const int dosageMissingCode = 10000;
// The dosage of each code, 0 to dosageMissingCode.
const float* DosageCodeValues();
// The code of a dosage; false when no code gives this float back bit for bit.
bool DosageCodeOf(float value, std::uint16_t& code);

// The fields of one dosage line, split exactly as StringArray::AddTokens with " \t\r\n" does
// (runs of separators count as one; leading and trailing separators give no empty fields),
// without a heap string per field.
class DosageLine
{
public:
   // Copies the first field of line into first; false when the line has no field.
   static bool FirstField(const String& line, String& first);

   // Counts the fields of line; the first field, when there is one, is copied into first.
   static int CountFields(const String& line, String& first);

   // Counts the fields of line and stores ParseDosage of fields 2, 3, ... into values, at
   // most capacity of them; returns the number of fields. With check, also checks the text
   // of the fields it stores (check is reset first).
   static int ConvertFields(const String& line, float* values, int capacity,
                            DosageFieldCheck* check = nullptr);

   // The same on length characters of text, which must be followed by a NUL or a line break
   // (nothing past length is read but that character).
   static int CountFields(const char* text, int length);
   static int ConvertFields(const char* text, int length, float* values, int capacity,
                            DosageFieldCheck* check = nullptr);
   // The same, and with each stored dosage its code in codes (DosageCodeOf); allCoded tells
   // whether every stored dosage has one.
   static int ConvertFields(const char* text, int length, float* values, std::uint16_t* codes,
                            bool& allCoded, int capacity, DosageFieldCheck* check);

   // The end of the first field of text (its start in start), or -1 when there is none.
   static int FirstFieldEnd(const char* text, int length, int& start);
};

// Prints "\nLoading marker information ..." as a line, reads infofile into lines (each line
// trimmed, empty lines dropped; line 0 is the header, line m + 1 describes marker m) and
// prints the number of markers, which it returns. With a filter, the number printed is that of
// the markers it keeps (by the first field of a line). Fatal when the file cannot be opened
// or holds no line at all.
int ReadMarkerInfo(const char* infofile, StringArray& lines, const MarkerFilter* filter = nullptr);
