/*
 * Reads the variants of a BGEN file one at a time and turns their stored genotype probabilities
 * into expected allele counts. After Open has checked the header, Read delivers variants by
 * walking the file or, when SetRegions found a .bgi index, through an SQL query on it. Damage met
 * at a variant is delivered as its problem text with a true return, and reading then ends. Unpack
 * decompresses and checks a delivered block and keeps pointers into it for ExpectedCounts, so the
 * variant must stay unchanged between those two calls.
 */
#include "input/BgenReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sqlite3.h>
#include <zlib.h>
#include <zstd.h>

#include "input/Chromosome.h"
#include "base/Error.h"
#include "base/Format.h"

namespace
{

uint16_t Get16(const unsigned char* p)
{
   // The value is put together byte by byte, least significant first, so the result does not
   // depend on the host's byte order: bytes 1, 2 give 1 + 2 * 256 = 513.
   return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Get32(const unsigned char* p)
{
   // Each byte is widened to unsigned before its shift; as an int, a top byte of 128 or more would
   // be shifted into the sign bit.
   return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Get64(const unsigned char* p)
{
   uint64_t value = 0;
   // Eight bytes are read however few of them matter, so a caller near the end of its data needs
   // spare bytes after it.
   for (int i = 7; i >= 0; i--)
      value = value << 8 | p[i];
   return value;
}

// Digits only, at most ten of them; false otherwise.
// Values stored for a sample of ploidy z with k alleles (unphased: one per genotype but the
// last, C(z + k - 1, k - 1) - 1; phased: z (k - 1)), saturated at 2^40: more than a block of
// 2^32 bytes can hold.
uint64_t StoredValues(int z, int k, bool phased)
{
   const uint64_t cap = uint64_t(1) << 40;
   if (phased)
      return static_cast<uint64_t>(z) * (k - 1);
   // C(z + k - 1, z) by the multiplicative formula, exact at every step.
   uint64_t c = 1;
   // After step i, c is C(k - 1 + i, i), a whole number, so the division leaves no remainder. For
   // z = 2 and k = 3 it runs 1, 3, 6, and 5 values are stored. Checking the cap at each step also
   // keeps the product within 64 bits, as k is a 16-bit count and z is below 64.
   for (int i = 1; i <= z; i++)
   {
      c = c * static_cast<uint64_t>(k - 1 + i) / i;
      if (c > cap)
         return cap;
   }
   return c - 1;
}

} // namespace

std::vector<BgenRegion> ParseBgenRegions(const char* text)
{
   // The limit is the largest position a variant can have, since the file stores positions as a
   // uint32.
   std::vector<BgenRegion> regions = ParseRegions(text, 0xffffffffLL);
   for (const BgenRegion& region : regions)
      if (!region.parsed)
         RefuseRegion(region.text);
   return regions;
}

const std::string& BgenVariant::Label() const
{
   // Static, because the function returns a reference that must outlive the call.
   static const std::string unknown = "?";
   return !rsid.empty() ? rsid : !id.empty() ? id : unknown;
}

std::string BgenVariant::MarkerName(int allele) const
{
   std::string name;
   // The allele is named against allele 0, so allele must be an index below alleleCount; the flag
   // tells whether the variant has more than two alleles.
   StreamedMarkerName(chrom, position, rsid, id, alleles[0], alleles[allele], alleleCount > 2,
                      name);
   return name;
}

std::string BgenVariant::Place() const
{
   // Variants found through the index have no number: they are named by their place.
   if (index > 0)
      return Format("variant %lld (%s)", index, Label().c_str());
   return Format("the variant at byte %lld (%s)", start, Label().c_str());
}

// ---------------------------------------------------------------------------------------
// The open file

struct BgenReader::State
{
   std::FILE* fp = nullptr;
   long long size = 0;     // bytes in the file
   // Follows the position of fp: Get, Skip and SeekTo move both together. It stays within 0 ..
   // size, which is why size - offset can be cast to unsigned in the bounds checks.
   long long offset = 0;   // where the next read starts
   long long nextIndex = 1; // number of the next variant in the file
   // Set at the end of the variants and also after a failure, so that a problem is delivered once
   // and the next read returns false.
   bool finished = false;
   // The stdio buffer of fp. It has to live until fclose, which the destructor's body calls before
   // the members are destroyed.
   std::vector<char> buffer;

   // The .bgi index, when regions are read through it.
   sqlite3* db = nullptr;
   sqlite3_stmt* query = nullptr;
   std::string indexPath;

   ~State()
   {
      // Statements go before their connection: sqlite3_close refuses to close one that still has
      // unfinalized statements.
      if (query != nullptr)
         sqlite3_finalize(query);
      if (db != nullptr)
         sqlite3_close(db);
      if (fp != nullptr)
         std::fclose(fp);
   }

   // Reads n bytes at the current offset; false when the file has fewer left.
   bool Get(void* to, size_t n)
   {
      if (n > static_cast<unsigned long long>(size - offset) || std::fread(to, 1, n, fp) != n)
         return false;
      offset += static_cast<long long>(n);
      return true;
   }

   // True when n more bytes lie inside the file.
   bool Fits(uint64_t n) const { return n <= static_cast<unsigned long long>(size - offset); }

   bool Skip(uint64_t n)
   {
      // The bounds are checked first because a seek past the end of a file succeeds; a truncated
      // block would otherwise be noticed only at a later read.
      if (!Fits(n) || fseeko(fp, static_cast<off_t>(offset + static_cast<long long>(n)), SEEK_SET) != 0)
         return false;
      offset += static_cast<long long>(n);
      return true;
   }

   bool SeekTo(long long at)
   {
      if (at < 0 || at > size || fseeko(fp, static_cast<off_t>(at), SEEK_SET) != 0)
         return false;
      offset = at;
      return true;
   }
};

BgenReader::BgenReader() = default;
BgenReader::~BgenReader() = default;

void BgenReader::Open(const char* filename)
{
   path = filename;
   samples.clear();
   regions.clear();
   // Replacing the state closes an earlier file and its index, so one reader can open several
   // files in turn.
   state.reset(new State);
   State& s = *state;
   header = BgenHeader();

   s.fp = std::fopen(filename, "rb");
   if (s.fp == nullptr)
      openError(filename, errno, "BGEN file %s can not be opened\n", filename);
   // A small buffer: genotype blocks are read straight into the variant (fread bypasses the
   // buffer for long reads), and a walk that skips blocks reads little more than the
   // identifying data of each variant.
   s.buffer.resize(1 << 15);
   // The buffer must be handed over before the first read on the stream.
   std::setvbuf(s.fp, s.buffer.data(), _IOFBF, s.buffer.size());
   struct stat info;
   if (fstat(fileno(s.fp), &info) != 0 || !S_ISREG(info.st_mode))
      error("BGEN file %s is not a regular file\n", filename);
   s.size = info.st_size;

   unsigned char first[24] = {0};
   // This read goes around Get and leaves offset at 0; the SeekTo before the flags are read brings
   // the two together again.
   size_t got = std::fread(first, 1, sizeof(first), s.fp);
   // Tested before the length, so that a short file of another kind is reported by its magic
   // number. Four zero bytes are accepted in its place.
   if (got >= 20 && std::memcmp(first + 16, "bgen", 4) != 0 &&
       std::memcmp(first + 16, "\0\0\0\0", 4) != 0)
      error("BGEN file %s is not a BGEN file: its magic number is not \"bgen\"\n", filename);
   if (s.size < 24)
      error("BGEN file %s is too short to be a BGEN file (%lld bytes)\n", filename, s.size);

   header.offset = Get32(first);
   header.headerLength = Get32(first + 4);
   header.variants = Get32(first + 8);
   header.samples = Get32(first + 12);
   // Five 4-byte fields make the minimum of 20: the length itself, the two counts, the magic
   // number and the flags. The offset is counted from byte 4, as the header length is, so the two
   // compare directly.
   if (header.headerLength < 20 || header.headerLength > header.offset)
      error("BGEN file %s: the header length %u lies outside 20 .. %u (the offset of the first "
            "variant)\n",
            filename, header.headerLength, header.offset);
   if (4 + static_cast<long long>(header.offset) > s.size)
      error("BGEN file %s: the first variant would start at byte %lld, past the end of the "
            "file (%lld bytes)\n",
            filename, 4 + static_cast<long long>(header.offset), s.size);

   unsigned char word[8];
   // The flags are the last 4 bytes of the header. It starts at byte 4, so they lie at 4 +
   // headerLength - 4 = headerLength; with the minimum length of 20 they fill bytes 20 to 23.
   if (!s.SeekTo(header.headerLength) || !s.Get(word, 4))
      error("BGEN file %s can not be read\n", filename);
   // The low two bits give the compression, the next four the layout and the top bit the presence
   // of identifiers. Flags 0x80000009 mean compression 1, layout 2 and identifiers present.
   header.flags = Get32(word);
   header.compression = static_cast<int>(header.flags & 3);
   header.layout = static_cast<int>(header.flags >> 2 & 15);
   header.sampleIdentifiers = (header.flags >> 31) != 0;
   if (header.layout != 1 && header.layout != 2)
      error("BGEN file %s: layout %d is not supported (only layouts 1 and 2)\n", filename,
            header.layout);
   if (header.compression == 3 || (header.compression == 2 && header.layout == 1))
      error("BGEN file %s: compression %d is not supported with layout %d\n", filename,
            header.compression, header.layout);

   if (header.sampleIdentifiers)
   {
      // LSI, N, then N identifiers of a uint16 length each, filling the block exactly.
      if (!s.Get(word, 8))
         error("BGEN file %s: the sample identifier block runs past the end of the file\n",
               filename);
      uint32_t blockLength = Get32(word);
      uint32_t count = Get32(word + 4);
      // The block length counts its own two 4-byte words, hence at least 8. The sum is taken in 64
      // bits so that a huge length cannot wrap around and pass: a 20-byte header and a 30-byte
      // block need an offset of at least 50.
      if (blockLength < 8 ||
          static_cast<uint64_t>(header.headerLength) + blockLength > header.offset)
         error("BGEN file %s: the sample identifier block's length %u runs past the first "
               "variant\n",
               filename, blockLength);
      if (count != header.samples)
         error("BGEN file %s: the sample identifier block lists %u samples; the header gives "
               "%u\n",
               filename, count, header.samples);
      uint64_t left = blockLength - 8;
      // Each identifier takes at least its 2-byte length. Testing this before the reserve keeps a
      // false count from asking for memory that the block could not fill.
      if (static_cast<uint64_t>(count) * 2 > left)
         error("BGEN file %s: the sample identifier block is too short for %u samples\n",
               filename, count);
      samples.reserve(count);
      std::string name;
      for (uint32_t i = 0; i < count; i++)
      {
         if (left < 2 || !s.Get(word, 2))
            error("BGEN file %s: the sample identifier block ends before sample %u\n", filename,
                  i + 1);
         left -= 2;
         uint16_t length = Get16(word);
         // left is what remains of the block, not of the file, so an identifier cannot reach into
         // the first variant's bytes even where the file has enough of them.
         if (length > left)
            error("BGEN file %s: the identifier of sample %u runs past the end of the sample "
                  "identifier block\n",
                  filename, i + 1);
         name.resize(length);
         if (length > 0 && !s.Get(&name[0], length))
            error("BGEN file %s can not be read\n", filename);
         left -= length;
         samples.push_back(name);
      }
      if (left != 0)
         error("BGEN file %s: the sample identifier block is %llu bytes longer than its %u "
               "identifiers\n",
               filename, static_cast<unsigned long long>(left), count);
   }
   Rewind();
}

void BgenReader::SetRegions(const std::vector<BgenRegion>& wanted)
{
   regions = wanted;
   chromosomes.clear();
   State& s = *state;
   // An earlier selection's query and connection are dropped first. With both null, ReadNext walks
   // the file and filters by regions.
   if (s.query != nullptr)
      sqlite3_finalize(s.query);
   s.query = nullptr;
   if (s.db != nullptr)
      sqlite3_close(s.db);
   s.db = nullptr;
   if (regions.empty())
      return;

   // Without an index the file is walked.
   s.indexPath = path + ".bgi";
   struct stat info;
   // chromosomes is still empty on this path; the walk fills it as it meets new names.
   if (stat(s.indexPath.c_str(), &info) != 0)
      return;
   const char* index = s.indexPath.c_str();
   if (sqlite3_open_v2(index, &s.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      error("The index %s can not be opened: %s\n", index, sqlite3_errmsg(s.db));

   // The index must be that of this file, when it says which file it was made for.
   sqlite3_stmt* meta = nullptr;
   if (sqlite3_prepare_v2(s.db,
                          "SELECT name FROM sqlite_master WHERE type = 'table' AND name = "
                          "'Metadata'",
                          -1, &meta, nullptr) != SQLITE_OK)
      error("%s is not a BGEN index: %s\n", index, sqlite3_errmsg(s.db));
   bool hasMetadata = sqlite3_step(meta) == SQLITE_ROW;
   sqlite3_finalize(meta);
   if (hasMetadata)
   {
      if (sqlite3_prepare_v2(s.db, "SELECT file_size, first_1000_bytes FROM Metadata", -1, &meta,
                             nullptr) != SQLITE_OK)
         error("%s is not a BGEN index: %s\n", index, sqlite3_errmsg(s.db));
      if (sqlite3_step(meta) == SQLITE_ROW)
      {
         long long size = sqlite3_column_int64(meta, 0);
         const void* bytes = sqlite3_column_blob(meta, 1);
         int length = sqlite3_column_bytes(meta, 1);
         // The size is compared first, being cheap and enough to reject most wrong files. When it
         // agrees, the stored first bytes are compared with those of the file, unless the index
         // holds none or a length outside 1 .. 1000.
         bool same = size == s.size;
         if (same && bytes != nullptr && length > 0 && length <= 1000 && length <= s.size)
         {
            std::vector<unsigned char> first(length);
            long long at = s.offset;
            same = s.SeekTo(0) && s.Get(first.data(), length) &&
                   std::memcmp(first.data(), bytes, length) == 0;
            // Puts the file back where it was, so that checking the index does not disturb the
            // reading position.
            s.SeekTo(at);
         }
         if (!same)
         {
            sqlite3_finalize(meta);
            error("The index %s was made for another file than %s (its size or first bytes "
                  "differ); make it again with bgenix -index\n",
                  index, path.c_str());
         }
      }
      sqlite3_finalize(meta);
   }

   // The index must list every variant, each once: its rows cover the bytes from the first
   // variant to the end of the file. A row left out would drop its variant unseen.
   sqlite3_stmt* rows = nullptr;
   if (sqlite3_prepare_v2(s.db,
                          "SELECT COUNT(*), TOTAL(size_in_bytes), MIN(file_start_position), "
                          "MAX(file_start_position + size_in_bytes) FROM Variant",
                          -1, &rows, nullptr) != SQLITE_OK ||
       sqlite3_step(rows) != SQLITE_ROW)
      error("%s is not a BGEN index: %s\n", index, sqlite3_errmsg(s.db));
   // On an empty table TOTAL gives 0.0 while MIN and MAX give NULL, read here as 0; the places are
   // therefore compared only when there are rows.
   const long long listed = sqlite3_column_int64(rows, 0);
   const double covered = sqlite3_column_double(rows, 1);
   const long long first = sqlite3_column_int64(rows, 2);
   const long long end = sqlite3_column_int64(rows, 3);
   sqlite3_finalize(rows);
   // The bytes from the first variant to the end of the file. They are compared as a double with
   // the TOTAL, which is exact for whole numbers up to 2^53.
   const long long variantBytes = s.size - (4 + static_cast<long long>(header.offset));
   if (listed < header.variants)
      error("BGEN file %s: the index %s does not list every variant of %s (%lld rows for %u "
            "variants); make it again with bgenix -index\n",
            path.c_str(), index, path.c_str(), listed, header.variants);
   // The count, the summed sizes and both ends must agree. In a file of 1000 bytes whose first
   // variant is at byte 100, the rows must add up to 900, start at 100 and end at 1000.
   if (listed > header.variants || covered != static_cast<double>(variantBytes) ||
       (listed > 0 && (first != 4 + static_cast<long long>(header.offset) || end != s.size)))
      error("The index %s does not match %s: its rows do not cover the file's variants, each "
            "once; make it again with bgenix -index\n",
            index, path.c_str());

   // The chromosomes of the index, in file order.
   sqlite3_stmt* names = nullptr;
   if (sqlite3_prepare_v2(s.db,
                          "SELECT chromosome FROM Variant GROUP BY chromosome ORDER BY "
                          "MIN(file_start_position)",
                          -1, &names, nullptr) != SQLITE_OK)
      error("%s is not a BGEN index: %s\n", index, sqlite3_errmsg(s.db));
   while (sqlite3_step(names) == SQLITE_ROW)
   {
      const unsigned char* name = sqlite3_column_text(names, 0);
      chromosomes.push_back(name != nullptr ? reinterpret_cast<const char*>(name) : "");
   }
   sqlite3_finalize(names);

   // One query over every region, in file order: a region asks for each chromosome of the
   // index that it names.
   std::vector<std::pair<const std::string*, const BgenRegion*>> asked;
   // Pairs are formed with the names as the index spells them, since SQL compares text exactly
   // while SameChromosome decides which spellings match. The pairs point into chromosomes and
   // regions, which must not change until the values are bound.
   for (const BgenRegion& region : regions)
      for (const std::string& chromosome : chromosomes)
         if (SameChromosome(region.chrom, chromosome))
            asked.emplace_back(&chromosome, &region);
   std::string sql = "SELECT file_start_position, size_in_bytes, chromosome, position, rsid "
                     "FROM Variant WHERE ";
   // Pair r uses parameters 3r + 1 to 3r + 3, so the second pair has ?4, ?5 and ?6. Joining the
   // terms with OR in one query yields a variant once even where regions overlap.
   for (size_t r = 0; r < asked.size(); r++)
      sql += Format("%s(chromosome = ?%d AND position BETWEEN ?%d AND ?%d)", r > 0 ? " OR " : "",
                    static_cast<int>(3 * r + 1), static_cast<int>(3 * r + 2),
                    static_cast<int>(3 * r + 3));
   // With no matching chromosome the condition is a constant false. The query still exists, so
   // reading ends at once with no variants instead of falling back to the walk.
   if (asked.empty())
      sql += "0";
   sql += " ORDER BY file_start_position";
   if (sqlite3_prepare_v2(s.db, sql.c_str(), -1, &s.query, nullptr) != SQLITE_OK)
      error("%s is not a BGEN index: %s\n", index, sqlite3_errmsg(s.db));
   for (size_t r = 0; r < asked.size(); r++)
   {
      // SQLITE_TRANSIENT makes SQLite keep its own copy of the name, so the query does not depend
      // on the string afterwards.
      sqlite3_bind_text(s.query, static_cast<int>(3 * r + 1), asked[r].first->c_str(), -1,
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(s.query, static_cast<int>(3 * r + 2), asked[r].second->from);
      sqlite3_bind_int64(s.query, static_cast<int>(3 * r + 3), asked[r].second->to);
   }
}

bool BgenReader::Indexed() const
{
   return state != nullptr && state->query != nullptr;
}

void BgenReader::Rewind()
{
   State& s = *state;
   s.finished = false;
   s.nextIndex = 1;
   // The offset field counts from the byte after itself, so an offset of 20 puts the first variant
   // at byte 24.
   if (!s.SeekTo(4 + static_cast<long long>(header.offset)))
      error("BGEN file %s can not be read\n", path.c_str());
   // Resetting starts the query's rows again and keeps its bound values, so the same regions are
   // read once more.
   if (s.query != nullptr)
      sqlite3_reset(s.query);
}

long long BgenReader::CountMarkers()
{
   return CountMarkers([](const BgenVariant& variant) { return variant.Markers(); });
}

long long BgenReader::CountMarkers(const std::function<int(const BgenVariant&)>& markersOf)
{
   // Counting uses the reader's only position: it begins at the first variant and rewinds
   // afterwards, so a read in progress is lost. Genotype blocks are skipped, not loaded, which
   // means markersOf can rely on the identifying data only.
   Rewind();
   long long markers = 0;
   BgenVariant variant;
   while (ReadNext(variant, false))
   {
      // A problem comes with a true return, so it must be tested before the variant is counted.
      if (!variant.problem.empty())
         error("%s", variant.problem.c_str());
      markers += markersOf(variant);
   }
   Rewind();
   return markers;
}

bool BgenReader::Read(BgenVariant& variant)
{
   return ReadNext(variant, true);
}

bool BgenReader::InRegions(const BgenVariant& variant) const
{
   // No regions means no filter. Both ends of a region are included, as with BETWEEN in the index
   // query.
   if (regions.empty())
      return true;
   for (const BgenRegion& region : regions)
      if (SameChromosome(variant.chrom, region.chrom) && variant.position >= region.from &&
          variant.position <= region.to)
         return true;
   return false;
}

bool BgenReader::ReadNext(BgenVariant& variant, bool withBlock)
{
   State& s = *state;
   if (s.finished)
      return false;
   // The caller's variant is reused from read to read, so the previous problem has to be cleared
   // before a new one can be told from it.
   variant.problem.clear();
   if (s.query != nullptr)
      return ReadAt(variant, withBlock);

   for (;;)
   {
      variant.index = s.nextIndex;
      variant.start = s.offset;
      variant.id.clear();
      variant.rsid.clear();
      // The header's count ends the walk. Bytes left over at that point are delivered as a
      // problem, because the count and the contents then disagree.
      if (s.nextIndex > header.variants)
      {
         s.finished = true;
         if (s.offset == s.size)
            return false;
         variant.problem = Format("BGEN file %s has %lld bytes after its last variant (%u "
                                  "variants)\n",
                                  path.c_str(), s.size - s.offset, header.variants);
         return true;
      }
      s.nextIndex++;
      // The file ends exactly between two variants although the header promises more. An end
      // inside a variant is found by the two read functions below.
      if (s.offset == s.size)
      {
         s.finished = true;
         variant.problem = Format("BGEN file %s is truncated: it ends after %lld of its %u "
                                  "variants\n",
                                  path.c_str(), variant.index - 1, header.variants);
         return true;
      }
      if (!ReadIdentifyingData(variant))
         return true;
      // The chromosomes the walk meets, for the message of a region that names none.
      if (!regions.empty() && (chromosomes.empty() || chromosomes.back() != variant.chrom) &&
          std::find(chromosomes.begin(), chromosomes.end(), variant.chrom) == chromosomes.end())
         chromosomes.push_back(variant.chrom);
      // The regions can be tested only once the identifying data are read. The block of an
      // unwanted variant is skipped by its length, which places the next pass at the following
      // variant.
      bool wanted = InRegions(variant);
      if (!ReadGenotypeBlock(variant, withBlock && wanted))
         return true;
      if (wanted)
         return true;
   }
}

// The variant at the next place the index gives, checked against the index.
bool BgenReader::ReadAt(BgenVariant& variant, bool withBlock)
{
   State& s = *state;
   int step = sqlite3_step(s.query);
   if (step == SQLITE_DONE)
   {
      s.finished = true;
      return false;
   }
   // Number 0 makes Place name the variant by its byte, as its number in the file is unknown here.
   // The texts are cleared so that a message does not carry the previous variant's name.
   variant.index = 0;
   variant.id.clear();
   variant.rsid.clear();
   if (step != SQLITE_ROW)
   {
      s.finished = true;
      variant.problem = Format("The index %s can not be read: %s\n", s.indexPath.c_str(),
                               sqlite3_errmsg(s.db));
      return true;
   }
   long long start = sqlite3_column_int64(s.query, 0);
   long long size = sqlite3_column_int64(s.query, 1);
   const unsigned char* chrom = sqlite3_column_text(s.query, 2);
   long long position = sqlite3_column_int64(s.query, 3);
   const unsigned char* rsid = sqlite3_column_text(s.query, 4);
   std::string indexedChrom = chrom != nullptr ? reinterpret_cast<const char*>(chrom) : "";
   std::string indexedRsid = rsid != nullptr ? reinterpret_cast<const char*>(rsid) : "";
   variant.start = start;
   // Replaces a problem text that the read functions may have set: a wrong place yields a
   // misleading message about damage, while the cause is the index. Returning true delivers the
   // problem to the caller.
   auto mismatch = [&](const char* what)
   {
      s.finished = true;
      variant.problem = Format("The index %s does not match %s at byte %lld (%s %s:%lld): %s; "
                               "make it again with bgenix -index\n",
                               s.indexPath.c_str(), path.c_str(), start, indexedRsid.c_str(),
                               indexedChrom.c_str(), position, what);
      return true;
   };
   // The size is compared with s.size - start instead of adding start and size, which could
   // overflow for absurd values in the index. The test of start before it keeps that difference
   // from being negative.
   if (start < 4 + static_cast<long long>(header.offset) || size <= 0 || start > s.size ||
       size > s.size - start || !s.SeekTo(start))
      return mismatch("the variant lies outside the file");
   // What the index gives must be a variant: a place inside one reads as nonsense.
   if (!ReadIdentifyingData(variant) || !ReadGenotypeBlock(variant, withBlock))
      return mismatch("no variant starts there");
   // Both read functions move the offset over the whole variant, also when the block is skipped,
   // so the distance covered is the variant's length.
   if (s.offset - start != size)
      return mismatch("the variant's length differs");
   // Bytes that happen to read as a variant of the right length are still rejected unless
   // chromosome, position and rsid agree with the index row.
   if (variant.chrom != indexedChrom || variant.position != position ||
       variant.rsid != indexedRsid)
      return mismatch("another variant is stored there");
   return true;
}

bool BgenReader::ReadIdentifyingData(BgenVariant& v)
{
   State& s = *state;
   unsigned char word[4];
   auto fail = [&](const std::string& what)
   {
      s.finished = true;
      v.problem = Format("BGEN file %s, %s: %s\n", path.c_str(), v.Place().c_str(), what.c_str());
      return false;
   };
   auto truncated = [&]() { return fail("the file ends inside its identifying data (truncated)"); };
   // A uint16 or uint32 length, then that many bytes, checked against the file.
   auto text = [&](std::string& to, int width, const char* what)
   {
      if (!s.Get(word, width))
         return truncated();
      uint32_t length = width == 2 ? Get16(word) : Get32(word);
      // Checked before the resize, so that a damaged length, up to 4 GB for an allele, cannot
      // allocate more than the file has left.
      if (!s.Fits(length))
         return fail(Format("the %s length %u runs past the end of the file", what, length));
      to.resize(length);
      if (length > 0 && !s.Get(&to[0], length))
         return truncated();
      return true;
   };

   if (header.layout == 1)
   {
      // Layout 1 repeats the sample count at the start of each variant. It must equal the
      // header's, from which the block length 6N and the decoding are derived.
      if (!s.Get(word, 4))
         return truncated();
      if (Get32(word) != header.samples)
         return fail(Format("it gives %u samples; the header gives %u", Get32(word),
                            header.samples));
   }
   if (!text(v.id, 2, "variant id") || !text(v.rsid, 2, "rsid") ||
       !text(v.chrom, 2, "chromosome"))
      return false;
   if (!s.Get(word, 4))
      return truncated();
   v.position = Get32(word);
   // Layout 1 stores no allele count; its variants have two alleles.
   v.alleleCount = 2;
   if (header.layout == 2)
   {
      if (!s.Get(word, 2))
         return truncated();
      v.alleleCount = Get16(word);
      if (v.alleleCount < 2)
         return fail(Format("it has %d allele%s; at least 2 are needed", v.alleleCount,
                            v.alleleCount == 1 ? "" : "s"));
      // Each allele takes at least its 4-byte length.
      if (!s.Fits(4 * static_cast<uint64_t>(v.alleleCount)))
         return fail(Format("its %d alleles run past the end of the file", v.alleleCount));
   }
   // The vector grows but does not shrink, which keeps the strings' memory for later variants.
   // Entries from alleleCount on may be left from an earlier variant, so alleleCount, not the
   // vector's size, tells how many are valid.
   if (static_cast<int>(v.alleles.size()) < v.alleleCount)
      v.alleles.resize(v.alleleCount);
   for (int a = 0; a < v.alleleCount; a++)
      if (!text(v.alleles[a], 4, "allele"))
         return false;
   return true;
}

bool BgenReader::ReadGenotypeBlock(BgenVariant& v, bool keep)
{
   State& s = *state;
   unsigned char word[4];
   auto fail = [&](const std::string& what)
   {
      s.finished = true;
      v.problem = Format("BGEN file %s, %s: %s\n", path.c_str(), v.Place().c_str(), what.c_str());
      return false;
   };
   // Layout 1 without compression: 6N bytes and no length field; else C and C bytes.
   uint64_t length;
   size_t head = 0;
   if (header.layout == 1 && header.compression == 0)
      length = 6 * static_cast<uint64_t>(header.samples);
   else
   {
      if (!s.Get(word, 4))
         return fail("the file ends inside its genotype block (truncated)");
      length = Get32(word);
      head = 4;
   }
   if (!s.Fits(length))
      return fail(Format("the genotype block's length %llu runs past the end of the file",
                         static_cast<unsigned long long>(length)));
   // On this path block and blockLength keep what an earlier variant left there, so a variant read
   // without its block must not be decoded.
   if (!keep)
      return s.Skip(length) || fail("the genotype block can not be read");
   // blockLength is the valid part of a buffer that only grows. The 8 bytes beyond it are zeroed
   // because the decoder loads eight bytes at a time and, in an uncompressed block, reads past the
   // last value.
   v.blockLength = head + length;
   if (v.block.size() < v.blockLength + 8)
      v.block.resize(v.blockLength + 8);
   // The length field is kept in front of the data, so offsets in the block match the file:
   // compressed layout 2 has the length at 0, the decompressed size at 4 and the stream at 8. For
   // uncompressed layout 1 head is 0 and nothing is copied.
   std::memcpy(v.block.data(), word, head);
   std::memset(v.block.data() + v.blockLength, 0, 8);
   if (length > 0 && !s.Get(v.block.data() + head, length))
      return fail("the genotype block can not be read");
   return true;
}

// ---------------------------------------------------------------------------------------
// Decoding

struct BgenDecoder::Contexts
{
   z_stream zlib;
   bool zlibReady = false;
   ZSTD_DCtx* zstd = nullptr;
   // The block being decompressed.
   int compression = 0;
   // Its position advances with each call, which lets a second InflateTo go on where the first one
   // stopped.
   ZSTD_inBuffer zstdInput = {nullptr, 0, 0};
   size_t produced = 0; // bytes of the buffer filled so far
   bool ended = false;  // the stream has ended

   // inflateInit reads the allocator fields and the input pointer of the structure; zeros select
   // zlib's default allocator.
   Contexts() { std::memset(&zlib, 0, sizeof(zlib)); }
   ~Contexts()
   {
      if (zlibReady)
         inflateEnd(&zlib);
      if (zstd != nullptr)
         ZSTD_freeDCtx(zstd);
   }
};

BgenDecoder::BgenDecoder() : contexts(new Contexts) {}
BgenDecoder::~BgenDecoder() = default;

namespace
{

enum InflateResult
{
   inflated = 0,
   damaged = 1,
   wrongSize = 2,
   trailing = 3
};

} // namespace

bool BgenDecoder::StartInflate(const unsigned char* in, size_t inLength, int compression)
{
   Contexts& c = *contexts;
   c.compression = compression;
   c.produced = 0;
   c.ended = false;
   if (compression == 1)
   {
      // The zlib state is created once and then only reset for each block, which saves allocating
      // its memory again for every variant. The zstd context further down is kept in the same way.
      if (!c.zlibReady)
      {
         if (inflateInit(&c.zlib) != Z_OK)
            return false;
         c.zlibReady = true;
      }
      else if (inflateReset(&c.zlib) != Z_OK)
         return false;
      c.zlib.next_in = const_cast<unsigned char*>(in);
      // Blocks are below 4 GB: their length is a uint32.
      c.zlib.avail_in = static_cast<uInt>(inLength);
      return true;
   }
   if (c.zstd == nullptr && (c.zstd = ZSTD_createDCtx()) == nullptr)
      return false;
   // Resets the session only: an unfinished earlier stream is dropped while the context and its
   // parameters stay.
   ZSTD_DCtx_reset(c.zstd, ZSTD_reset_session_only);
   c.zstdInput = {in, inLength, 0};
   return true;
}

// Goes on decompressing the stream StartInflate began until the buffer holds its first `to`
// bytes, and never further: the buffer grows to `to` (plus one byte that shows a longer
// stream, and 8 spare bytes), whatever the stream would give. With last, the stream must end
// there and use all of its input.
int BgenDecoder::InflateTo(size_t to, bool last)
{
   Contexts& c = *contexts;
   // With last, room for one extra byte is offered. A stream longer than stated fills it and is
   // seen as wrongSize; one of the right length uses the further call to reach its end marker.
   const size_t target = last ? to + 1 : to;
   if (buffer.size() < target + 8)
      buffer.resize(target + 8);
   while (c.produced < target && !c.ended)
   {
      if (c.compression == 1)
      {
         // avail_out is a 32-bit count.
         const size_t room = std::min<size_t>(target - c.produced, size_t(1) << 30);
         // Set again on each pass, because the resize above may have moved the buffer since the
         // previous call. The bytes already produced are preserved by the resize.
         c.zlib.next_out = buffer.data() + c.produced;
         c.zlib.avail_out = static_cast<uInt>(room);
         const int result = inflate(&c.zlib, Z_NO_FLUSH);
         // inflate lowers avail_out by what it wrote, so the difference is the gain of this call.
         // It is added before the result is judged, as the failure branch compares produced with
         // to.
         c.produced += room - c.zlib.avail_out;
         if (result == Z_STREAM_END)
            c.ended = true;
         else if (result == Z_BUF_ERROR)
            // No progress with room left: the input ran out before the stream's end.
            return c.produced < to ? wrongSize : damaged;
         else if (result != Z_OK)
            return damaged;
      }
      else
      {
         ZSTD_outBuffer output = {buffer.data(), target, c.produced};
         const size_t result = ZSTD_decompressStream(c.zstd, &output, &c.zstdInput);
         c.produced = output.pos;
         if (ZSTD_isError(result))
            return damaged;
         // ZSTD_decompressStream returns 0 when a frame is completely decoded. Otherwise, input
         // used up with output room left means that the stream breaks off: wrongSize if bytes are
         // missing, damaged if only its end is.
         if (result == 0)
            c.ended = true;
         else if (c.zstdInput.pos == c.zstdInput.size && output.pos < output.size)
            return c.produced < to ? wrongSize : damaged;
      }
   }
   // Catches both a stream that ended early and one that filled the extra byte. For to = 310, a
   // produced count of 200 or of 311 fails here.
   if (c.produced != to)
      return wrongSize;
   if (!last)
      return inflated;
   // Only now can leftover input be judged: the stream has ended at the right length, so what
   // remains does not belong to it.
   const bool inputLeft =
      c.compression == 1 ? c.zlib.avail_in != 0 : c.zstdInput.pos != c.zstdInput.size;
   return inputLeft ? trailing : inflated;
}

bool BgenDecoder::ReadLayoutTwoHead(const unsigned char* head, uint64_t length,
                                    const std::function<bool(const std::string&)>& fail)
{
   // Works on the first 10 + N bytes alone, so it can run before the values are decompressed. The
   // counts are compared first because the later offsets, such as the flag at 8 + N, depend on the
   // sample count.
   if (Get32(head) != samples)
      return fail(Format("its genotype block gives %u samples; the header gives %u",
                         Get32(head), samples));
   if (Get16(head + 4) != alleles)
      return fail(Format("its genotype block gives %u alleles; the identifying data give %d",
                         Get16(head + 4), alleles));
   const int minPloidy = head[6], maxPloidy = head[7];
   if (minPloidy > maxPloidy || maxPloidy > 63)
      return fail(Format("its ploidy range %d .. %d is not valid (at most 0 .. 63)", minPloidy,
                         maxPloidy));
   const unsigned char* ploidies = head + 8;
   const unsigned char flag = head[8 + samples];
   bits = head[9 + samples];
   if (flag > 1)
      return fail(Format("its phased flag is %u; it must be 0 or 1", flag));
   phased = flag == 1;
   if (bits < 1 || bits > 32)
      return fail(Format("its bit depth %d lies outside 1 .. 32", bits));
   maxValue = (uint64_t(1) << bits) - 1;
   // Filled for the 64 ploidies that the low six bits of a ploidy byte can express, so the loop
   // over the samples needs a lookup only.
   for (int z = 0; z < 64; z++)
      valuesPerPloidy[z] = StoredValues(z, alleles, phased);

   uint64_t total = 0;
   allDiploid = true;
   for (uint32_t s = 0; s < samples; s++)
   {
      const int z = ploidies[s] & 63;
      if (z < minPloidy || z > maxPloidy)
         return fail(Format("sample %u has ploidy %d, outside the variant's range %d .. %d",
                            s + 1, z, minPloidy, maxPloidy));
      // The top bit marks a missing sample. A higher ploidy is let through when missing, as its
      // values are only stepped over; ExpectedCounts therefore meets just ploidies 0, 1 and 2
      // among the others.
      if (z > 2 && !(ploidies[s] & 0x80))
         return fail(Format("sample %u has ploidy %d; only ploidy 1 and 2 can be analysed",
                            s + 1, z));
      allDiploid = allDiploid && z == 2;
      total += valuesPerPloidy[z];
      // Tested after each addition, which keeps the sum and its later product with the bit depth
      // far within 64 bits.
      if (total > (uint64_t(1) << 40))
         return fail("its samples store more values than a block can hold");
   }
   // The values are packed without gaps and rounded up to whole bytes at the end. For 100 diploid
   // samples, two alleles and 8 bits that is 10 + 100 + (200 * 8 + 7) / 8 = 310 bytes.
   const uint64_t needed = 10 + static_cast<uint64_t>(samples) + (total * bits + 7) / 8;
   if (needed != length)
      return fail(Format("its probability data are %llu bytes; %u samples of these ploidies "
                         "at %d bits need %llu",
                         static_cast<unsigned long long>(length), samples, bits,
                         static_cast<unsigned long long>(needed)));
   return true;
}

bool BgenDecoder::Unpack(const BgenHeader& header, const std::string& file,
                         const BgenVariant& v, std::string& problem)
{
   // Only the addresses are kept, for the messages of ExpectedCounts; both objects must outlive
   // the calls made for this variant.
   variant = &v;
   path = &file;
   if (!v.problem.empty())
   {
      problem = v.problem;
      return false;
   }
   auto fail = [&](const std::string& what)
   {
      problem = Format("BGEN file %s, %s: %s\n", file.c_str(), v.Place().c_str(), what.c_str());
      return false;
   };
   layout = header.layout;
   samples = header.samples;
   alleles = v.alleleCount;
   const unsigned char* block = v.block.data();
   const size_t length = v.blockLength;

   // The probabilities, decompressed when they are compressed.
   uint64_t expected = 0; // D
   const unsigned char* stored = nullptr;
   size_t storedLength = 0;
   if (layout == 1)
   {
      // Layout 1 states no decompressed size: it follows from three 16-bit probabilities per
      // sample. Only its compressed form has a 4-byte length in front.
      expected = 6 * static_cast<uint64_t>(samples);
      stored = header.compression == 0 ? block : block + 4;
      storedLength = header.compression == 0 ? length : length - 4;
   }
   else if (header.compression == 0)
   {
      stored = block + 4;
      storedLength = length - 4;
      expected = storedLength;
   }
   else
   {
      // A compressed layout-2 block begins with two 4-byte fields; without this check, length - 8
      // would wrap around for a shorter one.
      if (length < 8)
         return fail(Format("its genotype block's length %u is too short for a compressed "
                            "block",
                            Get32(block)));
      expected = Get32(block + 4);
      stored = block + 8;
      storedLength = length - 8;
   }
   // The fixed part of layout 2: 4 bytes for N, 2 for K, 2 for the ploidy range, N ploidies, then
   // the phased flag and the bit depth.
   const uint64_t head = 10 + static_cast<uint64_t>(samples);
   if (header.compression == 0)
   {
      data = stored;
      dataLength = storedLength;
   }
   else
   {
      const char* method = header.compression == 1 ? "zlib" : "zstd";
      auto failed = [&](int result)
      {
         if (result == damaged)
            return fail(Format("its genotype block is not a valid %s stream", method));
         if (result == wrongSize)
            return fail(Format("its genotype block does not decompress to the %llu bytes it "
                               "gives",
                               static_cast<unsigned long long>(expected)));
         return fail(Format("bytes follow the %s stream of its genotype block", method));
      };
      if (!StartInflate(stored, storedLength, header.compression))
         return failed(damaged);
      // A layout-2 block is decompressed up to its ploidies and bit depth first: they give
      // the size it must have, which the size it states is checked against before the rest
      // is decompressed. Memory then follows what a valid block of these samples takes,
      // never what a block claims.
      if (layout == 2 && expected > head)
      {
         // Not the last call for this stream, so neither its end nor leftover input is judged yet.
         // A stated size of head bytes or fewer skips this step and is dealt with by the checks
         // after decompression.
         int result = InflateTo(head, false);
         if (result != inflated)
            return failed(result);
         if (!ReadLayoutTwoHead(buffer.data(), expected, fail))
            return false;
      }
      // A stream that gives fewer bytes than stated is found when the bytes run out.
      int result = InflateTo(expected, true);
      if (result != inflated)
         return failed(result);
      // Taken only after the last InflateTo, since growing the buffer can move it.
      data = buffer.data();
      dataLength = expected;
   }
   if (layout == 1)
      return true;

   // Layout 2: N, K, the ploidy range, a ploidy byte per sample, phased, bits, values.
   if (dataLength < head)
      return fail(Format("its probability data (%llu bytes) are too short for %u samples",
                         static_cast<unsigned long long>(dataLength), samples));
   // For an uncompressed block this is the first check of the head. After decompression it repeats
   // the early one on the complete data, and also covers a block that states exactly head bytes.
   if (!ReadLayoutTwoHead(data, dataLength, fail))
      return false;
   ploidy = data + 8;
   values = data + head;
   // The quotients depend on the bit depth alone, so the table is rebuilt only when the depth
   // changes. It runs to 2 * maxValue because a diploid count reaches 2: at 8 bits, entry 510 is
   // 510 / 255 = 2.
   if (bits <= 8 && tableBits != bits)
   {
      for (uint64_t x = 0; x <= 2 * maxValue; x++)
         table[x] = static_cast<double>(x) / static_cast<double>(maxValue);
      tableBits = bits;
   }
   return true;
}

bool BgenDecoder::ExpectedCounts(int allele, double* counts, std::string& problem)
{
   const BgenVariant& v = *variant;
   auto fail = [&](uint32_t sample)
   {
      problem = Format("BGEN file %s, %s: the probabilities of sample %u add up to more than 1\n",
                       path->c_str(), v.Place().c_str(), sample + 1);
      return false;
   };

   if (layout == 1)
   {
      // P(AA), P(AB), P(BB) in units of 1/32768, renormalised to their sum.
      for (uint32_t s = 0; s < samples; s++)
      {
         const unsigned char* p = data + 6 * static_cast<size_t>(s);
         // Dividing by the actual sum absorbs rounding in the stored values, and a sum of 0 marks
         // a missing sample. Stored 0, 16384, 16384 give (16384 + 2 * 16384) / 32768 = 1.5.
         const unsigned sum = Get16(p) + Get16(p + 2) + Get16(p + 4);
         counts[s] = sum == 0 ? missingDosage
                              : static_cast<double>(Get16(p + 2) + 2 * Get16(p + 4)) / sum;
      }
      return true;
   }

   if (alleles == 2 && !phased && allDiploid && bits == 8)
   {
      // UK Biobank's layout: P(11) and P(12) in one byte each; count 2 - 2 P(11) - P(12).
      for (uint32_t s = 0; s < samples; s++)
      {
         // Two bytes per sample at a fixed place work only because the condition above requires
         // diploid samples throughout; missing ones take up their two bytes as well.
         const unsigned a = values[2 * s], b = values[2 * s + 1];
         if (a + b > 255)
            return fail(s);
         // 510 stands for two copies in units of 1/255. With a = 51 and b = 102 the index is 510 -
         // 102 - 102 = 306, and the count is 306 / 255 = 1.2.
         counts[s] = ploidy[s] & 0x80 ? missingDosage : table[510 - 2 * a - b];
      }
      return true;
   }

   const uint64_t mask = maxValue;
   uint64_t bit = 0;
   auto next = [&]()
   {
      // Values start at arbitrary bits, so eight bytes are loaded from the byte that holds the
      // first one. A value needs at most 7 + 32 = 39 bits of them. Near the end the load runs into
      // the spare bytes behind the data.
      uint64_t word = Get64(values + (bit >> 3));
      uint64_t x = (word >> (bit & 7)) & mask;
      bit += bits;
      return x;
   };
   const int k = alleles;
   for (uint32_t s = 0; s < samples; s++)
   {
      const int z = ploidy[s] & 63;
      if ((ploidy[s] & 0x80) || z == 0)
      {
         // A missing sample's values are still stored, so the bit position must move over them;
         // otherwise the samples after it would be read from the wrong place. Ploidy 0 stores none
         // and moves it by 0.
         bit += valuesPerPloidy[z] * bits;
         counts[s] = missingDosage;
         continue;
      }
      // The count in units of 1 / (2^bits - 1).
      uint64_t count = 0;
      if (phased || z == 1)
      {
         // Per haplotype (a haploid sample is one): P(allele 0 .. K - 2); the last allele
         // takes the rest.
         for (int h = 0; h < (phased ? z : 1); h++)
         {
            // mine stays 0 when the last allele is asked for, as no stored value belongs to it;
            // its probability is what the others leave of maxValue.
            uint64_t sum = 0, mine = 0;
            for (int a = 0; a < k - 1; a++)
            {
               uint64_t x = next();
               sum += x;
               if (a == allele)
                  mine = x;
            }
            // Tested before the subtraction below, which would wrap around in unsigned arithmetic
            // if the sum were larger.
            if (sum > maxValue)
               return fail(s);
            count += allele == k - 1 ? maxValue - sum : mine;
         }
      }
      else
      {
         // Diploid genotypes (i, j), i <= j, in colex order: (0,0), (0,1), (1,1), (0,2), ...;
         // the last, (K-1, K-1), is implied.
         uint64_t sum = 0;
         // The order of the loops must follow the stored order, because next hands out values
         // strictly in sequence. A genotype adds its probability once for each copy of the allele,
         // so twice when i and j both equal it.
         for (int j = 0; j < k; j++)
            for (int i = 0; i <= j; i++)
            {
               if (j == k - 1 && i == k - 1)
                  break;
               uint64_t x = next();
               sum += x;
               count += x * ((i == allele) + (j == allele));
            }
         if (sum > maxValue)
            return fail(s);
         // The implied genotype holds two copies of the last allele. With two alleles at 2 bits,
         // maxValue is 3; stored values 1 and 1 leave 1, and the count of allele 1 is 1 + 2 * 1 =
         // 3 units, that is 1 copy.
         if (allele == k - 1)
            count += 2 * (maxValue - sum);
      }
      counts[s] = Count(count);
   }
   return true;
}
