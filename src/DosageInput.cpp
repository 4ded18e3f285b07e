#include "DosageInput.h"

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

} // namespace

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
   return (float)std::atof(Field(i));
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

   String line;
   String key;
   std::string famid;
   DosageLine fields;
   while (!ifeof(dosage))
   {
      line.ReadLine(dosage);
      int count = fields.Split(line);
      if (count == 0)
         continue;
      if (count != markers + 2)
      {
         std::printf("Expecting %d markers, but found %d markers for individuals %s\n", markers,
                     count - 2, fields.Field(0));
         continue;
      }

      const char* field0 = fields.Field(0);
      const char* arrow = std::strstr(field0, "->");
      if (arrow == nullptr)
         continue;
      famid.assign(field0, arrow - field0);
      if (ped.FindPerson(famid.c_str(), arrow + 2) != nullptr)
      {
         key = field0;
         keys.Add(key, nullptr);
      }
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

   String line;
   String key;
   DosageLine fields;
   while (!ifeof(dosage))
   {
      line.ReadLine(dosage);
      int count = fields.Split(line);
      if (count == 0)
         continue;
      if (count != markers + 2)
      {
         std::printf("Expecting %d markers, but found %d markers for individual %s\n", markers,
                     count - 2, fields.Field(0));
         continue;
      }

      key = fields.Field(0);
      int slot = rowOf.Find(key);
      if (slot < 0)
         continue;
      float* row = matrix[rowOf.Integer(slot)];
      for (int m = 0; m < markers; m++)
         row[m] = fields.Dosage(m + 2);
   }
   return matrix;
}
