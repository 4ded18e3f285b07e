/*
 * Holds the dosages of the pedigree's persons in memory and hands them out by blocks of markers.
 * Open reads the lines in one thread, gives each line of a pedigree person a matrix row, lets a
 * pool convert the batches and at the end maps each key to its valid row. BeginStatus then sets
 * the rows of one status, after which NextBlock names ranges of markers and Fill copies them into
 * columns. Rows lie in groups that stay where they were allocated, each divided into tiles of
 * neighbouring markers, so Fill reads memory that lies close together.
 */
#include "DosageFileSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "DosageInput.h"
#include "Report.h"
#include "base/Error.h"
#include "base/InputFile.h"
#include "base/StringArray.h"
#include "pedigree/Pedigree.h"

namespace
{

// Lines are handed to the converting threads in batches of about this many bytes or lines.
const size_t batchBytes = 1 << 20;
const int batchLines = 256;

} // namespace

// Lines read from the dosage file, each followed by a NUL, with what the converting thread
// found in them.
struct DosageFileSource::Batch
{
   std::vector<char> text;
   // Offsets into text rather than pointers, because text can move as it grows.
   std::vector<size_t> start;
   std::vector<int> length;
   std::vector<int> row;    // the matrix row of a line of a person of the pedigree, else -1
   // Worked out by the reading thread, since groups may be growing while a batch is converted.
   std::vector<float*> base; // that row's dosages of tile 0 (null for -1)
   std::vector<long> line;  // line numbers, from 1

   std::vector<Mismatch> mismatches;
   // Kept here until collect enters them in rowValid, which the reading thread may be enlarging
   // meanwhile.
   std::vector<int> validRows;
   bool failed = false;
   FatalCondition fatal;

   int Lines() const { return (int)start.size(); }
   void Clear()
   {
      text.clear();
      start.clear();
      length.clear();
      row.clear();
      base.clear();
      line.clear();
      mismatches.clear();
      validRows.clear();
      failed = false;
   }
};

DosageFileSource::DosageFileSource(int threads) : threads(threads < 1 ? 1 : threads), keyRows(32)
{
}

DosageFileSource::~DosageFileSource()
{
   for (float* group : groups)
      std::free(group);
}

// Gives rows only after Open, which fills keyRows at its end.
int DosageFileSource::RowOf(const String& key) const
{
   int slot = keyRows.Find(key);
   return slot < 0 ? -1 : keyRows.Integer(slot);
}

int DosageFileSource::AddRow()
{
   // A new group starts at every multiple of groupRows. Earlier groups do not move, so tile
   // addresses already given to batches stay valid.
   if (rows % groupRows == 0)
   {
      size_t floats = (size_t)(tiles > 0 ? tiles : 1) * groupRows * tileMarkers;
      float* group = static_cast<float*>(std::malloc(floats * sizeof(float)));
      if (group == nullptr)
         error("Not enough memory for the dosages of %d individuals at %d markers\n", rows + 1,
               markers);
      groups.push_back(group);
   }
   rowValid.push_back(0);
   return rows++;
}

// Can run in several threads at once, so it writes only to its own batch, its spare buffer and the
// tiles of the rows in that batch; a row belongs to a single line.
void DosageFileSource::Convert(Batch& batch, std::vector<float>& spare)
{
   const int expected = markers + 2;
   for (int i = 0; i < batch.Lines(); i++)
   {
      const char* text = batch.text.data() + batch.start[i];
      const int length = batch.length[i];
      const int row = batch.row[i];
      int count;
      if (row >= 0)
      {
         // Converted into spare first, so a line with a wrong number of fields leaves the tiles
         // untouched.
         count = DosageLine::ConvertFields(text, length, spare.data(), markers);
         if (count == expected)
         {
            // Into the tiles of the row, 16 dosages at a time.
            for (int t = 0; t < tiles; t++)
            {
               // The last tile may be partly filled: 40 markers in tiles of 16 give widths 16, 16
               // and 8.
               int width = std::min(tileMarkers, markers - t * tileMarkers);
               std::memcpy(batch.base[i] + (size_t)t * groupRows * tileMarkers, spare.data() + (size_t)t * tileMarkers,
                           sizeof(float) * width);
            }
            batch.validRows.push_back(row);
            continue;
         }
      }
      else
         count = DosageLine::CountFields(text, length);
      // The two fields before the dosages are not markers, hence count - 2 in the report. Lines of
      // persons outside the pedigree are counted too, without conversion.
      if (count != expected && count > 0)
      {
         int first;
         int end = DosageLine::FirstFieldEnd(text, length, first);
         batch.mismatches.push_back({batch.line[i], count - 2, std::string(text + first, end - first)});
      }
   }
}

int DosageFileSource::Open(const char* infofile, const char* dosefile, Pedigree& ped)
{
   StringArray lines;
   markers = ReadMarkerInfo(infofile, lines);
   tiles = (markers + tileMarkers - 1) / tileMarkers;
   fields.resize(markers > 0 ? markers : 0);
   for (int m = 0; m < markers; m++)
      fields[m] = SplitMarkerLine(lines[m + 1].c_str());

   std::printf("Processing dosage file ...\n\n");

   IFILE dosage(dosefile, "rb");
   if (dosage.OpenFailed())
      error("Dosage file %s can not be opened\n\n", dosefile);
   struct stat status;
   if (stat(dosefile, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
      error("Dosage file %s is not a regular file; it is read more than once, so give a file "
            "name (gzip files are read directly)\n",
            dosefile);

   // This thread reads the lines and finds the persons; the converting threads split and
   // convert them. Batches go round between the two through a queue and a free list.
   std::mutex mutex;
   // The mutex guards waiting, done and finished; free, found and rowValid are used by the reading
   // thread alone.
   std::condition_variable ready, returned;
   std::deque<Batch*> waiting;
   std::vector<Batch*> done;
   std::vector<std::unique_ptr<Batch>> owned;
   bool finished = false;

   const int workers = threads > 1 ? threads : 0;
   // This bounds the memory: 4 workers get 10 batches, and take waits when all are out.
   const size_t inFlight = (size_t)2 * (workers > 0 ? workers : 1) + 2;
   std::vector<Batch*> free;
   for (size_t b = 0; b < inFlight; b++)
   {
      owned.emplace_back(new Batch);
      free.push_back(owned.back().get());
   }

   auto work = [&]() {
      // Lets a fatal error in this thread arrive as an exception, which is passed on with the
      // batch.
      SetFatalCapture(true);
      std::vector<float> spare(markers > 0 ? markers : 1);
      for (;;)
      {
         Batch* batch;
         {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return finished || !waiting.empty(); });
            // Reached with an empty queue only when finished is set, so batches still waiting are
            // converted before a thread ends.
            if (waiting.empty())
               return;
            batch = waiting.front();
            waiting.pop_front();
         }
         try
         {
            Convert(*batch, spare);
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
   std::vector<std::thread> pool;
   for (int w = 0; w < workers; w++)
      pool.emplace_back(work);

   // What the converting threads found, gathered as batches come back.
   std::vector<Mismatch> found;
   bool failed = false;
   FatalCondition fatal;
   auto collect = [&](Batch* batch) {
      for (Mismatch& m : batch->mismatches)
         found.push_back(std::move(m));
      for (int row : batch->validRows)
         rowValid[row] = 1;
      if (batch->failed && !failed)
      {
         failed = true;
         fatal = batch->fatal;
      }
      batch->Clear();
      free.push_back(batch);
   };
   std::vector<float> spare(markers > 0 ? markers : 1);
   // After this call the batch belongs to the converting threads or is already recycled, so the
   // caller must take another. Without workers the conversion happens here.
   auto dispatch = [&](Batch* batch) {
      if (workers == 0)
      {
         Convert(*batch, spare);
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
   SetFatalCapture(true);
   try
   {
      String line;
      std::string famid;
      long number = 0;
      Batch* batch = take();
      while (!ifeof(dosage))
      {
         line.ReadLine(dosage);
         number++;
         int first;
         int end = DosageLine::FirstFieldEnd(line.c_str(), line.Length(), first);
         if (end < 0)
            continue;

         int row = -1;
         const char* key = line.c_str() + first;
         const char* arrow = nullptr;
         // The first arrow splits the key: a->b->c is family a, person b->c. The bound keeps both
         // characters inside the first field.
         for (const char* p = key; p + 1 < line.c_str() + end; p++)
            if (p[0] == '-' && p[1] == '>')
            {
               arrow = p;
               break;
            }
         if (arrow != nullptr)
         {
            famid.assign(key, arrow - key);
            std::string pid(arrow + 2, line.c_str() + end - (arrow + 2));
            if (ped.FindPerson(famid.c_str(), pid.c_str()) != nullptr)
            {
               // The row is added before the Tile call below, which needs its group, and rowKeys
               // grows in step with rows.
               row = AddRow();
               rowKeys.emplace_back(key, end - first);
            }
         }

         batch->start.push_back(batch->text.size());
         batch->length.push_back(line.Length());
         batch->row.push_back(row);
         batch->base.push_back(row < 0 ? nullptr : Tile(row, 0));
         batch->line.push_back(number);
         batch->text.insert(batch->text.end(), line.c_str(), line.c_str() + line.Length() + 1);
         if (batch->text.size() >= batchBytes || batch->Lines() >= batchLines)
         {
            dispatch(batch);
            batch = take();
         }
      }
      dispatch(batch);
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
   SetFatalCapture(false);

   {
      // Set under the lock, so a thread between its test and its wait cannot miss the wake-up.
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
   }
   ready.notify_all();
   for (std::thread& t : pool)
      t.join();
   for (Batch* b : done)
      collect(b);
   done.clear();
   ifclose(dosage);

   // Batches come back in any order; sorting by line restores the order of the file.
   std::stable_sort(found.begin(), found.end(),
                    [](const Mismatch& a, const Mismatch& b) { return a.line < b.line; });
   for (const Mismatch& m : found)
      std::printf("Expecting %d markers, but found %d markers for individuals %s\n", markers,
                  m.markers, m.key.c_str());
   mismatches = std::move(found);
   if (failed)
      ReportFatalCondition(fatal);

   // Of two valid lines with one key the later one gives the dosages.
   for (int row = 0; row < rows; row++)
      if (rowValid[row])
      {
         // Keys are entered in file order and only for valid rows, so a later line with a wrong
         // field count does not displace an earlier good one.
         String key(rowKeys[row].c_str());
         int slot = keyRows.Find(key);
         if (slot < 0)
            keyRows.Add(key, row);
         else
            keyRows.SetInteger(slot, row);
      }

   int matched = keyRows.Entries();
   if (matched == 0)
      std::printf("No individuals with both dosage and phenotpe information \n\n");
   else
      std::printf("\n%d individuals are found in both dosage and phenotype files\n\n", matched);
   return matched;
}

void DosageFileSource::BeginStatus(const std::vector<int>& selectedRows)
{
   // Row j of the blocks filled later is selectedRows[j]; the markers start again from the first.
   statusRows = selectedRows;
   nextMarker = 0;
   nextIndex = 0;
   for (const Mismatch& m : mismatches)
      std::printf("Expecting %d markers, but found %d markers for individual %s\n", markers,
                  m.markers, m.key.c_str());
}

// count is rounded up to whole tiles: 20 becomes 32 for tiles of 16. It must be at least 1, since
// 0 would return true without moving on. The position changes without a lock, so calls from
// several threads must be serialised by the caller.
bool DosageFileSource::NextBlock(MarkerBlock& block, int count)
{
   if (nextMarker >= markers)
      return false;
   // Blocks start on a tile.
   count = (count + tileMarkers - 1) / tileMarkers * tileMarkers;
   block.index = nextIndex++;
   block.first = nextMarker;
   block.count = std::min(count, markers - nextMarker);
   // Borrowed from fields, so the block must not outlive this object.
   block.markers = fields.data() + block.first;
   nextMarker += block.count;
   return true;
}

// Turns rows into columns: marker b of the block, row j, goes to b * n + j. block.first must lie
// on a tile boundary, as NextBlock ensures, or offset would start negative.
void DosageFileSource::Fill(MarkerBlock& block)
{
   const size_t n = statusRows.size();
   block.dosages.resize((size_t)block.count * n);
   double* out = block.dosages.data();
   const int firstTile = block.first / tileMarkers;
   const int lastTile = (block.first + block.count - 1) / tileMarkers;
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
}
