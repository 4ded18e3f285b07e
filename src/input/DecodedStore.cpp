/*
 * Lays decoded markers into the column order of one status and carries them from the first pass to
 * the later ones through a temporary file. Begin settles how a pass runs and maps its status
 * samples to their places among the matched ones. While storing, Store packs each block into bytes
 * and reserves its range of the file under the mutex; while replaying, Next hands out the blocks
 * by index and Load unpacks them. PlaceDecoded then picks the status's samples through the map
 * from Begin. Store and Load must agree byte for byte.
 */
#include "input/DecodedStore.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "input/MarkerSource.h"
#include "input/NamelessFile.h"
#include "base/Error.h"

void PlaceDecoded(const DecodedMarker& decoded, bool onX, const int* position,
                  const ChromosomeXRule& rule, const std::vector<int>& statusSamples,
                  const std::vector<int>& sampleSex, MarkerFields& fields, double* column)
{
   fields = decoded.fields;
   const size_t n = statusSamples.size();
   const float* dosages = decoded.Dosages();
   if (position == nullptr)
      for (size_t j = 0; j < n; j++)
         column[j] = dosages[j];
   else
      for (size_t j = 0; j < n; j++)
         column[j] = dosages[position[j]];
   if (!onX)
      return;
   fields.chromosomeX = true;
   // The ploidies in the order of the status's samples.
   const unsigned char* ploidy = decoded.ploidy.empty() ? nullptr : decoded.ploidy.data();
   // One workspace per thread, so that threads filling blocks at once do not share it.
   thread_local std::vector<unsigned char> ordered;
   if (ploidy != nullptr && position != nullptr)
   {
      ordered.resize(n);
      for (size_t j = 0; j < n; j++)
         ordered[j] = ploidy[position[j]];
      ploidy = ordered.data();
   }
   // Runs after the copy because CountAsX changes column in place and takes ploidy[j] as belonging
   // to column[j].
   fields.ploidyFrequency = CountAsX(rule, statusSamples, sampleSex, ploidy, column);
}

DecodedStore::~DecodedStore()
{
   if (file >= 0)
      close(file);
}

void DecodedStore::SetSamples(std::vector<int> samples, size_t count)
{
   // The order of matched is also the order of the dosages and ploidies within each stored marker.
   matched = std::move(samples);
   fileSamples = count;
}

DecodedStore::Pass DecodedStore::Begin(const std::vector<int>& statusRows, int passes)
{
   rows = statusRows;
   nextIndex = 0;
   nextMarker = 0;
   // With several passes, the first keeps the decoded blocks and the others read them. A
   // storing pass that did not hand out every block is made again.
   if (pass == Pass::Storing && failure != 0)
   {
      // Tested before storedAll: all blocks may have been handed out though one could not be
      // written. As failure stays set, no later pass tries to store again.
      note("the decoded records cannot be kept in a temporary file (%s); every status decodes "
           "them",
           std::strerror(failure));
      pass = Pass::Direct;
      stored.clear();
      if (file >= 0)
         close(file);
      file = -1;
   }
   else if (pass == Pass::Storing && storedAll)
      pass = Pass::Replaying;
   else if (pass != Pass::Replaying && failure == 0 && passes > 1)
   {
      pass = Pass::Storing;
      stored.clear();
      // Blocks are written from the start of the file again, over those of the unfinished pass.
      end = 0;
      storedAll = false;
   }
   if (pass != Pass::Direct)
   {
      // Inverts matched, then looks up each status sample: with matched {2, 5, 7} and rows {7, 2},
      // position becomes {2, 0}. Rows must be among the matched samples, or their position stays
      // -1.
      std::vector<int> at(fileSamples, -1);
      for (size_t k = 0; k < matched.size(); k++)
         at[matched[k]] = (int)k;
      position.resize(rows.size());
      for (size_t j = 0; j < rows.size(); j++)
         position[j] = at[rows[j]];
   }
   return pass;
}

void DecodedStore::EndOfBlocks()
{
   if (pass == Pass::Storing)
      storedAll = true;
}

bool DecodedStore::Next(MarkerBlock& block)
{
   if (nextIndex >= (int)stored.size())
      return false;
   block.index = nextIndex;
   block.first = nextMarker;
   block.count = stored[nextIndex++].count;
   // Blocks of 64, 64 and 10 markers get first 0, 64 and 128.
   nextMarker += block.count;
   return true;
}

namespace
{

void PutBytes(std::vector<char>& out, const void* data, size_t size)
{
   const char* from = static_cast<const char*>(data);
   out.insert(out.end(), from, from + size);
}

void PutText(std::vector<char>& out, const std::string& text)
{
   // The length goes before the text, so GetText needs no terminator.
   uint32_t size = (uint32_t)text.size();
   PutBytes(out, &size, sizeof size);
   PutBytes(out, text.data(), text.size());
}

void GetBytes(const char*& in, void* data, size_t size)
{
   std::memcpy(data, in, size);
   in += size;
}

void GetText(const char*& in, std::string& text)
{
   uint32_t size;
   GetBytes(in, &size, sizeof size);
   text.assign(in, size);
   in += size;
}

} // namespace

void DecodedStore::Store(int index, const DecodedMarker* decoded, const char* onX, int count,
                         std::vector<char>& buffer)
{
   // A block: per marker its fields, whether it is read as X, its dosages of the stored
   // samples and their ploidies (on X only).
   const size_t n = matched.size();
   buffer.clear();
   for (int b = 0; b < count; b++)
   {
      // Load reads these items back in this same order, so a change here needs its twin there.
      // ploidyFrequency is not kept, as it depends on the samples of each status.
      const MarkerFields& f = decoded[b].fields;
      char hasAlleles = f.hasAlleles;
      PutBytes(buffer, &hasAlleles, 1);
      PutText(buffer, f.name);
      PutText(buffer, f.allele1);
      PutText(buffer, f.allele2);
      PutText(buffer, f.frequency);
      PutText(buffer, f.quality);
      PutText(buffer, f.chrom);
      PutBytes(buffer, &f.position, sizeof f.position);
      PutBytes(buffer, &onX[b], 1);
      // The dosages start at a multiple of 4 bytes of the block, so that a block read back
      // into memory that malloc gave is read in place.
      buffer.resize((buffer.size() + sizeof(float) - 1) / sizeof(float) * sizeof(float), 0);
      PutBytes(buffer, decoded[b].Dosages(), sizeof(float) * n);
      char ploidies = !decoded[b].ploidy.empty();
      PutBytes(buffer, &ploidies, 1);
      if (ploidies)
         PutBytes(buffer, decoded[b].ploidy.data(), n);
   }
   off_t offset;
   {
      std::lock_guard<std::mutex> lock(mutex);
      if (file < 0 && failure == 0)
      {
         file = OpenNamelessFile(false);
         // Zero means no failure, so an unset errno is replaced by EIO.
         if (file < 0)
            failure = errno != 0 ? errno : EIO;
      }
      if (failure != 0)
         return;
      // Only the range is reserved under the lock; the writes then go on side by side. Blocks may
      // arrive out of order: if block 1 comes first with 4000 bytes it lies at 0, and block 0 at
      // 4000.
      offset = end;
      end += (off_t)buffer.size();
      if ((int)stored.size() <= index)
         stored.resize(index + 1);
      stored[index] = Stored{offset, buffer.size(), count};
   }
   // A temporary file that cannot take the block (a full disk) is given up: the later
   // passes decode the records again.
   int failed = TryWriteWhole(file, buffer.data(), buffer.size(), offset);
   if (failed != 0)
   {
      std::lock_guard<std::mutex> lock(mutex);
      // The first error is the one Begin reports.
      if (failure == 0)
         failure = failed;
   }
}

void DecodedStore::Load(int index, std::vector<DecodedMarker>& decoded, std::vector<char>& onX,
                        std::vector<char>& buffer) const
{
   const Stored& block = stored[index];
   const size_t n = matched.size();
   buffer.resize(block.bytes);
   ReadWhole(file, buffer.data(), block.bytes, block.offset, "the decoded records");
   const char* in = buffer.data();
   // Grown but not shrunk: entries past block.count may hold markers of an earlier block.
   if ((int)decoded.size() < block.count)
      decoded.resize(block.count);
   if ((int)onX.size() < block.count)
      onX.resize(block.count);
   for (int b = 0; b < block.count; b++)
   {
      MarkerFields& f = decoded[b].fields;
      char hasAlleles;
      GetBytes(in, &hasAlleles, 1);
      f.hasAlleles = hasAlleles != 0;
      GetText(in, f.name);
      GetText(in, f.allele1);
      GetText(in, f.allele2);
      GetText(in, f.frequency);
      GetText(in, f.quality);
      GetText(in, f.chrom);
      GetBytes(in, &f.position, sizeof f.position);
      GetBytes(in, &onX[b], 1);
      in = buffer.data() +
           ((size_t)(in - buffer.data()) + sizeof(float) - 1) / sizeof(float) * sizeof(float);
      // Points into buffer without copying, so buffer must stay unchanged while decoded is in use.
      decoded[b].stored = reinterpret_cast<const float*>(in);
      in += sizeof(float) * n;
      char ploidies;
      GetBytes(in, &ploidies, 1);
      // Emptied when none were stored, or PlaceDecoded would use the ploidies of an earlier block.
      decoded[b].ploidy.resize(ploidies ? n : 0);
      if (ploidies)
         GetBytes(in, decoded[b].ploidy.data(), n);
   }
}
