// One Firth fit of the full model (intercept, three covariates, dosage) on 5,000 persons
// against one Newton-Raphson fit of the same model with LogisticRegression, on an ordinary
// marker where both converge; and Firth fits of the markers that make Newton fail, a lone
// carrier and a quasi-separated marker, and of the null model.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fit/FirthRegression.h"
#include "fit/LogisticRegression.h"

namespace
{

const int persons = 5000;
const int covariates = 3;

enum Marker
{
   ordinary,    // dosages 0 to 2, with an effect
   loneCarrier, // one person with dosage 1, a case; everyone else 0
   quasi,       // five carriers, all cases, among small dosages
};

// A fixed pseudo-random study: uniform covariates, a status drawn from a logistic model, and
// the dosages of the chosen marker.
struct Study
{
   std::vector<std::vector<double>> values;
   std::vector<double> y;
   std::vector<const double*> columns;

   explicit Study(Marker marker)
   {
      uint64_t state = 12345;
      auto uniform = [&state]()
      {
         state = state * 6364136223846793005ULL + 1442695040888963407ULL;
         return (double)(state >> 11) / 9007199254740992.0;
      };
      values.assign(covariates + 2, std::vector<double>(persons));
      y.resize(persons);
      int carriers = 0;
      for (int i = 0; i < persons; i++)
      {
         values[0][i] = 1.0;
         double eta = -0.5;
         for (int c = 1; c <= covariates; c++)
         {
            values[c][i] = 20.0 + 40.0 * uniform();
            eta += 0.01 * (values[c][i] - 40.0);
         }
         double dosage = std::floor(2000.0 * uniform()) / 1000.0;
         if (marker == ordinary)
            eta += 0.3 * dosage;
         y[i] = uniform() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
         double& d = values[covariates + 1][i];
         if (marker == ordinary)
            d = dosage;
         else if (marker == loneCarrier)
            d = y[i] == 1.0 && carriers++ == 0 ? 1.0 : 0.0;
         else
            d = y[i] == 1.0 && carriers++ < 5 ? 1.0 : std::floor(20.0 * uniform()) / 1000.0;
      }
      for (const std::vector<double>& v : values)
         columns.push_back(v.data());
   }
};

void NewtonFit(benchmark::State& state)
{
   Study study(ordinary);
   LogisticRegression fitter;
   for (auto _ : state)
   {
      bool fitted =
          fitter.FitColumns(study.columns.data(), covariates + 2, study.y.data(), persons, 20);
      benchmark::DoNotOptimize(fitted);
      benchmark::DoNotOptimize(
          fitter.GetDevianceColumns(study.columns.data(), covariates + 2, study.y.data(), persons));
   }
}
BENCHMARK(NewtonFit);

// Firth's fit of the full model (columns = covariates + 2) or the null model (covariates + 1).
void FirthFit(benchmark::State& state, Marker marker, int columns)
{
   Study study(marker);
   FirthRegression fitter;
   int iterations = 0;
   for (auto _ : state)
   {
      bool fitted = fitter.FitColumns(study.columns.data(), columns, study.y.data(), persons, 100);
      if (!fitted)
      {
         state.SkipWithError("the Firth fit does not converge");
         break;
      }
      iterations = fitter.Iterations();
      benchmark::DoNotOptimize(fitter.PenalizedLogLikelihood());
   }
   state.counters["iterations"] = iterations;
}
BENCHMARK_CAPTURE(FirthFit, Ordinary, ordinary, covariates + 2);
BENCHMARK_CAPTURE(FirthFit, LoneCarrier, loneCarrier, covariates + 2);
BENCHMARK_CAPTURE(FirthFit, QuasiSeparated, quasi, covariates + 2);
BENCHMARK_CAPTURE(FirthFit, NullModel, ordinary, covariates + 1);

} // namespace
