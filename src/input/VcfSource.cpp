#include "input/VcfSource.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "input/DosageInput.h"
#include "base/Error.h"
#include "pedigree/Pedigree.h"

// The raw records of a block, decoded by the worker that fills it.
struct VcfSource::Records : SourceBlockState
{
   std::vector<VcfRecord> records;
   int used = 0;
   std::vector<VcfMarker> decoded;
};

VcfSource::VcfSource(int threads) : threads(threads), keyRows(32)
{
}

int VcfSource::Open(const char* path, const char* region, Pedigree& ped)
{
   std::printf("\nLoading marker information ...\n");

   // The file is read once to count its markers and again for every affection status.
   RefuseIrregularFile(path);

   reader.SetThreads(threads > 1 ? (threads < 4 ? threads : 4) : 0);
   reader.Open(path, region != nullptr && region[0] ? region : nullptr);
   long long count = reader.CountMarkers();
   if (reader.RecordsWithoutAlternative() > 0)
      note("%lld records with ALT '.' (no alternative allele) were skipped",
           reader.RecordsWithoutAlternative());
   if (count > 0x7fffffff)
      error("The file %s has more than %d markers; split it with --region\n", path, 0x7fffffff);
   markers = (int)count;
   atStart = true;
   std::printf("   %d markers will be analyzed\n\n", markers);

   std::printf("Processing dosage file ...\n\n");
   std::vector<VcfSampleMatch> matches = MatchSamples(reader.Samples(), ped, path);
   return KeepMatchedSamples(matches, keyRows, path);
}

int VcfSource::RowOf(const String& key) const
{
   int slot = keyRows.Find(key);
   return slot < 0 ? -1 : keyRows.Integer(slot);
}

void VcfSource::BeginStatus(const std::vector<int>& rows)
{
   statusSamples = rows;
   if (!atStart)
      reader.Rewind();
   atStart = false;
   nextMarker = 0;
   nextIndex = 0;
}

bool VcfSource::NextBlock(MarkerBlock& block, int count)
{
   Records* records = dynamic_cast<Records*>(block.state.get());
   if (records == nullptr)
   {
      records = new Records;
      block.state.reset(records);
   }
   // Whole records, until the block has count markers (a record of more ALT alleles than
   // that fills a block alone).
   records->used = 0;
   int taken = 0;
   while (taken < count)
   {
      if (records->used == (int)records->records.size())
         records->records.emplace_back();
      VcfRecord& record = records->records[records->used];
      if (!reader.Read(record))
         break;
      records->used++;
      taken += record.Markers();
   }
   if (taken == 0)
      return false;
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
   int marker = 0;
   for (int r = 0; r < records.used; r++)
   {
      VcfRecord& record = records.records[r];
      const int markersOfRecord = record.Markers();
      if (!reader.Decode(record, statusSamples, records.decoded.data() + marker, block.failure))
      {
         // The markers before the record are analysed, then the problem is reported.
         block.count = marker;
         block.ownMarkers.resize(marker);
         break;
      }
      for (int b = marker; b < marker + markersOfRecord; b++)
      {
         VcfMarker& decoded = records.decoded[b];
         block.ownMarkers[b] = decoded.fields;
         double* column = block.dosages.data() + (size_t)b * n;
         for (size_t j = 0; j < n; j++)
            column[j] = decoded.dosages[j];
      }
      marker += markersOfRecord;
   }
   block.markers = block.ownMarkers.data();
}
