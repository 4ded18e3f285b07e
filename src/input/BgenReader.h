#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/Marker.h"
#include "input/MissingDosage.h"
#include "input/Region.h"

// The header block of a BGEN file (v1.1, v1.2, v1.3), as the first bytes of the file give it.
struct BgenHeader
{
   uint32_t offset = 0;       // the first variant starts at byte 4 + offset
   uint32_t headerLength = 0; // LH, the header block's length
   uint32_t variants = 0;     // M
   uint32_t samples = 0;      // N
   uint32_t flags = 0;
   int compression = 0;       // 0 none, 1 zlib, 2 zstd
   int layout = 0;            // 1 (v1.1 blocks) or 2 (v1.2 and v1.3 blocks)
   bool sampleIdentifiers = false;
};

// One range of --region: the variants of chromosome chrom (SameChromosome: 9 finds 09 and
// chr9) whose position lies in from..to, both ends included.
using BgenRegion = Region;

// Parses a --region value (ParseRegions: CHR, CHR:FROM-TO, CHR:FROM- or the {CONTIG} forms,
// or a comma-separated list of them), an open end at 2^32 - 1. Fatal for any other text.
std::vector<BgenRegion> ParseBgenRegions(const char* text);

// A variant as BgenReader::Read takes it from the file: its identifying data, decoded, and its
// genotype block, not yet decompressed. A variant keeps its buffers, so reusing one for the
// next Read allocates nothing in the steady state.
struct BgenVariant
{
   long long index = 0;  // 1-based number of the variant in the file
   long long start = 0;  // byte offset of its first byte
   std::string id, rsid, chrom;
   uint32_t position = 0;
   int alleleCount = 0;              // K
   std::vector<std::string> alleles; // the first alleleCount entries are used
   // The genotype block as stored (its length fields too): blockLength bytes, followed by 8
   // zero bytes so that a decoder may read whole 64-bit words at its end.
   std::vector<unsigned char> block;
   size_t blockLength = 0;

   // A problem Read met on the way (the whole message, as error prints it); the variant is
   // then the last one, and the problem is reported when the variant is decoded.
   std::string problem;

   // Markers of the variant: one per allele after the first.
   int Markers() const { return problem.empty() ? alleleCount - 1 : 1; }
   // The name of the marker of allele `allele` (1 .. K - 1): the rsid (else the variant id,
   // where neither is empty or "."), followed by ":ALLELE" when the variant has more than two
   // alleles; CHR:POS:FIRST:ALLELE when it has neither.
   std::string MarkerName(int allele) const;
   // The rsid, else the variant id, else "?".
   const std::string& Label() const;
   // How messages name the variant: "variant INDEX (LABEL)", or for a variant read through
   // the index (whose number in the file is not known, index 0) "the variant at byte START
   // (LABEL)".
   std::string Place() const;
};

// Reads a BGEN file, variant by variant in file order (or, with regions, the variants whose
// position lies in them, in file order: through the .bgi index beside the file when there is
// one, else by walking the file). Every length read from the file is checked against the
// bytes left before it is used, and every fatal message names the file (and the variant:
// its number in the file and its rsid).
//
// Reading is split for threads, as the reference reader splits it: Read takes the next
// variant's identifying data and its genotype block as stored (cheap); BgenDecoder turns the
// block into probabilities and expected allele counts (the expensive part), with buffers of
// its own, so distinct variants may be decoded on different threads while one thread goes
// on reading.
class BgenReader
{
 public:
   BgenReader();
   ~BgenReader();
   BgenReader(const BgenReader&) = delete;
   BgenReader& operator=(const BgenReader&) = delete;

   // Opens path and reads its header and sample identifier block. Fatal when the file
   // cannot be opened or is shorter than a header, when its magic number is neither "bgen"
   // nor four zero bytes, when a length of the header or of the sample block lies outside the
   // file or disagrees with another, or for a layout or compression that is not supported.
   void Open(const char* path);

   // Only the variants in one of regions from the next CountMarkers or Rewind on (none: all).
   // With an index beside the file (path + ".bgi"), it is opened here; fatal when it cannot
   // be read or belongs to another file.
   void SetRegions(const std::vector<BgenRegion>& regions);

   const std::string& Path() const { return path; }
   const BgenHeader& Header() const { return header; }
   // The identifiers of the sample block, in file order; empty when the file has none.
   const std::vector<std::string>& Samples() const { return samples; }
   // True when regions are read through the file's .bgi index.
   bool Indexed() const;
   // With regions, after CountMarkers: the chromosomes of the file (as the index lists them,
   // or as the walk met them), each once, in file order.
   const std::vector<std::string>& Chromosomes() const { return chromosomes; }

   // Counts the markers Read would give (the alleles after the first of each variant) with a
   // pass over the identifying data, and leaves the reader at the first variant. Fatal when
   // a variant's lengths run past the end of the file, when the file ends before its M
   // variants or has bytes after them, or (with the index) when the variant at an indexed
   // place is not the indexed one.
   long long CountMarkers();
   // The same, counting markersOf(variant) markers for each variant (from its identifying
   // data; its genotype block is not read).
   long long CountMarkers(const std::function<int(const BgenVariant&)>& markersOf);

   // Goes back to the first variant (of the regions).
   void Rewind();

   // Takes the next variant into variant; false at the end. Never fatal: a problem met on
   // the way is kept in variant.problem (and the variant is the last one). Not thread-safe:
   // one thread reads.
   bool Read(BgenVariant& variant);

   struct State;

 private:
   bool ReadNext(BgenVariant& variant, bool withBlock);
   bool ReadAt(BgenVariant& variant, bool withBlock);
   bool ReadIdentifyingData(BgenVariant& variant);
   bool ReadGenotypeBlock(BgenVariant& variant, bool keep);
   bool InRegions(const BgenVariant& variant) const;

   std::string path;
   BgenHeader header;
   std::vector<std::string> samples;
   std::vector<BgenRegion> regions;
   std::vector<std::string> chromosomes;
   std::unique_ptr<State> state;
};

// A worker's workspace for decoding genotype blocks: the decompressors, the buffer that
// holds a block's probabilities once decompressed, and the table of 8-bit values. Unpack
// then ExpectedCounts per allele; the buffers grow to the largest block and are reused.
class BgenDecoder
{
 public:
   BgenDecoder();
   ~BgenDecoder();
   BgenDecoder(const BgenDecoder&) = delete;
   BgenDecoder& operator=(const BgenDecoder&) = delete;

   // Decompresses and checks the genotype block of variant, read from a file of the given
   // header: for layout 1, that it holds 6N bytes; for layout 2, the sizes C and D, N and K
   // against the file and the identifying data, the ploidy range (ploidy 1 and 2; 0 and the
   // missing bit make a missing sample), phased 0 or 1, the bit depth 1..32 and
   // D = 10 + N + ceil(bits x values / 8). A compressed block is checked before it is
   // decompressed further than that: it never takes more memory than its valid size (6N
   // bytes for layout 1), whatever size it states or its stream would give. Returns false
   // with the whole message in problem (naming path and the variant); the variant's own
   // problem, when it has one, is that.
   bool Unpack(const BgenHeader& header, const std::string& path, const BgenVariant& variant,
               std::string& problem);

   // After Unpack: the expected count of allele `allele` (1 .. K - 1; 0 is the first
   // allele) for every sample of the file, into counts[0 .. N - 1]; missingDosage for a
   // missing sample. Haploid samples count 0 to 1, diploid ones 0 to 2. Returns false, with
   // the message in problem, when the stored values of a sample (of a haplotype, when
   // phased) add up to more than 1.
   bool ExpectedCounts(int allele, double* counts, std::string& problem);

   // After Unpack: the ploidy of sample s (layout 1: 2).
   int Ploidy(uint32_t s) const { return layout == 1 ? 2 : (ploidy[s] & 63); }

   static constexpr double missingDosage = ::missingDosage;

   struct Contexts;

 private:
   bool StartInflate(const unsigned char* in, size_t inLength, int compression);
   int InflateTo(size_t to, bool last);
   // Checks the fields of a layout-2 probability block before its values (head: N, K, the
   // ploidy range, the ploidy bytes, phased, bits) against the file and the length it has
   // (length: D), and keeps what the values are read with.
   bool ReadLayoutTwoHead(const unsigned char* head, uint64_t length,
                          const std::function<bool(const std::string&)>& fail);
   double Count(uint64_t sum) const
   {
      return bits <= 8 ? table[sum] : static_cast<double>(sum) / static_cast<double>(maxValue);
   }

   std::unique_ptr<Contexts> contexts;
   std::vector<unsigned char> buffer; // the decompressed block (8 spare bytes at the end)
   const unsigned char* data = nullptr;
   size_t dataLength = 0;
   // What Unpack found.
   const BgenVariant* variant = nullptr;
   const std::string* path = nullptr;
   int layout = 0;
   uint32_t samples = 0;
   int alleles = 0;
   bool phased = false;
   int bits = 0;
   uint64_t maxValue = 0;
   const unsigned char* ploidy = nullptr; // one byte per sample
   const unsigned char* values = nullptr; // the packed values
   bool allDiploid = false;
   uint64_t valuesPerPloidy[64];
   // For bits <= 8: v / (2^bits - 1) for v = 0 .. 2 (2^bits - 1), the expected count of a
   // sample from the sum of its stored integers, looked up instead of divided.
   int tableBits = 0;
   double table[511];
};
