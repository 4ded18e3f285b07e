#include "input/ChromosomeX.h"

#include <strings.h>

#include <cmath>

#include "input/Chromosome.h"
#include "input/MissingDosage.h"

bool IsChromosomeX(const std::string& chrom)
{
   return ChromosomeCode(chrom) == 23;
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

double CountAsX(const ChromosomeXRule& rule, const std::vector<int>& rows,
                const std::vector<int>& sexOfSample, const unsigned char* ploidy, double* column)
{
   double sum = 0;
   long copies = 0;
   for (size_t j = 0; j < rows.size(); j++)
   {
      const int sex = sexOfSample[rows[j]];
      if (sex != 1 && sex != 2)
      {
         column[j] = missingDosage;  // unknown sex: left out of X records
         continue;
      }
      if (column[j] == missingDosage)
         continue;
      // A male's call on X is haploid unless its ploidy says otherwise (a VCF's DS alone
      // counts as haploid).
      const unsigned char calls = ploidy == nullptr ? 0 : ploidy[j];
      const bool haploid = calls == 1 || (sex == 1 && calls == 0);
      sum += column[j];
      copies += haploid ? 1 : 2;
      // Model 2 counts a man's X 0..2, model 1 0..1: a haploid call is doubled under 2, a
      // diploid one halved under 1 (as PLINK 2 does).
      if (sex == 1 && haploid && rule.model == 2)
         column[j] *= 2;
      else if (sex == 1 && !haploid && rule.model == 1)
         column[j] /= 2;
   }
   return copies > 0 ? sum / copies : std::nan("");
}
