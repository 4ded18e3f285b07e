/*
 * Feeds the variants of one or several BGEN files to the record stream as markers, and reads the
 * Oxford .sample file that can name their samples. Open sets up one reader per file, counts the
 * markers and matches the samples to the persons of the pedigree; the stream can be read after
 * that. ReadRecord then walks the files in the order given and puts raw variants into the slots of
 * a Records object, from which NameRecord and DecodeRecord work by slot number. The position in
 * the input is shared state (the index file and the readers' own places), which Rewind resets for
 * another pass; decoding uses only what its Records object holds and the readers' headers and
 * paths.
 */
#include "input/BgenSource.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "input/Chromosome.h"
#include "input/CommaList.h"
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

// The carriage return is among the separators, so a line that ends in CR LF leaves no "\r" on its
// last field.
std::vector<std::string> Fields(const String& line)
{
   StringArray tokens;
   tokens.AddTokens(line, " \t\r\n");
   std::vector<std::string> fields;
   for (int i = 0; i < tokens.Length(); i++)
      fields.push_back(tokens[i].c_str());
   return fields;
}

// True when the identifier a BGEN file gives a sample names the sample of the .sample file:
// ID_2 (ID_1 without it), or ID_1 and ID_2 joined by "_" as PLINK 2 writes them.
bool SameSample(const std::string& stored, const OxfordSample& sample)
{
   // With ID_1 F1 and ID_2 S1, the stored names S1 and F1_S1 are accepted but F1 alone is not; F1
   // is accepted only when ID_2 is empty.
   if (sample.id2.empty())
      return stored == sample.id1;
   return stored == sample.id2 || stored == sample.id1 + "_" + sample.id2;
}

} // namespace

std::vector<OxfordSample> ReadSampleFile(const char* path, bool* hasSex)
{
   IFILE input = ifopen(path, "rb");
   if (input.OpenFailed())
      openError(path, input.openErrno, "Sample file %s can not be opened\n", path);
   std::vector<OxfordSample> samples;
   std::vector<std::string> names, types;
   String line;
   int number = 0;
   int sexColumn = -1;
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
         // Starts at the second column, since the first is the identifier whatever its name, and
         // stops at the first match when several columns are named sex.
         for (size_t c = 1; c < names.size() && sexColumn < 0; c++)
            if (strcasecmp(names[c].c_str(), "sex") == 0)
               sexColumn = (int)c;
         continue;
      }
      if (number == 2)
      {
         // This check and the same one on the sample lines keep types[1] and fields[sexColumn] in
         // range further down.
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
      // Columns "ID_1 ID_2 missing" with types "0 0 0" give an ID_2; "ID_1 missing sex" with types
      // "0 0 D" do not, because there the second column holds the missing rate although its type
      // is 0.
      if (names.size() >= 2 && types[1] == "0" && strcasecmp(names[1].c_str(), "missing") != 0)
         sample.id2 = fields[1];
      if (sexColumn >= 0)
         sample.sex = fields[sexColumn];
      samples.push_back(sample);
   }
   input.CheckEndOfInput();
   ifclose(input);
   if (names.empty())
      error("Sample file %s, line 1: no column names\n", path);
   if (types.empty())
      error("Sample file %s, line 2: the line of column types is missing\n", path);
   if (hasSex != nullptr)
      *hasSex = sexColumn >= 0;
   return samples;
}

// If ped has person S1 of family F1, the sample F1 S1 becomes "F1->S1"; if not, or if ID_1 is "0",
// it becomes "S1" and is left to the looser matching by one name.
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
struct BgenSource::Records : RawRecords
{
   // Indexed by slot, in step with files. ReadRecord adds entries but does not remove them, so
   // after a shorter block the higher slots still hold variants of an earlier one.
   std::vector<BgenVariant> variants;
   // The index in readers of the file a variant came from. DecodeRecord needs it because the
   // reading may already be in a later file by then.
   std::vector<int> files;
   BgenDecoder decoder;
   std::vector<double> counts;        // of one allele, for every sample
   std::vector<unsigned char> ploidy; // on X: of every sample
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

   // Wider than the int that SetMarkers is given, so the sum over several files can be checked
   // before it is converted: 2,147,483,647 markers pass, one more is fatal.
   long long count = 0;
   for (const std::string& path : SplitCommaList(paths))
   {
      // Every file is read once to count its markers and once more to decode them (with
      // several passes, the later ones read the variants decoded then).
      RefuseIrregularFile(path.c_str());
      // Held by pointer, so a reader stays where it is when the vector grows. For the first path,
      // first and reader below are the same object and the comparison of sample counts holds
      // trivially.
      readers.emplace_back(new BgenReader);
      BgenReader& reader = *readers.back();
      reader.Open(path.c_str());
      const BgenReader& first = *readers.front();
      if (reader.Header().samples != first.Header().samples)
         error("BGEN files %s and %s hold different numbers of samples (%u and %u)\n",
               first.Path().c_str(), path.c_str(), first.Header().samples,
               reader.Header().samples);
      // The regions are set before the counting, so that the count covers the same variants as the
      // later reading.
      reader.SetRegions(regions);
      count += reader.CountMarkers([this](const BgenVariant& variant) {
         return CountedMarkers(variant.chrom, variant.position, variant.Markers(),
                               [&](int k) { return variant.MarkerName(k + 1); });
      });
   }
   if (count > 0x7fffffff)
      error("The BGEN files hold more than %d markers; split them with --region\n", 0x7fffffff);
   NoteUnknownChromosomes(regions);
   SetMarkers((int)count);
   return MatchFileSamples(SampleNames(sampleFile, ped), ped, readers.front()->Path().c_str(),
                           "BGEN");
}

// Gathers the chromosomes of all files first, so a region is noted only when no file has its
// chromosome: with one file for chromosome 1 and one for 2, a region on 2 passes silently.
// SameChromosome compares the names, so a region on 9 finds chr09. The run goes on after a note.
void BgenSource::NoteUnknownChromosomes(const std::vector<BgenRegion>& regions) const
{
   std::vector<std::string> chromosomes;
   for (const auto& reader : readers)
      for (const std::string& name : reader->Chromosomes())
         if (std::find(chromosomes.begin(), chromosomes.end(), name) == chromosomes.end())
            chromosomes.push_back(name);
   if (chromosomes.empty())
      return; // no variant at all
   for (const BgenRegion& region : regions)
   {
      bool known = false;
      for (size_t c = 0; c < chromosomes.size() && !known; c++)
         known = SameChromosome(region.chrom, chromosomes[c]);
      if (known)
         continue;
      if (readers.size() > 1)
         note("--region %s: none of the files %s has a chromosome %s; the files' chromosomes "
              "are %s",
              region.text.c_str(), paths.c_str(), region.chrom.c_str(),
              ChromosomeList(chromosomes).c_str());
      else
         note("--region %s: the file %s has no chromosome %s; the file's chromosomes are %s",
              region.text.c_str(), paths.c_str(), region.chrom.c_str(),
              ChromosomeList(chromosomes).c_str());
   }
}

std::vector<std::string> BgenSource::SampleNames(const char* sampleFile, Pedigree& ped) const
{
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
      return names;
   }
   if (!first.Header().sampleIdentifiers)
      error("BGEN file %s has no sample identifiers; give them with --sample-file (its "
            ".sample file)\n",
            first.Path().c_str());
   names = first.Samples();
   // Open has already required equal sample counts, which keeps names[s] in range for the later
   // files.
   for (const auto& reader : readers)
      for (size_t s = 0; s < reader->Samples().size(); s++)
         if (reader->Samples()[s] != names[s])
            error("BGEN files %s and %s list different samples (sample %d: %s, %s)\n",
                  first.Path().c_str(), reader->Path().c_str(), (int)s + 1, names[s].c_str(),
                  reader->Samples()[s].c_str());
   return names;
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

// The stream holds these objects as RawRecords; the static casts in the methods below rely on
// their having been made here.
std::unique_ptr<RecordStreamSource::RawRecords> BgenSource::NewRecords() const
{
   return std::unique_ptr<RawRecords>(new Records);
}

// Both parts are needed: after a full pass file equals readers.size(), and the readers stand at
// their own ends.
void BgenSource::Rewind()
{
   file = 0;
   for (auto& reader : readers)
      reader->Rewind();
}

// Slots must be filled in order, as only the slot just past the end is added; lower ones are
// overwritten. The index file stays put between calls and moves on when a reader has no more:
// files of 3 and 2 variants give five records, from files 0, 0, 0, 1, 1, then End.
RecordStreamSource::ReadResult BgenSource::ReadRecord(RawRecords& raw, int slot,
                                                      RecordPlace& place)
{
   Records& records = static_cast<Records&>(raw);
   if (slot == (int)records.variants.size())
   {
      records.variants.emplace_back();
      records.files.push_back(0);
   }
   BgenVariant& variant = records.variants[slot];
   for (; file < readers.size(); file++)
      if (readers[file]->Read(variant))
      {
         // Stored before a problem moves file to readers.size(), since DecodeRecord uses this
         // index to find the reader.
         records.files[slot] = (int)file;
         // Points into records.variants, so it holds only until the vector grows for a further
         // slot.
         place.chrom = &variant.chrom;
         place.position = variant.position;
         place.markers = variant.Markers();
         place.problem = !variant.problem.empty();
         // A problem ends the input; the decoder reports it in its place.
         if (!variant.problem.empty())
            file = readers.size();
         return ReadResult::Record;
      }
   return ReadResult::End;
}

bool BgenSource::NameRecord(RawRecords& raw, int slot, std::vector<std::string>& names)
{
   const BgenVariant& variant = static_cast<const Records&>(raw).variants[slot];
   names.resize(variant.Markers());
   // Allele a goes to names[a - 1]: alleles A, C, T give names[0] for A and C and names[1] for A
   // and T, both flagged as coming from a variant with more than two alleles. DecodeRecord uses
   // the same numbering, so names and decoded markers stay in step.
   for (int a = 1; a < variant.alleleCount; a++)
      StreamedMarkerName(variant.chrom, variant.position, variant.rsid, variant.id,
                         variant.alleles[0], variant.alleles[a], variant.alleleCount > 2,
                         names[a - 1]);
   return true;
}

// Unpack must come first, as Ploidy and ExpectedCounts read the variant it left in the decoder. On
// false, failure holds the reason and the entries of decoded may be only partly filled.
bool BgenSource::DecodeRecord(RawRecords& raw, int r, const std::vector<int>& decodedSamples,
                              DecodedMarker* decoded, std::string& failure)
{
   Records& records = static_cast<Records&>(raw);
   const BgenVariant& variant = records.variants[r];
   const BgenReader& reader = *readers[records.files[r]];
   const uint32_t samples = reader.Header().samples;
   // The decoder has checked the block against the sample count before it is allocated.
   if (!records.decoder.Unpack(reader.Header(), reader.Path(), variant, failure))
      return false;
   // Grows but does not shrink, so the buffer is reused from variant to variant and may be longer
   // than samples.
   if (records.counts.size() < samples)
      records.counts.resize(samples);
   // On X by the ploidy of the calls, as for a VCF.
   const bool onX = IsChromosomeX(variant.chrom);
   // Ploidy belongs to the call, not to an allele, so it is copied once and serves all markers of
   // the variant. Elsewhere the array may hold values of an earlier X variant, which is why a null
   // pointer is passed for it below.
   if (onX)
   {
      records.ploidy.resize(samples);
      for (uint32_t s = 0; s < samples; s++)
         records.ploidy[s] = static_cast<unsigned char>(records.decoder.Ploidy(s));
   }
   for (int a = 1; a < variant.alleleCount; a++)
   {
      // The same buffer is overwritten for the next allele, so a marker has to be finished within
      // its own turn of the loop.
      double* counts = records.counts.data();
      if (!records.decoder.ExpectedCounts(a, counts, failure))
         return false;
      DecodedMarker& marker = decoded[a - 1];
      SetStreamedFields(variant.chrom, variant.position, variant.rsid, variant.id,
                        variant.alleles[0], variant.alleles[a], variant.alleleCount > 2,
                        marker.fields);
      // FREQ1 and RSQR from the dosages of all samples.
      FinishStreamedMarker(counts, samples, BgenDecoder::missingDosage,
                           onX ? records.ploidy.data() : nullptr, true, true, decodedSamples,
                           marker);
   }
   return true;
}
