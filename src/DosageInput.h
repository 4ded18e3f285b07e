#pragma once

#include "base/InputFile.h"
#include "base/StringArray.h"
#include "base/StringBasics.h"
#include "base/StringHash.h"

class Pedigree;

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
   // most capacity of them; returns the number of fields.
   static int ConvertFields(const String& line, float* values, int capacity);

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
// of fields are reported and skipped; of two lines with one key, the later one wins. Returns
// the matrix (release it with FreeFloatMatrix); fatal when it cannot be allocated.
float** LoadDosages(IFILE& dosage, int markers, StringIntHash& rowOf, int rows);
