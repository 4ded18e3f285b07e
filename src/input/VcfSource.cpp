#include "input/VcfSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "input/CommaList.h"
#include "input/DosageInput.h"
#include "input/ListFilter.h"
#include "base/Error.h"
#include "base/Format.h"
#include "pedigree/Pedigree.h"

// The raw records of a block, all of one file, decoded by the worker that fills it.
struct VcfSource::Records : RawRecords
{
   std::vector<VcfRecord> records;
   const VcfReader* reader = nullptr; // the file of the records
};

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
   // With --extract or --exclude, by the names the counting pass works out as decoding gives
   // them.
   return file.CountMarkers([&](const VcfCountedRecord& record) {
      return CountedMarkers(record.Chrom(), record.Position(), record.Markers(),
                            [&](int k) -> const std::string& { return record.Name(k); });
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
   std::vector<std::string> paths = SplitCommaList(path);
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
      if (contig.empty())
         continue;
      std::vector<std::string> contigs = reader.IndexedContigs();
      for (const std::unique_ptr<VcfReader>& other : others)
         for (const std::string& name : other->IndexedContigs())
            if (std::find(contigs.begin(), contigs.end(), name) == contigs.end())
               contigs.push_back(name);
      note("--region %s: the files' chromosomes are %s", reader.RangeText(r).c_str(),
           ChromosomeList(contigs).c_str());
      error("--region %s: none of the files %s has a contig %s\n", reader.RangeText(r).c_str(),
            this->path.c_str(), contig.c_str());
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
   current = 0;
   SetMarkers((int)count);
   return MatchFileSamples(reader.Samples(), ped, path, "VCF");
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

std::unique_ptr<RecordStreamSource::RawRecords> VcfSource::NewRecords() const
{
   return std::unique_ptr<RawRecords>(new Records);
}

void VcfSource::Rewind()
{
   if (current != 0)
      Switch(0);
   else
      reader.Rewind();
}

RecordStreamSource::ReadResult VcfSource::ReadRecord(RawRecords& raw, int slot,
                                                     RecordPlace& place)
{
   Records& records = static_cast<Records&>(raw);
   if (slot == (int)records.records.size())
      records.records.emplace_back();
   // A block holds records of one file: the next file starts a block.
   for (;;)
   {
      VcfReader& file = Current();
      if (slot == 0)
         records.reader = &file;
      const VcfRecord& record = records.records[slot];
      if (file.Read(records.records[slot]))
      {
         place.chrom = &record.Chrom();
         place.position = record.Position();
         place.markers = record.Markers();
         place.problem = VcfReader::HasProblem(record);
         return ReadResult::Record;
      }
      if (current == (int)others.size())
         return ReadResult::End;
      if (slot > 0)
         return ReadResult::BlockEnd;
      Switch(current + 1);
   }
}

bool VcfSource::NameRecord(RawRecords& raw, int slot, std::vector<std::string>& names)
{
   Records& records = static_cast<Records&>(raw);
   return records.reader->NameRecord(records.records[slot], names);
}

bool VcfSource::DecodeRecord(RawRecords& raw, int r, const std::vector<int>& decodedSamples,
                             DecodedMarker* decoded, std::string& failure)
{
   Records& records = static_cast<Records&>(raw);
   return records.reader->Decode(records.records[r], decodedSamples, decoded, failure);
}
