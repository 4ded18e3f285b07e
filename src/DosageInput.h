#pragma once

#include <vector>

#include "base/InputFile.h"
#include "base/StringArray.h"
#include "base/StringBasics.h"
#include "base/StringHash.h"

class Pedigree;

// atof(text) narrowed to a 32-bit float: the same value, correctly rounded to double and then
// narrowed. Plain decimals ([-]digits[.digits], up to 19 digits) are converted directly, as
// the quotient of two exact doubles; any other text goes to atof.
float ParseDosage(const char* text);

// The fields of one dosage line, split in place in a buffer that is reused from line to line,
// so that a line of many thousand dosages costs no heap string per field.
class DosageLine
{
public:
   // Splits line into fields exactly as StringArray::AddTokens with " \t\r\n" does: runs of
   // separators count as one, leading and trailing separators give no empty fields. Returns
   // the number of fields.
   int Split(const String& line);
   int Split(const char* line, int length);

   int Count() const { return (int)starts.size(); }

   // Field i as NUL-terminated text; valid until the next Split.
   const char* Field(int i) const { return &text[starts[i]]; }

   // atof of field i, narrowed to a 32-bit float.
   float Dosage(int i) const;

   // Copies the first field of line into first; false when the line has no field.
   static bool FirstField(const String& line, String& first);

   // Counts the fields of line as Split would, without splitting it; the first field, when
   // there is one, is copied into first.
   static int CountFields(const String& line, String& first);

   // Counts the fields of line as Split would and stores the conversion (as by Dosage) of
   // fields 2, 3, ... into values, at most capacity of them; returns the number of fields.
   static int ConvertFields(const String& line, float* values, int capacity);

private:
   std::vector<char> text;
   std::vector<int> starts;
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
