#include "input/DosageFileSource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "input/DosageInput.h"
#include "input/NamelessFile.h"
#include "input/ListFilter.h"
#include "input/Marker.h"
#include "base/Error.h"
#include "base/InputFile.h"
#include "base/StringArray.h"
#include "pedigree/Pedigree.h"
#include "Threads.h"

namespace
{

// Lines are handed to the converting threads in batches of about this many bytes.
const size_t batchBytes = 1 << 20;

// The position of the first line break (CR or LF) from i on, or size; text[size] is a NUL.
inline size_t LineBreakAfter(const char* text, size_t i, size_t size)
{
#ifdef __SSE2__
   const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
   for (; i + 16 <= size; i += 16)
   {
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      unsigned hits = (unsigned)_mm_movemask_epi8(
         _mm_or_si128(_mm_cmpeq_epi8(c, lf), _mm_cmpeq_epi8(c, cr)));
      if (hits != 0)
         return i + (size_t)__builtin_ctz(hits);
   }
#endif
   while (i < size && text[i] != '\n' && text[i] != '\r')
      i++;
   return i;
}

// The line-break state after size characters of text read from state: the CR or LF that
// would pair with a following LF or CR, or 0.
char StateAfter(const char* text, size_t size, char state)
{
   // Only the run of line breaks at the end matters; before it stands another character.
   size_t start = size;
   while (start > 0 && (text[start - 1] == '\n' || text[start - 1] == '\r'))
      start--;
   char last = start > 0 ? 0 : state;
   for (size_t i = start; i < size; i++)
   {
      char c = text[i];
      if ((c == '\n' && last == '\r') || (c == '\r' && last == '\n'))
         last = 0;
      else
         last = c;
   }
   return last;
}

} // namespace

// A run of whole lines of the dosage file, as read, and what the converting thread found in
// it: the lines of persons of the pedigree (their rows, keys and whether the line was valid)
// and the lines with the wrong number of fields.
struct DosageFileSource::Batch
{
   std::vector<char> text;  // one byte more than size, for the NUL after the last line
   size_t size = 0;
   long index = 0;          // batches are numbered in file order
   bool final = false;      // the last batch: what follows its last line break is a line
   char startState = 0;     // the line-break state before the batch (a CR or LF of a pair)
   long lines = 0;          // lines found in the batch

   struct Person
   {
      long line;  // the line's order in the file: batch index and line within it
      int row;
      bool valid;
      std::string key;
      DosageFieldCheck check;
   };
   std::vector<Person> persons;
   std::vector<Mismatch> mismatches;
   bool failed = false;
   FatalCondition fatal;

   void Clear()
   {
      size = 0;
      lines = 0;
      final = false;
      persons.clear();
      mismatches.clear();
      failed = false;
   }
};

DosageFileSource::DosageFileSource(int threads, size_t memoryLimit)
   : threads(threads < 1 ? 1 : threads), memoryLimit(memoryLimit)
{
}

DosageFileSource::~DosageFileSource()
{
   for (char* slab : slabs)
      std::free(slab);
   for (float* memory : groupMemory)
      std::free(memory);
   if (spillFile >= 0)
      close(spillFile);
}

float* DosageFileSource::GroupMemory(std::unique_lock<std::mutex>& lock)
{
   for (;;)
   {
      if (spillFailed)
         error("%s", spillFailure.c_str());
      if (!freeGroups.empty())
      {
         float* memory = freeGroups.back();
         freeGroups.pop_back();
         return memory;
      }
      if ((int)groupMemory.size() < memoryGroups)
      {
         float* memory = static_cast<float*>(std::malloc(groupBytes));
         if (memory == nullptr)
            error("Not enough memory for the dosages of %d individuals at %d markers\n", rows,
                  markers);
         groupMemory.push_back(memory);
         return memory;
      }
      // Every group's memory is taken: wait for the oldest group to be complete (its rows
      // are being converted by threads that wait for nothing) or for another thread to move
      // it out.
      if (!MoveOldestGroup(lock))
         groupChanged.wait(lock);
   }
}

bool DosageFileSource::MoveOldestGroup(std::unique_lock<std::mutex>& lock)
{
   if (memoryOrderStart >= memoryOrder.size())
      return false;
   const int g = memoryOrder[memoryOrderStart];
   if (finishedRows[g] < rowsPerGroup)
      return false;
   memoryOrderStart++;
   float* memory = groups[g];
   if (spillFile < 0)
      spillFile = OpenNamelessFile();

   // Written without the lock: the other threads go on with the groups in memory.
   lock.unlock();
   const char* from = reinterpret_cast<const char*>(memory);
   size_t left = groupBytes;
   off_t offset = (off_t)g * (off_t)groupBytes;
   int failure = 0;
   while (left > 0)
   {
      ssize_t written = pwrite(spillFile, from, left, offset);
      if (written < 0 && errno == EINTR)
         continue;
      if (written <= 0)
      {
         failure = written < 0 ? errno : ENOSPC;
         break;
      }
      from += written;
      left -= (size_t)written;
      offset += written;
   }
   lock.lock();
   if (failure != 0)
   {
      spillFailed = true;
      spillFailure = std::string("The temporary file of the dosages cannot be written (") +
                     std::strerror(failure) + ")\n";
      groupChanged.notify_all();
      error("%s", spillFailure.c_str());
   }
   groups[g] = nullptr;
   inMemory[g] = 0;
   freeGroups.push_back(memory);
   spilledBytes += (long long)groupBytes;
   groupChanged.notify_all();
   return true;
}

std::string DosageFileSource::NoMarkers() const
{
   return "the marker-information file lists no marker";
}

std::string DosageFileSource::NoIndividuals() const
{
   return "no individual of the dosage file is in the pedigree";
}

int DosageFileSource::AddRow(float*& base)
{
   std::unique_lock<std::mutex> lock(rowMutex);
   if (memoryLimit > 0)
   {
      const int row = rows++;
      const int g = row / rowsPerGroup;
      if (row % rowsPerGroup == 0)
      {
         groups.push_back(nullptr);
         finishedRows.push_back(0);
         inMemory.push_back(0);
         float* memory = GroupMemory(lock);
         groups[g] = memory;
         inMemory[g] = 1;
         memoryOrder.push_back(g);
         groupChanged.notify_all();
         // Room for the next group, made now when the oldest group is complete.
         if (freeGroups.empty() && (int)groupMemory.size() >= memoryGroups)
            MoveOldestGroup(lock);
      }
      else
         groupChanged.wait(lock, [&] { return spillFailed || inMemory[g]; });
      if (spillFailed)
         error("%s", spillFailure.c_str());
      base = Tile(row, 0);
      return row;
   }
   if (rows % groupRows == 0)
   {
      // Groups are carved from large slabs. A row touches every tile of its group, so with
      // several converting threads the slabs go on huge pages where the system offers them:
      // small pages would be faulted in by all threads at once. One thread is faster without
      // (the system may compact memory to find a huge page).
      const size_t hugePage = (size_t)2 << 20;
      size_t bytes = (size_t)(tiles > 0 ? tiles : 1) * groupRows * tileMarkers * sizeof(float);
      if (slabLeft < bytes)
      {
         // Slabs double from one huge page to 64 MB, so that a small study takes little.
         size_t slab = std::max(bytes, slabs.size() < 5 ? hugePage << slabs.size() : (size_t)64 << 20);
         slab = (slab + hugePage - 1) / hugePage * hugePage;
         char* memory = static_cast<char*>(std::aligned_alloc(hugePage, slab));
         if (memory == nullptr)
            error("Not enough memory for the dosages of %d individuals at %d markers\n",
                  rows + 1, markers);
#ifdef MADV_HUGEPAGE
         if (threads > 1)
            madvise(memory, slab, MADV_HUGEPAGE);
#endif
         slabs.push_back(memory);
         slabNext = memory;
         slabLeft = slab;
      }
      groups.push_back(reinterpret_cast<float*>(slabNext));
      slabNext += bytes;
      slabLeft -= bytes;
   }
   base = Tile(rows, 0);
   return rows++;
}

void DosageFileSource::RowDone(int row)
{
   if (memoryLimit == 0)
      return;
   std::lock_guard<std::mutex> lock(rowMutex);
   if (++finishedRows[row / rowsPerGroup] == rowsPerGroup)
      groupChanged.notify_all();
}

void DosageFileSource::Convert(Batch& batch, std::vector<float>& spare, Pedigree& ped)
{
   const int expected = markers + 2;
   char* text = batch.text.data();
   const size_t size = batch.size;
   text[size] = 0;
   std::string famid, pid;

   // Lines end at LF, CR, CR LF or LF CR; a batch begins and ends after a line break.
   char last = batch.startState;
   size_t start = 0;
   long lineInBatch = 0;
   for (size_t i = 0; i <= size;)
   {
      if (i < size && text[i] != '\n' && text[i] != '\r')
      {
         i = LineBreakAfter(text, i, size);
         last = text[i - 1];
         continue;
      }
      if (i == size && !batch.final)
         break;
      char c = text[i];
      if (i < size && ((c == '\n' && last == '\r') || (c == '\r' && last == '\n')))
      {
         // The second half of a pair: the line ended at the first half.
         last = 0;
         start = ++i;
         continue;
      }
      last = c;

      // The line [start, i), with NUL bytes dropped and a NUL after it.
      char* line = text + start;
      int length = (int)(i - start);
      if (std::memchr(line, 0, length) != nullptr)
      {
         int kept = 0;
         for (int k = 0; k < length; k++)
            if (line[k] != 0)
               line[kept++] = line[k];
         length = kept;
      }
      line[length] = 0;
      start = ++i;
      long order = (batch.index << 32) + lineInBatch++;
      batch.lines = lineInBatch;

      int first;
      int end = DosageLine::FirstFieldEnd(line, length, first);
      if (end < 0)
         continue;

      int row = -1;
      float* base = nullptr;
      const char* key = line + first;
      const char* arrow = nullptr;
      for (const char* p = key; p + 1 < line + end; p++)
         if (p[0] == '-' && p[1] == '>')
         {
            arrow = p;
            break;
         }
      if (arrow != nullptr)
      {
         famid.assign(key, arrow - key);
         pid.assign(arrow + 2, line + end - (arrow + 2));
         if (ped.FindPerson(famid.c_str(), pid.c_str()) != nullptr)
            row = AddRow(base);
      }

      int count;
      if (row >= 0)
      {
         // The row is finished however this ends, its dosages written or not.
         struct Finished
         {
            DosageFileSource& source;
            int row;
            ~Finished() { source.RowDone(row); }
         } finished{*this, row};
         DosageFieldCheck check;
         count = DosageLine::ConvertFields(line, length, spare.data(), markers, &check);
         bool valid = count == expected;
         if (valid)
         {
            // Into the tiles of the row, 16 dosages at a time.
            for (int t = 0; t < tiles; t++)
            {
               int width = std::min(tileMarkers, markers - t * tileMarkers);
               std::memcpy(base + (size_t)t * rowsPerGroup * tileMarkers,
                           spare.data() + (size_t)t * tileMarkers, sizeof(float) * width);
            }
         }
         batch.persons.push_back({order, row, valid, std::string(key, end - first), check});
      }
      else
         count = DosageLine::CountFields(line, length);
      if (count != expected)
         batch.mismatches.push_back({order, count - 2, std::string(key, end - first)});
   }
}

int DosageFileSource::Open(const char* infofile, const char* dosefile, Pedigree& ped)
{
   StringArray lines;
   markers = ReadMarkerInfo(infofile, lines, markerFilter);
   tiles = (markers + tileMarkers - 1) / tileMarkers;
   if (memoryLimit > 0)
   {
      // Groups of 64 rows when the limit holds two of them, else as many rows as two groups
      // in the limit can have (at least one).
      const size_t rowBytes = (size_t)(tiles > 0 ? tiles : 1) * tileMarkers * sizeof(float);
      const size_t fit = memoryLimit / (2 * rowBytes);
      rowsPerGroup = fit >= (size_t)groupRows ? groupRows : fit >= 1 ? (int)fit : 1;
      groupBytes = rowBytes * rowsPerGroup;
      memoryGroups = (int)std::max<size_t>(1, std::min<size_t>(memoryLimit / groupBytes, 1 << 30));
   }
   fields.resize(markers > 0 ? markers : 0);
   for (int m = 0; m < markers; m++)
      fields[m] = SplitMarkerLine(lines[m + 1].c_str());
   keptMarkers = markers;
   if (markerFilter != nullptr && markerFilter->Active())
   {
      keep.assign(fields.size(), 0);
      keptBefore.assign(fields.size() + 1, 0);
      for (int m = 0; m < markers; m++)
      {
         keep[m] = markerFilter->Keeps(fields[m].name);
         keptBefore[m + 1] = keptBefore[m] + keep[m];
         if (keep[m])
            keptFields.push_back(fields[m]);
      }
      keptMarkers = keptBefore[markers];
   }

   std::printf("Processing dosage file ...\n\n");

   IFILE dosage(dosefile, "rb");
   if (dosage.OpenFailed())
      openError(dosefile, dosage.openErrno, "Dosage file %s can not be opened\n\n", dosefile);
   RefuseIrregularFile(dosefile);

   // This thread reads runs of whole lines; the converting threads split them into lines,
   // find the persons and convert their dosages. Batches go round between the two through a
   // queue and a free list.
   std::mutex mutex;
   std::condition_variable ready, returned;
   std::deque<Batch*> waiting;
   std::vector<Batch*> done;
   std::vector<std::unique_ptr<Batch>> owned;
   bool finished = false;

   // This thread reads, so that the readers and converters together keep to the budget.
   int workers = threads > 1 ? threads - 1 : 0;
   std::vector<Batch*> free;

   auto work = [&](int) {
      SetFatalCapture(true);
      std::vector<float> spare(markers > 0 ? markers : 1);
      for (;;)
      {
         Batch* batch;
         {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return finished || !waiting.empty(); });
            if (waiting.empty())
               return;
            batch = waiting.front();
            waiting.pop_front();
         }
         try
         {
            try
            {
               Convert(*batch, spare, ped);
            }
            catch (const std::bad_alloc&)
            {
               error("Not enough memory\n");
            }
         }
         catch (const FatalCondition& condition)
         {
            batch->failed = true;
            batch->fatal = condition;
         }
         {
            std::lock_guard<std::mutex> lock(mutex);
            done.push_back(batch);
         }
         returned.notify_one();
      }
   };
   // With no converting thread, this thread converts what it reads.
   auto stop = [&]() {
      {
         std::lock_guard<std::mutex> lock(mutex);
         finished = true;
      }
      ready.notify_all();
   };
   WorkerPool pool;
   workers = pool.Start(workers, work, stop);

   // Batches are made as they are needed, up to two more than there are converting threads.
   const size_t inFlight = (size_t)(workers > 0 ? workers : 1) + 2;

   // What the converting threads found, gathered as batches come back.
   std::vector<Mismatch> found;
   std::vector<Batch::Person> persons;
   bool failed = false;
   FatalCondition fatal;
   std::vector<long> batchLines;
   auto collect = [&](Batch* batch) {
      batchLines[batch->index] = batch->lines;
      for (Mismatch& m : batch->mismatches)
         found.push_back(std::move(m));
      for (Batch::Person& p : batch->persons)
         persons.push_back(std::move(p));
      if (batch->failed && !failed)
      {
         failed = true;
         fatal = batch->fatal;
      }
      batch->Clear();
      free.push_back(batch);
   };
   std::vector<float> spare(markers > 0 ? markers : 1);
   auto dispatch = [&](Batch* batch) {
      if (workers == 0)
      {
         Convert(*batch, spare, ped);
         collect(batch);
         return;
      }
      {
         std::lock_guard<std::mutex> lock(mutex);
         waiting.push_back(batch);
      }
      ready.notify_one();
   };
   // A free batch, once the converting threads have handed one back.
   auto take = [&]() {
      if (free.empty() && owned.size() < inFlight)
      {
         owned.emplace_back(new Batch);
         owned.back()->text.resize(batchBytes + 1);
         free.push_back(owned.back().get());
      }
      if (free.empty())
      {
         std::vector<Batch*> back;
         {
            std::unique_lock<std::mutex> lock(mutex);
            returned.wait(lock, [&] { return !done.empty(); });
            back.swap(done);
         }
         for (Batch* b : back)
            collect(b);
      }
      Batch* batch = free.back();
      free.pop_back();
      return batch;
   };

   // A failure while reading (a damaged file, no memory) is reported after the lines read
   // before it, as a reading in one go would.
   bool capturing = SetFatalCapture(true);
   try
   {
      std::vector<char> carry;
      long index = 0;
      bool end = false;
      char state = 0;
      while (!end)
      {
         Batch* batch = take();
         batch->index = index++;
         std::vector<char>& text = batch->text;
         size_t size = carry.size();
         if (text.size() < size + batchBytes + 1)
            text.resize(size + batchBytes + 1);
         if (size > 0)
            std::memcpy(text.data(), carry.data(), size);
         carry.clear();

         // Fill the batch and keep back what follows its last line break. A line break pair
         // cut in two gives an empty line more, and empty lines are skipped.
         for (;;)
         {
            int want = (int)std::min<size_t>(text.size() - 1 - size, 1 << 30);
            int got = ifread(dosage, text.data() + size, want);
            if (got == 0)
            {
               end = true;
               break;
            }
            size_t cut = size + got;
            while (cut > size && text[cut - 1] != '\n' && text[cut - 1] != '\r')
               cut--;
            if (cut == size && size > 0)
            {
               // Look for a line break in what came before as well.
               cut = size;
               while (cut > 0 && text[cut - 1] != '\n' && text[cut - 1] != '\r')
                  cut--;
            }
            size += got;
            if (cut > 0)
            {
               carry.assign(text.begin() + cut, text.begin() + size);
               size = cut;
               break;
            }
            // A line longer than the batch: make room and read on.
            text.resize(text.size() * 2);
         }
         batch->size = size;
         batch->final = end;
         batch->startState = state;
         state = StateAfter(text.data(), size, state);
         batchLines.push_back(0);
         dispatch(batch);
      }
   }
   catch (const FatalCondition& condition)
   {
      failed = true;
      fatal = condition;
   }
   catch (const std::bad_alloc&)
   {
      failed = true;
      fatal = FatalCondition{false, "Not enough memory\n"};
   }
   SetFatalCapture(capturing);

   pool.Stop();
   for (Batch* b : done)
      collect(b);
   done.clear();
   ifclose(dosage);

   std::stable_sort(found.begin(), found.end(),
                    [](const Mismatch& a, const Mismatch& b) { return a.line < b.line; });
   for (const Mismatch& m : found)
      std::printf("Expecting %d markers, but found %d markers for individuals %s\n", markers,
                  m.markers, m.key.c_str());
   mismatches = std::move(found);
   if (failed)
      ReportFatalCondition(fatal);

   // Line numbers from the lines of the batches before.
   std::vector<long long> firstLine(batchLines.size() + 1, 1);
   for (size_t b = 0; b < batchLines.size(); b++)
      firstLine[b + 1] = firstLine[b] + batchLines[b];
   for (const Batch::Person& p : persons)
      if (p.valid && (p.check.notNumbers > 0 || p.check.outOfRange > 0))
         rowChecks.push_back({p.row, firstLine[p.line >> 32] + (p.line & 0xffffffffL), p.check});

   // Of two valid lines with one key the later one gives the dosages.
   std::sort(persons.begin(), persons.end(),
             [](const Batch::Person& a, const Batch::Person& b) { return a.line < b.line; });
   String key;
   for (const Batch::Person& p : persons)
      if (p.valid)
      {
         key = p.key.c_str();
         samples.Set(key, p.row);
      }

   if (spilledBytes > 0)
      note("the dosages exceed the memory limit: %lld MB of them are kept in a temporary file",
           (spilledBytes + (1 << 20) - 1) >> 20);
   return samples.PrintSummary();
}

DosageTextSummary DosageFileSource::TextSummary(const std::vector<char>& usedRows) const
{
   DosageTextSummary summary;
   for (const RowCheck& c : rowChecks)
      if (c.row < (int)usedRows.size() && usedRows[c.row])
         summary.Add(c.line, c.check);
   return summary;
}

void DosageFileSource::BeginStatus(const std::vector<int>& selectedRows)
{
   statusRows = selectedRows;
   rowOrder.clear();
   if (spillFile >= 0)
   {
      // Blocks are gathered group by group, so that each group's part is read once.
      for (size_t j = 0; j < statusRows.size(); j++)
         rowOrder.push_back({statusRows[j], (int)j});
      std::sort(rowOrder.begin(), rowOrder.end());
   }
   nextMarker = 0;
   nextIndex = 0;
   for (const Mismatch& m : mismatches)
      std::printf("Expecting %d markers, but found %d markers for individual %s\n", markers,
                  m.markers, m.key.c_str());
}

bool DosageFileSource::NextBlock(MarkerBlock& block, int count)
{
   if (nextMarker >= markers)
      return false;
   // Blocks start on a tile.
   count = (count + tileMarkers - 1) / tileMarkers * tileMarkers;
   block.index = nextIndex++;
   block.first = nextMarker;
   block.count = std::min(count, markers - nextMarker);
   block.markers = fields.data() + block.first;
   nextMarker += block.count;
   return true;
}

const float* DosageFileSource::GroupTiles(int g, int firstTile, int lastTile,
                                          std::vector<float>& buffer) const
{
   const size_t offsetFloats = (size_t)firstTile * rowsPerGroup * tileMarkers;
   if (inMemory[g])
      return groups[g] + offsetFloats;
   const size_t count = (size_t)(lastTile - firstTile + 1) * rowsPerGroup * tileMarkers;
   if (buffer.size() < count)
      buffer.resize(count);
   ReadWhole(spillFile, buffer.data(), count * sizeof(float),
             (off_t)g * (off_t)groupBytes + (off_t)(offsetFloats * sizeof(float)), "the dosages");
   return buffer.data();
}

void DosageFileSource::Fill(MarkerBlock& block)
{
   const size_t n = statusRows.size();
   block.failure.clear();
   block.dosages.resize((size_t)block.count * n);
   double* out = block.dosages.data();
   const int firstTile = block.first / tileMarkers;
   const int lastTile = (block.first + block.count - 1) / tileMarkers;
   if (spillFile >= 0)
   {
      // Group by group, from memory or from the file; each thread reads into its own buffer.
      thread_local std::vector<float> buffer;
      for (size_t k = 0; k < rowOrder.size();)
      {
         const int g = rowOrder[k].first / rowsPerGroup;
         const float* part = GroupTiles(g, firstTile, lastTile, buffer);
         for (; k < rowOrder.size() && rowOrder[k].first / rowsPerGroup == g; k++)
         {
            const int r = rowOrder[k].first % rowsPerGroup;
            const size_t j = (size_t)rowOrder[k].second;
            for (int t = firstTile; t <= lastTile; t++)
            {
               const int offset = t * tileMarkers - block.first;
               const int width = std::min(tileMarkers, block.count - offset);
               const float* tile = part + ((size_t)(t - firstTile) * rowsPerGroup + r) * tileMarkers;
               double* column = out + (size_t)offset * n + j;
               for (int b = 0; b < width; b++)
                  column[(size_t)b * n] = tile[b];
            }
         }
      }
      return;
   }
   for (int t = firstTile; t <= lastTile; t++)
   {
      const int offset = t * tileMarkers - block.first;
      const int width = std::min(tileMarkers, block.count - offset);
      double* column = out + (size_t)offset * n;
      if (width == tileMarkers)
         for (size_t j = 0; j < n; j++)
         {
            const float* tile = Tile(statusRows[j], t);
            for (int b = 0; b < tileMarkers; b++)
               column[(size_t)b * n + j] = tile[b];
         }
      else
         for (size_t j = 0; j < n; j++)
         {
            const float* tile = Tile(statusRows[j], t);
            for (int b = 0; b < width; b++)
               column[(size_t)b * n + j] = tile[b];
         }
   }
   // The dosages of every marker of the block's tiles are read; those of the markers that
   // are not tested are dropped.
   if (!keep.empty())
   {
      const int first = block.first;
      KeepMarkers(block, n, keep.data() + first);
      block.markers = keptFields.data() + keptBefore[first];
   }
}
