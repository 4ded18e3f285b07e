#include "TraitDesign.h"

#include "base/StringHash.h"
#include "pedigree/Pedigree.h"

namespace
{

// Selects the persons of the trait and their source rows into design.
void SelectPersons(const Pedigree& ped, const TraitSpec& spec, const SourceRowOf& rowOf,
                   TraitDesign& design)
{
   // A key already given a row (possible only for ids that themselves hold "->") would be
   // analysed twice; the first person keeps it.
   StringIntHash chosen(32);
   String key;
   for (int i = 0; i < ped.count; i++)
   {
      const Person& person = *ped.persons[i];
      if (spec.quantitative ? person.traits[spec.index] == PEDIGREE_MISSING
                            : person.affections[spec.index] == 0)
         continue;
      design.leftOut++;
      if (spec.needCovariates && !person.hasAllCovariates)
         continue;

      key = person.famid;
      key += "->";
      key += person.pid;
      int row = rowOf(key);
      if (row < 0 || chosen.Find(key) >= 0)
         continue;
      if (spec.withOffsets != nullptr && !(*spec.withOffsets)[i])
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
void FillModel(const Pedigree& ped, const TraitSpec& spec, TraitDesign& design)
{
   StatusModel& model = design.model;
   const int n = (int)design.persons.size();
   model.n = n;
   model.linear = spec.quantitative;
   model.y.resize(n);
   model.columns.assign(spec.covariates + 1, std::vector<double>(n));
   for (int j = 0; j < n; j++)
   {
      const Person& person = *ped.persons[design.persons[j]];
      if (spec.quantitative)
         model.y[j] = person.traits[spec.index];
      else
      {
         model.y[j] = person.affections[spec.index] - 1;
         if (model.y[j] != 0)
            model.cases++;
         else
            model.controls++;
      }
      model.columns[0][j] = 1.0;
      for (int c = 1; c <= spec.covariates; c++)
         model.columns[c][j] = person.covariates[c - 1];
   }
}

// The design of the records of X: sex after the covariates, when both sexes are analysed.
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
   {
      design.modelX = design.model;
      design.modelX.columns.push_back(std::move(sex));
   }
}

} // namespace

TraitDesign BuildTraitDesign(const Pedigree& ped, const TraitSpec& spec,
                             const SourceRowOf& rowOf)
{
   TraitDesign design;
   SelectPersons(ped, spec, rowOf, design);
   if (design.persons.empty())
      return design;
   FillModel(ped, spec, design);
   if (spec.chromosomeX)
      FillModelX(ped, design);
   return design;
}
