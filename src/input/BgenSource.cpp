#include "input/BgenSource.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "input/DosageInput.h"
#include "input/ListFilter.h"
#include "input/SampleMatch.h"
#include "base/Error.h"
#include "base/Format.h"
#include "base/InputFile.h"
#include "base/StringArray.h"
#include "pedigree/Pedigree.h"

namespace
{

std::vector<std::string> Fields(const String& line)
{
   StringArray tokens;
   tokens.AddTokens(line, " \t\r\n");
   std::vector<std::string> fields;
   for (int i = 0; i < tokens.Length(); i++)
      fields.push_back(tokens[i].c_str());
   return fields;
}

std::vector<std::string> SplitPaths(const char* paths)
{
   std::vector<std::string> parts;
   std::string all = paths;
   size_t start = 0;
   for (;;)
   {
      size_t comma = all.find(',', start);
      parts.push_back(all.substr(start, comma == std::string::npos ? std::string::npos
                                                                   : comma - start));
      if (comma == std::string::npos)
         break;
      start = comma + 1;
   }
   return parts;
}

// True when the identifier a BGEN file gives a sample names the sample of the .sample file:
// ID_2 (ID_1 without it), or ID_1 and ID_2 joined by "_" as PLINK 2 writes them.
bool SameSample(const std::string& stored, const OxfordSample& sample)
{
   if (sample.id2.empty())
      return stored == sample.id1;
   return stored == sample.id2 || stored == sample.id1 + "_" + sample.id2;
}

} // namespace

std::vector<OxfordSample> ReadSampleFile(const char* path)
{
   IFILE input = ifopen(path, "rb");
   if (input.OpenFailed())
      openError(path, input.openErrno, "Sample file %s can not be opened\n", path);
   std::vector<OxfordSample> samples;
   std::vector<std::string> names, types;
   String line;
   int number = 0;
   while (!ifeof(input))
   {
      line.ReadLine(input);
      number++;
      std::vector<std::string> fields = Fields(line);
      if (number == 1)
      {
         if (fields.empty())
            error("Sample file %s, line 1: no column names\n", path);
         names = fields;
         continue;
      }
      if (number == 2)
      {
         if (fields.size() != names.size())
            error("Sample file %s, line 2: %d column types for the %d columns of line 1\n", path,
                  (int)fields.size(), (int)names.size());
         if (fields[0] != "0")
            error("Sample file %s, line 2, column 1: the identifier column has type %s; it must "
                  "be 0\n",
                  path, fields[0].c_str());
         types = fields;
         continue;
      }
      if (fields.empty())
         continue;
      if (fields.size() != names.size())
         error("Sample file %s, line %d: %d columns; line 1 names %d\n", path, number,
               (int)fields.size(), (int)names.size());
      OxfordSample sample;
      sample.id1 = fields[0];
      if (names.size() >= 2 && types[1] == "0" && strcasecmp(names[1].c_str(), "missing") != 0)
         sample.id2 = fields[1];
      samples.push_back(sample);
   }
   input.CheckEndOfInput();
   ifclose(input);
   if (names.empty())
      error("Sample file %s, line 1: no column names\n", path);
   if (types.empty())
      error("Sample file %s, line 2: the line of column types is missing\n", path);
   return samples;
}

std::string SampleName(const OxfordSample& sample, Pedigree& ped)
{
   if (sample.id2.empty())
      return sample.id1;
   if (sample.id1 != "0" && ped.FindPerson(sample.id1.c_str(), sample.id2.c_str()) != nullptr)
      return sample.id1 + "->" + sample.id2;
   return sample.id2;
}

// The variants of a block as read, decoded by the worker that fills it with its own
// decoder and buffer.
struct BgenSource::Records : SourceBlockState
{
   std::vector<BgenVariant> variants;
   std::vector<int> files;
   int used = 0;
   BgenDecoder decoder;
   std::vector<double> counts; // of one allele, for every sample
   std::vector<char> keep;     // with a marker filter: the markers it keeps
   std::vector<unsigned char> ploidy; // on X: of every sample
   std::vector<DecodedMarker> decoded;
   std::vector<char> onX;      // the markers read as chromosome X
   std::vector<char> bytes;    // a block as kept in the temporary file
};

BgenSource::BgenSource() = default;

int BgenSource::Open(const char* paths, const char* sampleFile, const char* region,
                     Pedigree& ped)
{
   std::printf("\nLoading marker information ...\n");
   this->paths = paths;
   this->region = region != nullptr ? region : "";

   std::vector<BgenRegion> regions;
   if (region != nullptr && region[0] != '\0')
      regions = ParseBgenRegions(region);

   long long count = 0;
   for (const std::string& path : SplitPaths(paths))
   {
      // Every file is read once to count its markers and once more to decode them (with
      // several passes, the later ones read the variants decoded then).
      RefuseIrregularFile(path.c_str());
      readers.emplace_back(new BgenReader);
      BgenReader& reader = *readers.back();
      reader.Open(path.c_str());
      const BgenReader& first = *readers.front();
      if (reader.Header().samples != first.Header().samples)
         error("BGEN files %s and %s hold different numbers of samples (%u and %u)\n",
               first.Path().c_str(), path.c_str(), first.Header().samples,
               reader.Header().samples);
      reader.SetRegions(regions);
      // With --extract or --exclude only the markers the lists keep are counted, and under
      // --xchr-model 0 none of X.
      count += reader.CountMarkers([this](const BgenVariant& variant) {
         if (SkippedX(variant))
            return 0;
         if (markerFilter == nullptr || !markerFilter->Active())
            return variant.Markers();
         int kept = 0;
         for (int a = 1; a < variant.alleleCount; a++)
            kept += markerFilter->Keeps(variant.MarkerName(a));
         return kept;
      });
   }
   if (count > 0x7fffffff)
      error("The BGEN files hold more than %d markers; split them with --region\n", 0x7fffffff);
   markers = (int)count;
   atStart = true;
   std::printf("   %d markers will be analyzed\n\n", markers);

   std::printf("Processing dosage file ...\n\n");
   const BgenReader& first = *readers.front();
   std::vector<std::string> names;
   if (sampleFile != nullptr && sampleFile[0] != '\0')
   {
      std::vector<OxfordSample> oxford = ReadSampleFile(sampleFile);
      for (const auto& reader : readers)
      {
         if (oxford.size() != reader->Header().samples)
            error("The sample file %s lists %d samples; the BGEN file %s has %u\n", sampleFile,
                  (int)oxford.size(), reader->Path().c_str(), reader->Header().samples);
         // The .sample file names the samples; a file's own identifiers that differ are noted.
         const std::vector<std::string>& stored = reader->Samples();
         for (size_t s = 0; s < stored.size(); s++)
            if (!SameSample(stored[s], oxford[s]))
            {
               note("the sample identifiers of %s differ from those of %s (sample %d: %s, %s); "
                    "those of %s are used",
                    reader->Path().c_str(), sampleFile, (int)s + 1, stored[s].c_str(),
                    (oxford[s].id2.empty() ? oxford[s].id1 : oxford[s].id2).c_str(),
                    sampleFile);
               break;
            }
      }
      for (const OxfordSample& sample : oxford)
         names.push_back(SampleName(sample, ped));
   }
   else
   {
      if (!first.Header().sampleIdentifiers)
         error("BGEN file %s has no sample identifiers; give them with --sample-file (its "
               ".sample file)\n",
               first.Path().c_str());
      names = first.Samples();
      for (const auto& reader : readers)
         for (size_t s = 0; s < reader->Samples().size(); s++)
            if (reader->Samples()[s] != names[s])
               error("BGEN files %s and %s list different samples (sample %d: %s, %s)\n",
                     first.Path().c_str(), reader->Path().c_str(), (int)s + 1, names[s].c_str(),
                     reader->Samples()[s].c_str());
   }

   std::vector<SampleMatch> matches = MatchSamples(names, ped, first.Path().c_str(), "BGEN");
   sampleSex.assign(matches.size(), 0);
   std::vector<int> matched;
   for (size_t s = 0; s < matches.size(); s++)
   {
      if (matches[s].person != nullptr)
      {
         samples.Set(String(matches[s].key.c_str()), (int)s);
         sampleSex[s] = matches[s].person->sex;
         matched.push_back((int)s);
      }
   }
   store.SetSamples(std::move(matched), matches.size());
   NoteUnmatchedSamples(names, matches, first.Path().c_str(), personsName, sampleFilter);
   return samples.PrintSummary();
}

bool BgenSource::SkippedX(const BgenVariant& variant) const
{
   return xRule.model == 0 && AnalysedAsX(variant.chrom, variant.position, xRule);
}

std::string BgenSource::NoMarkers() const
{
   if (!region.empty())
      return Format("the BGEN file %s has no variant in the region %s", paths.c_str(),
                    region.c_str());
   return Format("the BGEN file %s has no variant", paths.c_str());
}

std::string BgenSource::NoIndividuals() const
{
   return Format("no sample of the BGEN file %s is in %s", paths.c_str(), personsName.c_str());
}

void BgenSource::BeginStatus(const std::vector<int>& rows)
{
   statusSamples = rows;
   file = 0;
   nextMarker = 0;
   nextIndex = 0;
   if (store.Begin(rows, passes) == DecodedStore::Pass::Replaying)
      return;
   if (!atStart)
      for (auto& reader : readers)
         reader->Rewind();
   atStart = false;
}

bool BgenSource::NextBlock(MarkerBlock& block, int count)
{
   Records* records = dynamic_cast<Records*>(block.state.get());
   if (records == nullptr)
   {
      records = new Records;
      block.state.reset(records);
   }
   // The blocks of the first pass, in the same order.
   if (store.Current() == DecodedStore::Pass::Replaying)
      return store.Next(block);
   // Whole variants, until the block has count markers (a variant of more alleles than that
   // fills a block alone).
   records->used = 0;
   int taken = 0;
   while (taken < count && file < readers.size())
   {
      if (records->used == (int)records->variants.size())
      {
         records->variants.emplace_back();
         records->files.push_back(0);
      }
      BgenVariant& variant = records->variants[records->used];
      if (!readers[file]->Read(variant))
      {
         file++;
         continue;
      }
      // Model 0 leaves out the variants of X (a variant with a problem is kept, to report it).
      if (variant.problem.empty() && SkippedX(variant))
         continue;
      records->files[records->used] = (int)file;
      records->used++;
      taken += variant.Markers();
      // A problem ends the input; the decoder reports it in its place.
      if (!variant.problem.empty())
         file = readers.size();
   }
   if (taken == 0)
   {
      store.EndOfBlocks();
      return false;
   }
   block.index = nextIndex++;
   block.first = nextMarker;
   block.count = taken;
   nextMarker += taken;
   return true;
}

void BgenSource::Fill(MarkerBlock& block)
{
   Records& records = static_cast<Records&>(*block.state);
   const size_t n = statusSamples.size();
   block.ownMarkers.resize(block.count);
   block.dosages.resize((size_t)block.count * n);
   block.failure.clear();
   if ((int)records.decoded.size() < block.count)
      records.decoded.resize(block.count);
   if ((int)records.onX.size() < block.count)
      records.onX.resize(block.count);
   // The dosages of status sample j at position j of a decoded marker, or at its position
   // among the stored samples.
   const int* position = store.Position();
   auto take = [&](int from, int to) {
      for (int b = from; b < to; b++)
         PlaceDecoded(records.decoded[b], records.onX[b], position, xRule, statusSamples,
                      sampleSex, block.ownMarkers[b], block.dosages.data() + (size_t)b * n);
   };
   const DecodedStore::Pass pass = store.Current();
   if (pass == DecodedStore::Pass::Replaying)
   {
      store.Load(block.index, records.decoded, records.onX, records.bytes);
      take(0, block.count);
      KeepFilteredMarkers(markerFilter, block, n, records.keep);
      block.markers = block.ownMarkers.data();
      return;
   }
   const std::vector<int>& decodedSamples = store.Samples();
   const size_t m = decodedSamples.size();
   int marker = 0;
   for (int r = 0; r < records.used; r++)
   {
      const BgenVariant& variant = records.variants[r];
      const BgenReader& reader = *readers[records.files[r]];
      const uint32_t samples = reader.Header().samples;
      // The decoder has checked the block against the sample count before it is allocated.
      bool ok = records.decoder.Unpack(reader.Header(), reader.Path(), variant, block.failure);
      if (ok && records.counts.size() < samples)
         records.counts.resize(samples);
      const int k = variant.alleleCount;
      // On X by the ploidy of the calls, as for a VCF.
      const bool onChromosomeX = ok && IsChromosomeX(variant.chrom);
      const bool onX =
         onChromosomeX && xRule.model != 0 && AnalysedAsX(variant.chrom, variant.position, xRule);
      if (onChromosomeX)
      {
         records.ploidy.resize(samples);
         for (uint32_t s = 0; s < samples; s++)
            records.ploidy[s] = static_cast<unsigned char>(records.decoder.Ploidy(s));
      }
      for (int a = 1; ok && a < k; a++)
      {
         double* counts = records.counts.data();
         if (!records.decoder.ExpectedCounts(a, counts, block.failure))
         {
            ok = false;
            break;
         }
         DecodedMarker& decoded = records.decoded[marker + a - 1];
         MarkerFields& f = decoded.fields;
         f.hasAlleles = true;
         f.chrom = variant.chrom;
         f.position = variant.position;
         f.name = variant.MarkerName(a);
         f.allele1 = variant.alleles[a];
         f.allele2 = variant.alleles[0];
         // FREQ1 and RSQR from the dosages of all samples.
         if (onChromosomeX)
            EstimateFromDosagesByPloidy(counts, samples, BgenDecoder::missingDosage,
                                        records.ploidy.data(), true, true, f);
         else
            EstimateFromDosages(counts, samples, BgenDecoder::missingDosage, true, true, f);
         // Dosages are analysed as 4-byte values, as those of the other inputs are, so that
         // the same study gives the same rows through every door.
         decoded.stored = nullptr;
         decoded.dosages.resize(m);
         for (size_t j = 0; j < m; j++)
            decoded.dosages[j] = static_cast<float>(counts[decodedSamples[j]]);
         decoded.ploidy.resize(onX ? m : 0);
         for (size_t j = 0; onX && j < m; j++)
            decoded.ploidy[j] = records.ploidy[decodedSamples[j]];
         records.onX[marker + a - 1] = onX;
      }
      if (!ok)
      {
         // The markers before the variant are analysed, then the problem is reported.
         block.count = marker;
         block.ownMarkers.resize(marker);
         break;
      }
      take(marker, marker + k - 1);
      marker += k - 1;
   }
   if (pass == DecodedStore::Pass::Storing && block.failure.empty())
      store.Store(block.index, records.decoded.data(), records.onX.data(), block.count,
                  records.bytes);
   KeepFilteredMarkers(markerFilter, block, n, records.keep);
   block.markers = block.ownMarkers.data();
}
