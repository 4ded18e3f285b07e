#include "input/Marker.h"

#include <cstdlib>

#include "input/Separators.h"

MarkerFields SplitMarkerLine(const char* line)
{
   MarkerFields marker;
   std::string* slots[7] = {&marker.name, &marker.allele1, &marker.allele2, &marker.frequency,
                            nullptr, nullptr, &marker.quality};
   int count = 0;
   const char* p = line;
   while (*p)
   {
      while (*p && IsSeparator(*p))
         p++;
      if (!*p)
         break;
      const char* start = p;
      while (*p && !IsSeparator(*p))
         p++;
      if (count < 7 && slots[count] != nullptr)
         slots[count]->assign(start, p - start);
      count++;
   }
   marker.hasAlleles = count > 4;
   return marker;
}

double MarkerFrequency(const MarkerFields& marker)
{
   return std::atof(marker.frequency.c_str());
}

double MarkerQuality(const MarkerFields& marker)
{
   return std::atof(marker.quality.c_str());
}
