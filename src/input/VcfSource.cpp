#include "input/VcfSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "input/DosageInput.h"
#include "input/ListFilter.h"
#include "base/Error.h"
#include "base/Format.h"
#include "pedigree/Pedigree.h"

// The raw records of a block, decoded by the worker that fills it.
struct VcfSource::Records : SourceBlockState
{
   std::vector<VcfRecord> records;
   int used = 0;
   const VcfReader* reader = nullptr; // the file of the records
   std::vector<VcfMarker> decoded;
   std::vector<char> keep;            // with a marker filter: the markers it keeps
   std::vector<char> bytes;           // a block as kept in the temporary file
   std::vector<char> onX;             // the markers read as chromosome X
};

namespace
{

// Records that --xchr-model 0 leaves out; context is the rule.
bool SkippedX(const std::string& chrom, long long position, const void* rule)
{
   return AnalysedAsX(chrom, position, *static_cast<const ChromosomeXRule*>(rule));
}

} // namespace

VcfSource::VcfSource(int threads) : threads(threads)
{
}

VcfSource::~VcfSource() = default;

int VcfSource::DecompressionThreads(int budget, bool counting)
{
   // While the markers are counted this thread alone reads: htslib's decompressing threads
   // (at most 4) and its reader thread get the rest of the budget. The analysis spends the
   // whole budget on its workers, which read the file in turn and decode the records: that
   // is faster than giving htslib a share (measured on 4 and 8 threads).
   if (counting)
      return budget >= 3 ? std::min(budget - 2, 4) : 0;
   return 0;
}

long long VcfSource::Count(VcfReader& file)
{
   // Under --xchr-model 0 none of X; with --extract or --exclude the markers the lists keep,
   // by the names the counting pass works out as decoding gives them.
   const bool filtered = markerFilter != nullptr && markerFilter->Active();
   return file.CountMarkers([&](const VcfCountedRecord& record) {
      if (xRule.model == 0 && SkippedX(record.Chrom(), record.Position(), &xRule))
         return 0;
      if (!filtered)
         return record.Markers();
      int kept = 0;
      for (int k = 0; k < record.Markers(); k++)
         kept += markerFilter->Keeps(record.Name(k));
      return kept;
   });
}

int VcfSource::Open(const char* path, const char* region, Pedigree& ped)
{
   std::printf("\nLoading marker information ...\n");
   this->path = path;
   this->region = region != nullptr ? region : "";

   // The file is read once to count its markers (with a marker filter, the names of those it
   // keeps, without decoding the samples' values) and once more to decode them (with several
   // affection statuses, the later ones read the blocks decoded then).
   std::vector<std::string> paths;
   for (const char* part = path;; part++)
   {
      const char* comma = std::strchr(part, ',');
      paths.emplace_back(part, comma != nullptr ? comma - part : std::strlen(part));
      if (comma == nullptr)
         break;
      part = comma;
   }
   for (const std::string& file : paths)
      RefuseIrregularFile(file.c_str());
   path = paths[0].c_str();

   const char* range = region != nullptr && region[0] ? region : nullptr;
   const int counting = DecompressionThreads(threads, true);
   reader.SetThreads(counting);
   // Of several files (one per chromosome, say), each need not know every contig of the
   // region; a contig that none of them knows stops the run.
   if (paths.size() > 1)
      reader.AllowUnknownContigs();
   reader.Open(path, range);
   // The headers of all files first: files of other samples stop the run before any record
   // is read.
   for (size_t k = 1; k < paths.size(); k++)
   {
      others.emplace_back(new VcfReader);
      others.back()->AllowUnknownContigs();
      others.back()->Open(paths[k].c_str(), range);
      if (others.back()->Samples() != reader.Samples())
         error("The VCF files %s and %s do not list the same samples\n", path, paths[k].c_str());
   }
   for (size_t r = 0; paths.size() > 1 && r < reader.RangeCount(); r++)
   {
      std::string contig = reader.UnknownContig(r);
      for (size_t k = 0; k < others.size() && !contig.empty(); k++)
         if (others[k]->UnknownContig(r).empty())
            contig.clear();
      if (!contig.empty())
         error("--region %s: none of the files %s has a contig %s\n",
               reader.RangeText(r).c_str(), this->path.c_str(), contig.c_str());
   }
   long long count = Count(reader);
   // The analysis reads with its own share of the threads: the first file is opened again
   // at once, so that the threads of its count stop before the next file is counted.
   const int analysing = DecompressionThreads(threads, false);
   if (analysing != counting)
   {
      reader.SetThreads(analysing);
      reader.Rewind();
   }
   for (std::unique_ptr<VcfReader>& next : others)
   {
      // Counted with decompression threads; until it is read, the file waits without them.
      next->SetThreads(counting);
      count += Count(*next);
      next->SetThreads(0);
      next->Rewind();
   }
   readerThreads = analysing;
   background = reader.HtslibThreads();
   long long withoutAlternative = reader.RecordsWithoutAlternative();
   for (std::unique_ptr<VcfReader>& next : others)
      withoutAlternative += next->RecordsWithoutAlternative();
   if (withoutAlternative > 0)
      note("%lld records with ALT '.' (no alternative allele) were skipped", withoutAlternative);
   if (count > 0x7fffffff)
      error("The file %s has more than %d markers; split it with --region\n", path, 0x7fffffff);
   markers = (int)count;
   atStart = true;
   current = 0;
   std::printf("   %d markers will be analyzed\n\n", markers);

   std::printf("Processing dosage file ...\n\n");
   std::vector<SampleMatch> matches = MatchSamples(reader.Samples(), ped, path);
   sampleSex.assign(matches.size(), 0);
   std::vector<int> matched;
   for (size_t s = 0; s < matches.size(); s++)
   {
      if (matches[s].person == nullptr)
         continue;
      sampleSex[s] = matches[s].person->sex;
      samples.Set(String(matches[s].key.c_str()), (int)s);
      matched.push_back((int)s);
   }
   store.SetSamples(std::move(matched), matches.size());
   NoteUnmatchedSamples(reader.Samples(), matches, path, personsName, sampleFilter);

   return samples.PrintSummary();
}

std::string VcfSource::NoMarkers() const
{
   const bool several = path.find(',') != std::string::npos;
   std::string text = several ? Format("the VCF files %s have no record", path.c_str())
                              : Format("the VCF file %s has no record", path.c_str());
   if (!region.empty())
      text += Format(" in the region %s", region.c_str());
   return text;
}

std::string VcfSource::NoIndividuals() const
{
   if (path.find(',') != std::string::npos)
      return Format("no sample of the VCF files %s is in %s", path.c_str(), personsName.c_str());
   return Format("no sample of the VCF file %s is in %s", path.c_str(), personsName.c_str());
}

void VcfSource::Switch(int k)
{
   VcfReader& from = current == 0 ? reader : *others[current - 1];
   VcfReader& to = k == 0 ? reader : *others[k - 1];
   from.SetThreads(0);
   from.Rewind();
   to.SetThreads(readerThreads);
   to.Rewind();
   current = k;
}

void VcfSource::BeginStatus(const std::vector<int>& rows)
{
   statusSamples = rows;
   nextMarker = 0;
   nextIndex = 0;
   if (store.Begin(rows, passes) == DecodedStore::Pass::Replaying)
      return;
   if (current != 0)
      Switch(0);
   else if (!atStart)
      reader.Rewind();
   atStart = false;
}

bool VcfSource::NextBlock(MarkerBlock& block, int count)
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
   // Whole records, until the block has count markers (a record of more ALT alleles than
   // that fills a block alone).
   // A block holds records of one file.
   records->used = 0;
   int taken = 0;
   for (;;)
   {
      VcfReader& file = current == 0 ? reader : *others[current - 1];
      records->reader = &file;
      while (taken < count)
      {
         if (records->used == (int)records->records.size())
            records->records.emplace_back();
         VcfRecord& record = records->records[records->used];
         if (!file.Read(record))
            break;
         // Model 0 leaves out the records of X (a record with a problem is kept, to report
         // it).
         if (xRule.model == 0 && SkippedX(record.Chrom(), record.Position(), &xRule))
            continue;
         records->used++;
         taken += record.Markers();
      }
      if (records->used > 0 || current == (int)others.size())
         break;
      Switch(current + 1);
   }
   // Records without a marker at the end of a file that is not the last still go through
   // Fill, which reports a problem one of them holds.
   if (taken == 0 && (records->used == 0 || current == (int)others.size()))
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

void VcfSource::Fill(MarkerBlock& block)
{
   Records& records = static_cast<Records&>(*block.state);
   const size_t n = statusSamples.size();
   if ((int)records.decoded.size() < block.count)
      records.decoded.resize(block.count);
   block.ownMarkers.resize(block.count);
   block.dosages.resize((size_t)block.count * n);
   block.failure.clear();
   // The dosages of status sample j at position j of a decoded marker, or at its position
   // among the stored samples.
   const int* position = store.Position();
   auto take = [&](int from, int to) {
      for (int b = from; b < to; b++)
         PlaceDecoded(records.decoded[b], records.onX[b], position, xRule, statusSamples,
                      sampleSex, block.ownMarkers[b], block.dosages.data() + (size_t)b * n);
   };
   if ((int)records.onX.size() < block.count)
      records.onX.resize(block.count);
   const DecodedStore::Pass pass = store.Current();
   if (pass == DecodedStore::Pass::Replaying)
   {
      store.Load(block.index, records.decoded, records.onX, records.bytes);
      take(0, block.count);
   }
   else
   {
      const std::vector<int>& decodedSamples = store.Samples();
      int marker = 0;
      for (int r = 0; r < records.used; r++)
      {
         VcfRecord& record = records.records[r];
         const int markersOfRecord = record.Markers();
         if (!records.reader->Decode(record, decodedSamples, records.decoded.data() + marker,
                                     block.failure))
         {
            // The markers before the record are analysed, then the problem is reported.
            block.count = marker;
            block.ownMarkers.resize(marker);
            break;
         }
         const bool onX = AnalysedAsX(record.Chrom(), record.Position(), xRule);
         for (int b = marker; b < marker + markersOfRecord; b++)
            records.onX[b] = onX;
         take(marker, marker + markersOfRecord);
         marker += markersOfRecord;
      }
      if (pass == DecodedStore::Pass::Storing && block.failure.empty())
         store.Store(block.index, records.decoded.data(), records.onX.data(), block.count,
                     records.bytes);
   }
   KeepFilteredMarkers(markerFilter, block, n, records.keep);
   block.markers = block.ownMarkers.data();
}
