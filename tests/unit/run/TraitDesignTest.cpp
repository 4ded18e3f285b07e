/*
 * Checks how BuildTraitDesign picks persons from a pedigree and builds the model columns for them,
 * and how FindCollinearity names a column that others span. The fixture writes a data file and a
 * pedigree file, loads both into ped, and answers the builder's dosage lookups from rows. A test
 * therefore calls Load and fills rows before Build, and may then change rows or the request and
 * build again from the same pedigree. The test of a covariate that equals the sex loads a local
 * pedigree per case instead, and the collinearity test works on plain vectors.
 */
#include "TraitDesign.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pedigree/Pedigree.h"
#include "TestSupport.h"

namespace
{

// Serves as the template argument of the fixture's base. The test that loads several pedigrees in
// one body makes the same reset itself before each of them.
void ResetPedigree()
{
   PedigreeGlobals::ResetForTesting();
}

// A pedigree of status T2D, trait height and covariates age and bmi; "x" is a missing value.
// The source has the dosage keys of rows, in its own order.
class TraitDesignTest : public CleanStateTest<ResetPedigree>
{
protected:
   // Prepare has to come before Load, because the data file says what the columns after the sex
   // mean. The capture keeps what the two calls print out of the test's output.
   void Load(const std::string& pedText)
   {
      std::string datfile = dir.Write("pheno.dat", "A T2D\nT height\nC age\nC bmi\n");
      std::string pedfile = dir.Write("pheno.ped", pedText);
      CaptureStdout([&] {
         ped.Prepare(datfile.c_str());
         ped.Load(pedfile.c_str());
      });
   }

   // The lookup reads rows when it is called, so a change to rows counts from the next Build on. A
   // key that is not in rows gives -1, which means no dosages; 0 is a valid row.
   TraitDesign Build(const TraitRequest& request) const
   {
      return BuildTraitDesign(ped, request, [this](const String& key) {
         auto found = rows.find(key.c_str());
         return found == rows.end() ? -1 : found->second;
      });
   }

   // The "FAMID/IID" of the persons of design.
   std::vector<std::string> Ids(const TraitDesign& design) const
   {
      // The entries of design.persons are indices into ped.persons, so this fits only designs
      // built from ped. The order is kept, which lets the tests compare order as well as
      // membership.
      std::vector<std::string> ids;
      for (int i : design.persons)
         ids.push_back(std::string(ped.persons[i]->famid.c_str()) + "/" +
                       ped.persons[i]->pid.c_str());
      return ids;
   }

   Pedigree ped;
   // From the key "FAMID->IID" to the person's row in the dosage source.
   std::map<std::string, int> rows;
};

// Columns: family, person, father, mother, sex, T2D, height, age, bmi.
const char* const study = "F A 0 0 1 2 170 50 20\n"  // case
                          "F B 0 0 2 1 160 60 x\n"   // control without bmi
                          "F C 0 0 2 0 155 40 22\n"  // status unknown
                          "G D 0 0 0 1 x 45 24\n"    // control of unknown sex, no height
                          "G E 0 0 2 2 165 55 26\n"  // case without dosages
                          "G F 0 0 1 1 180 35 28\n"; // control

} // namespace

TEST_F(TraitDesignTest, SelectsThePersonsWithTheTraitCovariatesAndDosages)
{
   Load(study);
   // The rows run against the pedigree's order, so sourceRows cannot pass by merely counting up. E
   // has no entry and is never selected.
   rows = {{"F->A", 4}, {"F->B", 3}, {"F->C", 2}, {"G->D", 1}, {"G->F", 0}};
   struct Case
   {
      const char* title;
      bool quantitative, needCovariates;
      int covariates;
      std::vector<std::string> ids;
      std::vector<int> sourceRows;
      // Status 2 becomes 1 and status 1 becomes 0; a quantitative trait keeps its values.
      std::vector<double> y;
      // leftOut counts persons whose trait is known but who lack a needed covariate or dosages.
      // For status with covariates these are B (no bmi) and E (no dosages), so 2; C, of unknown
      // status, is not counted. For height with covariates they are again B and E, while D has no
      // height and is not counted.
      int cases, controls, leftOut;
   };
   const Case cases[] = {
      {"status with covariates", false, true, 2, {"F/A", "G/D", "G/F"}, {4, 1, 0}, {1, 0, 0},
       1, 2, 2},
      {"status without covariates", false, false, 0, {"F/A", "F/B", "G/D", "G/F"},
       {4, 3, 1, 0}, {1, 0, 0, 0}, 1, 3, 1},
      {"trait with covariates", true, true, 2, {"F/A", "F/C", "G/F"}, {4, 2, 0},
       {170, 155, 180}, 0, 0, 2},
      {"trait without covariates", true, false, 0, {"F/A", "F/B", "F/C", "G/F"},
       {4, 3, 2, 0}, {170, 160, 155, 180}, 0, 0, 1},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      TraitRequest request;
      // The index counts within the kind of trait: 0 is T2D for a status request and height for a
      // quantitative one.
      request.index = 0;
      request.quantitative = c.quantitative;
      request.needCovariates = c.needCovariates;
      request.covariates = c.covariates;
      const TraitDesign design = Build(request);
      EXPECT_EQ(Ids(design), c.ids);
      EXPECT_EQ(design.sourceRows, c.sourceRows);
      EXPECT_EQ(design.model.y, c.y);
      EXPECT_EQ(design.model.n, (int)c.ids.size());
      EXPECT_EQ(design.model.linear, c.quantitative);
      EXPECT_EQ(design.model.cases, c.cases);
      EXPECT_EQ(design.model.controls, c.controls);
      EXPECT_EQ(design.leftOut, c.leftOut);
      // Column 0 is the intercept, hence one column more than the covariates. The assertion stops
      // the test before columns[0] is read from an empty model.
      ASSERT_EQ(design.model.columns.size(), (size_t)c.covariates + 1);
      EXPECT_EQ(design.model.columns[0], std::vector<double>(c.ids.size(), 1.0));
      EXPECT_FALSE(design.sexCovariate);
   }
}

TEST_F(TraitDesignTest, PutsTheCovariatesAfterTheInterceptInThePersonsOrder)
{
   Load(study);
   rows = {{"F->A", 0}, {"G->D", 1}, {"G->F", 2}};
   TraitRequest request;
   request.needCovariates = true;
   request.covariates = 2;
   const TraitDesign design = Build(request);
   // Persons A, D and F. D stays although the height is missing, since the request is for the
   // status.
   EXPECT_EQ(design.model.columns[1], (std::vector<double>{50, 45, 35}));
   EXPECT_EQ(design.model.columns[2], (std::vector<double>{20, 24, 28}));
   // One covariate of two in the model: the first.
   request.covariates = 1;
   EXPECT_EQ(Build(request).model.columns.size(), 2u);
}

TEST_F(TraitDesignTest, AddsSexForTheRecordsOfXWhenBothSexesAreAnalysed)
{
   Load(study);
   struct Case
   {
      const char* title;
      std::map<std::string, int> rows;
      bool sexCovariate;
      // Sex as the pedigree codes it: 1 man, 2 woman, 0 unknown. A, B and D give {1, 2, 0}, so a
      // person of unknown sex stays in the model.
      std::vector<double> sex;
      // Counted even when no sex term is added, as for B and D: only one known sex is present, yet
      // the count is 1.
      int unknownSex;
   };
   const Case cases[] = {
      {"both sexes and one unknown", {{"F->A", 0}, {"F->B", 1}, {"G->D", 2}}, true, {1, 2, 0}, 1},
      {"men only", {{"F->A", 0}, {"G->F", 1}}, false, {}, 0},
      {"a woman and a person of unknown sex", {{"F->B", 0}, {"G->D", 1}}, false, {}, 1},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      rows = c.rows;
      TraitRequest request;
      request.chromosomeX = true;
      const TraitDesign design = Build(request);
      EXPECT_EQ(design.sexCovariate, c.sexCovariate);
      EXPECT_EQ(design.unknownSex, c.unknownSex);
      if (!c.sexCovariate)
      {
         EXPECT_TRUE(design.modelX.columns.empty());
         continue;
      }
      // The intercept and the sex, as the request asks for no covariates.
      ASSERT_EQ(design.modelX.columns.size(), 2u);
      EXPECT_EQ(design.modelX.columns[1], c.sex);
      EXPECT_EQ(design.modelX.y, design.model.y);
      EXPECT_EQ(design.modelX.cases, design.model.cases);
   }
}

TEST_F(TraitDesignTest, GivesADosageKeyToTheFirstPersonWithIt)
{
   // Family F, person A->B and family F->A, person B share the key F->A->B.
   Load("F A->B 0 0 1 2 170 50 20\n"
        "F->A B 0 0 1 1 160 60 21\n"
        "G C 0 0 2 1 150 40 22\n");
   rows = {{"F->A->B", 0}, {"G->C", 1}};
   const TraitDesign design = Build(TraitRequest());
   EXPECT_EQ(Ids(design), (std::vector<std::string>{"F/A->B", "G/C"}));
   // The second holder of the key has a known status and so counts as left out.
   EXPECT_EQ(design.leftOut, 1);
}

TEST_F(TraitDesignTest, HasNoModelWithoutPersons)
{
   Load(study);
   const TraitDesign design = Build(TraitRequest());
   EXPECT_TRUE(design.persons.empty());
   EXPECT_EQ(design.model.n, 0);
   // A, B, D, E and F have a status but no dosages; C has no status and is not counted.
   EXPECT_EQ(design.leftOut, 5);
}

TEST_F(TraitDesignTest, TakesACovariateThatIsTheSexForTheSexTermOfX)
{
   // Men A, F, H, women B, E, unknown D; covariates age and a second one of each case.
   struct Case
   {
      const char* title;
      const char* second; // the values of A, B, D, E, F, H
      // Otherwise the covariate's index in the model's columns: 0 is the intercept, 1 age, 2 the
      // second covariate. Since 0 is the intercept, it is free to mean none.
      int sexColumn;      // 0: the sex term is added
   };
   const Case cases[] = {
      {"1/2 as SEX", "1 2 0 2 1 1", 2},
      {"0/1, women 0 (the person of unknown sex apart)", "1 0 7 0 1 1", 2},
      {"the other way round", "0 1 1 1 0 0", 2},
      {"one woman differs", "1 2 0 1 1 1", 0},
      {"one value for all", "1 1 1 1 1 1", 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      std::vector<std::string> v = Fields(c.second, ' ');
      // Each case loads another pedigree within one test, so the global state of the case before
      // must go first.
      PedigreeGlobals::ResetForTesting();
      Pedigree local;
      std::string datfile = dir.Write("pheno.dat", "A T2D\nT height\nC age\nC second\n");
      std::string pedfile = dir.Write("pheno.ped", "F A 0 0 1 2 170 50 " + v[0] + "\n"
                                                   "F B 0 0 2 1 160 60 " + v[1] + "\n"
                                                   "G D 0 0 0 1 150 45 " + v[2] + "\n"
                                                   "G E 0 0 2 2 165 55 " + v[3] + "\n"
                                                   "G F 0 0 1 1 180 35 " + v[4] + "\n"
                                                   "G H 0 0 1 2 175 42 " + v[5] + "\n");
      CaptureStdout([&] {
         local.Prepare(datfile.c_str());
         local.Load(pedfile.c_str());
      });
      TraitRequest request;
      request.chromosomeX = true;
      request.covariates = 2;
      request.needCovariates = true;
      // The lookup gives row 0 for any key that is not empty, so all six persons have dosages.
      // Sharing a row drops nobody; only a repeated key does.
      const TraitDesign design =
         BuildTraitDesign(local, request, [](const String& key) { return key.Length() > 0 ? 0 : -1; });
      ASSERT_EQ(design.persons.size(), 6u);
      EXPECT_EQ(design.sexColumn, c.sexColumn);
      EXPECT_EQ(design.sexCovariate, c.sexColumn == 0);
      // Four columns are the intercept, age, the second covariate and the sex. When a covariate
      // already serves as the sex, modelX stays empty.
      EXPECT_EQ(design.modelX.columns.size(), c.sexColumn == 0 ? 4u : 0u);
      EXPECT_EQ(design.unknownSex, 1);
   }
}

TEST(Collinearity, FindsTheFirstColumnTheOthersSpanAndItsLargestPartner)
{
   const std::vector<double> one(6, 1.0);
   const std::vector<double> age = {50, 60, 45, 55, 35, 42};
   const std::vector<double> bmi = {20, 21, 24, 26, 28, 22};
   const std::vector<double> male = {1, 0, 1, 0, 1, 1};
   std::vector<double> female(6), twiceAge(6), mix(6), seven(6, 7.0), tiny(6);
   for (int j = 0; j < 6; j++)
   {
      female[j] = 1 - male[j];
      twiceAge[j] = 2 * age[j] + 3;
      mix[j] = age[j] - 0.1 * bmi[j];
      // Values from 3.5e-5 to 6e-5: they vary as much as age does in proportion, so a test against
      // a fixed small number would wrongly call them constant.
      tiny[j] = 1e-6 * age[j];
   }
   struct Case
   {
      const char* title;
      std::vector<std::vector<double>> columns;
      // Column -1 means that none is spanned, and partner is then 0. Partner 0 beside a found
      // column means the intercept, as for seven, which is 7 times one. For mix, age has the
      // factor 1 and bmi -0.1, so the partner is age, at index 2 in that case.
      int column, partner;
   };
   const Case cases[] = {
      {"independent", {one, age, bmi, male}, -1, 0},
      {"small values are not collinear for that", {one, tiny, bmi}, -1, 0},
      {"a covariate twice, scaled and shifted", {one, age, bmi, twiceAge}, 3, 1},
      {"male and female beside the intercept", {one, male, age, female}, 3, 1},
      {"a sum of two, the larger part named", {one, bmi, age, mix}, 3, 2},
      {"a constant covariate", {one, age, seven}, 2, 0},
      {"a column of zeros", {one, std::vector<double>(6, 0.0), age}, 1, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      const Collinearity found = FindCollinearity(c.columns);
      EXPECT_EQ(found.column, c.column);
      EXPECT_EQ(found.partner, c.partner);
   }
   // Over the rows of the men only, male is constant.
   const std::vector<char> men = {1, 0, 1, 0, 1, 1};
   // The mask keeps rows 0, 2, 4 and 5, where male is 1 throughout and equals the intercept. Over
   // all six rows the same columns are independent.
   const Collinearity found = FindCollinearity({one, age, male}, &men);
   EXPECT_EQ(found.column, 2);
   EXPECT_EQ(found.partner, 0);
}
