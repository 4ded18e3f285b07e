#include "input/RecordStream.h"

#include <cstdio>

#include "input/ListFilter.h"
#include "input/SampleMatch.h"
#include "base/Error.h"
#include "pedigree/Pedigree.h"

bool RecordStreamSource::Filtered() const
{
   return markerFilter != nullptr && markerFilter->Active();
}

bool RecordStreamSource::Keeps(const std::string& name) const
{
   return markerFilter->Keeps(name);
}

void RecordStreamSource::SetMarkers(int count)
{
   markers = count;
   atStart = true;
   std::printf("   %d markers will be analyzed\n\n", markers);
   std::printf("Processing dosage file ...\n\n");
}

int RecordStreamSource::MatchFileSamples(const std::vector<std::string>& fileNames,
                                         Pedigree& ped, const char* path, const char* kind)
{
   std::vector<SampleMatch> matches = MatchSamples(fileNames, ped, path, kind);
   sampleSex.assign(matches.size(), 0);
   std::vector<int> matched;
   for (size_t s = 0; s < matches.size(); s++)
   {
      if (matches[s].person == nullptr)
         continue;
      samples.Set(String(matches[s].key.c_str()), (int)s);
      sampleSex[s] = matches[s].person->sex;
      matched.push_back((int)s);
   }
   store.SetSamples(std::move(matched), matches.size());
   NoteUnmatchedSamples(fileNames, matches, path, personsName, sampleFilter);
   return samples.PrintSummary();
}

void RecordStreamSource::BeginStatus(const std::vector<int>& rows)
{
   statusSamples = rows;
   nextMarker = 0;
   nextIndex = 0;
   if (store.Begin(rows, passes) == DecodedStore::Pass::Replaying)
      return;
   if (!atStart)
      Rewind();
   atStart = false;
}

bool RecordStreamSource::Wanted(RawRecords& records, int slot)
{
   const RecordPlace& place = records.places[slot];
   // A record with a problem is kept, to report it; one the door cannot name without
   // decoding it is filtered once decoded.
   if (place.problem || !Filtered() || !NameRecord(records, slot, names))
      return true;
   for (int k = 0; k < place.markers; k++)
      if (Keeps(names[k]))
         return true;
   return false;
}

bool RecordStreamSource::NextBlock(MarkerBlock& block, int count)
{
   RawRecords* records = dynamic_cast<RawRecords*>(block.state.get());
   if (records == nullptr)
   {
      block.state = NewRecords();
      records = static_cast<RawRecords*>(block.state.get());
   }
   // The blocks of the first pass, in the same order.
   if (store.Current() == DecodedStore::Pass::Replaying)
      return store.Next(block);
   // Whole records, until the block has count markers (a record of more markers than that
   // fills a block alone). Records that --xchr-model 0 or the marker filter leave out are
   // not decoded.
   records->used = 0;
   int taken = 0;
   bool end = false;
   while (taken < count)
   {
      const int slot = records->used;
      if (slot == (int)records->places.size())
         records->places.emplace_back();
      const RecordPlace& place = records->places[slot];
      const ReadResult result = ReadRecord(*records, slot, records->places[slot]);
      if (result != ReadResult::Record)
      {
         end = result == ReadResult::End;
         break;
      }
      records->places[slot].onX = AnalysedAsX(*place.chrom, place.position, xRule);
      // Model 0 leaves out the records of X (a record with a problem is kept, to report it).
      if (!place.problem && xRule.model == 0 && place.onX)
         continue;
      if (!Wanted(*records, slot))
         continue;
      records->used++;
      taken += place.markers;
   }
   // Records without a marker at the end of a block that is not the last still go through
   // Fill, which reports a problem one of them holds.
   if (taken == 0 && (records->used == 0 || end))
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

void RecordStreamSource::Fill(MarkerBlock& block)
{
   RawRecords& records = static_cast<RawRecords&>(*block.state);
   const size_t n = statusSamples.size();
   if ((int)records.decoded.size() < block.count)
      records.decoded.resize(block.count);
   if ((int)records.onX.size() < block.count)
      records.onX.resize(block.count);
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
         const RecordPlace& place = records.places[r];
         if (!DecodeRecord(records, r, decodedSamples, records.decoded.data() + marker,
                           block.failure))
         {
            // The markers before the record are analysed, then the problem is reported.
            block.count = marker;
            block.ownMarkers.resize(marker);
            break;
         }
         for (int b = marker; b < marker + place.markers; b++)
            records.onX[b] = place.onX;
         take(marker, marker + place.markers);
         marker += place.markers;
      }
      if (pass == DecodedStore::Pass::Storing && block.failure.empty())
         store.Store(block.index, records.decoded.data(), records.onX.data(), block.count,
                     records.bytes);
   }
   KeepFilteredMarkers(markerFilter, block, n, records.keep);
   block.markers = block.ownMarkers.data();
}
