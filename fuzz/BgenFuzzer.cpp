// Fuzz target: the BGEN reader and source. The first byte of the input chooses how the rest,
// the bytes of a BGEN file, is read:
//   bits 0-1: no region, or the regions "1", "1:100-200,2", "X:5-"
//   bit 2:    with a .bgi index of the variants that a walk of the file finds (made through
//             SQLite before reading; the walk's own findings are ignored)
//   bit 3:    variants read here and decoded on two threads, each with its own decoder
//   bit 4:    through the marker source instead: samples from a .sample file (of as many
//             lines as the header's sample count, up to 64) or from the file's block (bit 5),
//             matched to a small pedigree, one status of every sample
// Every input is counted, read, rewound and read again.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "FuzzSupport.h"
#include "input/BgenReader.h"
#include "input/BgenSource.h"
#include "pedigree/Pedigree.h"

namespace
{

const char* const regionTexts[] = {nullptr, "1", "1:100-200,2", "X:5-"};

// The index the reference indexer would make of the variants a walk finds.
void WriteIndex(const std::string& path)
{
   std::vector<BgenVariant> found;
   // When the walk reaches the end of the file, the last row ends there.
   long long fileEnd = -1;
   try
   {
      BgenReader reader;
      reader.Open(path.c_str());
      BgenVariant variant;
      while (found.size() < 256)
      {
         if (!reader.Read(variant))
         {
            struct stat info;
            if (stat(path.c_str(), &info) == 0)
               fileEnd = info.st_size;
            break;
         }
         if (!variant.problem.empty())
            break;
         found.push_back(variant);
      }
   }
   catch (const FatalExit&)
   {
   }
   std::string index = path + ".bgi";
   std::remove(index.c_str());
   sqlite3* db = nullptr;
   if (sqlite3_open(index.c_str(), &db) != SQLITE_OK)
   {
      sqlite3_close(db);
      return;
   }
   sqlite3_exec(db,
                "CREATE TABLE Variant (chromosome TEXT, position INT, rsid TEXT, "
                "number_of_alleles INT, allele1 TEXT, allele2 TEXT NULL, file_start_position "
                "INT, size_in_bytes INT)",
                nullptr, nullptr, nullptr);
   sqlite3_stmt* insert = nullptr;
   sqlite3_prepare_v2(db, "INSERT INTO Variant VALUES (?, ?, ?, 2, 'A', 'G', ?, ?)", -1, &insert,
                      nullptr);
   for (size_t i = 0; i < found.size(); i++)
   {
      const BgenVariant& v = found[i];
      long long end = i + 1 < found.size() ? found[i + 1].start
                      : fileEnd >= 0           ? fileEnd
                                               : v.start + 1;
      sqlite3_bind_text(insert, 1, v.chrom.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 2, v.position);
      sqlite3_bind_text(insert, 3, v.rsid.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 4, v.start);
      sqlite3_bind_int64(insert, 5, end - v.start);
      sqlite3_step(insert);
      sqlite3_reset(insert);
   }
   sqlite3_finalize(insert);
   sqlite3_close(db);
}

void ReadEverything(BgenReader& reader, bool threads)
{
   std::vector<BgenVariant> variants;
   for (;;)
   {
      variants.emplace_back();
      if (!reader.Read(variants.back()))
      {
         variants.pop_back();
         break;
      }
      if (variants.size() >= 64)
         break;
   }
   auto decode = [&](size_t first, size_t step)
   {
      BgenDecoder decoder;
      std::vector<double> counts(reader.Header().samples <= (1u << 20) ? reader.Header().samples : 0);
      std::string problem;
      for (size_t i = first; i < variants.size(); i += step)
      {
         if (!decoder.Unpack(reader.Header(), reader.Path(), variants[i], problem))
            break;
         if (counts.size() != reader.Header().samples)
            break;
         for (int a = 1; a < variants[i].alleleCount && a < 16; a++)
            if (!decoder.ExpectedCounts(a, counts.data(), problem))
               break;
      }
   };
   if (!threads)
   {
      decode(0, 1);
      return;
   }
   std::thread other(decode, 1, 2);
   decode(0, 2);
   other.join();
}


void ThroughTheSource(const std::string& path, const char* region, bool ownSamples)
{
   // The header's sample count, for a .sample file of that many lines.
   uint32_t samples = 0;
   {
      BgenReader reader;
      reader.Open(path.c_str());
      samples = reader.Header().samples;
   }
   std::string sampleFile;
   if (!ownSamples)
   {
      std::string text = "ID_1 ID_2 missing\n0 0 0\n";
      for (uint32_t s = 0; s < samples && s < 64; s++)
         text += "F" + std::to_string(s % 3) + " " + std::to_string(s) + " 0\n";
      sampleFile = WriteScratchFile("study.sample", text);
   }
   Pedigree ped;
   AddPerson(ped, "F1", "1");
   AddPerson(ped, "F2", "2");
   AddPerson(ped, "F1", "4");
   AddPerson(ped, "IND3", "IND3");
   ped.Sort();
   BgenSource source;
   source.Open(path.c_str(), sampleFile.c_str(), region, ped);
   std::vector<int> rows;
   for (const char* key : {"F1->1", "F2->2", "F1->4", "IND3->IND3"})
      if (source.RowOf(key) >= 0)
         rows.push_back(source.RowOf(key));
   for (int pass = 0; pass < 2; pass++)
   {
      source.BeginStatus(rows);
      MarkerBlock block;
      while (source.NextBlock(block, 3))
      {
         source.Fill(block);
         if (!block.failure.empty())
            break;
      }
   }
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
   const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
   const std::string path = WriteScratchFile("study.bgen", bytes);
   std::remove((path + ".bgi").c_str());
   const char* region = regionTexts[flags & 3];
   if ((flags & 4) && region != nullptr)
      WriteIndex(path);

   try
   {
      if (flags & 16)
         ThroughTheSource(path, region != nullptr ? region : "", (flags & 32) != 0);
      else
      {
         BgenReader reader;
         reader.Open(path.c_str());
         if (region != nullptr)
            reader.SetRegions(ParseBgenRegions(region));
         reader.CountMarkers();
         ReadEverything(reader, (flags & 8) != 0);
         reader.Rewind();
         ReadEverything(reader, false);
      }
   }
   catch (const FatalExit&)
   {
   }
   EndInput();
   return 0;
}
