#include "DosageInput.h"

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Error.h"
#include "base/MemoryAllocators.h"
#include "pedigree/Pedigree.h"

namespace
{

bool IsSeparator(char c)
{
   return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Powers of ten that are exact doubles (10^22 is the largest).
const double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

float ParseDosage(const char* text)
{
#if FLT_EVAL_METHOD == 0
   // A decimal with the digits m and s digits after the point is m / 10^s. When m < 2^53 and
   // s <= 22 both are exact doubles, and the division rounds the exact quotient correctly,
   // as strtod does (Clinger's fast path).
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
   if (*p == '\0' && digits > 0 && digits < 20 && mantissa <= (uint64_t(1) << 53) &&
       scale <= 22)
   {
      double value = (double)mantissa / exactPowersOfTen[scale];
      return (float)(negative ? -value : value);
   }
#endif
   return (float)std::atof(text);
}

int DosageLine::Split(const String& line)
{
   return Split(line.c_str(), line.Length());
}

int DosageLine::Split(const char* line, int length)
{
   // A copy of the line with a NUL written over the separator that ends each field.
   text.assign(line, line + length);
   text.push_back('\0');
   starts.clear();

   int p = 0;
   while (p < length)
   {
      while (p < length && IsSeparator(text[p]))
         p++;
      if (p >= length)
         break;
      starts.push_back(p);
      while (p < length && !IsSeparator(text[p]))
         p++;
      text[p++] = '\0';
   }
   return Count();
}

float DosageLine::Dosage(int i) const
{
   return ParseDosage(Field(i));
}

int DosageLine::CountFields(const String& line, String& first)
{
   const char* text = line.c_str();
   int length = line.Length();
   int count = 0;
   int p = 0;
   while (p < length)
   {
      while (p < length && IsSeparator(text[p]))
         p++;
      if (p >= length)
         break;
      int start = p;
      while (p < length && !IsSeparator(text[p]))
         p++;
      if (count++ == 0)
         first.Copy(line, start, p - start);
   }
   return count;
}

int ReadMarkerInfo(const char* infofile, StringArray& lines)
{
   std::printf("\nLoading marker information ...\n");

   IFILE input(infofile, "rb");
   if (input.OpenFailed())
      error("Marker information file %s can not be opened\n\n", infofile);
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
   std::printf("   %d markers will be analyzed\n\n", markers);
   return markers;
}

int ScanDosageFile(const char* dosefile, int markers, Pedigree& ped, IFILE& dosage,
                   StringHash& keys)
{
   std::printf("Processing dosage file ...\n\n");

   dosage = IFILE(dosefile, "rb");
   if (dosage.OpenFailed())
      error("Dosage file %s can not be opened\n\n", dosefile);

   // This pass needs only the number of fields and the first field of each line.
   String line;
   String key;
   std::string famid;
   while (!ifeof(dosage))
   {
      line.ReadLine(dosage);
      int count = DosageLine::CountFields(line, key);
      if (count == 0)
         continue;
      if (count != markers + 2)
      {
         std::printf("Expecting %d markers, but found %d markers for individuals %s\n", markers,
                     count - 2, key.c_str());
         continue;
      }

      const char* field0 = key.c_str();
      const char* arrow = std::strstr(field0, "->");
      if (arrow == nullptr)
         continue;
      famid.assign(field0, arrow - field0);
      if (ped.FindPerson(famid.c_str(), arrow + 2) != nullptr)
         keys.Add(key, nullptr);
   }

   int matched = keys.Entries();
   if (matched == 0)
      std::printf("No individuals with both dosage and phenotpe information \n\n");
   else
      std::printf("\n%d individuals are found in both dosage and phenotype files\n\n", matched);
   return matched;
}

float** LoadDosages(IFILE& dosage, int markers, StringIntHash& rowOf, int rows)
{
   ifrewind(dosage);
   float** matrix = AllocateFloatMatrix(rows, markers);
   if (matrix == nullptr)
      error("Not enough memory for the dosages of %d individuals at %d markers\n", rows, markers);

   // Lines of individuals who are not selected are only counted; the others are split and
   // converted.
   String line;
   String key;
   DosageLine fields;
   while (!ifeof(dosage))
   {
      line.ReadLine(dosage);
      int count = DosageLine::CountFields(line, key);
      if (count == 0)
         continue;
      if (count != markers + 2)
      {
         std::printf("Expecting %d markers, but found %d markers for individual %s\n", markers,
                     count - 2, key.c_str());
         continue;
      }

      int slot = rowOf.Find(key);
      if (slot < 0)
         continue;
      fields.Split(line);
      float* row = matrix[rowOf.Integer(slot)];
      for (int m = 0; m < markers; m++)
         row[m] = fields.Dosage(m + 2);
   }
   return matrix;
}
