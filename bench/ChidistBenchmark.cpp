// Upper-tail chi-square probabilities with one degree of freedom, over the range of
// statistics the analysis meets (two per marker).

#include <benchmark/benchmark.h>

#include "math/MathStats.h"

namespace
{

void Chidist(benchmark::State& state)
{
   double total = 0;
   for (auto _ : state)
   {
      for (int i = 1; i <= 1000; i++)
         total += chidist(0.05 * i, 1);
      benchmark::DoNotOptimize(total);
   }
   state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(Chidist);

} // namespace
