#pragma once

#include "base/InputFile.h"
#include "base/StringArray.h"
#include "base/StringBasics.h"
#include "base/StringHash.h"

#include <string>
#include <vector>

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

   // Adds the findings of other lines, such as one worker's share of a file: the counts add
   // up, and of each kind the finding on the lower line number is the first.
   void Combine(const DosageTextSummary& other);
};

// The dosage text findings of a run. Each line is checked by the first load pass that
// converts it, so that a field that is read for several affection statuses counts once.
class DosageTextLog
{
public:
   DosageTextSummary summary;

   // True the first time it is asked about line number line (1 for the first line), false
   // afterwards. Not for concurrent use: a threaded loader asks before handing a line out.
   bool FirstConversion(long long line);

private:
   std::vector<unsigned char> converted; // by line number - 1
};

// Writes the notes of summary, one for the fields that are not finite numbers and one for
// the dosages outside 0..2, naming the line, marker (field 0 of markerLines[index + 1]) and
// text of the first of each; nothing for a kind without findings.
void NoteDosageText(const DosageTextSummary& summary, const StringArray& markerLines);

// atof(text) narrowed to a 32-bit float: the same value, correctly rounded to double and then
// narrowed. Plain decimals ([-]digits[.digits], up to 19 digits) are converted directly, as
// the quotient of two exact doubles; any other text goes to atof.
float ParseDosage(const char* text);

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

private:
   // Copies the first field into first and returns the position just past it, or -1 when
   // the line has no field.
   static int ScanFirstField(const String& line, String& first);
};

// Prints "\nLoading marker information ..." as a line, reads infofile into lines (each line
// trimmed, empty lines dropped; line 0 is the header, line m + 1 describes marker m) and
// prints the number of markers, which it returns. Fatal when the file cannot be opened or
// holds no line at all.
int ReadMarkerInfo(const char* infofile, StringArray& lines);

// Prints "Processing dosage file ..." as a line, opens dosefile into dosage and reads it once:
// every line of markers + 2 fields whose key (family id, "->", person id) names a person of
// ped is added to keys; lines with another number of fields are reported and skipped. Prints
// the number of matched individuals, or the message that there is none, and returns that
// number. Fatal when the file cannot be opened.
int ScanDosageFile(const char* dosefile, int markers, Pedigree& ped, IFILE& dosage,
                   StringHash& keys);

// Rewinds dosage and reads the dosages of the rows individuals whose keys rowOf maps to row
// numbers: row rowOf[key], column m holds the dosage of marker m. Lines with the wrong number
// of fields are reported and skipped; of two lines with one key, the later one wins. With
// text, the lines it converts for the first time are checked into text's summary. Returns
// the matrix (release it with FreeFloatMatrix); fatal when it cannot be allocated.
float** LoadDosages(IFILE& dosage, int markers, StringIntHash& rowOf, int rows,
                    DosageTextLog* text = nullptr);
