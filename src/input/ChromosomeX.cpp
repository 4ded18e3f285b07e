#include "input/ChromosomeX.h"

#include <strings.h>

bool IsChromosomeX(const std::string& chrom)
{
   return strcasecmp(chrom.c_str(), "X") == 0 || strcasecmp(chrom.c_str(), "chrX") == 0 ||
          chrom == "23";
}

bool InPseudoAutosomalRegion(long long position, int build)
{
   if (build == 37)
      return position <= 2699520 || position >= 154931044;
   if (build == 38)
      return position <= 2781479 || position >= 155701383;
   return false;
}

bool AnalysedAsX(const std::string& chrom, long long position, const ChromosomeXRule& rule)
{
   return IsChromosomeX(chrom) && !InPseudoAutosomalRegion(position, rule.build);
}
