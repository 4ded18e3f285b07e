#include "input/Marker.h"

#include <cstdlib>

namespace
{

bool IsSeparator(char c)
{
   return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

MarkerFields SplitMarkerLine(const char* line)
{
   MarkerFields marker;
   std::string* slots[7] = {&marker.name, &marker.allele1, &marker.allele2, &marker.frequency,
                            nullptr, nullptr, &marker.quality};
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
      if (marker.count < 7 && slots[marker.count] != nullptr)
         slots[marker.count]->assign(start, p - start);
      marker.count++;
   }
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
