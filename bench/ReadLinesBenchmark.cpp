// Reading a dosage file line by line: plain, and gzip-compressed through the program's reader
// (ISA-L), against zlib's gzip file interface inflating the same file without splitting it
// into lines (the floor of the reader that zlib's interface gave). The files, 48 MB of
// dosages, are made once in a scratch folder and removed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "base/InputFile.h"
#include "base/StringBasics.h"

namespace
{

struct Files
{
   std::string folder;
   std::string plain;
   std::string packed;
   long long bytes = 0;

   Files()
   {
      std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-read-XXXXXX").string();
      folder = mkdtemp(pattern.data());
      plain = folder + "/sample.mldose";
      packed = plain + ".gz";
      FILE* out = std::fopen(plain.c_str(), "wb");
      gzFile zipped = gzopen(packed.c_str(), "wb6");
      unsigned seed = 1;
      std::string line;
      char value[16];
      for (int person = 0; person < 400; person++)
      {
         line = "FAM" + std::to_string(person) + "->1 ML_DOSE";
         for (int m = 0; m < 20000; m++)
         {
            seed = seed * 1103515245u + 12345u;
            std::snprintf(value, sizeof(value), " %.3f", (seed >> 16) % 2001 / 1000.0);
            line += value;
         }
         line += '\n';
         std::fwrite(line.data(), 1, line.size(), out);
         gzwrite(zipped, line.data(), static_cast<unsigned>(line.size()));
         bytes += static_cast<long long>(line.size());
      }
      std::fclose(out);
      gzclose(zipped);
   }
   ~Files()
   {
      std::remove(plain.c_str());
      std::remove(packed.c_str());
      rmdir(folder.c_str());
   }
};

const Files& TheFiles()
{
   static Files files;
   return files;
}

void ReadLines(benchmark::State& state, const std::string& path)
{
   String line;
   for (auto _ : state)
   {
      IFILE file(path.c_str(), "rb");
      long long length = 0;
      while (!ifeof(file))
         length += line.ReadLine(file).Length();
      ifclose(file);
      benchmark::DoNotOptimize(length);
   }
   state.SetBytesProcessed(state.iterations() * TheFiles().bytes);
}

void ReadLinesOfPlainFile(benchmark::State& state)
{
   ReadLines(state, TheFiles().plain);
}
BENCHMARK(ReadLinesOfPlainFile)->Unit(benchmark::kMillisecond);

void ReadLinesOfGzipFile(benchmark::State& state)
{
   ReadLines(state, TheFiles().packed);
}
BENCHMARK(ReadLinesOfGzipFile)->Unit(benchmark::kMillisecond);

// zlib's interface as the program used it (a buffer of 128 KiB), inflating only.
void InflateGzipFileWithZlib(benchmark::State& state)
{
   std::vector<char> block(1 << 18);
   for (auto _ : state)
   {
      gzFile file = gzopen(TheFiles().packed.c_str(), "rb");
      gzbuffer(file, 1 << 17);
      long long total = 0;
      for (int got; (got = gzread(file, block.data(), static_cast<unsigned>(block.size()))) > 0;)
         total += got;
      gzclose(file);
      benchmark::DoNotOptimize(total);
   }
   state.SetBytesProcessed(state.iterations() * TheFiles().bytes);
}
BENCHMARK(InflateGzipFileWithZlib)->Unit(benchmark::kMillisecond);

} // namespace
