#include "input/DosageFileSource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstdint>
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
#include "base/Format.h"
#include "base/InputFile.h"
#include "base/TempFiles.h"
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

// A plain (not gzip) regular file mapped for reading (it must not be written: the pages are
// read-only); data is null when the file is compressed, empty, not regular or cannot be mapped, and then it is
// read as a stream.
struct MappedText
{
   char* data = nullptr;
   size_t size = 0;
   size_t start = 0;  // past a UTF-8 byte-order mark, which is not read (as the reader skips it)
   std::string signalMessage; // what SIGBUS writes while the file is mapped

   void Open(const char* path)
   {
      int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0)
         return;
      struct stat info;
      unsigned char magic[2] = {0, 0};
      if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
          pread(fd, magic, 2, 0) >= 0 && !(magic[0] == 0x1f && magic[1] == 0x8b))
      {
         void* memory = mmap(nullptr, (size_t)info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
         if (memory != MAP_FAILED)
         {
            data = static_cast<char*>(memory);
            size = (size_t)info.st_size;
            start = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
            madvise(memory, size, MADV_SEQUENTIAL);
            // A mapped file that another program cuts short raises SIGBUS where the missing
            // pages are read; the run then says why it ends. The text stays set while the
            // file is mapped, and only then can the signal come from it.
            signalMessage =
               Format("tarnwick: SIGBUS: the dosage file %s was cut short (by another program) "
                      "or could not be read while it was mapped; the run ends\n",
                      path);
            SetSignalMessage(SIGBUS, signalMessage.c_str());
         }
      }
      close(fd);
   }
   ~MappedText()
   {
      if (data != nullptr)
      {
         SetSignalMessage(SIGBUS, nullptr);
         munmap(data, size);
      }
   }
};

} // namespace

// A run of whole lines of the dosage file, as read, and what the converting thread found in
// it: the lines of persons of the pedigree (their rows, keys and whether the line was valid)
// and the lines with the wrong number of fields.
struct DosageFileSource::Batch
{
   std::vector<char> text;  // one byte more than size, for the NUL after the last line
   // The batch's lines: text's, or a run of the mapped file (read only, no NUL after it).
   char* data = nullptr;
   bool mapped = false;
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
   if (memoryLimit > 0)
   {
      for (size_t g = 0; g < groups.size(); g++)
         if (groups[g] != nullptr)
            munmap(groups[g], GroupBytes(compactGroup[g] != 0));
      for (int kind = 0; kind < 2; kind++)
         for (float* memory : freeGroups[kind])
            munmap(memory, GroupBytes(kind == 1));
   }
   if (spillFile >= 0)
      close(spillFile);
}

float* DosageFileSource::GroupMemory(bool compact, std::unique_lock<std::mutex>& lock)
{
   const size_t bytes = GroupBytes(compact);
   for (;;)
   {
      if (spillFailed)
         error("%s", spillFailure.c_str());
      std::vector<float*>& list = freeGroups[compact ? 1 : 0];
      if (!list.empty())
      {
         float* memory = list.back();
         list.pop_back();
         return memory;
      }
      std::vector<float*>& other = freeGroups[compact ? 0 : 1];
      // Past the limit only when every group held is being filled (the groups are sized so
      // that two for every thread fit).
      if (heldBytes + bytes <= memoryLimit ||
          (other.empty() && completeStart >= completeOrder.size()))
      {
         // Mapped, so that memory given back leaves the process at once (the allocator could
         // keep it).
         void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0);
         if (memory == MAP_FAILED)
            error("Not enough memory for the dosages of %d individuals at %d markers\n", rows,
                  markers);
         heldBytes += bytes;
         return static_cast<float*>(memory);
      }
      if (!other.empty())
      {
         // Memory of the other kind is given back to make room.
         munmap(other.back(), GroupBytes(!compact));
         other.pop_back();
         heldBytes -= GroupBytes(!compact);
         continue;
      }
      MoveOldestGroup(lock);
   }
}

bool DosageFileSource::MoveOldestGroup(std::unique_lock<std::mutex>& lock)
{
   if (completeStart >= completeOrder.size())
      return false;
   const int g = completeOrder[completeStart++];
   float* memory = groups[g];
   const bool compact = compactGroup[g] != 0;
   const size_t bytes = GroupBytes(compact);
   if (spillFile < 0)
      spillFile = OpenNamelessFile();
   off_t offset = fileEnd;
   fileEnd += (off_t)bytes;
   fileOffset[g] = offset;

   // Written without the lock: the other threads go on with their groups.
   lock.unlock();
   const char* from = reinterpret_cast<const char*>(memory);
   size_t left = bytes;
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
      error("%s", spillFailure.c_str());
   }
   groups[g] = nullptr;
   inMemory[g] = 0;
   freeGroups[compact ? 1 : 0].push_back(memory);
   spilledBytes += (long long)bytes;
   return true;
}

std::string DosageFileSource::NoMarkers() const
{
   return "the marker-information file lists no marker";
}

std::string DosageFileSource::NoIndividuals() const
{
   return "no individual of the dosage file is in " + personsName;
}

int DosageFileSource::AddMemoryRow(bool compact, RowCursor& cursor, void*& base)
{
   const int kind = compact ? 1 : 0;
   std::unique_lock<std::mutex> lock(rowMutex);
   if (cursor.next[kind] == cursor.end[kind] && memoryLimit > 0)
   {
      // The thread's group of this kind is complete; the new one has memory of its own.
      if (cursor.group[kind] >= 0)
         completeOrder.push_back(cursor.group[kind]);
      float* memory = GroupMemory(compact, lock);
      const int g = (int)groups.size();
      groups.push_back(memory);
      compactGroup.push_back(compact);
      inMemory.push_back(1);
      fileOffset.push_back(0);
      cursor.group[kind] = g;
      cursor.next[kind] = g * rowsPerGroup;
      cursor.end[kind] = cursor.next[kind] + rowsPerGroup;
   }
   else if (cursor.next[kind] == cursor.end[kind])
   {
      // A new group for this thread's rows, carved from a large slab. A row touches every
      // tile of its group, so with several converting threads the slabs go on huge pages
      // where the system offers them: fewer faults. One thread is faster without (the system
      // may compact memory to find a huge page).
      const size_t hugePage = (size_t)2 << 20;
      size_t bytes = (size_t)(tiles > 0 ? tiles : 1) * groupRows * tileMarkers *
                     (compact ? sizeof(std::uint16_t) : sizeof(float));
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
      cursor.next[kind] = (int)groups.size() * groupRows;
      cursor.end[kind] = cursor.next[kind] + groupRows;
      groups.push_back(reinterpret_cast<float*>(slabNext));
      compactGroup.push_back(compact);
      slabNext += bytes;
      slabLeft -= bytes;
   }
   rows++;
   const int row = cursor.next[kind]++;
   if (compact)
      base = const_cast<std::uint16_t*>(CompactTile(row, 0));
   else
      base = Tile(row, 0);
   return row;
}

void DosageFileSource::Convert(Batch& batch, std::vector<float>& spare, RowCursor& cursor,
                               Pedigree& ped)
{
   thread_local std::vector<std::uint16_t> codes;
   std::vector<char> withoutNul;
   if (codes.size() < spare.size())
      codes.resize(spare.size());
   const int expected = markers + 2;
   char* text = batch.data;  // read only, when mapped
   const size_t size = batch.size;
   if (!batch.mapped)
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

      // The line [start, i), with NUL bytes dropped; a NUL after it, but in the mapped
      // file, which is only read (the line break stands there, and the conversion reads
      // nothing past the line's length).
      char* line = text + start;
      int length = (int)(i - start);
      if (std::memchr(line, 0, length) != nullptr)
      {
         if (batch.mapped)
         {
            withoutNul.assign(line, line + length + 1);
            line = withoutNul.data();
         }
         int kept = 0;
         for (int k = 0; k < length; k++)
            if (line[k] != 0)
               line[kept++] = line[k];
         length = kept;
         line[length] = 0;
      }
      else if (!batch.mapped)
         line[length] = 0;
      start = ++i;
      long order = (batch.index << 32) + lineInBatch++;
      batch.lines = lineInBatch;

      int first;
      int end = DosageLine::FirstFieldEnd(line, length, first);
      if (end < 0)
         continue;

      int row = -1;
      bool inPedigree = false;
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
         inPedigree = ped.FindPerson(famid.c_str(), pid.c_str()) != nullptr;
      }

      int count;
      if (inPedigree)
      {
         DosageFieldCheck check;
         bool compact;
         count = DosageLine::ConvertFields(line, length, spare.data(), codes.data(), compact,
                                           markers, &check);
         bool valid = count == expected;
         if (valid)
         {
            // Into the tiles of a row of this thread's, 16 dosages at a time.
            void* base;
            row = AddMemoryRow(compact, cursor, base);
            const size_t stride = (size_t)rowsPerGroup * tileMarkers;
            for (int t = 0; t < tiles; t++)
            {
               int width = std::min(tileMarkers, markers - t * tileMarkers);
               if (compact)
                  std::memcpy(static_cast<std::uint16_t*>(base) + t * stride,
                              codes.data() + (size_t)t * tileMarkers,
                              sizeof(std::uint16_t) * width);
               else
                  std::memcpy(static_cast<float*>(base) + t * stride,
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
   if (batch.mapped && memoryLimit > 0)
   {
      // With a memory limit, the batch's whole pages of the mapped file are dropped at once,
      // so that a thread held up on another batch keeps none of the later ones resident
      // (the pages it shares with its neighbours go with the read prefix).
      const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
      const uintptr_t from = ((uintptr_t)batch.data + page - 1) / page * page;
      const uintptr_t to = ((uintptr_t)batch.data + batch.size) / page * page;
      if (to > from)
         madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
   }
}

int DosageFileSource::Open(const char* infofile, const char* dosefile, Pedigree& ped)
{
   StringArray lines;
   markers = ReadMarkerInfo(infofile, lines, markerFilter);
   tiles = (markers + tileMarkers - 1) / tileMarkers;
   if (memoryLimit > 0)
   {
      // Every converting thread fills a group of each kind at a time: groups of 64 rows when
      // the limit holds two of them for every thread, else as many rows as such groups in
      // the limit can have (at least one).
      const size_t rowBytes = (size_t)(tiles > 0 ? tiles : 1) * tileMarkers * sizeof(float);
      const size_t fit = memoryLimit / (2 * (size_t)threads * rowBytes);
      rowsPerGroup = fit >= (size_t)groupRows ? groupRows : fit >= 1 ? (int)fit : 1;
      groupBytes = rowBytes * rowsPerGroup;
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
   // A plain file is mapped: the converting threads read its lines in place, and no thread
   // copies the whole file.
   MappedText map;
   map.Open(dosefile);

   // This thread reads runs of whole lines; the converting threads split them into lines,
   // find the persons and convert their dosages. Batches go round between the two through a
   // queue and a free list.
   std::mutex mutex;
   std::condition_variable ready, returned;
   std::deque<Batch*> waiting;
   std::vector<Batch*> done;
   std::vector<std::unique_ptr<Batch>> owned;
   bool finished = false;

   // This thread reads, so that the readers and converters together keep to the budget; a
   // mapped file it only cuts into batches, which leaves it waiting nearly all the time, so
   // then every thread of the budget converts.
   int workers = threads > 1 ? (map.data != nullptr ? threads : threads - 1) : 0;
   std::vector<Batch*> free;

   auto work = [&](int) {
      SetFatalCapture(true);
      std::vector<float> spare(markers > 0 ? markers : 1);
      RowCursor cursor;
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
               Convert(*batch, spare, cursor, ped);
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
   // The mapped file's pages before every batch still out are read: they are dropped in
   // large steps (each drop interrupts every processor that runs this program), so that the
   // mapped file does not stay resident beside the matrix.
   std::vector<char> collected;
   std::vector<size_t> mappedEnd;
   size_t readPrefix = 0, droppedTo = 0;
   auto collect = [&](Batch* batch) {
      if (batch->mapped)
      {
         collected[batch->index] = 1;
         while (readPrefix < collected.size() && collected[readPrefix])
            readPrefix++;
         const size_t page = (size_t)sysconf(_SC_PAGESIZE);
         const size_t to = readPrefix > 0 ? mappedEnd[readPrefix - 1] / page * page : 0;
         if (to >= droppedTo + ((size_t)32 << 20))
         {
            madvise(map.data + droppedTo, to - droppedTo, MADV_DONTNEED);
            droppedTo = to;
         }
      }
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
   RowCursor cursor;
   auto dispatch = [&](Batch* batch) {
      if (workers == 0)
      {
         Convert(*batch, spare, cursor, ped);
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
      // Runs of whole lines of the mapped file, each ending after a line break; what follows
      // the last line break is read as below, into a batch of its own.
      for (size_t offset = map.start; map.data != nullptr && offset < map.size;)
      {
         size_t cut = std::min(offset + batchBytes, map.size);
         while (cut > offset && map.data[cut - 1] != '\n' && map.data[cut - 1] != '\r')
            cut--;
         if (cut == offset)
         {
            // A line longer than the batch: the batch ends after its line break.
            cut = LineBreakAfter(map.data, std::min(offset + batchBytes, map.size), map.size);
            if (cut == map.size)
            {
               carry.assign(map.data + offset, map.data + map.size);
               break;
            }
            cut++;
         }
         Batch* batch = take();
         batch->index = index++;
         batch->data = map.data + offset;
         batch->mapped = true;
         batch->size = cut - offset;
         batch->final = false;
         batch->startState = state;
         state = StateAfter(batch->data, batch->size, state);
         batchLines.push_back(0);
         collected.push_back(0);
         mappedEnd.push_back(cut);
         dispatch(batch);
         offset = cut;
         if (offset == map.size)
            break;
      }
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
            int got = map.data != nullptr ? 0 : ifread(dosage, text.data() + size, want);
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
         batch->data = text.data();
         batch->mapped = false;
         batch->size = size;
         batch->final = end;
         batch->startState = state;
         state = StateAfter(text.data(), size, state);
         batchLines.push_back(0);
         collected.push_back(0);
         mappedEnd.push_back(0);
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

const void* DosageFileSource::GroupTiles(int g, int firstTile, int lastTile,
                                         std::vector<float>& buffer) const
{
   const size_t offset = (size_t)firstTile * rowsPerGroup * tileMarkers;
   const bool compact = compactGroup[g] != 0;
   const size_t size = compact ? sizeof(std::uint16_t) : sizeof(float);
   if (inMemory[g])
      return reinterpret_cast<const char*>(groups[g]) + offset * size;
   const size_t count = (size_t)(lastTile - firstTile + 1) * rowsPerGroup * tileMarkers;
   if (buffer.size() < count)
      buffer.resize(count);
   ReadWhole(spillFile, buffer.data(), count * size, fileOffset[g] + (off_t)(offset * size),
             "the dosages");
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
   const float* codeValue = DosageCodeValues();
   if (spillFile >= 0)
   {
      // Group by group, from memory or from the file; each thread reads into its own buffer.
      thread_local std::vector<float> buffer;
      for (size_t k = 0; k < rowOrder.size();)
      {
         const int g = rowOrder[k].first / rowsPerGroup;
         const void* part = GroupTiles(g, firstTile, lastTile, buffer);
         const bool compact = compactGroup[g] != 0;
         for (; k < rowOrder.size() && rowOrder[k].first / rowsPerGroup == g; k++)
         {
            const int r = rowOrder[k].first % rowsPerGroup;
            const size_t j = (size_t)rowOrder[k].second;
            for (int t = firstTile; t <= lastTile; t++)
            {
               const int offset = t * tileMarkers - block.first;
               const int width = std::min(tileMarkers, block.count - offset);
               const size_t at = ((size_t)(t - firstTile) * rowsPerGroup + r) * tileMarkers;
               double* column = out + (size_t)offset * n + j;
               if (compact)
               {
                  const std::uint16_t* tile = static_cast<const std::uint16_t*>(part) + at;
                  for (int b = 0; b < width; b++)
                     column[(size_t)b * n] = codeValue[tile[b]];
               }
               else
               {
                  const float* tile = static_cast<const float*>(part) + at;
                  for (int b = 0; b < width; b++)
                     column[(size_t)b * n] = tile[b];
               }
            }
         }
      }
   }
   else
   {
      for (int t = firstTile; t <= lastTile; t++)
      {
         const int offset = t * tileMarkers - block.first;
         const int width = std::min(tileMarkers, block.count - offset);
         double* column = out + (size_t)offset * n;
         for (size_t j = 0; j < n; j++)
         {
            const int row = statusRows[j];
            if (!compactGroup.empty() && compactGroup[row / rowsPerGroup])
            {
               const std::uint16_t* tile = CompactTile(row, t);
               if (width == tileMarkers)
                  for (int b = 0; b < tileMarkers; b++)
                     column[(size_t)b * n + j] = codeValue[tile[b]];
               else
                  for (int b = 0; b < width; b++)
                     column[(size_t)b * n + j] = codeValue[tile[b]];
            }
            else
            {
               const float* tile = Tile(row, t);
               if (width == tileMarkers)
                  for (int b = 0; b < tileMarkers; b++)
                     column[(size_t)b * n + j] = tile[b];
               else
                  for (int b = 0; b < width; b++)
                     column[(size_t)b * n + j] = tile[b];
            }
         }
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
