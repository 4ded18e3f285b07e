// One iteration pass of the logistic kernels (information matrix, score) on 50,000 persons at
// 4 to 40 design columns, on each instruction set the processor runs; the counter is the
// time per person.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fit/FitKernels.h"

namespace
{

// Builds the whole design before the timed loop, so only the kernel pass is measured; the fixed
// seed gives every instruction set identical data at equal p.
void Iterate(benchmark::State& state, LogisticKernels::Isa isa)
{
    const int n = 50000, p = (int)state.range(0);
    // Must precede Use and the loop: an unsupported set is reported as skipped rather than run.
    if (!LogisticKernels::Runs(isa))
    {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    uint64_t seed = 12345;
    auto uniform = [&seed]() {
        // The product wraps modulo 2^64; the top 53 bits divided by 2^53 give a double in [0, 1).
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(seed >> 11) / 9007199254740992.0;
    };
    std::vector<std::vector<double>> values(p, std::vector<double>(n));
    std::vector<const double*> columns(p);
    std::vector<double> y(n), b(p), information((size_t)p * p), score(p);
    for (int j = 0; j < p; j++)
    {
        for (int i = 0; i < n; i++)
            values[j][i] = j == 0 ? 1.0 : uniform() - 0.5;
        columns[j] = values[j].data();
        // Keeps the linear predictor small: at p = 40 it stays within 0.05 + 39 * 0.05 * 0.5 =
        // 1.025 either way.
        b[j] = 0.1 * (uniform() - 0.5);
    }
    for (int i = 0; i < n; i++)
        y[i] = uniform() < 0.05 ? 1.0 : 0.0;
    LogisticKernels kernels;
    kernels.Use(isa);
    const LogisticKernels::Design design = {columns.data(), p, y.data(), n, nullptr};
    for (auto _ : state)
    {
        // b is never updated, so each pass repeats the same work.
        kernels.Iterate(design, b.data(), false, information.data(), score.data(), nullptr);
        benchmark::DoNotOptimize(information.data());
    }
    // Inverted rate, seconds / (n * iterations): 100 passes in 0.5 s give 1e-7, or 100 ns.
    state.counters["per_person"] = benchmark::Counter(
        (double)n * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Avx512(benchmark::State& state) { Iterate(state, LogisticKernels::Isa::Avx512); }
void Avx2(benchmark::State& state) { Iterate(state, LogisticKernels::Isa::Avx2); }
void Vector128(benchmark::State& state) { Iterate(state, LogisticKernels::Isa::Vector128); }

// Each argument is p, intercept included.
BENCHMARK(Avx512)->Arg(4)->Arg(13)->Arg(20)->Arg(30)->Arg(40);
BENCHMARK(Avx2)->Arg(4)->Arg(13)->Arg(20)->Arg(30)->Arg(40);
BENCHMARK(Vector128)->Arg(4)->Arg(13)->Arg(20)->Arg(30)->Arg(40);

} // namespace
