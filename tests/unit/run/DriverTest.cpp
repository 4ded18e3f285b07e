#include "Driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/DosageFileSource.h"
#include "Options.h"
#include "pedigree/Pedigree.h"
#include "TestSupport.h"

namespace
{

void ResetPedigree()
{
   PedigreeGlobals::ResetForTesting();
}

// The rows as the sinks get them.
class Rows : public RowSink
{
public:
   void Write(const AssociationRow& row) override
   {
      names.push_back(row.marker->name);
      texts.push_back(row.text);
      cases.push_back(row.cases);
   }
   void EndBlock() override { blocks++; }

   std::vector<std::string> names, texts;
   std::vector<int> cases;
   int blocks = 0;
};

class DriverTest : public CleanStateTest<ResetPedigree>
{
protected:
   // Loads the pedigree of pedText (status T2D, covariate age) and the dosage file of
   // doseText for the given number of markers into source; returns the persons matched.
   int Load(const std::string& pedText, const std::string& doseText, int markers)
   {
      std::string info = "SNP Al1 Al2 Freq1 MAF Quality Rsq\n";
      for (int m = 0; m < markers; m++)
         info += "rs" + std::to_string(m) + " A G 0.5 0.5 0.9 0.9\n";
      std::string datfile = dir.Write("pheno.dat", "A T2D\nC age\n");
      std::string pedfile = dir.Write("pheno.ped", pedText);
      std::string infofile = dir.Write("sample.mlinfo", info);
      std::string dosefile = dir.Write("sample.mldose", doseText);
      int matched = 0;
      CaptureStdout([&] {
         ped.Prepare(datfile.c_str());
         ped.Load(pedfile.c_str());
         matched = source.Open(infofile.c_str(), dosefile.c_str(), ped);
      });
      return matched;
   }

   // Runs the analysis on threads threads into rows; returns what it printed.
   std::string Run(int threads, Rows& rows)
   {
      Driver driver(options, ped, source, PedigreeGlobals::covariateCount, threads);
      driver.AddSink(&rows);
      return CaptureStdout([&] { driver.Run(); });
   }

   Options options;
   Pedigree ped;
   DosageFileSource source{1};
};

} // namespace

TEST_F(DriverTest, AnalysesEachDosageKeyOnce)
{
   // Family F, person A->B and family F->A, person B share the dosage key F->A->B: the first
   // of them in the pedigree's order is analysed, once.
   const std::string ped = "F A->B 0 0 1 2 50\n"
                           "F->A B 0 0 1 1 60\n"
                           "G C 0 0 1 1 40\n"
                           "G D 0 0 1 2 45\n"
                           "G E 0 0 1 1 55\n";
   const std::string dose = "F->A->B ML_DOSE 1\n"
                            "G->C ML_DOSE 0\n"
                            "G->D ML_DOSE 2\n"
                            "G->E ML_DOSE 1\n";
   ASSERT_EQ(Load(ped, dose, 1), 4);
   Driver driver(options, this->ped, source, 1, 1);
   EXPECT_EQ(driver.SelectIndividuals(0), 4);
   std::vector<std::string> chosen;
   for (int i = 0; i < driver.selected.Length(); i++)
   {
      Person& p = *this->ped.persons[driver.selected[i]];
      chosen.push_back(std::string(p.famid.c_str()) + "/" + p.pid.c_str());
   }
   EXPECT_EQ(chosen, (std::vector<std::string>{"F/A->B", "G/C", "G/D", "G/E"}));
   // F/A->B's row is the one of the dosage line F->A->B.
   EXPECT_EQ(driver.sourceRows[0], source.RowOf(String("F->A->B")));
}

TEST_F(DriverTest, HandsTheRowsOverInMarkerOrderWhateverTheThreads)
{
   // 40 persons, 300 markers (several blocks), some dosages missing, some markers constant.
   std::string ped, dose;
   for (int i = 0; i < 40; i++)
   {
      std::string id = "P" + std::to_string(i);
      ped += "F " + id + " 0 0 1 " + (i % 3 == 0 ? "2" : "1") + " " + std::to_string(30 + i % 17) +
             "\n";
      dose += "F->" + id + " ML_DOSE";
      for (int m = 0; m < 300; m++)
      {
         int v = (i * 7 + m * 13 + i * m) % 23;
         dose += m % 50 == 7 ? " 1" : v == 0 && m % 4 == 1 ? " -9" : " " + std::to_string((v % 5) * 0.5);
      }
      dose += "\n";
   }
   ASSERT_EQ(Load(ped, dose, 300), 40);
   options.firth = true;

   Rows one;
   std::string printed = Run(1, one);
   ASSERT_EQ(one.names.size(), 300u);
   for (int m = 0; m < 300; m++)
      EXPECT_EQ(one.names[m], "rs" + std::to_string(m));
   EXPECT_EQ(printed, "T2D     \tSAMPLE-SIZE\t14 cases\t26 controls\n");
   // Marker 1 lacks the dosages of the persons with (8 i + 13) % 23 == 0: person 7, a
   // control, and person 30, a case (30 % 3 == 0).
   EXPECT_EQ(one.cases[1], 13);

   for (int threads : {2, 4})
   {
      SCOPED_TRACE(threads);
      Rows many;
      EXPECT_EQ(Run(threads, many), printed);
      EXPECT_EQ(many.names, one.names);
      EXPECT_EQ(many.texts, one.texts);
   }
}

namespace
{

// The events of the traits and of the run's end, as a sink gets them.
class Events : public RowSink
{
public:
   void BeginTrait(const TraitFacts& trait) override
   {
      text += std::string("begin ") + trait.name + " " + std::to_string(trait.persons) + " " +
              std::to_string(trait.cases) + "/" + std::to_string(trait.controls) + " left out " +
              std::to_string(trait.leftOut) + "\n";
   }
   void Write(const AssociationRow& row) override { text += row.marker->name + "\n"; }
   void Finish(const RunFacts& run) override
   {
      text += "finish " + std::to_string(run.rows) + " " + std::to_string(run.seconds) + "\n";
   }

   std::string text;
};

} // namespace

TEST_F(DriverTest, TellsTheSinksOfEveryTraitBeforeItsRowsAndOfTheEnd)
{
   // G/F has no dosages, G/E no age: both are left out.
   const std::string ped = "F A 0 0 1 2 50\n"
                           "F B 0 0 1 1 60\n"
                           "G C 0 0 1 1 40\n"
                           "G D 0 0 1 2 45\n"
                           "G E 0 0 1 1 x\n"
                           "G F 0 0 1 1 55\n";
   const std::string dose = "F->A ML_DOSE 1 0\n"
                            "F->B ML_DOSE 0 1\n"
                            "G->C ML_DOSE 2 1\n"
                            "G->D ML_DOSE 1 2\n"
                            "G->E ML_DOSE 1 1\n";
   ASSERT_EQ(Load(ped, dose, 2), 5);
   options.samplesize = false;
   Driver driver(options, this->ped, source, 1, 1);
   Events events;
   driver.AddSink(&events);
   EXPECT_EQ(CaptureStdout([&] { driver.Run(); }), "");
   driver.Finish(7);
   EXPECT_EQ(events.text, "begin T2D 4 2/2 left out 2\nrs0\nrs1\nfinish 2 7\n");
}

TEST(TraitLinesSink, PrintsTheSampleSizeOrTheMessageOfATraitWithoutPersons)
{
   struct Case
   {
      bool quantitative, sampleSize;
      int persons;
      const char* printed;
   };
   const Case cases[] = {
      {false, true, 7, "T2D     \tSAMPLE-SIZE\t3 cases\t4 controls\n"},
      {true, true, 7, "T2D     \tSAMPLE-SIZE\t7 persons\n"},
      {false, false, 7, ""},
      {false, false, 0,
       "Affection Status: T2D -- No individuals with phenotype and covariate data\n\n"},
      {true, true, 0,
       "Quantitative Trait: T2D -- No individuals with phenotype and covariate data\n\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.printed);
      TraitFacts trait;
      trait.name = "T2D";
      trait.quantitative = c.quantitative;
      trait.persons = c.persons;
      trait.cases = 3;
      trait.controls = 4;
      TraitLinesSink sink(c.sampleSize);
      EXPECT_EQ(CaptureStdout([&] { sink.BeginTrait(trait); }), c.printed);
   }
}
