/*
 * Splits a marker-information line into its fields and, when asked, turns dosages into a frequency
 * and a quality. The float and double entry points only forward to two templates, one taking two
 * allele copies per sample, the other counting copies by ploidy. The estimates go as text into the
 * same strings the splitter fills, so MarkerFrequency and MarkerQuality read both alike.
 */
#include "input/Marker.h"

#include <cstdlib>

#include "base/Format.h"

#include "input/Separators.h"

MarkerFields SplitMarkerLine(const char* line)
{
   MarkerFields marker;
   // Indexed by field number; fields 4 and 5 are counted but not kept. From "rs1 A G 0.3 0.7 0.9
   // 0.8" the quality is 0.8.
   std::string* slots[7] = {&marker.name, &marker.allele1, &marker.allele2, &marker.frequency,
                            nullptr, nullptr, &marker.quality};
   int count = 0;
   const char* p = line;
   while (*p)
   {
      while (*p && IsSeparator(*p))
         p++;
      // Separators at the end of the line would otherwise count as one more, empty field.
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

namespace
{

template <typename T>
void Estimate(const T* dosage, size_t n, T missing, bool wantFrequency, bool wantQuality,
              MarkerFields& f)
{
   // Mean and variance of the dosages over the samples that have one (two passes).
   long count = 0;
   double sum = 0;
   for (size_t s = 0; s < n; s++)
      if (dosage[s] != missing)
      {
         sum += dosage[s];
         count++;
      }
   double mean = count > 0 ? sum / count : 0;
   double squares = 0;
   for (size_t s = 0; s < n; s++)
      if (dosage[s] != missing)
         squares += (dosage[s] - mean) * (dosage[s] - mean);
   // A dosage counts up to two copies, hence the half. Dosages 0, 1, 1, 2 give mean 1, frequency
   // 0.5, squares 2 and quality (2 / 4) / 0.5 = 1.
   double frequency = mean / 2;
   if (wantFrequency)
      f.frequency = count > 0 ? Format("%.17g", frequency) : "0";
   if (wantQuality)
   {
      // Tested first: without a dosage the frequency is 0 too, and the next branch would give "1".
      if (count == 0)
         f.quality = "0";
      else if (frequency <= 0 || frequency >= 1)
         f.quality = "1";
      else
         f.quality = Format("%.17g", squares / count / (2 * frequency * (1 - frequency)));
   }
}

template <typename T>
void EstimateByPloidy(const T* dosage, size_t n, T missing, const unsigned char* ploidy,
                      bool wantFrequency, bool wantQuality, MarkerFields& f)
{
   long count = 0, copies = 0;
   double sum = 0;
   for (size_t s = 0; s < n; s++)
      if (dosage[s] != missing)
      {
         sum += dosage[s];
         // Ploidy 0 (unknown) counts as two copies, here and in the second pass.
         copies += ploidy[s] == 1 ? 1 : 2;
         count++;
      }
   // Haploid dosages 1 and 0 and a diploid 1 give 2 / 4 = 0.5; the expected dosages are then 0.5,
   // 0.5 and 1, squares is 0.5 and the quality 0.5 / (4 * 0.25) = 0.5.
   double frequency = copies > 0 ? sum / copies : 0;
   double squares = 0;
   for (size_t s = 0; s < n; s++)
      if (dosage[s] != missing)
      {
         double expected = (ploidy[s] == 1 ? 1 : 2) * frequency;
         squares += (dosage[s] - expected) * (dosage[s] - expected);
      }
   if (wantFrequency)
      f.frequency = count > 0 ? Format("%.17g", frequency) : "0";
   if (wantQuality)
   {
      if (count == 0)
         f.quality = "0";
      else if (frequency <= 0 || frequency >= 1)
         f.quality = "1";
      else
         f.quality = Format("%.17g", squares / (copies * frequency * (1 - frequency)));
   }
}

} // namespace

void EstimateFromDosagesByPloidy(const float* dosage, size_t n, float missing,
                                 const unsigned char* ploidy, bool frequency, bool quality,
                                 MarkerFields& marker)
{
   EstimateByPloidy(dosage, n, missing, ploidy, frequency, quality, marker);
}

void EstimateFromDosagesByPloidy(const double* dosage, size_t n, double missing,
                                 const unsigned char* ploidy, bool frequency, bool quality,
                                 MarkerFields& marker)
{
   EstimateByPloidy(dosage, n, missing, ploidy, frequency, quality, marker);
}

void EstimateFromDosages(const float* dosage, size_t n, float missing, bool frequency,
                         bool quality, MarkerFields& marker)
{
   Estimate(dosage, n, missing, frequency, quality, marker);
}

void EstimateFromDosages(const double* dosage, size_t n, double missing, bool frequency,
                         bool quality, MarkerFields& marker)
{
   Estimate(dosage, n, missing, frequency, quality, marker);
}
