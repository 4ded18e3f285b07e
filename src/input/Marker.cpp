/*
 * Fills a marker's fields from a line of text or from a streamed record, and estimates frequency
 * and quality from dosages. For a streamed record, SetStreamedFields gives the name, position and
 * alleles, and FinishStreamedMarker adds the estimates asked for and copies out the selected
 * samples. The estimates use all n samples of the file, not the selection. Frequency and quality
 * are kept as text and turned back into numbers by MarkerFrequency and MarkerQuality. The float
 * and double overloads share templates, so both follow the same formulas.
 */
#include "input/Marker.h"

#include <cstdlib>

#include "base/Format.h"

#include "input/Separators.h"

MarkerFields SplitMarkerLine(const char* line)
{
   MarkerFields marker;
   // A null slot is a field that is counted but not stored; fields after the seventh are counted
   // too.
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
   // Needs a fifth field although the alleles are fields 1 and 2: "rs1 A G 0.3" fills both
   // alleles, yet hasAlleles stays false.
   marker.hasAlleles = count > 4;
   return marker;
}

double MarkerFrequency(const MarkerFields& marker)
{
   // Text that does not start with a number, such as "-", reads as 0 just like an absent field.
   return std::atof(marker.frequency.c_str());
}

double MarkerQuality(const MarkerFields& marker)
{
   return std::atof(marker.quality.c_str());
}

namespace
{

// Missing dosages are found by equality, so missing must not be NaN, which never equals itself.
// For dosages 0, 1, 2, 1 the mean is 1 and the frequency 0.5; the squares sum to 2, and 2 / 4 / (2
// * 0.5 * 0.5) gives a quality of 1.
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
   double frequency = mean / 2;
   if (wantFrequency)
      f.frequency = count > 0 ? Format("%.17g", frequency) : "0";
   if (wantQuality)
   {
      if (count == 0)
         f.quality = "0";
      else if (frequency <= 0 || frequency >= 1)
         f.quality = "1";
      else
         f.quality = Format("%.17g", squares / count / (2 * frequency * (1 - frequency)));
   }
}

// A haploid call adds one copy and any other ploidy, 0 included, adds two. For a haploid and a
// diploid call, both of dosage 1, f is 2/3; the expected dosages are 2/3 and 4/3, the squares sum
// to 2/9, and the quality is (2/9) / (3 * 2/3 * 1/3) = 1/3.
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
         copies += ploidy[s] == 1 ? 1 : 2;
         count++;
      }
   double frequency = copies > 0 ? sum / copies : 0;
   double squares = 0;
   for (size_t s = 0; s < n; s++)
      if (dosage[s] != missing)
      {
         // Each call is compared with the mean for its own ploidy, so a haploid dosage has to be
         // on the scale 0 to 1, not yet doubled.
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
   // T is deduced from both dosage and missing, so the two have to be of one type; this is why
   // there is an overload for each.
   Estimate(dosage, n, missing, frequency, quality, marker);
}

void EstimateFromDosages(const double* dosage, size_t n, double missing, bool frequency,
                         bool quality, MarkerFields& marker)
{
   Estimate(dosage, n, missing, frequency, quality, marker);
}

namespace
{

bool Unnamed(const std::string& id)
{
   // "." is how a VCF writes a missing ID.
   return id.empty() || id == ".";
}

template <typename T>
void Finish(const T* dosage, size_t n, T missing, const unsigned char* ploidy, bool frequency,
            bool quality, const std::vector<int>& samples, DecodedMarker& marker)
{
   // An estimate that is not asked for leaves its field as it is, so a value taken from the file
   // survives.
   if (ploidy != nullptr && (frequency || quality))
      EstimateByPloidy(dosage, n, missing, ploidy, frequency, quality, marker.fields);
   else if (frequency || quality)
      Estimate(dosage, n, missing, frequency, quality, marker.fields);
   // Dosages are analysed as 4-byte values, as those of the other inputs are, so that the
   // same study gives the same rows through every door.
   marker.stored = nullptr;
   // Dosages() prefers stored when it is set, so the reset above makes a reused marker show the
   // values written here.
   marker.dosages.resize(samples.size());
   float* out = marker.dosages.data();
   // Each samples[j] has to lie in 0 to n - 1; it is not checked. The output follows the order of
   // samples, and a missing dosage is copied like any other value.
   for (size_t j = 0; j < samples.size(); j++)
      out[j] = static_cast<float>(dosage[samples[j]]);
   // Off chromosome X the size becomes 0, which clears the ploidies a reused marker may still
   // hold.
   marker.ploidy.resize(ploidy != nullptr ? samples.size() : 0);
   for (size_t j = 0; ploidy != nullptr && j < samples.size(); j++)
      marker.ploidy[j] = ploidy[samples[j]];
}

} // namespace

void StreamedMarkerName(const std::string& chrom, long long position, const std::string& id,
                        const std::string& otherId, const std::string& first,
                        const std::string& tested, bool multiallelic, std::string& name)
{
   const std::string& base = !Unnamed(id) ? id : otherId;
   // An unnamed record of chromosome 1, position 100, alleles A and G gives "1:100:A:G". That name
   // already holds the tested allele, so it needs no suffix; a multiallelic rs5 becomes "rs5:G",
   // which keeps the markers of one record apart.
   if (Unnamed(base))
      name = chrom + ":" + std::to_string(position) + ":" + first + ":" + tested;
   else if (multiallelic)
      name = base + ":" + tested;
   else
      name = base;
}

void SetStreamedFields(const std::string& chrom, long long position, const std::string& id,
                       const std::string& otherId, const std::string& first,
                       const std::string& tested, bool multiallelic, MarkerFields& f)
{
   // Frequency and quality are not touched here: they come from the file or from
   // FinishStreamedMarker.
   f.hasAlleles = true;
   f.chrom = chrom;
   f.position = position;
   StreamedMarkerName(chrom, position, id, otherId, first, tested, multiallelic, f.name);
   // The tested allele goes first because allele1 is the counted one, the reverse of the order in
   // the record.
   f.allele1 = tested;
   f.allele2 = first;
}

void FinishStreamedMarker(const float* dosage, size_t n, float missing,
                          const unsigned char* ploidy, bool frequency, bool quality,
                          const std::vector<int>& samples, DecodedMarker& marker)
{
   Finish(dosage, n, missing, ploidy, frequency, quality, samples, marker);
}

void FinishStreamedMarker(const double* dosage, size_t n, double missing,
                          const unsigned char* ploidy, bool frequency, bool quality,
                          const std::vector<int>& samples, DecodedMarker& marker)
{
   Finish(dosage, n, missing, ploidy, frequency, quality, samples, marker);
}
