#pragma once

#include "TestSupport.h"

// The study of tests/reference/firth and the fits that R computed for it
// (tools/firth_reference.R): brglm2 where it converges, otherwise R's own Firth iteration.

#include <gtest/gtest.h>

#include <math.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace firth_study
{

// One marker's row of firth.tsv.
struct Reference
{
   std::string marker;
   bool converges = false;
   std::vector<double> b, se, nullB, nullSe;
   double pll = NAN, nullPll = NAN, lrChisq = NAN;
};

// The persons (status 1 for a case, age, bmi), the dosages of every marker in the persons'
// order, and R's fits of every marker.
struct Study
{
   std::vector<double> y, age, bmi;
   std::vector<std::vector<double>> dosages;
   std::vector<Reference> references;
};

// Reads the study of folder; fails the test on a file that does not read as expected.
inline void Load(const std::string& folder, Study& study)
{
   std::vector<double>& y = study.y;
   std::vector<double>& age = study.age;
   std::vector<double>& bmi = study.bmi;
   std::vector<std::vector<double>>& dosages = study.dosages;
   std::vector<Reference>& references = study.references;
   // pheno.ped: family, person, father, mother, sex, status (2 case, 1 control), age, bmi.
   std::ifstream ped(folder + "/pheno.ped");
   std::map<std::string, int> row;
   std::string line;
   while (std::getline(ped, line))
   {
      std::vector<std::string> f = Fields(line, ' ');
      ASSERT_EQ(f.size(), 8u) << line;
      row[f[0] + "->" + f[1]] = (int)y.size();
      y.push_back(std::stod(f[5]) - 1.0);
      age.push_back(std::stod(f[6]));
      bmi.push_back(std::stod(f[7]));
   }
   // sample.mldose: key, type, then one dosage per marker, in the order of the persons.
   std::ifstream dose(folder + "/sample.mldose");
   int person = 0;
   while (std::getline(dose, line))
   {
      std::vector<std::string> f = Fields(line, ' ');
      ASSERT_EQ(row.at(f[0]), person++) << line;
      dosages.resize(f.size() - 2);
      for (size_t m = 2; m < f.size(); m++)
         dosages[m - 2].push_back(std::stod(f[m]));
   }
   ASSERT_EQ(person, (int)y.size());

   for (const std::map<std::string, std::string>& at : ReadHeaderTable(folder + "/firth.tsv"))
   {
      Reference r;
      r.marker = at.at("marker");
      r.converges = at.at("fit") == "converges";
      const char* names[] = {"intercept", "age", "bmi", "dosage"};
      for (int j = 0; j < 4; j++)
      {
         if (r.converges)
         {
            r.b.push_back(std::stod(at.at(std::string("b_") + names[j])));
            r.se.push_back(std::stod(at.at(std::string("se_") + names[j])));
         }
         if (j < 3)
         {
            r.nullB.push_back(std::stod(at.at(std::string("null_b_") + names[j])));
            r.nullSe.push_back(std::stod(at.at(std::string("null_se_") + names[j])));
         }
      }
      if (r.converges)
      {
         r.pll = std::stod(at.at("pll"));
         r.lrChisq = std::stod(at.at("lrchisq"));
      }
      r.nullPll = std::stod(at.at("null_pll"));
      references.push_back(r);
   }
   ASSERT_EQ(references.size(), dosages.size());
}

} // namespace firth_study
