// One marker of a quantitative trait against one of a disease status of the same size: the
// least-squares fit of the dosage on the factorised covariate part (as the analysis runs it
// for a marker without missing dosages), the factorisation itself (once per trait, and per
// pattern of missing dosages), and the Newton-Raphson fit with its deviance on the same
// persons and design (intercept, three covariates, dosage; 2,000 persons).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fit/LinearRegression.h"
#include "fit/LogisticRegression.h"

namespace
{

const int persons = 2000;
const int covariates = 3;

// A fixed pseudo-random study: uniform covariates, dosages 0 to 2 in thousandths, a status
// drawn from a logistic model of both and a trait from a linear one.
struct Study
{
   std::vector<std::vector<double>> values;
   std::vector<const double*> columns;
   std::vector<double> status, trait;

   Study() : values(covariates + 2, std::vector<double>(persons)), status(persons), trait(persons)
   {
      uint64_t state = 12345;
      auto uniform = [&state]()
      {
         state = state * 6364136223846793005ULL + 1442695040888963407ULL;
         return (double)(state >> 11) / 9007199254740992.0;
      };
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
         values[covariates + 1][i] = dosage;
         eta += 0.3 * dosage;
         status[i] = uniform() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
         trait[i] = eta + uniform() + uniform() + uniform();
      }
      for (auto& v : values)
         columns.push_back(v.data());
   }
};

void LinearFitOfOneMarker(benchmark::State& state)
{
   Study study;
   LinearRegression model;
   model.Reserve(persons, covariates + 1);
   model.FitNull(study.columns.data(), covariates + 1, study.trait.data(), persons);
   LinearFit fit;
   for (auto _ : state)
   {
      bool fitted = model.FitDosage(study.columns[covariates + 1], fit);
      benchmark::DoNotOptimize(fitted);
      benchmark::DoNotOptimize(fit.lrStatistic);
   }
}
BENCHMARK(LinearFitOfOneMarker);

void LinearFactorisationOfTheCovariates(benchmark::State& state)
{
   Study study;
   LinearRegression model;
   model.Reserve(persons, covariates + 1);
   for (auto _ : state)
   {
      bool fitted =
          model.FitNull(study.columns.data(), covariates + 1, study.trait.data(), persons);
      benchmark::DoNotOptimize(fitted);
   }
}
BENCHMARK(LinearFactorisationOfTheCovariates);

void LogisticFitOfOneMarker(benchmark::State& state)
{
   Study study;
   LogisticRegression fitter;
   for (auto _ : state)
   {
      bool fitted =
          fitter.FitColumns(study.columns.data(), covariates + 2, study.status.data(), persons, 20);
      benchmark::DoNotOptimize(fitted);
      benchmark::DoNotOptimize(fitter.GetDevianceColumns(study.columns.data(), covariates + 2,
                                                         study.status.data(), persons));
   }
}
BENCHMARK(LogisticFitOfOneMarker);

} // namespace
