/*
 * Tests the reading of BGEN files on small ones put together by MakeBgen, whose counts and
 * messages are known by hand, and on files PLINK 2 wrote beside their VCF. A reader is opened,
 * given its regions if there are some, made to count its markers and then read variant by variant;
 * the decoder unpacks each variant and gives one column of expected counts per allele after the
 * first. Damage shows up either as a fatal error or as a problem text carried along with the
 * variant, and both are compared word for word. The region tests want the same variants whether
 * the file is walked or its SQLite index is used.
 */
#include "input/BgenReader.h"
#include "input/VcfReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <sqlite3.h>
#include <zlib.h>
#include <zstd.h>

#include "BgenTestFiles.h"
#include "TestSupport.h"
#include "pedigree/Pedigree.h"

namespace
{

// Every marker of the file: the expected counts of every allele after the first, per
// variant, or the first problem met (reading or decoding) as its message.
struct Decoded
{
   // A variant of K alleles adds K - 1 entries, so one with three alleles fills two.
   std::vector<std::vector<double>> counts; // one entry per marker
   std::string problem;
};

// Takes a file through the whole path. The first problem ends the run, and the markers decoded
// before it stay in counts.
Decoded DecodeAll(const std::string& path)
{
   Decoded out;
   BgenReader reader;
   reader.Open(path.c_str());
   reader.CountMarkers();
   BgenDecoder decoder;
   BgenVariant variant;
   while (reader.Read(variant))
   {
      if (!decoder.Unpack(reader.Header(), reader.Path(), variant, out.problem))
         return out;
      // Allele 0 gets no column: its count follows from the others. A problem may also come up as
      // late as this, which is why both calls write to the same text.
      for (int a = 1; a < variant.alleleCount; a++)
      {
         // ExpectedCounts gets a bare pointer and fills one value per sample of the header, so the
         // buffer needs that length first.
         std::vector<double> counts(reader.Header().samples);
         if (!decoder.ExpectedCounts(a, counts.data(), out.problem))
            return out;
         out.counts.push_back(counts);
      }
   }
   return out;
}

// The mark of a sample without data. It is written into the expected tables below and compared
// exactly, never within a tolerance.
const double missing = BgenDecoder::missingDosage;

} // namespace

TEST(BgenDecoder, ReadsBiallelicDiploidSamplesAtEveryBitDepth)
{
   // Samples: all P(11) (count 0), all P(12) (1), all P(22) (2), missing, and one split
   // sample whose expected count of allele 2, (2 max - 2 P(11) - P(12)) / max, is worked
   // out by hand.
   struct Case
   {
      int bits;
      uint64_t p11, p12; // the split sample
      double count;
   };
   const Case cases[] = {
       {1, 0, 1, 1.0},                   // (2 - 0 - 1) / 1
       {3, 2, 3, 1.0},                   // (14 - 4 - 3) / 7
       {5, 1, 0, 60.0 / 31},             // (62 - 2) / 31
       {8, 51, 102, 1.2},                // (510 - 102 - 102) / 255
       {16, 0, 65535, 1.0},              // a value of 16 bits across two bytes
       {32, 1431655765, 0, 4.0 / 3},     // (2^32 - 1) / 3 as P(11): 2 - 2/3
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.bits);
      // The stored value that stands for probability 1, such as 255 at 8 bits. The shift is done
      // in 64 bits because at 32 bits it would not fit a 32-bit integer.
      const uint64_t max = (uint64_t(1) << c.bits) - 1;
      Variant v;
      v.bits = c.bits;
      // Two values are stored per sample and P(22) is what they leave of max. The third and fourth
      // samples store the same {0, 0}, and the missing flag alone makes one a count of 2 and the
      // other missing. At 3 bits the values also cross byte borders: the third one takes bits 6 to
      // 8.
      v.samples = {{2, {max, 0}}, {2, {0, max}}, {2, {0, 0}}, {2, {0, 0}, true}, {2, {c.p11, c.p12}}};
      // 0 stores the block as it is, 1 packs it with zlib and 2 with zstd. The counts must not
      // depend on it.
      for (int compression : {0, 1, 2})
      {
         SCOPED_TRACE(compression);
         ScratchDir dir;
         std::string path = dir.Write("t.bgen", MakeBgen(2, compression, 5, {v}));
         Decoded d = DecodeAll(path);
         ASSERT_EQ(d.problem, "");
         ASSERT_EQ(d.counts.size(), 1u);
         const std::vector<double>& n = d.counts[0];
         // Whole counts must come out exactly; the split sample's fraction is allowed the
         // last-digit rounding of EXPECT_DOUBLE_EQ.
         EXPECT_EQ(n[0], 0.0);
         EXPECT_EQ(n[1], 1.0);
         EXPECT_EQ(n[2], 2.0);
         EXPECT_EQ(n[3], missing);
         EXPECT_DOUBLE_EQ(n[4], c.count);
      }
   }
}

TEST(BgenDecoder, ReadsHaploidPhasedAndMultiallelicSamples)
{
   struct Case
   {
      const char* what;
      Variant variant;
      std::vector<std::vector<double>> counts; // per marker, per sample; by hand
   };
   Variant haploid; // chrX: males haploid (P(1) stored), a female diploid
   haploid.chrom = "X";
   // A haploid sample's count is 1 - P(1) and is not doubled: stored 255, 0 and 51 give 0, 1 and
   // 204/255 = 0.8.
   haploid.samples = {{1, {255}}, {1, {0}}, {1, {51}}, {2, {0, 255}}, {1, {0}, true}};
   Variant phased; // per haplotype P(allele 1): a count of (1 - q1) + (1 - q2)
   phased.phased = true;
   // The second sample gives (255 - 51) + (255 - 102) = 357, so 357/255 = 1.4 copies.
   phased.samples = {{2, {255, 255}}, {2, {51, 102}}, {1, {0}}, {2, {0, 0}, true}};
   Variant three; // K = 3, diploid: (0,0), (0,1), (1,1), (0,2), (1,2); (2,2) implied
   three.alleles = {"A", "C", "T"};
   // The haploid sample stores two values where the diploid ones store five, so the place of a
   // sample's values depends on the ploidies of those before it.
   three.samples = {{2, {0, 51, 0, 102, 51}}, {2, {255, 0, 0, 0, 0}}, {1, {0, 255}}};
   Variant threePhased; // K = 3, per haplotype P(A), P(C); P(T) implied
   threePhased.alleles = {"A", "C", "T"};
   threePhased.phased = true;
   threePhased.samples = {{2, {0, 255, 51, 51}}};
   const Case cases[] = {
       {"haploid", haploid, {{0, 1, 204.0 / 255, 1, missing}}},
       {"phased", phased, {{0, (204.0 + 153) / 255, 1, missing}}},
       // Allele C: (0,1) 51 + (1,1) 2 x 0 + (1,2) 51 = 102; allele T: (0,2) 102 + (1,2) 51
       // + (2,2) 2 x 51 = 255. The haploid third sample: P(C) = 1.
       {"three alleles", three, {{102.0 / 255, 0, 1}, {1, 0, 0}}},
       // Haplotype 1 is C, haplotype 2 is A, C or T with 51, 51, 153.
       {"three alleles, phased", threePhased, {{(255.0 + 51) / 255}, {153.0 / 255}}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      ScratchDir dir;
      Decoded d = DecodeAll(dir.Write("t.bgen", MakeBgen(2, 1, (uint32_t)c.variant.samples.size(),
                                                         {c.variant})));
      ASSERT_EQ(d.problem, "");
      ASSERT_EQ(d.counts.size(), c.counts.size());
      // The outer index runs over alleles here: the rows with three alleles expect two markers, C
      // before T.
      for (size_t m = 0; m < c.counts.size(); m++)
         for (size_t s = 0; s < c.counts[m].size(); s++)
            EXPECT_DOUBLE_EQ(d.counts[m][s], c.counts[m][s]) << "marker " << m << ", sample " << s;
   }
}

TEST(BgenDecoder, ReadsLayoutOneRenormalisedToTheSum)
{
   // P(AA), P(AB), P(BB) in units of 1/32768: counts 0, 1, 2, missing (all zero), and
   // 0, 0.25, 0.25, which PLINK 2 reads as 1.5 copies of B (divided by the sum).
   Variant v;
   // The fifth sample gives (8192 + 2 x 8192) / 16384 = 1.5; without dividing by its own sum it
   // would be 24576 / 32768 = 0.75. The fourth has a sum of 0, which nothing can be divided by,
   // and so counts as missing.
   v.layout1 = {32768, 0, 0, 0, 32768, 0, 0, 0, 32768, 0, 0, 0, 0, 8192, 8192};
   // Compression 2 is left out because the reader refuses it with layout 1.
   for (int compression : {0, 1})
   {
      SCOPED_TRACE(compression);
      ScratchDir dir;
      Decoded d = DecodeAll(dir.Write("t.bgen", MakeBgen(1, compression, 5, {v, v})));
      ASSERT_EQ(d.problem, "");
      ASSERT_EQ(d.counts.size(), 2u);
      const std::vector<double> expected = {0, 1, 2, missing, 1.5};
      // The second of two equal variants is compared, so the reader must also have found where the
      // first one ends.
      EXPECT_EQ(d.counts[1], expected);
   }
}

TEST(BgenDecoder, ReportsDamagedBlocksWithTheFileAndTheVariant)
{
   Variant v;
   v.rsid = "rs7";
   v.samples = {{2, {255, 0}}, {2, {0, 255}}};
   Variant sum = v; // the stored values of sample 2 add up to more than 1
   // 200 + 100 = 300, above the 255 that stands for 1 at 8 bits.
   sum.samples[1].values = {200, 100};
   Variant ploidy3 = v;
   // Three copies of two alleles have four genotypes, hence three stored values with the fourth
   // implied.
   ploidy3.samples[1] = {3, {0, 0, 0}};
   Variant outside = v; // ploidy 1 outside the stated range 2 .. 2
   outside.samples[1] = {1, {0}};
   outside.minPloidy = 2;
   Variant phasedSum; // three alleles, phased: P(A) + P(C) of a haplotype above 1
   phasedSum.rsid = "rs7";
   phasedSum.alleles = {"A", "C", "T"};
   phasedSum.phased = true;
   // The first sample is valid although its four values add up to 510: the limit holds per
   // haplotype, and each has 255. The second sample's single haplotype has 300.
   phasedSum.samples = {{2, {255, 0, 0, 255}}, {1, {200, 100}}};
   struct Case
   {
      const char* what;
      std::string file;
      std::string message; // after "BGEN file PATH, variant 1 (rs7): "
      // A patch of the bytes at this offset from the end of the file, when not 0.
      size_t fromEnd = 0;
      std::string patch;
   };
   // The uncompressed block of two diploid samples at 8 bits (16 bytes) ends with N (4
   // bytes), K (2), the ploidy range (2), two ploidy bytes, phased, bits and 4 bytes of values.
   const std::string plain = MakeBgen(2, 0, 2, {v});
   // The same variant packed with zlib, for the rows that damage the stream or the size stated for
   // it.
   const std::string zipped = MakeBgen(2, 1, 2, {v});
   // D of the first variant: after the 24 bytes of the header, the 26 of its identifying
   // data (2 + 2 + 3 + 2 + 1 + 4 + 2 + 5 + 5) and C.
   std::string longer = zipped;
   // The size is stored with its low byte first, so adding one to that byte turns 16 into 17. The
   // stream still gives 16 bytes, but the message expected is the one about the size the samples
   // need.
   longer[24 + 26 + 4] = static_cast<char>(longer[24 + 26 + 4] + 1);
   std::string shorter = zipped;
   shorter[24 + 26 + 4] = static_cast<char>(shorter[24 + 26 + 4] - 1);
   // The block of v stating its right D, with the stream of other bytes: raw with `extra`
   // bytes more, or its last byte left out (extra -1), compressed as `compression`.
   const std::string raw = Probabilities(v);
   auto restream = [&](int compression, int extra)
   {
      // Keeps the header and the identifying data, 50 bytes, and drops the block, which is then
      // written anew.
      std::string file = MakeBgen(2, compression, 2, {v}).substr(0, 24 + 26);
      std::string bytes = extra < 0 ? raw.substr(0, raw.size() - 1) : raw + std::string(extra, '\1');
      std::string packed = Compress(bytes, compression);
      // The block's length C counts the four bytes of D as well as the stream, hence the + 4.
      Put32(file, static_cast<uint32_t>(packed.size() + 4));
      // States the true 16 bytes whatever the stream holds, so the mismatch can show up nowhere
      // but in decompression.
      Put32(file, static_cast<uint32_t>(raw.size()));
      return file + packed;
   };
   // Blocks that state 4 GiB - 1 bytes and whose streams give 64 MiB of zeros after the
   // fields before the values: stopped before anything past those fields is decompressed.
   auto bomb = [&](int compression)
   {
      std::string file = MakeBgen(2, compression, 2, {v}).substr(0, 24 + 26);
      // The first 12 bytes are N, K, the ploidy range, two ploidies, the phased flag and the bit
      // depth. They are left valid, so the decoder can work out a need of 16 bytes and turn the
      // stated size down.
      std::string packed = Compress(raw.substr(0, 12) + std::string(64 << 20, '\0'), compression);
      Put32(file, static_cast<uint32_t>(packed.size() + 4));
      Put32(file, 0xffffffffu);
      return file + packed;
   };
   // Counted from the end of plain, N starts at 16, K at 12, the highest ploidy is at 9, the
   // phased flag at 6 and the bit depth at 5. In the row "depth and size" a depth of 16 makes the
   // four values take 8 bytes instead of 4, so 12 + 8 = 20 are needed and 16 are there.
   const Case cases[] = {
       {"sum", MakeBgen(2, 0, 2, {sum}), "the probabilities of sample 2 add up to more than 1", 0, ""},
       {"phased sum", MakeBgen(2, 0, 2, {phasedSum}),
        "the probabilities of sample 2 add up to more than 1", 0, ""},
       {"ploidy 3", MakeBgen(2, 1, 2, {ploidy3}),
        "sample 2 has ploidy 3; only ploidy 1 and 2 can be analysed", 0, ""},
       {"outside the range", MakeBgen(2, 0, 2, {outside}),
        "sample 2 has ploidy 1, outside the variant's range 2 .. 2", 0, ""},
       {"bit depth 0", plain, "its bit depth 0 lies outside 1 .. 32", 5, std::string(1, '\0')},
       {"bit depth 33", plain, "its bit depth 33 lies outside 1 .. 32", 5, "\x21"},
       {"phased 2", plain, "its phased flag is 2; it must be 0 or 1", 6, "\x02"},
       {"ploidy 64", plain, "its ploidy range 2 .. 64 is not valid (at most 0 .. 63)", 9, "\x40"},
       {"samples", plain, "its genotype block gives 3 samples; the header gives 2", 16, "\x03"},
       {"alleles", plain, "its genotype block gives 3 alleles; the identifying data give 2", 12,
        "\x03"},
       {"depth and size", plain,
        "its probability data are 16 bytes; 2 samples of these ploidies at 16 bits need 20", 5,
        "\x10"},
       {"zlib", zipped, "its genotype block is not a valid zlib stream", 3, "\xff\xff"},
       {"stated size above the need", longer,
        "its probability data are 17 bytes; 2 samples of these ploidies at 8 bits need 16", 0,
        ""},
       {"stated size below the need", shorter,
        "its probability data are 15 bytes; 2 samples of these ploidies at 8 bits need 16", 0,
        ""},
       {"zlib stream longer", restream(1, 1),
        "its genotype block does not decompress to the 16 bytes it gives", 0, ""},
       {"zlib stream much longer", restream(1, 100000),
        "its genotype block does not decompress to the 16 bytes it gives", 0, ""},
       {"zlib stream shorter", restream(1, -1),
        "its genotype block does not decompress to the 16 bytes it gives", 0, ""},
       {"zstd stream longer", restream(2, 1),
        "its genotype block does not decompress to the 16 bytes it gives", 0, ""},
       {"zstd stream shorter", restream(2, -1),
        "its genotype block does not decompress to the 16 bytes it gives", 0, ""},
       {"zlib bomb", bomb(1),
        "its probability data are 4294967295 bytes; 2 samples of these ploidies at 8 bits "
        "need 16",
        0, ""},
       {"zstd bomb", bomb(2),
        "its probability data are 4294967295 bytes; 2 samples of these ploidies at 8 bits "
        "need 16",
        0, ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      std::string bytes = c.file;
      // The patch overwrites as many bytes as it has, so the file keeps its length and the other
      // offsets stay right. In the zlib row it falls inside the checksum that ends the stream.
      if (c.fromEnd > 0)
         bytes.replace(bytes.size() - c.fromEnd, c.patch.size(), c.patch);
      ScratchDir dir;
      std::string path = dir.Write("t.bgen", bytes);
      Decoded d = DecodeAll(path);
      // The whole text is compared, with the path, the variant's number and rsid and the closing
      // newline.
      EXPECT_EQ(d.problem, "BGEN file " + path + ", variant 1 (rs7): " + c.message + "\n");
   }
}

TEST(BgenReader, ReportsDamagedFilesWithTheFileAndTheVariant)
{
   Variant v;
   v.rsid = "rs7";
   v.samples = {{2, {255, 0}}, {2, {0, 255}}};
   const std::string good = MakeBgen(2, 1, 2, {v, v});
   const size_t variantStart = 24;
   // Both variants are equal, so each takes half of what follows the header. Of that, 26 bytes
   // identify the variant and 4 give the block's length, which is why the message about the cut
   // block expects variantLength - 30.
   const size_t variantLength = (good.size() - variantStart) / 2;
   struct Case
   {
      const char* what;
      std::string bytes;
      std::string message; // after the file's path; $ marks it
   };
   std::string longRsid = good;
   // The first two bytes are the length of the empty variant identifier, so the third is the low
   // byte of the rsid's length. It turns 3 into 240, and as the rsid can't be read, the message
   // names the variant "?".
   longRsid[variantStart + variantLength + 2] = '\xf0'; // the rsid's length of variant 2
   const Case cases[] = {
       {"cut between variants", good.substr(0, variantStart + variantLength),
        "BGEN file $ is truncated: it ends after 1 of its 2 variants\n"},
       {"cut inside the block", good.substr(0, good.size() - 3),
        "BGEN file $, variant 2 (rs7): the genotype block's length " +
            std::to_string(variantLength - 30) + " runs past the end of the file\n"},
       {"cut inside the identifying data", good.substr(0, variantStart + variantLength + 3),
        "BGEN file $, variant 2 (?): the file ends inside its identifying data (truncated)\n"},
       {"rsid beyond the file", longRsid,
        "BGEN file $, variant 2 (?): the rsid length 240 runs past the end of the file\n"},
       {"trailing bytes", good + "xyz", "BGEN file $ has 3 bytes after its last variant (2 "
                                        "variants)\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      ScratchDir dir;
      std::string path = dir.Write("t.bgen", c.bytes);
      std::string message = c.message;
      message.replace(message.find('$'), 1, path);
      // The damage lies behind a valid header, so Open accepts the file and it is CountMarkers
      // that stops.
      EXPECT_FATAL_ERROR(
         {
            BgenReader reader;
            reader.Open(path.c_str());
            reader.CountMarkers();
         },
         message);
      // Read keeps the problem for the decoder, in its place.
      BgenReader reader;
      // CountMarkers is left out for this reader, since it would end in the fatal error just
      // checked.
      reader.Open(path.c_str());
      BgenVariant variant;
      std::string problem;
      // Passes over the intact variants and ends at the first problem. Should Read run out without
      // one, the text stays empty and the comparison fails.
      while (reader.Read(variant) && variant.problem.empty())
      {
      }
      EXPECT_EQ(variant.problem, message);
   }
}

TEST(BgenReader, RefusesBadHeaders)
{
   Variant v;
   v.samples = {{2, {255, 0}}};
   const std::string good = MakeBgen(2, 1, 1, {v});
   std::vector<std::string> ids = {"a", "b"};
   // A file with sample identifiers and no variants. The identifier block starts at byte 24 with
   // its length, then come the number of samples at 28 and the length of the first identifier at
   // 32.
   const std::string named = MakeBgen(2, 1, 2, {}, &ids);
   // Works on a copy, so good and named stay intact for the next row. Patches that contain zero
   // bytes are given with an explicit length, because a plain literal would end at the first zero.
   auto patched = [](std::string bytes, size_t at, const std::string& with)
   {
      bytes.replace(at, with.size(), with);
      return bytes;
   };
   struct Case
   {
      const char* what;
      std::string bytes;
      std::string message; // $: the path
   };
   // Byte 20 holds the compression in its two lowest bits and the layout in the four above them:
   // 0x0d is compression 1 with layout 3, 0x01 compression 1 with layout 0, 0x06 compression 2
   // with layout 1. The first variant's offset is counted from byte 4, so the patched 256 leads to
   // byte 260.
   const Case cases[] = {
       {"magic", patched(good, 16, "bgem"),
        "BGEN file $ is not a BGEN file: its magic number is not \"bgen\"\n"},
       {"text", "##fileformat=VCFv4.2\n#CHROM\tPOS\n",
        "BGEN file $ is not a BGEN file: its magic number is not \"bgen\"\n"},
       {"short", good.substr(0, 21), "BGEN file $ is too short to be a BGEN file (21 bytes)\n"},
       {"header length", patched(good, 4, std::string("\x30\0\0\0", 4)),
        "BGEN file $: the header length 48 lies outside 20 .. 20 (the offset of the first "
        "variant)\n"},
       {"offset", patched(good, 0, std::string("\0\1\0\0", 4)),
        "BGEN file $: the first variant would start at byte 260, past the end of the file (" +
            std::to_string(good.size()) + " bytes)\n"},
       {"layout 3", patched(good, 20, "\x0d"),
        "BGEN file $: layout 3 is not supported (only layouts 1 and 2)\n"},
       {"layout 0", patched(good, 20, "\x01"),
        "BGEN file $: layout 0 is not supported (only layouts 1 and 2)\n"},
       {"zstd with layout 1", patched(good, 20, "\x06"),
        "BGEN file $: compression 2 is not supported with layout 1\n"},
       {"sample count", patched(named, 28, "\x03"),
        "BGEN file $: the sample identifier block lists 3 samples; the header gives 2\n"},
       {"sample block length", patched(named, 24, "\x40"),
        "BGEN file $: the sample identifier block's length 64 runs past the first variant\n"},
       {"identifier length", patched(named, 32, "\x09"),
        "BGEN file $: the identifier of sample 1 runs past the end of the sample identifier "
        "block\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      ScratchDir dir;
      std::string path = dir.Write("t.bgen", c.bytes);
      std::string message = c.message;
      message.replace(message.find('$'), 1, path);
      // Open alone must refuse these; no variant is read.
      EXPECT_FATAL_ERROR(BgenReader().Open(path.c_str()), message);
   }
   ScratchDir dir;
   // Just a path: nothing is written there.
   std::string path = dir.File("absent.bgen");
   EXPECT_FATAL_ERROR(BgenReader().Open(path.c_str()), "BGEN file " + path + " can not be opened\n");
}

TEST(BgenReader, ReadsTheSampleBlockAndAcceptsZeroMagic)
{
   // An empty identifier and one with a space must come back unchanged and in their order.
   std::vector<std::string> ids = {"F1_1", "", "IND 3"};
   Variant v;
   v.samples = {{2, {255, 0}}, {2, {0, 255}}, {2, {0, 0}}};
   std::string bytes = MakeBgen(2, 2, 3, {v}, &ids);
   // Four zero bytes in place of "bgen" are accepted as well, unlike the "bgem" of the test above.
   bytes.replace(16, 4, std::string(4, '\0'));
   ScratchDir dir;
   std::string path = dir.Write("t.bgen", bytes);
   BgenReader reader;
   reader.Open(path.c_str());
   EXPECT_EQ(reader.Samples(), ids);
   EXPECT_EQ(reader.Header().compression, 2);
   EXPECT_EQ(reader.CountMarkers(), 1);
}

TEST(BgenRegions, ParsesOneRangeOrAList)
{
   struct Case
   {
      const char* text;
      std::vector<std::tuple<std::string, long long, long long>> regions;
   };
   // A range without an end runs to the largest 32-bit number, as positions are stored in 32 bits.
   // Chromosome names are kept as written: "01" does not become "1", nor "chrX" "X".
   const Case cases[] = {
       {"20", {{"20", 1, 0xffffffffLL}}},
       {"20:5-9", {{"20", 5, 9}}},
       {"X:7-", {{"X", 7, 0xffffffffLL}}},
       {"1:1-10,01:3-3,chrX", {{"1", 1, 10}, {"01", 3, 3}, {"chrX", 1, 0xffffffffLL}}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      std::vector<BgenRegion> regions = ParseBgenRegions(c.text);
      ASSERT_EQ(regions.size(), c.regions.size());
      for (size_t i = 0; i < regions.size(); i++)
      {
         EXPECT_EQ(regions[i].chrom, std::get<0>(c.regions[i]));
         EXPECT_EQ(regions[i].from, std::get<1>(c.regions[i]));
         EXPECT_EQ(regions[i].to, std::get<2>(c.regions[i]));
      }
   }
   // In turn: the ends reversed, a position below 1, a position that is no number, no chromosome,
   // and a single position without a dash. Each follows a good region, and the message must name
   // the bad one alone.
   for (const char* bad : {"1:9-5", "1:0-5", "1:a-5", ":1-5", "1:5"})
   {
      SCOPED_TRACE(bad);
      EXPECT_FATAL_ERROR(ParseBgenRegions((std::string("2:1-3,") + bad).c_str()),
                         std::string("--region ") + bad +
                            ": write CHR, CHR:FROM-TO or CHR:FROM- (positions from 1, FROM not "
                            "above TO)\n");
   }
}

namespace
{

// The positions of the variants Read gives for regions.
std::vector<uint32_t> Positions(const std::string& path, const char* regions)
{
   // Regions are set after Open and before the markers are counted. An index is used if path.bgi
   // exists by then; otherwise the file is walked.
   BgenReader reader;
   reader.Open(path.c_str());
   reader.SetRegions(ParseBgenRegions(regions));
   reader.CountMarkers();
   std::vector<uint32_t> positions;
   BgenVariant variant;
   while (reader.Read(variant))
   {
      EXPECT_EQ(variant.problem, "");
      positions.push_back(variant.position);
   }
   return positions;
}

// Writes path.bgi as the reference indexer lays it out, through SQLite; rows given as
// (chromosome, position, rsid, start, size).
void WriteIndex(const std::string& path,
                const std::vector<std::tuple<std::string, int, std::string, long long, long long>>& rows,
                long long fileSize)
{
   sqlite3* db = nullptr;
   // A failed assertion here leaves WriteIndex but not the calling test, which then goes on
   // without a complete index.
   ASSERT_EQ(sqlite3_open((path + ".bgi").c_str(), &db), SQLITE_OK);
   // SQLite keeps a table WITHOUT ROWID in the order of its primary key, so a plain scan gives
   // chromosomes sorted as text ("1", "10", "2") and then by position, whatever order the rows
   // were inserted in.
   std::string sql =
      "CREATE TABLE Variant (chromosome TEXT, position INT, rsid TEXT, number_of_alleles INT, "
      "allele1 TEXT, allele2 TEXT NULL, file_start_position INT, size_in_bytes INT, PRIMARY KEY "
      "(chromosome, position, rsid, allele1, allele2, file_start_position)) WITHOUT ROWID;"
      "CREATE TABLE Metadata (filename TEXT, file_size INT, last_write_time INT, "
      "first_1000_bytes BLOB, index_creation_time INT);";
   // The texts go into the statement as they are, so a chromosome or rsid given here must not
   // contain a single quote.
   for (const auto& r : rows)
      sql += "INSERT INTO Variant VALUES ('" + std::get<0>(r) + "', " +
             std::to_string(std::get<1>(r)) + ", '" + std::get<2>(r) + "', 2, 'A', 'G', " +
             std::to_string(std::get<3>(r)) + ", " + std::to_string(std::get<4>(r)) + ");";
   // The size is what links the index to its file: the tests pass the true one to have it
   // accepted, and a wrong one to have it refused.
   sql += "INSERT INTO Metadata VALUES ('t.bgen', " + std::to_string(fileSize) +
          ", 0, x'', 0);";
   ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
   sqlite3_close(db);
}

} // namespace

TEST(BgenReader, ReadsRegionsThroughTheIndexOrByWalkingTheFile)
{
   // Variants at 1:100, 1:200, 2:150, 1:300, 10:200 (file order), each of the same length.
   std::vector<Variant> variants(5);
   const std::pair<const char*, uint32_t> places[] = {{"1", 100}, {"1", 200}, {"2", 150},
                                                      {"1", 300}, {"10", 200}};
   for (int i = 0; i < 5; i++)
   {
      variants[i].chrom = places[i].first;
      variants[i].position = places[i].second;
      variants[i].rsid = "rs" + std::to_string(i + 1);
      variants[i].samples = {{2, {255, 0}}};
   }
   ScratchDir dir;
   const std::string bytes = MakeBgen(2, 1, 1, variants);
   const std::string path = dir.Write("t.bgen", bytes);
   // Where each variant starts: the length of a file of the variants before it.
   std::vector<long long> starts;
   // Runs to 5 inclusive, giving six lengths: the last is that of the whole file, so starts[i + 1]
   // - starts[i] holds for the last variant too.
   for (int i = 0; i <= 5; i++)
      starts.push_back(static_cast<long long>(
         MakeBgen(2, 1, 1, std::vector<Variant>(variants.begin(), variants.begin() + i)).size()));
   struct Case
   {
      const char* regions;
      std::vector<uint32_t> positions; // in file order
   };
   // Both ends of a range belong to it. Chromosome "1" must not take in "10", variants come in the
   // order of the file and not of the regions, and position 200, which lies in both ranges of the
   // fifth row, is given once.
   const Case cases[] = {
       {"1", {100, 200, 300}},
       {"1:150-300", {200, 300}},
       {"1:300-,2:1-150", {150, 300}},
       {"10:200-200,1:100-100", {100, 200}},
       {"1:100-200,1:150-250", {100, 200}},
       {"3", {}},
   };
   // This loop has to run before WriteIndex: with no index beside the file yet, the reader must
   // walk it.
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.regions);
      EXPECT_EQ(Positions(path, c.regions), c.positions) << "walked";
   }
   // The index lists its rows in another order than the file's.
   std::vector<std::tuple<std::string, int, std::string, long long, long long>> rows;
   for (int i = 4; i >= 0; i--)
      rows.emplace_back(places[i].first, places[i].second, "rs" + std::to_string(i + 1),
                        starts[i], starts[i + 1] - starts[i]);
   WriteIndex(path, rows, static_cast<long long>(bytes.size()));
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.regions);
      BgenReader reader;
      reader.Open(path.c_str());
      reader.SetRegions(ParseBgenRegions(c.regions));
      // Without this check a reader that ignored the index would pass, since walking gives the
      // same positions.
      EXPECT_TRUE(reader.Indexed());
      EXPECT_EQ(Positions(path, c.regions), c.positions) << "indexed";
   }
}

TEST(BgenReader, RefusesAnIndexOfAnotherFileOrOneThatPointsElsewhere)
{
   // rs1, rs2, rs3 at 1:100, 1:200, 1:300, each of `length` bytes.
   std::vector<Variant> variants(3);
   for (int i = 0; i < 3; i++)
   {
      variants[i].rsid = "rs" + std::to_string(i + 1);
      variants[i].position = 100 * (i + 1);
      variants[i].samples = {{2, {255, 0}}};
   }
   const std::string bytes = MakeBgen(2, 1, 1, variants);
   // The three variants take equal space after the 24 bytes of the header, so the one at index i
   // starts at 24 + i x length.
   const long long length = (static_cast<long long>(bytes.size()) - 24) / 3;
   {
      ScratchDir dir;
      const std::string path = dir.Write("t.bgen", bytes);
      // The row itself is right; the stated file size of 99 is what gets the index refused,
      // already in SetRegions.
      WriteIndex(path, {{"1", 100, "rs1", 24, length}}, 99);
      EXPECT_FATAL_ERROR(
         {
            BgenReader reader;
            reader.Open(path.c_str());
            reader.SetRegions(ParseBgenRegions("1"));
         },
         "The index " + path + ".bgi was made for another file than " + path +
            " (its size or first bytes differ); make it again with bgenix -index\n");
   }
   const long long size = static_cast<long long>(bytes.size());
   struct Case
   {
      const char* what;
      std::vector<std::tuple<std::string, int, std::string, long long, long long>> rows;
      std::string message; // after "The index PATH.bgi "
   };
   using Rows = std::vector<std::tuple<std::string, int, std::string, long long, long long>>;
   // Rows that cover the file from the end of the header to its last byte without gap or overlap.
   // The faulty indexes below are changes to these.
   const Rows right = {{"1", 100, "rs1", 24, length},
                       {"1", 200, "rs2", 24 + length, length},
                       {"1", 300, "rs3", 24 + 2 * length, length}};
   // Moves or resizes one row in a copy; right stays as it is.
   auto with = [&](size_t row, long long start, long long bytes)
   {
      Rows rows = right;
      std::get<3>(rows[row]) = start;
      std::get<4>(rows[row]) = bytes;
      return rows;
   };
   // The first two rows trade places. They still cover the file, so the mix-up shows only when the
   // variant read at byte 24 is rs1 and not the rs2 listed there.
   Rows swapped = with(0, 24 + length, length);
   std::get<3>(swapped[1]) = 24;
   Rows more = right;
   // A fourth row that points at the bytes of rs2 again, so the rows add up to four lengths where
   // the file has three.
   more.emplace_back("1", 250, "rs9", 24 + length, length);
   // Two kinds of check are tried here. Sizes that do not add up to the file, or a first row that
   // starts after the header's end, are found from the rows alone; where the sizes do add up, the
   // variant stored at the row's start has to be compared with the row.
   const Case cases[] = {
       {"the rows of rs1 and rs2 swapped", swapped,
        "does not match PATH at byte 24 (rs2 1:200): another variant is stored there; make it "
        "again with bgenix -index\n"},
       // Its size is right, so the rows still add up to the file.
       {"the row of rs2 three bytes inside it", with(1, 27 + length, length),
        "does not match PATH at byte " + std::to_string(27 + length) +
           " (rs2 1:200): no variant starts there; make it again with bgenix -index\n"},
       {"a row too many", more,
        "does not match PATH: its rows do not cover the file's variants, each once; make it "
        "again with bgenix -index\n"},
       {"a size too long", with(2, 24 + 2 * length, length + 1),
        "does not match PATH: its rows do not cover the file's variants, each once; make it "
        "again with bgenix -index\n"},
       {"the first row inside the first variant", with(0, 27, length - 3),
        "does not match PATH: its rows do not cover the file's variants, each once; make it "
        "again with bgenix -index\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      ScratchDir dir;
      const std::string path = dir.Write("t.bgen", bytes);
      WriteIndex(path, c.rows, size);
      std::string message = "The index " + path + ".bgi " + c.message;
      message.replace(message.find("PATH"), 4, path);
      // Reading no variant is enough: the fault must be met while the regions are set or the
      // markers counted.
      EXPECT_FATAL_ERROR(
         {
            BgenReader reader;
            reader.Open(path.c_str());
            reader.SetRegions(ParseBgenRegions("1"));
            reader.CountMarkers();
         },
         message);
   }
   // The row of rs2 left out: rs2 would be dropped unseen.
   ScratchDir dir;
   const std::string path = dir.Write("t.bgen", bytes);
   // The two rows left are right in themselves, so the missing one can be noticed only by
   // comparing the number of rows with the header's 3 variants. CountMarkers is not called here;
   // SetRegions must already refuse.
   WriteIndex(path, {right[0], right[2]}, size);
   EXPECT_FATAL_ERROR(
      {
         BgenReader reader;
         reader.Open(path.c_str());
         reader.SetRegions(ParseBgenRegions("1"));
      },
      "BGEN file " + path + ": the index " + path + ".bgi does not list every variant of " +
         path + " (2 rows for 3 variants); make it again with bgenix -index\n");
}

// ---------------------------------------------------------------------------------------
// The files PLINK 2 wrote against the VCF it read them from.

namespace
{

// Lies in an unnamed namespace, so it does not clash with the struct of the same name in
// ScoreStatisticTest.cpp.
struct Study
{
   std::vector<std::vector<float>> ds; // VCF DS per marker and sample; missing: -9
};

Study ReadVcf()
{
   Study study;
   VcfReader vcf;
   vcf.Open(TARNWICK_PLINK2_VCF "/study.vcf");
   // ReadBlock takes the samples wanted as indices; listing them all in order keeps the VCF's
   // columns in step with the BGEN samples.
   std::vector<int> all(vcf.Samples().size());
   for (size_t i = 0; i < all.size(); i++)
      all[i] = static_cast<int>(i);
   std::vector<VcfMarker> block;
   int n;
   // ReadBlock gives the number of markers it read, 0 at the end. Just the first n entries of
   // block are used, since 30 markers do not come out even in blocks of 8.
   while ((n = vcf.ReadBlock(block, all, 8)) > 0)
      for (int m = 0; m < n; m++)
         study.ds.push_back(block[m].dosages);
   return study;
}

} // namespace

TEST(BgenReader, AgreesWithTheVcfPlink2WroteItFromToTheProbabilityPrecision)
{
   const Study vcf = ReadVcf();
   ASSERT_EQ(vcf.ds.size(), 30u);
   struct Case
   {
      const char* file;
      double tolerance; // a dosage carries the error of two stored values, each half a step
   };
   // A count is 2 - 2 P(11) - P(12), so an error of half a step in both stored values adds up to 2
   // x 0.5 + 0.5 = 1.5 steps. At 8 bits that is 1.5/255, about 0.006 copies.
   const Case cases[] = {
       {"study8.bgen", 1.5 / 255 + 1e-6},
       {"study8-noids.bgen", 1.5 / 255 + 1e-6},
       {"study16.bgen", 1.5 / 65535 + 1.0 / 16384},
       {"study13.bgen", 1.5 / 65535 + 1.0 / 16384},
       {"study11.bgen", 2.0 / 32768 + 1.0 / 16384},
   };
   // Decoded once ahead of the loop, to be compared with study13.bgen below.
   Decoded v12 = DecodeAll(TARNWICK_PLINK2_BGEN "/study16.bgen");
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.file);
      Decoded d = DecodeAll(std::string(TARNWICK_PLINK2_BGEN "/") + c.file);
      ASSERT_EQ(d.problem, "");
      ASSERT_EQ(d.counts.size(), vcf.ds.size());
      // The largest difference over the file is kept, so a file that is off gives one failure
      // instead of one per sample.
      double worst = 0;
      for (size_t m = 0; m < d.counts.size(); m++)
         for (size_t s = 0; s < d.counts[m].size(); s++)
         {
            // A missing sample must be missing in both files. It is skipped afterwards, as its
            // mark is no dosage and has no place in the differences.
            if (vcf.ds[m][s] == VcfReader::missingDosage)
            {
               EXPECT_EQ(d.counts[m][s], missing) << m << " " << s;
               continue;
            }
            // The reverse case: a sample the VCF has but the decoder calls missing stops the test,
            // before the mark is subtracted as if it were a count.
            ASSERT_NE(d.counts[m][s], missing) << m << " " << s;
            worst = std::max(worst, std::fabs(d.counts[m][s] - vcf.ds[m][s]));
         }
      EXPECT_LE(worst, c.tolerance);
      // Two files of the same 16-bit values must give identical counts, so no tolerance is used,
      // though container and compression differ.
      if (std::strcmp(c.file, "study13.bgen") == 0)
      {
         EXPECT_EQ(d.counts, v12.counts) << "v1.3 zstd and v1.2 zlib at 16 bits";
      }
   }
}

TEST(BgenReader, ReadsTheHaploidMalesOfChromosomeXAsTheirGenotypes)
{
   // PLINK 2 wrote the males as haploid samples: their count of the second allele is 0 or
   // 1, the GT of the VCF it read; the females' is 0, 1 or 2.
   VcfReader vcf;
   vcf.Open(TARNWICK_PLINK2_BGEN "/chrx.vcf");
   std::vector<int> all(vcf.Samples().size());
   for (size_t i = 0; i < all.size(); i++)
      all[i] = static_cast<int>(i);
   std::vector<VcfMarker> block;
   // Up to 64 markers are asked for and 6 come, so one call reads them all. The assertion also
   // guards the indexing of block below.
   ASSERT_EQ(vcf.ReadBlock(block, all, 64), 6);
   Decoded d = DecodeAll(TARNWICK_PLINK2_BGEN "/chrx.bgen");
   ASSERT_EQ(d.problem, "");
   ASSERT_EQ(d.counts.size(), 6u);
   for (size_t m = 0; m < 6; m++)
      for (size_t s = 0; s < all.size(); s++)
      {
         SCOPED_TRACE(testing::Message() << "marker " << m << ", sample " << s);
         const float gt = block[m].dosages[s];
         // Genotypes are whole numbers, so the counts must match exactly. The VCF reader's mark
         // for a missing sample is first turned into the decoder's own.
         EXPECT_EQ(d.counts[m][s], gt == VcfReader::missingDosage ? missing : gt);
      }
}
