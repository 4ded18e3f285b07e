#pragma once

#include <strings.h>

#include <string>

// Chromosome names as files write them (header only: the doors and the outputs both read
// them).

namespace chromosome_detail
{

// Where a name starts after its "chr" prefix (any letter case; one with something after it).
inline size_t AfterPrefix(const std::string& name)
{
   return name.size() > 3 && strncasecmp(name.c_str(), "chr", 3) == 0 ? 3 : 0;
}

// Whether the name holds decimal digits only from `from` on (one at least).
inline bool AllDigits(const std::string& name, size_t from)
{
   if (from >= name.size())
      return false;
   for (size_t i = from; i < name.size(); i++)
      if (name[i] < '0' || name[i] > '9')
         return false;
   return true;
}

} // namespace chromosome_detail

// The chromosome a record's chromosome name stands for, with or without a "chr" prefix (any
// letter case) and with leading zeros ignored (UK Biobank writes 01 .. 22): 1 .. 22 for the
// autosomes; 23 for X or 23; 24 for Y or 24; 25 for XY or 25 (PLINK's code for the
// pseudo-autosomal parts of X, whose records are autosomal); 26 for MT, M or 26; 0 for any
// other name (a contig of no chromosome).
inline int ChromosomeCode(const std::string& name)
{
   const size_t start = chromosome_detail::AfterPrefix(name);
   const char* rest = name.c_str() + start;
   if (chromosome_detail::AllDigits(name, start))
   {
      int number = 0;
      for (size_t i = start; i < name.size() && number <= 26; i++)
         number = number * 10 + (name[i] - '0');
      return number >= 1 && number <= 26 ? number : 0;
   }
   if (strcasecmp(rest, "X") == 0)
      return 23;
   if (strcasecmp(rest, "Y") == 0)
      return 24;
   if (strcasecmp(rest, "XY") == 0)
      return 25;
   if (strcasecmp(rest, "MT") == 0 || strcasecmp(rest, "M") == 0)
      return 26;
   return 0;
}

// Whether two names name the same chromosome: the same text, or the same code (not 0), so
// that 9, 09 and chr9 are one chromosome.
inline bool SameChromosome(const std::string& a, const std::string& b)
{
   if (a == b)
      return true;
   const int code = ChromosomeCode(a);
   return code != 0 && code == ChromosomeCode(b);
}

// A record's chromosome name as a table prints it: without leading zeros (09 prints 9, chr09
// chr9), else as the record names it (chr20 stays chr20, X stays X).
inline std::string ChromosomeTableName(const std::string& name)
{
   const size_t start = chromosome_detail::AfterPrefix(name);
   if (!chromosome_detail::AllDigits(name, start) || name[start] != '0')
      return name;
   size_t first = start;
   while (first + 1 < name.size() && name[first] == '0')
      first++;
   return name.substr(0, start) + name.substr(first);
}
