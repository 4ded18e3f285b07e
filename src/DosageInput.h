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

   // The same on length characters of text, which must be followed by a NUL.
   static int CountFields(const char* text, int length);
   static int ConvertFields(const char* text, int length, float* values, int capacity);

   // The end of the first field of text (its start in start), or -1 when there is none.
   static int FirstFieldEnd(const char* text, int length, int& start);
};

// Prints "\nLoading marker information ..." as a line, reads infofile into lines (each line
// trimmed, empty lines dropped; line 0 is the header, line m + 1 describes marker m) and
// prints the number of markers, which it returns. Fatal when the file cannot be opened or
// holds no line at all.
int ReadMarkerInfo(const char* infofile, StringArray& lines);
