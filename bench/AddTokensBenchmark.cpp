// Splitting one dosage line of 20,000 markers: the general token splitter of StringArray,
// the in-place splitter of the dosage passes, and the conversion of its fields.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "input/DosageInput.h"
#include "base/StringArray.h"
#include "base/StringBasics.h"

namespace
{

const int markers = 20000;

String DosageText()
{
   String line = "FAM0001->1 ML_DOSE";
   char value[16];
   for (int m = 0; m < markers; m++)
   {
      std::snprintf(value, sizeof(value), " %d.%03d", (m * 7) % 3, (m * 7919) % 1000);
      line += value;
   }
   return line;
}

void AddTokens(benchmark::State& state)
{
   String line = DosageText();
   String separators = " \t\r\n";
   StringArray tokens;
   for (auto _ : state)
   {
      tokens.Clear();
      benchmark::DoNotOptimize(tokens.AddTokens(line, separators));
   }
   state.SetBytesProcessed(state.iterations() * line.Length());
}
BENCHMARK(AddTokens);

// The loading pass: counting, splitting and converting in one go.
void ConvertFieldsOfDosageLine(benchmark::State& state)
{
   String line = DosageText();
   std::vector<float> values(markers);
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(DosageLine::ConvertFields(line, values.data(), markers));
      benchmark::ClobberMemory();
   }
   state.SetItemsProcessed(state.iterations() * markers);
}
BENCHMARK(ConvertFieldsOfDosageLine);

// The first pass: counting the fields only.
void CountFieldsOfDosageLine(benchmark::State& state)
{
   String line = DosageText();
   String first;
   for (auto _ : state)
      benchmark::DoNotOptimize(DosageLine::CountFields(line, first));
   state.SetBytesProcessed(state.iterations() * line.Length());
}
BENCHMARK(CountFieldsOfDosageLine);

} // namespace
