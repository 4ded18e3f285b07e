// Newton-Raphson fits of the full model (intercept, three covariates, dosage) and of the
// null model on 2,000 persons, as the analysis runs them for every marker.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "fit/LogisticRegression.h"
#include "math/MathMatrix.h"
#include "math/MathVector.h"

namespace
{

const int persons = 2000;
const int covariates = 3;

// A fixed pseudo-random study: uniform covariates, dosages 0 to 2 in thousandths, and a
// status drawn from a logistic model of both.
void MakeStudy(Matrix& X, Matrix& X0, Vector& y)
{
   uint64_t state = 12345;
   auto uniform = [&state]() {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return (double)(state >> 11) / 9007199254740992.0;
   };
   X.Dimension(persons, covariates + 2);
   X0.Dimension(persons, covariates + 1);
   y.Dimension(persons);
   for (int i = 0; i < persons; i++)
   {
      X[i][0] = X0[i][0] = 1.0;
      double eta = -0.5;
      for (int c = 1; c <= covariates; c++)
      {
         X[i][c] = X0[i][c] = 20.0 + 40.0 * uniform();
         eta += 0.01 * (X[i][c] - 40.0);
      }
      double dosage = std::floor(2000.0 * uniform()) / 1000.0;
      X[i][covariates + 1] = dosage;
      eta += 0.3 * dosage;
      y[i] = uniform() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
   }
}

void FitFullModel(benchmark::State& state)
{
   Matrix X, X0;
   Vector y;
   MakeStudy(X, X0, y);
   LogisticRegression fitter;
   for (auto _ : state)
   {
      bool fitted = fitter.FitLogisticModel(X, y, 20);
      benchmark::DoNotOptimize(fitted);
      benchmark::DoNotOptimize(fitter.GetDeviance(X, y));
   }
}
BENCHMARK(FitFullModel);

void FitNullModel(benchmark::State& state)
{
   Matrix X, X0;
   Vector y;
   MakeStudy(X, X0, y);
   LogisticRegression fitter;
   for (auto _ : state)
   {
      bool fitted = fitter.FitLogisticModel(X0, y, 20);
      benchmark::DoNotOptimize(fitted);
   }
}
BENCHMARK(FitNullModel);

// The form the analysis uses: the design by columns, without the copy out of the matrix.
void FitFullModelByColumns(benchmark::State& state)
{
   Matrix X, X0;
   Vector y;
   MakeStudy(X, X0, y);
   std::vector<std::vector<double>> values(covariates + 2, std::vector<double>(persons));
   std::vector<const double*> columns;
   for (int c = 0; c < covariates + 2; c++)
   {
      for (int i = 0; i < persons; i++)
         values[c][i] = X[i][c];
      columns.push_back(values[c].data());
   }
   LogisticRegression fitter;
   for (auto _ : state)
   {
      bool fitted = fitter.FitColumns(columns.data(), covariates + 2, y.data, persons, 20);
      benchmark::DoNotOptimize(fitted);
      benchmark::DoNotOptimize(
          fitter.GetDevianceColumns(columns.data(), covariates + 2, y.data, persons));
   }
}
BENCHMARK(FitFullModelByColumns);

} // namespace
