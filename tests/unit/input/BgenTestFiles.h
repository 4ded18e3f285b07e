/*
 * Builds BGEN files in memory, as strings, from plain descriptions of their variants. MakeBgen
 * writes the header, the optional sample block and then each variant, taking a layout-2 genotype
 * block from Probabilities and passing it through Compress unless the compression is 0. Numbers go
 * through Put16 and Put32, which write the low byte first whatever the byte order of the machine.
 */
#pragma once

// BGEN files built byte by byte for the tests of the BGEN reader and source.

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

namespace bgen_test
{

// ---------------------------------------------------------------------------------------
// BGEN files built byte by byte, field by field of the BGEN layout.

inline void Put16(std::string& out, unsigned v)
{
   // Only the low 16 bits are kept: 65537 would be written as 1.
   out += static_cast<char>(v & 255);
   out += static_cast<char>(v >> 8 & 255);
}

inline void Put32(std::string& out, uint32_t v)
{
   for (int i = 0; i < 4; i++)
      out += static_cast<char>(v >> (8 * i) & 255);
}

// A sample of a layout-2 variant: its ploidy byte (bit 7 missing) and its stored integers.
struct Sample
{
   int ploidy;
   std::vector<uint64_t> values;
   bool missing = false;
};

struct Variant
{
   std::string rsid = "rs1";
   std::string chrom = "1";
   uint32_t position = 100;
   std::vector<std::string> alleles = {"A", "G"};
   bool phased = false;
   // A stored integer is a fraction of 2^bits - 1, so at 8 bits 255 stands for probability 1.
   int bits = 8;
   std::vector<Sample> samples;          // layout 2
   std::vector<unsigned> layout1;        // layout 1: P(AA), P(AB), P(BB) per sample
   int minPloidy = -1, maxPloidy = -1;   // -1: from the samples
};

// Compression 1 is zlib and any other value is zstd, so the caller must deal with 0 itself.
inline std::string Compress(const std::string& raw, int compression)
{
   if (compression == 1)
   {
      uLongf length = compressBound(raw.size());
      std::string out(length, '\0');
      // length goes in as the room available and comes back as the bytes used, which the resize
      // then cuts to.
      compress(reinterpret_cast<Bytef*>(&out[0]), &length,
               reinterpret_cast<const Bytef*>(raw.data()), raw.size());
      out.resize(length);
      return out;
   }
   std::string out(ZSTD_compressBound(raw.size()), '\0');
   out.resize(ZSTD_compress(&out[0], out.size(), raw.data(), raw.size(), 3));
   return out;
}

// The probability structure of a layout-2 genotype block.
inline std::string Probabilities(const Variant& v)
{
   std::string raw;
   Put32(raw, static_cast<uint32_t>(v.samples.size()));
   Put16(raw, static_cast<unsigned>(v.alleles.size()));
   // Without samples these starting values are written as they are: minimum 63, maximum 0.
   int low = 63, high = 0;
   for (const Sample& s : v.samples)
   {
      low = std::min(low, s.ploidy);
      high = std::max(high, s.ploidy);
   }
   // A value set in the variant wins over the one found, so a test can write bounds that disagree
   // with its samples.
   raw += static_cast<char>(v.minPloidy >= 0 ? v.minPloidy : low);
   raw += static_cast<char>(v.maxPloidy >= 0 ? v.maxPloidy : high);
   for (const Sample& s : v.samples)
      raw += static_cast<char>(s.ploidy | (s.missing ? 0x80 : 0));
   raw += static_cast<char>(v.phased ? 1 : 0);
   raw += static_cast<char>(v.bits);
   // Least significant bit first, no padding between samples.
   std::vector<bool> stream;
   // Values of missing samples go into the stream too, which keeps later samples at their places.
   // With 3 bits, the values 5 and 1 give the bits 1 0 1 1 0 0 and so the byte 13.
   for (const Sample& s : v.samples)
      for (uint64_t x : s.values)
         for (int b = 0; b < v.bits; b++)
            stream.push_back((x >> b) & 1);
   for (size_t i = 0; i < stream.size(); i += 8)
   {
      unsigned byte = 0;
      // The second condition ends a last, partly filled byte; its high bits stay 0.
      for (size_t b = 0; b < 8 && i + b < stream.size(); b++)
         byte |= stream[i + b] << b;
      raw += static_cast<char>(byte);
   }
   return raw;
}

// A whole file: header (flags of the layout, the compression and a sample block when ids
// are given), then the variants.
inline std::string MakeBgen(int layout, int compression, uint32_t samples,
                     const std::vector<Variant>& variants,
                     const std::vector<std::string>* ids = nullptr)
{
   std::string sampleBlock;
   if (ids != nullptr)
   {
      std::string names;
      for (const std::string& id : *ids)
      {
         Put16(names, static_cast<unsigned>(id.size()));
         names += id;
      }
      // The block's length counts its own two 4-byte fields. Three identifiers of 4 characters
      // take 3 x (2 + 4) = 18 bytes, so 26 is written.
      Put32(sampleBlock, static_cast<uint32_t>(8 + names.size()));
      Put32(sampleBlock, static_cast<uint32_t>(ids->size()));
      sampleBlock += names;
   }
   std::string out;
   // The offset of the first variant is counted from the end of this field: 20 without
   // identifiers, 46 with the 26-byte block above.
   Put32(out, static_cast<uint32_t>(20 + sampleBlock.size()));
   Put32(out, 20);
   Put32(out, static_cast<uint32_t>(variants.size()));
   // This count is the caller's and is not checked against the samples of the variants.
   Put32(out, samples);
   out += "bgen";
   // Layout 2 with compression 1 and identifiers gives 1 + 8 + bit 31, or 0x80000009.
   Put32(out, static_cast<uint32_t>(compression | layout << 2 | (ids != nullptr ? 1u << 31 : 0)));
   out += sampleBlock;
   for (const Variant& v : variants)
   {
      if (layout == 1)
         Put32(out, samples);
      Put16(out, 0); // variant id
      Put16(out, static_cast<unsigned>(v.rsid.size()));
      out += v.rsid;
      Put16(out, static_cast<unsigned>(v.chrom.size()));
      out += v.chrom;
      Put32(out, v.position);
      // Layout 1 has no field for the allele count, so its variants need exactly two alleles to be
      // readable.
      if (layout == 2)
         Put16(out, static_cast<unsigned>(v.alleles.size()));
      for (const std::string& a : v.alleles)
      {
         Put32(out, static_cast<uint32_t>(a.size()));
         out += a;
      }
      std::string raw;
      if (layout == 1)
         for (unsigned p : v.layout1)
            Put16(raw, p);
      else
         raw = Probabilities(v);
      if (compression == 0)
      {
         // An uncompressed layout-1 block has no length field, as its size follows from the sample
         // count: three 16-bit values, 6 bytes, per sample.
         if (layout == 2)
            Put32(out, static_cast<uint32_t>(raw.size()));
         out += raw;
      }
      else
      {
         std::string packed = Compress(raw, compression);
         if (layout == 2)
         {
            // The length in layout 2 also covers the 4-byte unpacked size that follows it, hence
            // the + 4.
            Put32(out, static_cast<uint32_t>(packed.size() + 4));
            Put32(out, static_cast<uint32_t>(raw.size()));
         }
         else
            Put32(out, static_cast<uint32_t>(packed.size()));
         out += packed;
      }
   }
   return out;
}

} // namespace bgen_test

using bgen_test::Compress;
using bgen_test::MakeBgen;
using bgen_test::Probabilities;
using bgen_test::Put16;
using bgen_test::Put32;
using bgen_test::Sample;
using bgen_test::Variant;
