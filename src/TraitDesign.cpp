#include "TraitDesign.h"

#include <cmath>

#include "base/StringHash.h"
#include "pedigree/Pedigree.h"

namespace
{

// Selects the persons of the trait and their source rows into design.
void SelectPersons(const Pedigree& ped, const TraitRequest& request, const SourceRowOf& rowOf,
                   TraitDesign& design)
{
   // A key already given a row (possible only for ids that themselves hold "->") would be
   // analysed twice; the first person keeps it.
   StringIntHash chosen(32);
   String key;
   for (int i = 0; i < ped.count; i++)
   {
      const Person& person = *ped.persons[i];
      if (request.quantitative ? person.traits[request.index] == PEDIGREE_MISSING
                            : person.affections[request.index] == 0)
         continue;
      design.leftOut++;
      if (request.needCovariates && !person.hasAllCovariates)
         continue;

      key = person.famid;
      key += "->";
      key += person.pid;
      int row = rowOf(key);
      if (row < 0 || chosen.Find(key) >= 0)
         continue;
      if (request.withOffsets != nullptr && !(*request.withOffsets)[i])
      {
         design.withoutOffsets++;
         continue;
      }
      chosen.Add(key, (int)design.persons.size());
      design.persons.push_back(i);
      design.sourceRows.push_back(row);
      design.leftOut--;
   }
}

// The responses and the columns of the null model of the persons selected.
void FillModel(const Pedigree& ped, const TraitRequest& request, TraitDesign& design)
{
   StatusModel& model = design.model;
   const int n = (int)design.persons.size();
   model.n = n;
   model.linear = request.quantitative;
   model.y.resize(n);
   model.columns.assign(request.covariates + 1, std::vector<double>(n));
   for (int j = 0; j < n; j++)
   {
      const Person& person = *ped.persons[design.persons[j]];
      if (request.quantitative)
         model.y[j] = person.traits[request.index];
      else
      {
         model.y[j] = person.affections[request.index] - 1;
         if (model.y[j] != 0)
            model.cases++;
         else
            model.controls++;
      }
      model.columns[0][j] = 1.0;
      for (int c = 1; c <= request.covariates; c++)
         model.columns[c][j] = person.covariates[c - 1];
   }
}

// The covariate column of model that holds one value for every man and another for every
// woman (persons of unknown sex aside); 0 when none does.
int SexColumnOf(const StatusModel& model, const std::vector<double>& sex)
{
   for (size_t c = 1; c < model.columns.size(); c++)
   {
      const std::vector<double>& column = model.columns[c];
      bool seen[3] = {false, false, false};
      double value[3] = {0, 0, 0};
      bool same = true;
      for (size_t j = 0; j < sex.size() && same; j++)
      {
         const int code = (int)sex[j];
         if (code == 0)
            continue;
         if (!seen[code])
         {
            seen[code] = true;
            value[code] = column[j];
         }
         same = column[j] == value[code];
      }
      if (same && seen[1] && seen[2] && value[1] != value[2])
         return (int)c;
   }
   return 0;
}

// The design of the records of X: sex after the covariates, when both sexes are analysed and
// no covariate is the sex already.
void FillModelX(const Pedigree& ped, TraitDesign& design)
{
   const int n = design.model.n;
   std::vector<double> sex(n);
   int males = 0, females = 0;
   for (int j = 0; j < n; j++)
   {
      const int code = ped.persons[design.persons[j]]->sex;
      sex[j] = code == 1 || code == 2 ? code : 0;
      males += code == 1;
      females += code == 2;
   }
   design.unknownSex = n - males - females;
   design.sexCovariate = males > 0 && females > 0;
   if (design.sexCovariate)
      design.sexColumn = SexColumnOf(design.model, sex);
   if (design.sexColumn > 0)
      design.sexCovariate = false;
   if (design.sexCovariate)
   {
      design.modelX = design.model;
      design.modelX.columns.push_back(std::move(sex));
   }
}

} // namespace

TraitDesign BuildTraitDesign(const Pedigree& ped, const TraitRequest& request,
                             const SourceRowOf& rowOf)
{
   TraitDesign design;
   SelectPersons(ped, request, rowOf, design);
   if (design.persons.empty())
      return design;
   FillModel(ped, request, design);
   if (request.chromosomeX)
      FillModelX(ped, design);
   return design;
}

Collinearity FindCollinearity(const std::vector<std::vector<double>>& columns,
                              const std::vector<char>* rows)
{
   Collinearity found;
   const int k = (int)columns.size();
   if (k == 0)
      return found;
   const size_t n = columns[0].size();
   auto used = [&](size_t j) { return rows == nullptr || (*rows)[j] != 0; };
   // Every column but the intercept centred on its mean: the same span, and products of
   // numbers near 0, so that a column that the others span leaves a residual of rounding
   // size only.
   std::vector<double> mean(k, 0.0), squares(k, 0.0);
   double count = 0;
   for (size_t j = 0; j < n; j++)
      count += used(j);
   squares[0] = count;
   for (int c = 1; c < k; c++)
   {
      for (size_t j = 0; j < n; j++)
         if (used(j))
         {
            mean[c] += columns[c][j];
            squares[c] += columns[c][j] * columns[c][j];
         }
      mean[c] /= count;
   }
   // The Gram matrix of the centred columns (the intercept's row of it: the count, and sums
   // of centred values, which are 0 up to rounding) and its Cholesky factor, column by column.
   std::vector<std::vector<double>> gram(k, std::vector<double>(k, 0.0));
   const std::vector<double> ones(n, 1.0);
   for (int a = 0; a < k; a++)
      for (int b = 0; b <= a; b++)
      {
         const double* x = a == 0 ? ones.data() : columns[a].data();
         const double* y = b == 0 ? ones.data() : columns[b].data();
         const double mx = a == 0 ? 0.0 : mean[a], my = b == 0 ? 0.0 : mean[b];
         double sum = 0;
         if (rows == nullptr)
            for (size_t j = 0; j < n; j++)
               sum += (x[j] - mx) * (y[j] - my);
         else
            for (size_t j = 0; j < n; j++)
               sum += (*rows)[j] != 0 ? (x[j] - mx) * (y[j] - my) : 0.0;
         gram[a][b] = gram[b][a] = sum;
      }
   std::vector<std::vector<double>> factor(k, std::vector<double>(k, 0.0));
   for (int c = 0; c < k; c++)
   {
      for (int i = 0; i < c; i++)
      {
         double sum = gram[c][i];
         for (int m = 0; m < i; m++)
            sum -= factor[c][m] * factor[i][m];
         factor[c][i] = sum / factor[i][i];
      }
      double left = gram[c][c];
      for (int m = 0; m < c; m++)
         left -= factor[c][m] * factor[c][m];
      // A covariate that is the same for every row is the intercept again.
      const bool constant = c > 0 && gram[c][c] <= 1e-18 * squares[c];
      if (!constant && left > 1e-9 * gram[c][c])
      {
         factor[c][c] = std::sqrt(left);
         continue;
      }
      // Column c lies in the span of those before it: its coefficients on them (the back
      // substitution of the factor's row), and the column with the largest part.
      found.column = c;
      if (constant)
         return found;
      std::vector<double> coefficient(c);
      for (int i = c - 1; i >= 0; i--)
      {
         double sum = factor[c][i];
         for (int m = i + 1; m < c; m++)
            sum -= factor[m][i] * coefficient[m];
         coefficient[i] = sum / factor[i][i];
      }
      double largest = 0;
      for (int i = 1; i < c; i++)
      {
         const double part = std::fabs(coefficient[i]) * std::sqrt(gram[i][i]);
         if (part > largest)
         {
            largest = part;
            found.partner = i;
         }
      }
      return found;
   }
   return found;
}
