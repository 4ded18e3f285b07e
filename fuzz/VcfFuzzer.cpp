// Fuzz target: the VCF and BCF reader. The first byte of the input chooses how the rest is
// written and read:
//   bits 0-1: 0 plain .vcf; 1 bgzip through htslib's BGZF writer; 2 the bytes as they are,
//             named .vcf.gz (damaged or truncated compressed input); 3 the text converted
//             into BCF by htslib, as far as htslib reads it (the bytes as they are, named
//             .bcf, when it reads nothing)
//   bit 2:    with an index (tabix or CSI, when one can be made) and a region, chosen by
//             bits 4-5 among "1", "1:100-200", "2:5-", "X:7"
//   bit 3:    records read here and decoded on two threads, instead of ReadBlock
//   bit 6:    the dosages of every other sample (otherwise of every sample), in reverse
//             order
//   bit 7:    the samples matched to a small pedigree (F1->1, F1->2, F2->1, IND3->IND3)
// Every input is counted, read, rewound and read again; where every record decodes, it is
// counted again with the names of its markers, which must be those decoding gave.
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include "FuzzSupport.h"
#include "input/VcfReader.h"
#include "input/SampleMatch.h"
#include "pedigree/Pedigree.h"

namespace
{

std::string WriteBgzip(const std::string& name, const std::string& text)
{
   std::string path = ScratchFolder() + "/" + name;
   BGZF* out = bgzf_open(path.c_str(), "w");
   if (out == nullptr)
      std::abort();
   if (!text.empty() && bgzf_write(out, text.data(), text.size()) < 0)
      std::abort();
   bgzf_close(out);
   return path;
}

// The records htslib reads from the text, written as BCF; the bytes as they are when htslib
// reads no header.
std::string WriteBcf(const std::string& text)
{
   std::string plain = WriteScratchFile("input.vcf", text);
   std::string path = ScratchFolder() + "/study.bcf";
   htsFile* in = hts_open(plain.c_str(), "r");
   bcf_hdr_t* header = in != nullptr ? bcf_hdr_read(in) : nullptr;
   if (header == nullptr)
   {
      if (in != nullptr)
         hts_close(in);
      return WriteScratchFile("study.bcf", text);
   }
   htsFile* out = hts_open(path.c_str(), "wb");
   if (out == nullptr)
      std::abort();
   if (bcf_hdr_write(out, header) == 0)
   {
      bcf1_t* rec = bcf_init();
      while (bcf_read(in, header, rec) == 0 && rec->errcode == 0)
         if (bcf_write(out, header, rec) != 0)
            break;
      bcf_destroy(rec);
   }
   bcf_hdr_destroy(header);
   hts_close(out);
   hts_close(in);
   return path;
}


// Reads and decodes every record; names gets the names of the markers, in file order.
// Returns false when a record could not be decoded (on threads; ReadBlock stops the input).
bool ReadEverything(VcfReader& reader, const std::vector<int>& selected, bool threads,
                    std::vector<std::string>& names)
{
   names.clear();
   if (!threads)
   {
      std::vector<VcfMarker> block;
      int n;
      while ((n = reader.ReadBlock(block, selected, 3)) > 0)
         for (int i = 0; i < n; i++)
            names.push_back(block[i].fields.name);
      return true;
   }
   std::vector<VcfRecord> records;
   for (;;)
   {
      records.emplace_back();
      if (!reader.Read(records.back()))
         break;
   }
   std::vector<std::vector<VcfMarker>> markers(records.size());
   for (size_t i = 0; i < records.size(); i++)
      markers[i].resize(records[i].Markers());
   bool failed[2] = {false, false};
   auto decode = [&](size_t first)
   {
      std::string problem;
      for (size_t i = first; i < records.size(); i += 2)
         if (!reader.Decode(records[i], selected, markers[i].data(), problem))
         {
            failed[first] = true;
            break;
         }
   };
   std::thread other(decode, 1);
   decode(0);
   other.join();
   for (const std::vector<VcfMarker>& record : markers)
      for (const VcfMarker& marker : record)
         names.push_back(marker.fields.name);
   return !failed[0] && !failed[1];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
   FuzzInitialize();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   if (size == 0)
      return 0;
   BeginInput();
   const int flags = data[0];
   const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

   std::string path;
   switch (flags & 3)
   {
   case 0:
      path = WriteScratchFile("study.vcf", text);
      break;
   case 1:
      path = WriteBgzip("study.vcf.gz", text);
      break;
   case 2:
      path = WriteScratchFile("study.vcf.gz", text);
      break;
   case 3:
      path = WriteBcf(text);
      break;
   }
   const char* region = nullptr;
   if (flags & 4)
   {
      static const char* const regions[] = {"1", "1:100-200", "2:5-", "X:7"};
      region = regions[(flags >> 4) & 3];
      if ((flags & 3) == 3)
         bcf_index_build(path.c_str(), 14);
      else
         tbx_index_build(path.c_str(), (flags & 16) ? 14 : 0, &tbx_conf_vcf);
   }

   try
   {
      VcfReader reader;
      reader.Open(path.c_str(), region);
      std::vector<int> selected;
      for (int i = static_cast<int>(reader.Samples().size()) - 1; i >= 0; i -= (flags & 64) ? 2 : 1)
         selected.push_back(i);
      if (flags & 128)
      {
         Pedigree ped;
         AddPerson(ped, "F1", "1");
         AddPerson(ped, "F1", "2");
         AddPerson(ped, "F2", "1");
         AddPerson(ped, "IND3", "IND3");
         ped.Sort();
         MatchSamples(reader.Samples(), ped, path.c_str());
      }
      reader.CountMarkers();
      std::vector<std::string> decoded, again;
      const bool complete = ReadEverything(reader, selected, (flags & 8) != 0, decoded);
      reader.Rewind();
      ReadEverything(reader, selected, false, again);
      // Where every record decodes, the counting pass names the markers as decoding does.
      if (complete)
      {
         std::vector<std::string> counted;
         try
         {
            reader.CountMarkers([&](const VcfCountedRecord& record) {
               for (int k = 0; k < record.Markers(); k++)
                  counted.push_back(record.Name(k));
               return record.Markers();
            });
         }
         catch (const FatalExit&)
         {
            std::abort();
         }
         if (counted != decoded)
            std::abort();
      }
   }
   catch (const FatalExit&)
   {
   }
   EndInput();
   return 0;
}
