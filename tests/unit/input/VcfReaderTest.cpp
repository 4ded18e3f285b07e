#include "input/VcfReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>
#include <zlib.h>

#include "input/DosageInput.h"
#include "input/SampleMatch.h"
#include "TestSupport.h"
#include "pedigree/Pedigree.h"
#include "pedigree/PedigreeGlobals.h"

namespace
{

const float M = VcfReader::missingDosage;

// The ways a VCF text is written to disk for the reader.
enum class Layout
{
   plain, // .vcf
   bgzip, // .vcf.gz through htslib's BGZF writer
   bcf    // .bcf: the text read by htslib and written as BCF
};

const Layout layouts[] = {Layout::plain, Layout::bgzip, Layout::bcf};

const char* LayoutName(Layout layout)
{
   return layout == Layout::plain ? "plain" : layout == Layout::bgzip ? "bgzip" : "bcf";
}

// Writes pieces as one bgzip file, each piece ending a compressed block.
void WriteBgzip(const std::string& path, const std::vector<std::string>& pieces)
{
   BGZF* out = bgzf_open(path.c_str(), "w");
   ASSERT_NE(out, nullptr);
   for (const std::string& piece : pieces)
   {
      ASSERT_EQ(bgzf_write(out, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      ASSERT_EQ(bgzf_flush(out), 0);
   }
   ASSERT_EQ(bgzf_close(out), 0);
}

// Converts the VCF text at from into a BCF file at to, each record in a compressed block of
// its own when blockPerRecord.
void WriteBcf(const std::string& from, const std::string& to, bool blockPerRecord = false)
{
   htsFile* in = hts_open(from.c_str(), "r");
   ASSERT_NE(in, nullptr);
   bcf_hdr_t* header = bcf_hdr_read(in);
   ASSERT_NE(header, nullptr);
   htsFile* out = hts_open(to.c_str(), "wb");
   ASSERT_NE(out, nullptr);
   ASSERT_EQ(bcf_hdr_write(out, header), 0);
   bcf1_t* rec = bcf_init();
   while (bcf_read(in, header, rec) == 0)
   {
      ASSERT_EQ(bcf_write(out, header, rec), 0);
      if (blockPerRecord)
      {
         ASSERT_EQ(bgzf_flush(out->fp.bgzf), 0);
      }
   }
   bcf_destroy(rec);
   bcf_hdr_destroy(header);
   hts_close(out);
   hts_close(in);
}

// Writes text in layout under a name of dir and returns the file's path.
std::string WriteVcf(const ScratchDir& dir, const std::string& text, Layout layout,
                     const std::string& stem = "study")
{
   std::string plain = dir.Write(stem + ".vcf", text);
   if (layout == Layout::plain)
      return plain;
   if (layout == Layout::bgzip)
   {
      std::string path = dir.File(stem + ".vcf.gz");
      WriteBgzip(path, {text});
      return path;
   }
   std::string path = dir.File(stem + ".bcf");
   WriteBcf(plain, path);
   return path;
}

// WriteVcf for bgzip or BCF, with an index: .tbi for bgzip, .csi for BCF.
std::string WriteIndexedVcf(const ScratchDir& dir, const std::string& text, Layout layout)
{
   std::string path = WriteVcf(dir, text, layout);
   int built = layout == Layout::bcf ? bcf_index_build(path.c_str(), 14)
                                     : tbx_index_build(path.c_str(), 0, &tbx_conf_vcf);
   EXPECT_EQ(built, 0) << path;
   return path;
}

// A header declaring the usual fields and contigs 1 to 3, and samples.
std::string Header(const std::vector<std::string>& samples, const std::string& extra = "")
{
   std::string text = "##fileformat=VCFv4.2\n"
                      "##contig=<ID=1>\n##contig=<ID=2>\n##contig=<ID=3>\n"
                      "##INFO=<ID=AF,Number=A,Type=Float,Description=\"ALT frequency\">\n"
                      "##INFO=<ID=R2,Number=1,Type=Float,Description=\"r2\">\n"
                      "##INFO=<ID=DR2,Number=A,Type=Float,Description=\"dosage r2\">\n"
                      "##INFO=<ID=RSQ,Number=1,Type=Float,Description=\"MaCH r2\">\n"
                      "##INFO=<ID=INFO,Number=1,Type=Float,Description=\"info\">\n"
                      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"genotype\">\n"
                      "##FORMAT=<ID=DS,Number=A,Type=Float,Description=\"dosage\">\n"
                      "##FORMAT=<ID=GP,Number=G,Type=Float,Description=\"probabilities\">\n" +
                      extra + "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
   for (const std::string& s : samples)
      text += "\t" + s;
   return text + "\n";
}

// Every marker of the file, with the dosages of selected (all samples when empty).
std::vector<VcfMarker> ReadAll(VcfReader& reader, std::vector<int> selected = {}, int block = 2)
{
   if (selected.empty())
      for (size_t i = 0; i < reader.Samples().size(); i++)
         selected.push_back(static_cast<int>(i));
   std::vector<VcfMarker> all, markers;
   int n;
   while ((n = reader.ReadBlock(markers, selected, block)) > 0)
      all.insert(all.end(), markers.begin(), markers.begin() + n);
   return all;
}

std::vector<VcfMarker> ReadFile(const std::string& path, const char* region = nullptr,
                                std::vector<int> selected = {})
{
   VcfReader reader;
   reader.Open(path.c_str(), region);
   return ReadAll(reader, selected);
}

// A frequency or quality: the text itself, or for a value computed from the dosages,
// written "~" and the exact value (a fraction worked out by hand): the text must then read
// back as a double within rounding of it, and be the "%.17g" text of that double.
void ExpectNumberText(const std::string& got, const std::string& want)
{
   if (want.empty() || want[0] != '~')
   {
      EXPECT_EQ(got, want);
      return;
   }
   double exact = std::atof(want.c_str() + 1);
   double value = std::atof(got.c_str());
   EXPECT_NEAR(value, exact, 1e-14 * std::max(1.0, std::fabs(exact))) << got;
   char text[64];
   std::snprintf(text, sizeof(text), "%.17g", value);
   EXPECT_EQ(got, text);
}

// The expected marker: fields and dosages.
struct Expected
{
   std::string name, allele1, allele2, frequency, quality;
   std::vector<float> dosages;
};

void ExpectMarkers(const std::vector<VcfMarker>& got, const std::vector<Expected>& want)
{
   ASSERT_EQ(got.size(), want.size());
   for (size_t i = 0; i < want.size(); i++)
   {
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(got[i].fields.name, want[i].name);
      EXPECT_EQ(got[i].fields.allele1, want[i].allele1);
      EXPECT_EQ(got[i].fields.allele2, want[i].allele2);
      ExpectNumberText(got[i].fields.frequency, want[i].frequency);
      ExpectNumberText(got[i].fields.quality, want[i].quality);
      EXPECT_TRUE(got[i].fields.hasAlleles);
      EXPECT_EQ(got[i].dosages, want[i].dosages);
   }
}

// A value computed from the dosages, known exactly by hand: see ExpectNumberText.
std::string Exact(double value)
{
   char text[64];
   std::snprintf(text, sizeof(text), "~%.17g", value);
   return text;
}

} // namespace

// Dosages, names, alleles, frequencies and qualities of single records, in every layout.
// Dosages that are sums of GP values are chosen exact in binary, so that the expected means
// and variances are exact fractions.
TEST(VcfReader, DecodesTheFieldsOfARecordInEveryLayout)
{
   struct Case
   {
      const char* what;
      std::string record; // after CHROM and POS "1 100"
      std::vector<Expected> markers;
   };
   const Case cases[] = {
       {"DS with AF and R2",
        "rs1\tA\tG\t.\tPASS\tAF=0.25;R2=0.9\tDS\t0.5\t1.25\t.",
        {{"rs1", "G", "A", "0.25", "0.9", {0.5f, 1.25f, M}}}},
       {"an AF of five decimals keeps its value",
        "rs1\tA\tG\t.\tPASS\tAF=0.36740;R2=0.81000\tDS\t0.123\t1.999\t2",
        {{"rs1", "G", "A", "0.3674", "0.81", {0.123f, 1.999f, 2.0f}}}},
       {"GP diploid: P(het) + 2 P(hom ALT); frequency and MaCH r2 from the dosages",
        // Dosages 1.5, 1, 0: mean 5/6, f = 5/12; var = 7/18; r2 = (7/18) / (2 5/12 7/12) = 0.8.
        "rs2\tC\tT\t.\t.\t.\tGP\t0,0.5,0.5\t0.25,0.5,0.25\t1,0,0",
        {{"rs2",
          "T",
          "C",
          Exact(5.0 / 12),
          Exact((7.0 / 18) / (2 * 5.0 / 12 * 7.0 / 12)),
          {1.5f, 1.0f, 0.0f}}}},
       {"GP missing",
        "rs2\tC\tT\t.\t.\tR2=0.5\tGP\t.\t0,0,1\t0,1,0",
        {{"rs2", "T", "C", "0.75", "0.5", {M, 2.0f, 1.0f}}}},
       {"GP haploid: P(ALT)",
        "rs2\tC\tT\t.\t.\tAF=0.5;R2=1\tGP\t0.25,0.75\t1,0\t0,0.5,0.5",
        {{"rs2", "T", "C", "0.5", "1", {0.75f, 0.0f, 1.5f}}}},
       {"GT diploid, phased and unphased, missing alleles",
        "rs3\tA\tG\t.\t.\tAF=0.5;R2=1\tGT\t0/1\t1|1\t./.",
        {{"rs3", "G", "A", "0.5", "1", {1.0f, 2.0f, M}}}},
       {"GT with one allele missing",
        "rs3\tA\tG\t.\t.\tAF=0.5;R2=1\tGT\t0/.\t.|1\t0|0",
        {{"rs3", "G", "A", "0.5", "1", {M, M, 0.0f}}}},
       {"GT haploid",
        "rs3\tA\tG\t.\t.\tAF=0.5;R2=1\tGT\t0\t1\t.",
        {{"rs3", "G", "A", "0.5", "1", {0.0f, 1.0f, M}}}},
       {"DS wins over GT, also where DS is missing",
        "rs4\tA\tG\t.\t.\tAF=0.5;R2=1\tGT:DS\t0/1:0.25\t1/1:.\t0/0:2",
        {{"rs4", "G", "A", "0.5", "1", {0.25f, M, 2.0f}}}},
       {"a sample without a DS subfield is missing",
        "rs4\tA\tG\t.\t.\tAF=0.5;R2=1\tGT:DS\t0/1:0.25\t1/1\t0/0:2",
        {{"rs4", "G", "A", "0.5", "1", {0.25f, M, 2.0f}}}},
       {"multi-allelic DS: one marker per ALT, named ID:ALT, AF per ALT",
        // C: 0.5, 0, 0: mean 1/6, f 1/12, var 1/18; T: 1, 2, 0: mean 1, f 1/2, var 2/3.
        "rs5\tA\tC,T\t.\t.\tAF=0.1,0.2\tDS\t0.5,1\t0,2\t0,0",
        {{"rs5:C",
          "C",
          "A",
          "0.1",
          Exact((1.0 / 18) / (2 * (1.0 / 12) * (11.0 / 12))),
          {0.5f, 0.0f, 0.0f}},
         {"rs5:T", "T", "A", "0.2", Exact((2.0 / 3) / (2 * 0.5 * 0.5)), {1.0f, 2.0f, 0.0f}}}},
       {"multi-allelic GT counts that ALT",
        "rs6\tA\tC,T\t.\t.\tR2=0.7\tGT\t0/1\t1/2\t2|2",
        {{"rs6:C", "C", "A", Exact(1.0 / 3), "0.7", {1.0f, 1.0f, 0.0f}},
         {"rs6:T", "T", "A", Exact(0.5), "0.7", {0.0f, 1.0f, 2.0f}}}},
       {"multi-allelic GP in the order 00 01 11 02 12 22",
        "rs7\tA\tC,T\t.\t.\tR2=0.7;AF=0.25,0.5\tGP\t0,0,0,0,1,0\t0,0,0,0,0,1\t0,1,0,0,0,0",
        {{"rs7:C", "C", "A", "0.25", "0.7", {1.0f, 0.0f, 1.0f}},
         {"rs7:T", "T", "A", "0.5", "0.7", {1.0f, 2.0f, 0.0f}}}},
       {"multi-allelic GP of a haploid sample",
        "rs7\tA\tC,T\t.\t.\tR2=0.7;AF=0.25,0.5\tGP\t0,0.25,0.75\t1,0,0\t0,1,0",
        {{"rs7:C", "C", "A", "0.25", "0.7", {0.25f, 0.0f, 1.0f}},
         {"rs7:T", "T", "A", "0.5", "0.7", {0.75f, 0.0f, 0.0f}}}},
       {"ID . gives CHROM:POS:REF:ALT",
        ".\tA\tG\t.\t.\tAF=0.5;R2=1\tDS\t1\t1\t1",
        {{"1:100:A:G", "G", "A", "0.5", "1", {1.0f, 1.0f, 1.0f}}}},
       {"ID . with two ALT alleles",
        ".\tAT\tG,ATT\t.\t.\tAF=0.5,0.25;R2=1\tDS\t1,0\t1,0\t0,1",
        {{"1:100:AT:G", "G", "AT", "0.5", "1", {1.0f, 1.0f, 0.0f}},
         {"1:100:AT:ATT", "ATT", "AT", "0.25", "1", {0.0f, 0.0f, 1.0f}}}},
       {"quality: R2 before DR2 and INFO",
        "rs8\tA\tG\t.\t.\tINFO=0.3;DR2=0.2;R2=0.1;AF=0.5\tDS\t1\t1\t1",
        {{"rs8", "G", "A", "0.5", "0.1", {1.0f, 1.0f, 1.0f}}}},
       {"quality: DR2 before INFO, one per ALT",
        "rs8\tA\tG,T\t.\t.\tINFO=0.3;DR2=0.2,0.4;AF=0.5,0.25\tDS\t1,0\t1,0\t1,0",
        {{"rs8:G", "G", "A", "0.5", "0.2", {1.0f, 1.0f, 1.0f}},
         {"rs8:T", "T", "A", "0.25", "0.4", {0.0f, 0.0f, 0.0f}}}},
       {"quality: INFO last",
        "rs8\tA\tG\t.\t.\tINFO=0.3;AF=0.5\tDS\t1\t1\t1",
        {{"rs8", "G", "A", "0.5", "0.3", {1.0f, 1.0f, 1.0f}}}},
       {"quality: RSQ after R2 and DR2, before INFO",
        "rs8\tA\tG\t.\t.\tINFO=0.3;RSQ=0.6;AF=0.5\tDS\t1\t1\t1",
        {{"rs8", "G", "A", "0.5", "0.6", {1.0f, 1.0f, 1.0f}}}},
       {"quality: DR2 before RSQ",
        "rs8\tA\tG\t.\t.\tRSQ=0.6;DR2=0.2;AF=0.5\tDS\t1\t1\t1",
        {{"rs8", "G", "A", "0.5", "0.2", {1.0f, 1.0f, 1.0f}}}},
       {"quality: R2 before RSQ",
        "rs8\tA\tG\t.\t.\tRSQ=0.6;R2=0.1;AF=0.5\tDS\t1\t1\t1",
        {{"rs8", "G", "A", "0.5", "0.1", {1.0f, 1.0f, 1.0f}}}},
       {"a missing RSQ falls back to INFO",
        "rs8\tA\tG\t.\t.\tRSQ=.;INFO=0.3;AF=0.5\tDS\t1\t1\t1",
        {{"rs8", "G", "A", "0.5", "0.3", {1.0f, 1.0f, 1.0f}}}},
       {"a missing R2 falls back to DR2",
        "rs8\tA\tG\t.\t.\tR2=.;DR2=0.2;AF=0.5\tDS\t1\t1\t1",
        {{"rs8", "G", "A", "0.5", "0.2", {1.0f, 1.0f, 1.0f}}}},
       {"a missing AF falls back to the mean dosage",
        "rs9\tA\tG\t.\t.\tAF=.;R2=1\tDS\t0.5\t1\t.",
        {{"rs9", "G", "A", Exact(0.375), "1", {0.5f, 1.0f, M}}}},
       {"no information from a monomorphic marker: r2 1 (f = 0)",
        "rs10\tA\tG\t.\t.\t.\tDS\t0\t0\t.",
        {{"rs10", "G", "A", Exact(0), "1", {0.0f, 0.0f, M}}}},
       {"no information from a monomorphic marker: r2 1 (f = 1)",
        "rs10\tA\tG\t.\t.\t.\tGT\t1/1\t1/1\t1/1",
        {{"rs10", "G", "A", Exact(1), "1", {2.0f, 2.0f, 2.0f}}}},
       {"no dosage at all: frequency and r2 0",
        "rs11\tA\tG\t.\t.\t.\tDS\t.\t.\t.",
        {{"rs11", "G", "A", "0", "0", {M, M, M}}}},
       {"ALT . gives no marker", "rs12\tA\t.\t.\t.\t.\tDS\t1\t1\t1", {}},
   };

   for (Layout layout : layouts)
      for (const Case& c : cases)
      {
         SCOPED_TRACE(std::string(LayoutName(layout)) + ": " + c.what);
         ScratchDir dir;
         std::string text = Header({"S1", "S2", "S3"}) + "1\t100\t" + c.record + "\n";
         ExpectMarkers(ReadFile(WriteVcf(dir, text, layout)), c.markers);
      }
}

// The records with ALT "." give no marker and are counted, in the whole file or the region.
TEST(VcfReader, CountsTheRecordsWithoutAnAlternativeAllele)
{
   std::string text = Header({"S1"}) + "1\t100\tr1\tA\t.\t.\t.\t.\tDS\t.\n"
                                       "1\t200\tr2\tA\tG,T\t.\t.\t.\tDS\t1,0\n"
                                       "1\t300\tr3\tA\t.\t.\t.\t.\tDS\t.\n"
                                       "2\t100\tr4\tA\t.\t.\t.\t.\tDS\t.\n"
                                       "2\t200\tr5\tA\tG\t.\t.\t.\tDS\t1\n";
   for (Layout layout : {Layout::bgzip, Layout::bcf})
   {
      SCOPED_TRACE(LayoutName(layout));
      ScratchDir dir;
      std::string path = WriteIndexedVcf(dir, text, layout);
      struct Case
      {
         const char* region;
         long long markers, without;
      };
      for (const Case& c : {Case{nullptr, 3, 3}, Case{"1:150-", 2, 1}, Case{"2:200-", 1, 0}})
      {
         SCOPED_TRACE(c.region != nullptr ? c.region : "(whole file)");
         VcfReader reader;
         reader.Open(path.c_str(), c.region);
         EXPECT_EQ(reader.CountMarkers(), c.markers);
         EXPECT_EQ(reader.RecordsWithoutAlternative(), c.without);
      }
   }
}

// DS is read from the text where FORMAT is DS alone or with GT and the values are plain
// decimals, otherwise by htslib: both give the float that strtof gives of the text, and the
// same INFO values. Each line below is read in four FORMAT layouts, the last two through
// htslib only.
TEST(VcfReader, ReadsDosagesAsTheCLibraryReadsTheirText)
{
   const std::vector<std::string> texts[] = {
       {"0.123", "1.999", "2", "0", "."},
       {"0.1234567", "1.000000000000001", "0.30000000000000004", "00.5", "5."},
       {"1e-3", "2E0", "0.5", ".5", "1.25"},           // exponents: htslib's reading
       {"123456789012345678", "0.1", "1", "2", "0.7"}, // beyond 15 digits: htslib's reading
   };
   const char* layouts4[][2] = {{"DS", ""}, {"GT:DS", "0/1:"}, {"DS:HDS", ""}, {"GP:DS", "0,1,0:"}};
   for (Layout layout : {Layout::plain, Layout::bcf})
      for (const auto& values : texts)
         for (const auto& format : layouts4)
         {
            SCOPED_TRACE(std::string(LayoutName(layout)) + " " + format[0] + " " + values[0]);
            std::string record =
                std::string("1\t100\tr\tA\tG\t.\t.\tAF=0.3674;R2=0.00001\t") + format[0];
            std::vector<float> want;
            for (const std::string& v : values)
            {
               record += "\t" + std::string(format[1]) + v;
               if (std::string(format[0]) == "DS:HDS")
                  record += ":0.5,0.5";
               want.push_back(v == "." ? M : std::strtof(v.c_str(), nullptr));
            }
            ScratchDir dir;
            std::string text =
                Header(
                    {"S1", "S2", "S3", "S4", "S5"},
                    "##FORMAT=<ID=HDS,Number=2,Type=Float,Description=\"haplotype dosages\">\n") +
                record + "\n";
            std::vector<VcfMarker> markers = ReadFile(WriteVcf(dir, text, layout));
            ASSERT_EQ(markers.size(), 1u);
            EXPECT_EQ(markers[0].dosages, want);
            EXPECT_EQ(markers[0].fields.frequency, "0.3674");
            EXPECT_EQ(markers[0].fields.quality, "1e-05");
         }
}

TEST(VcfReader, GivesTheDosagesOfTheSelectedSamplesInTheOrderAsked)
{
   struct Case
   {
      std::vector<int> selected;
      std::vector<float> dosages;
   };
   const Case cases[] = {{{2, 0}, {1.5f, 0.25f}}, {{1}, {M}}, {{3, 3, 1}, {2.0f, 2.0f, M}}};
   ScratchDir dir;
   std::string text =
       Header({"A", "B", "C", "D"}) + "1\t5\tr\tA\tG\t.\t.\tAF=0.5;R2=1\tDS\t0.25\t.\t1.5\t2\n";
   for (Layout layout : layouts)
      for (const Case& c : cases)
      {
         SCOPED_TRACE(LayoutName(layout));
         std::vector<VcfMarker> markers =
             ReadFile(WriteVcf(dir, text, layout), nullptr, c.selected);
         ASSERT_EQ(markers.size(), 1u);
         EXPECT_EQ(markers[0].dosages, c.dosages);
      }
}

// On X the reader gives the ploidy of every call, and the frequency and quality it computes
// count a haploid call once: f = sum of dosages / sum of ploidies (by hand below).
TEST(VcfReader, GivesThePloidyOfCallsOnChromosomeX)
{
   struct Case
   {
      const char* title;
      std::string record;
      std::vector<float> dosages;
      std::vector<unsigned char> ploidy;
      double frequency, quality;  // of the dosages as floats; quality < 0: not checked
   };
   // GT:DS: (0.9 + 1.1 + 0.1) / 4 = 0.525; quality ((0.9 - 0.525)^2 + (1.1 - 1.05)^2 +
   // (0.1 - 0.525)^2) / (4 * 0.525 * 0.475) = 0.32375 / 0.9975.
   const Case cases[] = {
      {"GT and DS, a man haploid", "X\t5\tr\tA\tG\t.\t.\t.\tGT:DS\t1:0.9\t0|1:1.1\t0:0.1\n",
       {0.9f, 1.1f, 0.1f}, {1, 2, 1}, 0.525, 0.32375 / 0.9975},
      {"GT alone, a missing haploid call", "chrX\t5\tr\tA\tG\t.\t.\t.\tGT\t1\t1|1\t.\n",
       {1, 2, M}, {1, 2, 1}, 1, -1},
      {"DS alone: unknown", "23\t5\tr\tA\tG\t.\t.\t.\tDS\t0.5\t1\t1.5\n", {0.5f, 1, 1.5f},
       {0, 0, 0}, 0.5, -1},
      {"GP, haploid and diploid", "X\t5\tr\tA\tG\t.\t.\t.\tGP\t0.2,0.8\t0,0.5,0.5\t1,0\n",
       {0.8f, 1.5f, 0}, {1, 2, 1}, 2.3 / 4, -1},
      {"an autosome", "1\t5\tr\tA\tG\t.\t.\t.\tGT:DS\t1:0.9\t0|1:1.1\t0:0.1\n",
       {0.9f, 1.1f, 0.1f}, {}, 2.1 / 6, -1},
   };
   ScratchDir dir;
   for (Layout layout : layouts)
   {
      for (const Case& c : cases)
      {
         SCOPED_TRACE(std::string(LayoutName(layout)) + ": " + c.title);
         std::string text = Header({"man", "woman", "boy"}, "##contig=<ID=X>\n##contig=<ID=chrX>\n"
                                                           "##contig=<ID=23>\n") + c.record;
         std::vector<VcfMarker> markers = ReadFile(WriteVcf(dir, text, layout));
         ASSERT_EQ(markers.size(), 1u);
         EXPECT_EQ(markers[0].dosages, c.dosages);
         EXPECT_EQ(markers[0].ploidy, c.ploidy);
         EXPECT_NEAR(std::atof(markers[0].fields.frequency.c_str()), c.frequency, 1e-7);
         if (c.quality >= 0)
         {
            EXPECT_NEAR(std::atof(markers[0].fields.quality.c_str()), c.quality, 1e-7);
         }
      }
   }
}

// A file that uses fields, FILTER values and contigs its header does not define: the reader
// defines DS, AF and R2 as numbers and the rest as htslib does.
TEST(VcfReader, ReadsFieldsTheHeaderDoesNotDefine)
{
   ScratchDir dir;
   std::string text =
       "##fileformat=VCFv4.2\n"
       "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"genotype\">\n"
       "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\n"
       "7\t10\tr1\tA\tG\t.\tq10\tAF=0.125;R2=0.5;DB;XX=a\tGT:DS:ZZ\t0/1:0.5:x\t1/1:1.5:y\n"
       "8\t20\tr2\tA\tG\t.\tPASS\tAF=0.25\tDS\t2\t0\n";
   // r2: dosages 2 and 0, mean 1, f 1/2, variance 1: MaCH r2 1 / (2 1/2 1/2) = 2.
   std::vector<Expected> want = {{"r1", "G", "A", "0.125", "0.5", {0.5f, 1.5f}},
                                 {"r2", "G", "A", "0.25", Exact(2), {2.0f, 0.0f}}};
   for (Layout layout : {Layout::plain, Layout::bgzip})
   {
      SCOPED_TRACE(LayoutName(layout));
      VcfReader reader;
      reader.Open(WriteVcf(dir, text, layout).c_str());
      EXPECT_EQ(reader.CountMarkers(), 2);
      ExpectMarkers(ReadAll(reader), want);
      reader.Rewind();
      ExpectMarkers(ReadAll(reader), want);
   }
}

TEST(VcfReader, GivesChromosomeAndPositionOfEveryMarker)
{
   ScratchDir dir;
   std::string text = Header({"S1"}) + "2\t12345\tr1\tA\tG,T\t.\t.\t.\tGT\t1/2\n" +
                      "3\t7\tr2\tA\tG\t.\t.\t.\tGT\t0/1\n";
   for (Layout layout : layouts)
   {
      SCOPED_TRACE(LayoutName(layout));
      std::vector<VcfMarker> markers = ReadFile(WriteVcf(dir, text, layout));
      ASSERT_EQ(markers.size(), 3u);
      const std::pair<const char*, long long> want[] = {{"2", 12345}, {"2", 12345}, {"3", 7}};
      for (size_t i = 0; i < 3; i++)
      {
         EXPECT_EQ(markers[i].fields.chrom, want[i].first);
         EXPECT_EQ(markers[i].fields.position, want[i].second);
      }
   }
}

TEST(VcfReader, ReadsTheSampleNamesOfTheHeader)
{
   ScratchDir dir;
   for (Layout layout : layouts)
   {
      VcfReader reader;
      reader.Open(WriteVcf(dir, Header({"F1->1", "F1_2", "x y"}), layout).c_str());
      EXPECT_EQ(reader.Samples(), (std::vector<std::string>{"F1->1", "F1_2", "x y"}));
      EXPECT_EQ(reader.CountMarkers(), 0);
      EXPECT_TRUE(ReadAll(reader).empty());
   }
}

// Counting: one marker per ALT allele, none for ALT "."; the reader then starts again at the
// first record, and Rewind reads the same markers again.
TEST(VcfReader, CountsAltAllelesAndRewinds)
{
   ScratchDir dir;
   std::string text = Header({"S1", "S2"});
   const int alts[] = {1, 3, 0, 2, 1};
   int total = 0;
   for (int i = 0; i < 5; i++)
   {
      std::string alt = alts[i] == 0 ? "." : "C";
      std::string values = "0.5";
      for (int a = 1; a < alts[i]; a++)
      {
         alt += "," + std::string(1, "GTA"[a - 1]);
         values += ",0.5";
      }
      text += "1\t" + std::to_string(100 * (i + 1)) + "\tr" + std::to_string(i) + "\tA\t" + alt +
              "\t.\t.\t.\tDS\t" + values + "\t" + values + "\n";
      total += alts[i];
   }
   for (Layout layout : layouts)
   {
      SCOPED_TRACE(LayoutName(layout));
      VcfReader reader;
      reader.Open(WriteVcf(dir, text, layout).c_str());
      EXPECT_EQ(reader.CountMarkers(), total);
      std::vector<VcfMarker> first = ReadAll(reader, {}, 3);
      EXPECT_EQ(static_cast<int>(first.size()), total);
      reader.Rewind();
      std::vector<VcfMarker> second = ReadAll(reader, {}, 1000);
      ASSERT_EQ(second.size(), first.size());
      for (size_t i = 0; i < first.size(); i++)
      {
         EXPECT_EQ(second[i].fields.name, first[i].fields.name);
         EXPECT_EQ(second[i].dosages, first[i].dosages);
      }
      EXPECT_EQ(reader.CountMarkers(), total);
   }
}

// The names of the counting pass, from ID, REF and ALT alone, are those decoding gives, by
// either parser: the reader's own (FORMAT DS on an autosome, VCF text) keeps an empty ID or
// allele as written, htslib (FORMAT GP; chromosome X; a BCF; a line of an INFO field the
// header does not define) reads it as ".". The names below are worked out by hand from the
// rule: ID; CHROM:POS:REF:ALT for ID "."; ID:ALT for several ALT alleles.
TEST(VcfReader, CountingNamesTheMarkersAsDecodingDoes)
{
   struct Case
   {
      const char* what;
      std::string chrom, position, id, ref, alt, info;
      std::vector<std::string> written; // by the reader's own parser
      std::vector<std::string> htslib;  // by htslib
      bool text = false;                // a VCF line that makes no BCF record
   };
   const Case cases[] = {
       {"an ID", "1", "100", "rs1", "A", "G", ".", {"rs1"}, {"rs1"}},
       {"no ID", "1", "101", ".", "A", "G", ".", {"1:101:A:G"}, {"1:101:A:G"}},
       {"an ID, two ALT alleles", "1", "102", "rs3", "A", "G,T", ".", {"rs3:G", "rs3:T"},
        {"rs3:G", "rs3:T"}},
       {"no ID, three ALT alleles",
        "1",
        "103",
        ".",
        "AC",
        "A,ACC,<DEL>",
        ".",
        {"1:103:AC:A", "1:103:AC:ACC", "1:103:AC:<DEL>"},
        {"1:103:AC:A", "1:103:AC:ACC", "1:103:AC:<DEL>"}},
       {"ALT '.'", "1", "104", "rs5", "A", ".", ".", {}, {}},
       {"an ID of two, ALT '*'", "1", "105", "rs6;rs7", "A", "*", ".", {"rs6;rs7"}, {"rs6;rs7"}},
       {"an ALT allele '.'", "1", "106", "rs8", "A", "G,.", ".", {"rs8:G", "rs8:."},
        {"rs8:G", "rs8:."}},
       {"an ID of a blank", "1", "107", " ", "A", "G,T", ".", {" :G", " :T"}, {" :G", " :T"}},
       {"an empty ID", "1", "108", "", "A", "G", ".", {"1:108:A:G"}, {"1:108:A:G"}},
       {"an empty ID, two ALT alleles", "1", "109", "", "A", "G,T", ".",
        {"1:109:A:G", "1:109:A:T"}, {"1:109:A:G", "1:109:A:T"}},
       {"an empty ALT allele", "1", "110", "rs9", "A", "G,", ".", {"rs9:G", "rs9:"},
        {"rs9:G", "rs9:."}},
       {"an empty REF", "1", "111", ".", "", "G", ".", {"1:111::G"}, {"1:111:.:G"}},
       {"an empty ID, an INFO field the header does not define", "1", "112", "", "A", "G",
        "XX=1", {"1:112:A:G"}, {"1:112:A:G"}, true},
       {"X, an ID", "X", "200", "rs10", "A", "G", ".", {"rs10"}, {"rs10"}},
       {"X, no ID", "X", "201", ".", "A", "G,C", ".", {"X:201:A:G", "X:201:A:C"},
        {"X:201:A:G", "X:201:A:C"}},
       {"X, an empty ID", "X", "202", "", "A", "G", ".", {"X:202:A:G"}, {"X:202:A:G"}},
   };
   // Each record alone in a file, read with FORMAT DS and with FORMAT GP, in every layout.
   for (const Case& c : cases)
      for (bool gp : {false, true})
         for (Layout layout : layouts)
         {
            if (c.text && layout == Layout::bcf)
               continue;
            SCOPED_TRACE(std::string(c.what) + (gp ? ", GP, " : ", DS, ") + LayoutName(layout));
            const int alts = c.alt == "." ? 0 : 1 + static_cast<int>(std::count(
                                                        c.alt.begin(), c.alt.end(), ','));
            std::string values = "1";
            const int count = gp ? (alts + 1) * (alts + 2) / 2 : std::max(alts, 1);
            for (int v = 1; v < count; v++)
               values += ",0";
            std::string text = Header({"S1"}, "##contig=<ID=X>\n") + c.chrom + "\t" + c.position +
                               "\t" + c.id + "\t" + c.ref + "\t" + c.alt + "\t.\t.\t" + c.info +
                               "\t" + (gp ? "GP" : "DS") + "\t" + values + "\n";
            ScratchDir dir;
            VcfReader reader;
            reader.Open(WriteVcf(dir, text, layout).c_str());
            std::vector<std::string> counted;
            long long total = reader.CountMarkers([&](const VcfCountedRecord& record) {
               EXPECT_EQ(record.Chrom(), c.chrom);
               EXPECT_EQ(std::to_string(record.Position()), c.position);
               for (int k = 0; k < record.Markers(); k++)
                  counted.push_back(record.Name(k));
               return record.Markers();
            });
            EXPECT_EQ(total, alts);
            std::vector<std::string> decoded;
            for (const VcfMarker& m : ReadAll(reader))
               decoded.push_back(m.fields.name);
            const bool written = !gp && layout != Layout::bcf && c.chrom != "X";
            EXPECT_EQ(decoded, written ? c.written : c.htslib);
            EXPECT_EQ(counted, decoded);
         }
}

// The header grows in the counting pass as in reading: a record of an empty ALT allele whose
// contig an earlier record made the header define is read by the reader's own parser, which
// keeps the allele as written; the first record of that contig is read by htslib. An empty
// ID names the markers as "." does, whichever parser reads it.
TEST(VcfReader, CountingNamesARecordUnderTheHeaderAsReadingDoes)
{
   const std::string text = Header({"S1"}) + "4\t6\t.\tA\tG,\t.\t.\t.\tDS\t1,0\n" +
                            "4\t7\tr7\tA\tG\t.\t.\t.\tDS\t1\n" +
                            "4\t8\t.\tA\tG,\t.\t.\tXX=1\tDS\t1,0\n" +
                            "4\t9\t.\tA\tG,\t.\t.\tXX=2\tDS\t1,0\n" +
                            "4\t10\t\tA\tG\t.\t.\tXX=3\tDS\t1\n";
   const std::vector<std::string> want = {"4:6:A:G", "4:6:A:.", "r7",      "4:8:A:G",
                                          "4:8:A:.", "4:9:A:G", "4:9:A:", "4:10:A:G"};
   for (Layout layout : {Layout::plain, Layout::bgzip})
   {
      SCOPED_TRACE(LayoutName(layout));
      ScratchDir dir;
      VcfReader reader;
      reader.Open(WriteVcf(dir, text, layout).c_str());
      std::vector<std::string> counted;
      reader.CountMarkers([&](const VcfCountedRecord& record) {
         for (int k = 0; k < record.Markers(); k++)
            counted.push_back(record.Name(k));
         return record.Markers();
      });
      std::vector<std::string> decoded;
      for (const VcfMarker& m : ReadAll(reader))
         decoded.push_back(m.fields.name);
      EXPECT_EQ(decoded, want);
      EXPECT_EQ(counted, want);
   }
}

// The counting pass does not read the samples' values: a value that is not a number stops
// decoding, not counting. A record whose names depend on the parser (an empty REF) is decoded
// to learn them, and its problem then stops the count, named as decoding names it.
TEST(VcfReader, CountsNamesWithoutReadingTheSamplesValues)
{
   const std::string good = "1\t100\tr1\tA\tG\t.\t.\t.\tDS\t0.5\t1.O\n";
   const std::string bad = "1\t200\t.\t\tG\t.\t.\t.\tDS\t0.5\t1.O\n";
   for (Layout layout : {Layout::plain, Layout::bgzip})
   {
      SCOPED_TRACE(LayoutName(layout));
      ScratchDir dir;
      std::string path = WriteVcf(dir, Header({"S1", "S2"}) + good, layout);
      VcfReader reader;
      reader.Open(path.c_str());
      std::vector<std::string> names;
      EXPECT_EQ(reader.CountMarkers([&](const VcfCountedRecord& record) {
                   names.push_back(record.Name(0));
                   return 1;
                }),
                1);
      EXPECT_EQ(names, std::vector<std::string>{"r1"});
      const std::string message =
          "VCF file " + path + ", record 1:100: the DS value of sample S2 is not a number: 1.O\n";
      EXPECT_FATAL_ERROR(ReadAll(reader), message);

      path = WriteVcf(dir, Header({"S1", "S2"}) + bad, layout, "empty");
      EXPECT_FATAL_ERROR(
          {
             VcfReader empty;
             empty.Open(path.c_str());
             empty.CountMarkers([](const VcfCountedRecord& record) {
                return static_cast<int>(record.Name(0).size());
             });
          },
          "VCF file " + path + ", record 1:200: the DS value of sample S2 is not a number: 1.O\n");
      // Without asking the names, nothing is decoded.
      VcfReader count;
      count.Open(path.c_str());
      EXPECT_EQ(count.CountMarkers(), 1);
   }
}

// A compressed file is cut into lines by the reader itself: the same lines as htslib's own
// reading of the plain file gives, whatever the compressed blocks (a line across many of
// them, a line longer than a block, a block that ends at a line's end), with CR LF endings
// (one CR dropped by htslib, one more by the reader), empty lines, and a last line without
// its line end; a file of plain gzip as well.
TEST(VcfReader, ReadsTheLinesOfACompressedFileAsOfThePlainOne)
{
   std::string samples;
   std::vector<std::string> names;
   for (int s = 0; s < 12000; s++)
   {
      names.push_back("S" + std::to_string(s));
      samples += s % 3 == 0 ? "\t0.25" : s % 3 == 1 ? "\t1" : "\t.";
   }
   const std::string header = Header(names);
   const std::string records[] = {
       "1\t100\tr1\tA\tG\t.\t.\t.\tDS" + samples + "\n",         // longer than a block
       "1\t200\tr2\tA\tG,T\t.\t.\tAF=0.5\tDS" + samples + "\r\n", // CR LF
       "\n",
       "1\t300\t.\tC\tA\t.\t.\t.\tDS" + samples + "\r\r\n",
       "\n\n",
       "2\t400\tr4\tA\t.\t.\t.\t.\tDS" + samples + "\n",
       "2\t500\tr5\tG\tA\t.\t.\t.\tDS" + samples, // no line end
   };
   std::string text = header;
   for (const std::string& record : records)
      text += record;
   ScratchDir dir;
   VcfReader plain;
   plain.Open(WriteVcf(dir, text, Layout::plain).c_str());
   const long long markers = plain.CountMarkers();
   EXPECT_EQ(markers, 5);
   const std::vector<VcfMarker> want = ReadAll(plain);
   ASSERT_EQ(want.size(), 5u);

   // Blocks: each piece of the text one block.
   struct Cut
   {
      const char* what;
      std::vector<std::string> pieces;
   };
   std::vector<Cut> cuts = {{"one block a record", {header}}};
   for (const std::string& record : records)
      cuts[0].pieces.push_back(record);
   Cut small{"blocks of 1000 bytes", {}};
   for (size_t at = 0; at < text.size(); at += 1000)
      small.pieces.push_back(text.substr(at, 1000));
   cuts.push_back(small);
   Cut odd{"blocks of 7 bytes over the first record", {header}};
   const std::string rest = text.substr(header.size());
   for (size_t at = 0; at < 700; at += 7)
      odd.pieces.push_back(rest.substr(at, 7));
   odd.pieces.push_back(rest.substr(700));
   cuts.push_back(odd);
   std::vector<std::string> paths;
   for (size_t k = 0; k < cuts.size(); k++)
   {
      paths.push_back(dir.File("cut" + std::to_string(k) + ".vcf.gz"));
      WriteBgzip(paths.back(), cuts[k].pieces);
   }
   paths.push_back(dir.File("gzipped.vcf.gz"));
   {
      gzFile out = gzopen(paths.back().c_str(), "wb");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())),
                static_cast<int>(text.size()));
      ASSERT_EQ(gzclose(out), Z_OK);
   }
   for (size_t k = 0; k < paths.size(); k++)
      for (int threads : {0, 2})
      {
         SCOPED_TRACE((k < cuts.size() ? cuts[k].what : "gzip") +
                      std::string(threads > 0 ? ", decompression threads" : ""));
         VcfReader reader;
         reader.SetThreads(threads);
         reader.Open(paths[k].c_str());
         std::vector<std::string> counted;
         EXPECT_EQ(reader.CountMarkers([&](const VcfCountedRecord& record) {
                      for (int m = 0; m < record.Markers(); m++)
                         counted.push_back(record.Name(m));
                      return record.Markers();
                   }),
                   markers);
         EXPECT_EQ(reader.RecordsWithoutAlternative(), 1);
         const std::vector<VcfMarker> got = ReadAll(reader);
         ASSERT_EQ(got.size(), want.size());
         for (size_t m = 0; m < want.size(); m++)
         {
            EXPECT_EQ(got[m].fields.name, want[m].fields.name);
            EXPECT_EQ(counted[m], want[m].fields.name);
            EXPECT_EQ(got[m].fields.frequency, want[m].fields.frequency);
            EXPECT_EQ(got[m].dosages, want[m].dosages);
         }
      }
}

// ReadBlock never splits a record: a block ends before a record that does not fit, unless
// the block is empty.
TEST(VcfReader, FillsBlocksWithWholeRecords)
{
   ScratchDir dir;
   std::string text = Header({"S1"}) + "1\t1\ta\tA\tC\t.\t.\t.\tGT\t1\n" +
                      "1\t2\tb\tA\tC,G,T\t.\t.\t.\tGT\t1\n" + "1\t3\tc\tA\tC\t.\t.\t.\tGT\t1\n" +
                      "1\t4\td\tA\tC\t.\t.\t.\tGT\t1\n";
   VcfReader reader;
   reader.Open(WriteVcf(dir, text, Layout::plain).c_str());
   std::vector<VcfMarker> block;
   std::vector<int> sizes;
   for (int n; (n = reader.ReadBlock(block, {0}, 2)) > 0;)
      sizes.push_back(n);
   EXPECT_EQ(sizes, (std::vector<int>{1, 3, 2}));
}

// Read on one thread, Decode on several: the same markers as a serial read.
TEST(VcfReader, DecodesRecordsOnSeveralThreads)
{
   ScratchDir dir;
   std::vector<std::string> names;
   for (int s = 0; s < 50; s++)
      names.push_back("S" + std::to_string(s));
   std::string text;
   for (int m = 0; m < 400; m++)
   {
      // In the VCF files a contig the header does not define every 100 records: the
      // header grows while other records are decoded. (A BCF file defines them all.)
      text += std::to_string(m / 100 + 4) + "\t" + std::to_string(m + 1) + "\tr" +
              std::to_string(m) + "\tA\tG\t.\t.\t.\tDS";
      for (int s = 0; s < 50; s++)
         text += "\t" + std::to_string((m * 7 + s * 3) % 2001 / 1000.0).substr(0, 5);
      text += "\n";
   }
   std::vector<int> selected;
   for (int s = 49; s >= 0; s -= 2)
      selected.push_back(s);

   for (Layout layout : layouts)
   {
      SCOPED_TRACE(LayoutName(layout));
      std::string contigs = layout == Layout::bcf ? "##contig=<ID=4>\n##contig=<ID=5>\n"
                                                    "##contig=<ID=6>\n##contig=<ID=7>\n"
                                                  : "";
      std::string path = WriteVcf(dir, Header(names, contigs) + text, layout);
      std::vector<VcfMarker> serial = ReadFile(path, nullptr, selected);

      VcfReader reader;
      reader.Open(path.c_str());
      std::vector<VcfRecord> records(400);
      std::vector<VcfMarker> parallel(400);
      for (int m = 0; m < 400; m++)
         ASSERT_TRUE(reader.Read(records[m]));
      VcfRecord extra;
      EXPECT_FALSE(reader.Read(extra));
      std::vector<std::thread> workers;
      std::vector<std::string> problems(4);
      for (int t = 0; t < 4; t++)
         workers.emplace_back(
             [&, t]
             {
                for (int m = t; m < 400; m += 4)
                   if (!reader.Decode(records[m], selected, &parallel[m], problems[t]))
                      return;
             });
      for (std::thread& w : workers)
         w.join();
      for (const std::string& p : problems)
         EXPECT_EQ(p, "");
      ASSERT_EQ(serial.size(), parallel.size());
      for (int m = 0; m < 400; m++)
      {
         EXPECT_EQ(parallel[m].fields.name, serial[m].fields.name);
         EXPECT_EQ(parallel[m].fields.chrom, serial[m].fields.chrom);
         EXPECT_EQ(parallel[m].fields.quality, serial[m].fields.quality);
         EXPECT_EQ(parallel[m].dosages, serial[m].dosages);
      }
   }
}

// --region: the records whose POS lies in FROM..TO. The deletion at 199 spans 199 to 202,
// overlapping 1:200-300, yet falls in 1:100-199 only.
TEST(VcfReader, SelectsTheRecordsWhosePositionLiesInTheRegion)
{
   struct Case
   {
      const char* region;
      std::vector<std::string> names;
   };
   const Case cases[] = {
       {"1:100-199", {"snp100", "del199"}},
       {"1:200-300", {"snp200", "snp300"}},
       {"1:200-", {"snp200", "snp300", "snp5000"}},
       {"1", {"snp100", "del199", "snp200", "snp300", "snp5000"}},
       {"1:1-99", {}},
       {"1:300-300", {"snp300"}},
       {"2", {"snp50"}},
       {"2:51-", {}},
       {"3", {}},          // in the header, without records
       {"HLA:1", {"hla"}}, // a contig name with a colon
       // Lists: each record once, in file order, whatever the order of the ranges.
       {"1:200-300,1:100-199", {"snp100", "del199", "snp200", "snp300"}},
       {"1:100-250,1:200-300", {"snp100", "del199", "snp200", "snp300"}},
       {"1:100-199,1:100-199", {"snp100", "del199"}},
       {"1:100-100,1:101-199", {"snp100", "del199"}},
       {"2,1:300-300", {"snp300", "snp50"}},
       {"HLA:1,1:5000-,3", {"snp5000", "hla"}},
       {"1:1-99,2:51-", {}},
   };
   ScratchDir dir;
   std::string text = Header({"S1"}, "##contig=<ID=HLA:1>\n") +
                      "1\t100\tsnp100\tA\tG\t.\t.\t.\tDS\t1\n"
                      "1\t199\tdel199\tAAAA\tA\t.\t.\t.\tDS\t1\n"
                      "1\t200\tsnp200\tA\tG\t.\t.\t.\tDS\t1\n"
                      "1\t300\tsnp300\tA\tG\t.\t.\t.\tDS\t1\n"
                      "1\t5000\tsnp5000\tA\tG\t.\t.\t.\tDS\t1\n"
                      "2\t50\tsnp50\tA\tG\t.\t.\t.\tDS\t1\n"
                      "HLA:1\t10\thla\tA\tG\t.\t.\t.\tDS\t1\n";
   struct Indexed
   {
      const char* what;
      Layout layout;
      int minShift; // 0: .tbi, 14: .csi
   };
   for (const Indexed& indexed :
        {Indexed{"vcf.gz + tbi", Layout::bgzip, 0}, Indexed{"vcf.gz + csi", Layout::bgzip, 14},
         Indexed{"bcf + csi", Layout::bcf, 14}})
   {
      SCOPED_TRACE(indexed.what);
      ScratchDir own;
      std::string path = WriteVcf(own, text, indexed.layout);
      int built = indexed.layout == Layout::bcf
                      ? bcf_index_build(path.c_str(), indexed.minShift)
                      : tbx_index_build(path.c_str(), indexed.minShift, &tbx_conf_vcf);
      ASSERT_EQ(built, 0);
      for (const Case& c : cases)
      {
         SCOPED_TRACE(c.region);
         VcfReader reader;
         reader.Open(path.c_str(), c.region);
         EXPECT_EQ(reader.CountMarkers(), static_cast<long long>(c.names.size()));
         std::vector<std::string> names;
         for (const VcfMarker& m : ReadAll(reader))
            names.push_back(m.fields.name);
         EXPECT_EQ(names, c.names);
         reader.Rewind();
         EXPECT_EQ(ReadAll(reader).size(), c.names.size());
      }
   }
}

// The contigs of a list come in the order of the file, which need not be that of the header
// (a BCF's index follows the header).
TEST(VcfReader, ReadsTheRangesOfAListInFileOrder)
{
   std::string text = Header({"S1"}) +
                      "2\t50\tsnp50\tA\tG\t.\t.\t.\tDS\t1\n"
                      "2\t60\tsnp60\tA\tG\t.\t.\t.\tDS\t1\n"
                      "1\t100\tsnp100\tA\tG\t.\t.\t.\tDS\t1\n"
                      "3\t10\tsnp10\tA\tG\t.\t.\t.\tDS\t1\n";
   for (Layout layout : {Layout::bgzip, Layout::bcf})
   {
      SCOPED_TRACE(LayoutName(layout));
      ScratchDir dir;
      std::string path = WriteIndexedVcf(dir, text, layout);
      VcfReader reader;
      reader.Open(path.c_str(), "3,1,2:60-");
      EXPECT_EQ(reader.CountMarkers(), 3);
      std::vector<std::string> names;
      for (const VcfMarker& m : ReadAll(reader))
         names.push_back(m.fields.name);
      EXPECT_EQ(names, (std::vector<std::string>{"snp60", "snp100", "snp10"}));
   }
}

// Every fatal message of opening and reading, whole.
TEST(VcfReader, StopsWithAMessageNamingTheFileAndTheRecord)
{
   struct Case
   {
      const char* what;
      std::string text;
      std::vector<Layout> layouts;
      std::string message; // %s stands for the file's path
   };
   const std::vector<std::string> two = {"S1", "S2"};
   const std::string noDosageField = "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                                     "##FORMAT=<ID=GQ,Number=1,Type=Integer,Description=\"q\">\n"
                                     "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\n";
   const Case cases[] = {
       {"no DS, GP or GT in the header",
        noDosageField,
        {Layout::plain, Layout::bgzip, Layout::bcf},
        "VCF file %s has no DS, GP or GT field in its header\n"},
       {"DS declared as text",
        "##fileformat=VCFv4.2\n##FORMAT=<ID=DS,Number=1,Type=String,Description=\"d\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\n",
        {Layout::plain, Layout::bcf},
        "VCF file %s declares FORMAT DS as Type=String; it must be Float\n"},
       {"a record with no DS, GP or GT",
        Header(two, "##FORMAT=<ID=GQ,Number=1,Type=Integer,Description=\"q\">\n") +
            "1\t100\tr1\tA\tG\t.\t.\t.\tGQ\t3\t4\n",
        {Layout::plain, Layout::bgzip, Layout::bcf},
        "VCF file %s, record 1:100: no DS, GP or GT value\n"},
       {"a record whose GT no sample fills",
        Header(two, "##FORMAT=<ID=GQ,Number=1,Type=Integer,Description=\"q\">\n") +
            "1\t100\tr1\tA\tG\t.\t.\t.\tGQ:GT\t3\t4\n",
        {Layout::plain, Layout::bgzip, Layout::bcf},
        "VCF file %s, record 1:100: no DS, GP or GT value\n"},
       {"a DS value that is not a number",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tDS\t0.5\t0.5\n" +
            "1\t200\tr2\tA\tG\t.\t.\t.\tGT:DS\t0/1:0.5\t0/1:1.O\n",
        {Layout::plain, Layout::bgzip},
        "VCF file %s, record 1:200: the DS value of sample S2 is not a number: 1.O\n"},
       {"a GP value that is not a number",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tGP\t0,1,0\tNA,0,1\n",
        {Layout::plain, Layout::bgzip},
        "VCF file %s, record 1:100: the GP value of sample S2 is not a number: NA\n"},
       {"an AF value that is not a number",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\tAF=x1\tDS\t1\t1\n",
        {Layout::plain, Layout::bgzip},
        "VCF file %s, record 1:100: the INFO AF value is not a number: x1\n"},
       {"an R2 value that is a number followed by text",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\tAF=0.5;R2=0.5y\tDS\t1\t1\n",
        {Layout::plain},
        "VCF file %s, record 1:100: the INFO R2 value is not a number: 0.5y\n"},
       {"a DR2 value of two ALT alleles",
        Header(two) + "1\t100\tr1\tA\tG,C\t.\t.\tDR2=0.5,-\tDS\t1,0\t1,0\n",
        {Layout::plain},
        "VCF file %s, record 1:100: the INFO DR2 value is not a number: -\n"},
       {"too few samples",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tDS\t0.5\n",
        {Layout::plain, Layout::bgzip},
        "VCF file %s, record 1:100 has 1 sample columns; the header names 2 samples\n"},
       {"too many samples",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tDS\t0.5\t1\t2\n",
        {Layout::plain, Layout::bgzip},
        "VCF file %s, record 1:100 has 3 sample columns; the header names 2 samples\n"},
       {"an empty sample column",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tDS\t\t1\n",
        {Layout::plain},
        "VCF file %s, record 1:100: the column of sample S1 is empty\n"},
       {"an empty DS value",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tGT:DS\t0/1:1\t0/0:\n",
        {Layout::plain},
        "VCF file %s, record 1:100: the DS value of sample S2 is empty\n"},
       {"an empty GP value",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tGP:GT\t:0/1\t0,1,0:0/0\n",
        {Layout::plain},
        "VCF file %s, record 1:100: the GP value of sample S1 is empty\n"},
       {"a DS value with a sign in the shortcut's layout",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tGT:DS\t0/1:1\t0/0:+-1\n",
        {Layout::plain},
        "VCF file %s, record 1:100: the DS value of sample S2 is not a number: +-1\n"},
       {"a GT value htslib cannot read, beside DS",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tGT:DS\t0/1:1\t0/x:1\n",
        {Layout::plain},
        "VCF file %s, record 1:100: the GT value of sample S2 can not be read: 0/x\n"},
       {"a line htslib cannot read otherwise",
        Header(two, "##FORMAT=<ID=GQ,Number=1,Type=Integer,Description=\"q\">\n") +
            "1\t100\tr1\tA\tG\t.\t.\t.\tDS:GQ\t1:3\t1:2.5\n",
        {Layout::plain},
        "VCF file %s, record 1:100: htslib can not read it (invalid character)\n"},
       {"a line holding a NUL byte",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tDS\t0.5\t0" + std::string(1, '\0') + "5\n",
        {Layout::plain, Layout::bgzip},
        "VCF file %s, record 1:100 holds a NUL byte: not text\n"},
       {"a record of too few columns",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\n",
        {Layout::plain},
        "VCF file %s, record 1:100 has 7 columns; a record has at least 8\n"},
       {"a position that is not a number",
        Header(two) + "1\t1e5\tr1\tA\tG\t.\t.\t.\tDS\t1\t1\n",
        {Layout::plain},
        "VCF file %s, record 1:1e5: the position is not a number\n"},
       {"a GT allele beyond the ALT alleles",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tGT\t0/1\t0/2\n",
        {Layout::plain, Layout::bcf},
        "VCF file %s, record 1:100: sample S2 has GT allele 2; the record has 2 alleles\n"},
       {"GP values of no ploidy",
        Header(two) + "1\t100\tr1\tA\tG\t.\t.\t.\tGP\t0,1,0\t0.5,0.25,0.25,0\n",
        {Layout::plain, Layout::bcf},
        "VCF file %s, record 1:100: sample S2 has 4 GP values; 2 alleles need 3 (diploid) or 2 "
        "(haploid)\n"},
       {"a sample listed twice",
        Header({"S1", "S2", "S1"}),
        {Layout::plain, Layout::bgzip},
        "VCF file %s lists sample S1 twice\n"},
       {"a sample without a name",
        Header({"S1", "", "S3"}),
        {Layout::plain, Layout::bgzip},
        "VCF file %s: sample 2 of the header has no name\n"},
       {"a text file that is not VCF",
        "CHROM POS\n1 100\n",
        {Layout::plain},
        "File %s is not a VCF or BCF file\n"},
       {"a header without its #CHROM line",
        "##fileformat=VCFv4.2\n##contig=<ID=1>\n",
        {Layout::plain},
        "VCF file %s: the header can not be read\n"},
   };
   for (const Case& c : cases)
      for (Layout layout : c.layouts)
      {
         SCOPED_TRACE(std::string(LayoutName(layout)) + ": " + c.what);
         ScratchDir dir;
         std::string path = WriteVcf(dir, c.text, layout);
         char message[1024];
         std::snprintf(message, sizeof(message), c.message.c_str(), path.c_str());
         EXPECT_FATAL_ERROR(
             {
                VcfReader reader;
                reader.Open(path.c_str());
                ReadAll(reader);
             },
             message);
      }
}

// A BCF file whose header declares DS as Float while its record stores DS as text: htslib's
// getter would end the process; the reader reports the record.
TEST(VcfReader, StopsOnABcfRecordWhoseValuesAreStoredAsText)
{
   ScratchDir dir;
   auto header = [](const char* type)
   {
      std::string text = std::string("##fileformat=VCFv4.2\n##contig=<ID=1>\n") +
                         "##FORMAT=<ID=DS,Number=1,Type=" + type + ",Description=\"d\">\n" +
                         "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\n";
      bcf_hdr_t* h = bcf_hdr_init("r");
      EXPECT_EQ(bcf_hdr_parse(h, &text[0]), 0);
      return h;
   };
   bcf_hdr_t* asText = header("String");
   bcf_hdr_t* asNumber = header("Float");
   std::string path = dir.File("typed.bcf");
   htsFile* out = hts_open(path.c_str(), "wb");
   ASSERT_NE(out, nullptr);
   ASSERT_EQ(bcf_hdr_write(out, asNumber), 0);
   bcf1_t* rec = bcf_init();
   rec->rid = 0;
   rec->pos = 99;
   ASSERT_GE(bcf_update_alleles_str(asText, rec, "A,G"), 0);
   ASSERT_GE(bcf_update_format_string(asText, rec, "DS", std::vector<const char*>{"0.5"}.data(), 1),
             0);
   ASSERT_EQ(bcf_write(out, asText, rec), 0);
   bcf_destroy(rec);
   hts_close(out);
   bcf_hdr_destroy(asText);
   bcf_hdr_destroy(asNumber);
   EXPECT_FATAL_ERROR(
       {
          VcfReader reader;
          reader.Open(path.c_str());
          ReadAll(reader);
       },
       "VCF file " + path + ", record 1:100: htslib can not read it (malformed record)\n");
}

TEST(VcfReader, StopsOnAFileThatCannotBeOpened)
{
   ScratchDir dir;
   std::string path = dir.File("absent.vcf.gz");
   EXPECT_FATAL_ERROR(VcfReader().Open(path.c_str()), "VCF file " + path + " can not be opened\n");
}

// A bgzip file cut short lacks the end-of-file block; one damaged inside a later block is
// found when that block is read, after the last record read whole.
TEST(VcfReader, StopsOnATruncatedOrDamagedBgzipFile)
{
   ScratchDir dir;
   std::string header = Header({"S1", "S2"});
   std::string first = "1\t100\tr1\tA\tG\t.\t.\t.\tDS\t0.5\t0.5\n";
   std::string second = "1\t200\tr2\tA\tG\t.\t.\t.\tDS\t0.5\t0.5\n";
   std::string vcfPath = dir.File("study.vcf.gz");
   WriteBgzip(vcfPath, {header, first, second});
   std::string bcfPath = dir.File("study.bcf");
   WriteBcf(dir.Write("study.vcf", header + first + second + second), bcfPath, true);

   for (const std::string& path : {vcfPath, bcfPath})
   {
      SCOPED_TRACE(path);
      std::string bytes = ReadWholeFile(path);
      // The end-of-file block is the last 28 bytes.
      std::string cut = dir.File("cut" + path.substr(path.find('.')));
      WriteFile(cut, bytes.substr(0, bytes.size() - 28 - 10));
      EXPECT_FATAL_ERROR(VcfReader().Open(cut.c_str()),
                         "VCF file " + cut +
                             " is truncated: the end-of-file block of bgzip is missing\n");

      // Damage the compressed data of the last block before the end-of-file block: the
      // blocks are found by their sizes, from the start.
      std::vector<size_t> starts;
      for (size_t at = 0; at + 18 <= bytes.size();)
      {
         starts.push_back(at);
         size_t size = static_cast<unsigned char>(bytes[at + 16]) +
                       256 * static_cast<unsigned char>(bytes[at + 17]) + 1;
         at += size;
      }
      ASSERT_GE(starts.size(), 4u);
      std::string damaged = bytes;
      size_t last = starts[starts.size() - 2];
      for (size_t i = last + 20; i < last + 26; i++)
         damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
      std::string bad = dir.File("bad" + path.substr(path.find('.')));
      WriteFile(bad, damaged);
      std::string message = "VCF file " + bad + " is truncated or damaged after record 1:" +
                            (path == vcfPath ? "100" : "200") + "\n";
      EXPECT_FATAL_ERROR(
          {
             VcfReader reader;
             reader.Open(bad.c_str());
             ReadAll(reader);
          },
          message);
      EXPECT_FATAL_ERROR(
          {
             VcfReader reader;
             reader.Open(bad.c_str());
             reader.CountMarkers();
          },
          message);
   }
}

TEST(VcfReader, StopsOnARegionItCannotServe)
{
   ScratchDir dir;
   std::string text = Header({"S1"}) + "1\t100\tr1\tA\tG\t.\t.\t.\tDS\t1\n";
   std::string plain = WriteVcf(dir, text, Layout::plain);
   std::string bgzip = WriteVcf(dir, text, Layout::bgzip);
   std::string bcfFile = WriteVcf(dir, text, Layout::bcf);
   std::string indexed = dir.File("indexed.vcf.gz");
   WriteBgzip(indexed, {text});
   ASSERT_EQ(tbx_index_build(indexed.c_str(), 0, &tbx_conf_vcf), 0);

   struct Case
   {
      std::string path;
      const char* region;
      std::string message;
   };
   std::string gzipped = dir.File("gzipped.vcf.gz");
   {
      gzFile out = gzopen(gzipped.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())),
                static_cast<int>(text.size()));
      ASSERT_EQ(gzclose(out), Z_OK);
   }
   const Case cases[] = {
       {plain, "1:1-10",
        plain + " is not compressed, so it cannot be indexed; compress it with bgzip and index "
                "it with tabix\n"},
       {gzipped, "1:1-10",
        gzipped + " is compressed with gzip, not bgzip, so it cannot be indexed; recompress it "
                  "with bgzip\n"},
       {bgzip, "1",
        "--region needs an index of " + bgzip +
            " (.tbi or .csi; make one with tabix or bcftools index)\n"},
       {bcfFile, "1:5-",
        "--region needs an index of " + bcfFile +
            " (.tbi or .csi; make one with tabix or bcftools index)\n"},
       // chr1 would name the file's 1: chr4 names no contig of it.
       {indexed, "chr4:1-10", "--region chr4:1-10: the file " + indexed + " has no contig chr4\n"},
       {indexed, "X", "--region X: the file " + indexed + " has no contig X\n"},
       {indexed, "1:10",
        "--region 1:10: write CHR, CHR:FROM-TO or CHR:FROM- (positions from 1, FROM not above "
        "TO)\n"},
       {indexed, "1:20-10",
        "--region 1:20-10: write CHR, CHR:FROM-TO or CHR:FROM- (positions from 1, FROM not "
        "above TO)\n"},
       {indexed, "1:0-10",
        "--region 1:0-10: write CHR, CHR:FROM-TO or CHR:FROM- (positions from 1, FROM not above "
        "TO)\n"},
       // In a list, the range at fault.
       {indexed, "1:1-10,X", "--region X: the file " + indexed + " has no contig X\n"},
       {indexed, "1:1-10,1:20-10",
        "--region 1:20-10: write CHR, CHR:FROM-TO or CHR:FROM- (positions from 1, FROM not "
        "above TO)\n"},
       {indexed, "1:1-10,,1",
        "--region 1:1-10,,1: write CHR, CHR:FROM-TO or CHR:FROM- (positions from 1, FROM not "
        "above TO)\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.region);
      EXPECT_FATAL_ERROR(VcfReader().Open(c.path.c_str(), c.region), c.message);
   }
}

// The reader keeps a problem of Read for Decode, which reports it at that record's place.
TEST(VcfReader, ReportsAProblemOfReadingWhenTheRecordIsDecoded)
{
   ScratchDir dir;
   std::string text =
       Header({"S1"}) + "1\t100\tr1\tA\tG\t.\t.\t.\tDS\t1\n" + "1\tx\tr2\tA\tG\t.\t.\t.\tDS\t1\n";
   std::string path = WriteVcf(dir, text, Layout::plain);
   VcfReader reader;
   reader.Open(path.c_str());
   VcfRecord a, b, c;
   ASSERT_TRUE(reader.Read(a));
   ASSERT_TRUE(reader.Read(b));
   EXPECT_FALSE(reader.Read(c));
   VcfMarker marker;
   std::string problem;
   EXPECT_TRUE(reader.Decode(a, {0}, &marker, problem));
   EXPECT_EQ(marker.dosages, std::vector<float>{1.0f});
   EXPECT_FALSE(reader.Decode(b, {0}, &marker, problem));
   EXPECT_EQ(problem, "VCF file " + path + ", record 1:x: the position is not a number\n");
}

// ---------------------------------------------------------------------------------------
// Samples and persons

namespace
{

using MatchSamplesTest = CleanStateTest<PedigreeGlobals::ResetForTesting>;


} // namespace

// ---------------------------------------------------------------------------------------
namespace
{

// The keys and dosages of a dosage file, the dosages parsed as the dosage passes parse them.
void ReadDosageLines(const std::string& path, std::vector<std::string>& keys,
                     std::vector<std::vector<float>>& doses)
{
   std::istringstream lines(ReadWholeFile(path));
   std::string line;
   while (std::getline(lines, line))
   {
      std::istringstream fields(line);
      std::string key, skip, value;
      fields >> key >> skip;
      keys.push_back(key);
      doses.emplace_back();
      while (fields >> value)
         doses.back().push_back(ParseDosage(value.c_str()));
   }
}

// The fields of the lines of a marker-information file after its header.
std::vector<std::vector<std::string>> ReadInfoFields(const std::string& path)
{
   std::vector<std::vector<std::string>> info;
   std::istringstream lines(ReadWholeFile(path));
   std::string line;
   std::getline(lines, line);
   while (std::getline(lines, line))
   {
      std::istringstream fields(line);
      info.emplace_back();
      for (std::string f; fields >> f;)
         info.back().push_back(f);
   }
   return info;
}

} // namespace

// The simulator's VCF and BCF files hold the study of its dosage and marker-information
// files: the same samples (named by their dosage keys), and for every marker the same name,
// alleles (ALT the counted one), frequency and quality values, and the same dosages as the
// dosage file's reader gives, so that an analysis of either gives the same rows.
TEST(VcfReader, ReadsTheSimulatorsStudyAsItsDosageFile)
{
   ScratchDir dir;
   std::string out = dir.File("study");
   std::string command = std::string(TARNWICK_SIMULATE) + " --persons 150 --markers 400 " +
                         "--missing-markers 0.3 --seed 11 --vcf --bcf --out " + out +
                         " > /dev/null";
   ASSERT_EQ(std::system(command.c_str()), 0) << command;

   // The dosage file: keys and values, parsed as the dosage passes parse them.
   std::vector<std::string> keys;
   std::vector<std::vector<float>> doses;
   ReadDosageLines(out + "/sample.mldose", keys, doses);
   std::vector<std::vector<std::string>> info = ReadInfoFields(out + "/sample.mlinfo");
   ASSERT_EQ(info.size(), 400u);

   for (const char* file : {"/sample.vcf.gz", "/sample.bcf"})
   {
      SCOPED_TRACE(file);
      VcfReader reader;
      reader.Open((out + file).c_str());
      EXPECT_EQ(reader.Samples(), keys);
      EXPECT_EQ(reader.CountMarkers(), 400);
      std::vector<VcfMarker> markers = ReadAll(reader, {}, 64);
      ASSERT_EQ(markers.size(), 400u);
      int missing = 0;
      for (size_t m = 0; m < markers.size(); m++)
      {
         const MarkerFields& f = markers[m].fields;
         SCOPED_TRACE(info[m][0]);
         EXPECT_EQ(f.name, info[m][0]);
         EXPECT_EQ(f.allele1, info[m][1]);
         EXPECT_EQ(f.allele2, info[m][2]);
         EXPECT_EQ(std::atof(f.frequency.c_str()), std::atof(info[m][3].c_str()));
         EXPECT_EQ(std::atof(f.quality.c_str()), std::atof(info[m][6].c_str()));
         EXPECT_EQ(f.chrom, "1");
         EXPECT_EQ("rs" + std::to_string(f.position), f.name);
         for (size_t i = 0; i < keys.size(); i++)
         {
            missing += doses[i][m] == -9.0f;
            ASSERT_EQ(markers[m].dosages[i], doses[i][m]) << keys[i];
         }
      }
      EXPECT_GT(missing, 0);

      // The index: one region, by POS.
      VcfReader region;
      std::string text = "1:" + std::to_string(markers[100].fields.position) + "-" +
                         std::to_string(markers[199].fields.position);
      region.Open((out + file).c_str(), text.c_str());
      EXPECT_EQ(region.CountMarkers(), 100);
   }
}

// A VCF written by PLINK 2 (samples FID_IID, FORMAT GT:DS, no AF or R2) beside the
// marker-information and dosage files made from it by an independent script: the same
// dosages, frequencies and qualities (mean dosage / 2 and the MaCH estimate), and the samples
// matched to the persons of the pedigree by FID_IID.
TEST_F(MatchSamplesTest, ReadsAVcfWrittenByPlink2AsItsDosageFile)
{
   const std::string folder = std::string(TARNWICK_PLINK2_VCF) + "/";
   std::vector<std::string> keys;
   std::vector<std::vector<float>> doses;
   ReadDosageLines(folder + "sample.mldose", keys, doses);
   std::vector<std::vector<std::string>> info = ReadInfoFields(folder + "sample.mlinfo");
   ASSERT_EQ(info.size(), 30u);
   ASSERT_EQ(keys.size(), 120u);

   Pedigree ped;
   ped.Prepare((folder + "pheno.dat").c_str());
   ped.Load((folder + "pheno.ped").c_str());

   for (const char* file : {"study.vcf", "study.vcf.gz"})
   {
      SCOPED_TRACE(file);
      VcfReader reader;
      reader.Open((folder + file).c_str());
      ASSERT_EQ(reader.Samples().size(), keys.size());
      std::vector<SampleMatch> matches = MatchSamples(reader.Samples(), ped, file);
      int matched = 0;
      for (size_t i = 0; i < keys.size(); i++)
      {
         bool extra = keys[i].rfind("XTR", 0) == 0;
         EXPECT_EQ(matches[i].key, extra ? "" : keys[i]) << reader.Samples()[i];
         matched += matches[i].person != nullptr;
      }
      EXPECT_EQ(matched, 119);

      EXPECT_EQ(reader.CountMarkers(), 30);
      std::vector<VcfMarker> markers = ReadAll(reader, {}, 7);
      ASSERT_EQ(markers.size(), 30u);
      for (size_t m = 0; m < 30; m++)
      {
         SCOPED_TRACE(info[m][0]);
         EXPECT_EQ(markers[m].fields.name, info[m][0]);
         EXPECT_EQ(markers[m].fields.allele1, info[m][1]);
         EXPECT_EQ(markers[m].fields.allele2, info[m][2]);
         EXPECT_NEAR(std::atof(markers[m].fields.frequency.c_str()), std::atof(info[m][3].c_str()),
                     1e-15);
         EXPECT_NEAR(std::atof(markers[m].fields.quality.c_str()), std::atof(info[m][6].c_str()),
                     1e-14);
         for (size_t i = 0; i < keys.size(); i++)
            ASSERT_EQ(markers[m].dosages[i], doses[i][m]) << keys[i];
      }
   }
}
