/*
 * Builds small pedigrees in memory and checks what Pedigree::Sort() makes of them: the order of
 * persons and families, the links to parents and siblings, the family path, and the text printed
 * when the structure is bad. Rows go through Fill() and Add() into the person array in the order
 * given, then the test calls Sort(), and the checks read the result through FindPerson(),
 * PersonOrder() and FamilyPath(). Tests that need markers or traits register the names in
 * PedigreeGlobals before they create a person. SweepOrder() works out the family order in a
 * second, slower way, as a yardstick for random families.
 */
#include "pedigree/Pedigree.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pedigree/PedigreeGlobals.h"

namespace
{
// Every test starts from an empty registry.
using PedigreeTest = CleanStateTest<PedigreeGlobals::ResetForTesting>;

// One person as written in a test table. The parent ids are plain text that Sort() has to resolve;
// "0" stands for no parent, and an id that nobody in the family carries is allowed too.
struct Row
{
   const char* famid;
   const char* pid;
   const char* fatid;
   const char* motid;
   int sex;
   int zygosity;
};

// Appends one person without sorting or linking, so father, mother, sibs and serial mean nothing
// until Sort() has run. Markers, traits and the other values stay as the Person constructor leaves
// them.
void Add(Pedigree& ped, const std::string& famid, const std::string& pid,
         const std::string& fatid, const std::string& motid, int sex, int zygosity = 0)
{
   Person* p = new Person;
   p->famid = famid.c_str();
   p->pid = pid.c_str();
   p->fatid = fatid.c_str();
   p->motid = motid.c_str();
   p->sex = sex;
   p->zygosity = zygosity;
   // The array must have a free slot before the write below, since count is the index of the next
   // person.
   if (ped.count == ped.size)
      ped.Grow();
   // The pedigree holds the bare pointer from here on; nothing in these tests deletes it.
   ped.persons[ped.count++] = p;
}

void Fill(Pedigree& ped, const std::vector<Row>& rows)
{
   for (const Row& r : rows)
      Add(ped, r.famid, r.pid, r.fatid, r.motid, r.sex, r.zygosity);
}

// Gives each person as "family:person" in array order, with the letter case as entered, so a test
// can tell F1 from f1 although both name one family.
std::vector<std::string> PersonOrder(const Pedigree& ped)
{
   std::vector<std::string> ids;
   for (int i = 0; i < ped.count; i++)
      ids.push_back(std::string(ped.persons[i]->famid.c_str()) + ":" + ped.persons[i]->pid.c_str());
   return ids;
}

// The entries of family.path are indices into ped.persons as a whole, not offsets from the
// family's first person, so they are used without adding firstPerson.
std::vector<std::string> FamilyPath(const Pedigree& ped, const Family& family)
{
   std::vector<std::string> pids;
   for (int i = 0; i < family.count; i++)
      pids.push_back(ped.persons[family.path[i]]->pid.c_str());
   return pids;
}

const char* const structureProblem = "Please correct problems with pedigree structure\n";

TEST_F(PedigreeTest, SortsPersonsByFamilyAndPersonIgnoringCase)
{
   Pedigree ped;
   Fill(ped, {{"f2", "1", "0", "0", 1, 0},
              {"F1", "10", "0", "0", 1, 0},
              {"f1", "2", "0", "0", 2, 0},
              {"f10", "a", "0", "0", 0, 0},
              {"F1", "b", "0", "0", 0, 0}});
   ped.Sort();

   // Digits at the first difference sort after other characters, longer digit runs after
   // shorter ones.
   EXPECT_EQ(PersonOrder(ped),
             (std::vector<std::string>{"F1:b", "f1:2", "F1:10", "f2:1", "f10:a"}));
   // F1 and f1 are one family with persons 0 to 2, f2 holds person 3 and f10 person 4.
   ASSERT_EQ(ped.familyCount, 3);
   EXPECT_EQ(ped.families[0]->count, 3);
   EXPECT_EQ(ped.families[0]->firstPerson, 0);
   EXPECT_EQ(ped.families[0]->lastPerson, 2);
   EXPECT_EQ(ped.families[1]->serial, 1);
   EXPECT_STREQ(ped.families[2]->famid.c_str(), "f10");
   // After sorting, a person's serial is his index in the array; SweepOrder() relies on this when
   // it looks up the place of a parent or sibling.
   for (int i = 0; i < ped.count; i++)
      EXPECT_EQ(ped.persons[i]->serial, i);
}

TEST_F(PedigreeTest, FindsPersonsByIdsInAnyLetterCase)
{
   Pedigree ped;
   Fill(ped, {{"fam", "A", "0", "0", 1, 0}, {"fam", "b", "0", "0", 2, 0}, {"other", "A", "0", "0", 1, 0}});
   ped.Sort();

   struct Case
   {
      const char* famid;
      const char* pid;
      bool found;
   };
   // Hits and misses: ids in another letter case, the same person id in two families, an unknown
   // person in a known family, an unknown family, and an empty person id.
   const Case cases[] = {{"fam", "A", true},   {"FAM", "a", true},  {"fam", "B", true},
                         {"other", "a", true}, {"fam", "c", false}, {"nobody", "A", false},
                         {"fam", "", false}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(std::string(c.famid) + ":" + c.pid);
      Person* p = ped.FindPerson(c.famid, c.pid);
      ASSERT_EQ(p != nullptr, c.found);
      if (p != nullptr)
      {
         // SlowCompare() has to give 0 for "fam" against "FAM" here, so the ids are compared
         // without regard to case.
         EXPECT_EQ(p->famid.SlowCompare(c.famid), 0);
         EXPECT_EQ(p->pid.SlowCompare(c.pid), 0);
      }
   }
   // The third argument limits how many persons from the start are searched. The sorted order is
   // fam:A, fam:b, other:A, so a limit of 2 leaves out other:A at index 2, while a limit of 1
   // still reaches fam:A at index 0.
   EXPECT_EQ(ped.FindPerson("other", "A", 2), nullptr);
   EXPECT_NE(ped.FindPerson("fam", "A", 1), nullptr);

   // With no persons at all, sorting and searching must still work and yield no family and no
   // match.
   Pedigree empty;
   empty.Sort();
   EXPECT_EQ(empty.FindPerson("fam", "A"), nullptr);
   EXPECT_EQ(empty.familyCount, 0);
}

TEST_F(PedigreeTest, LinksParentsAndFlagsFounders)
{
   Pedigree ped;
   // Besides the plain trio, mum names parents x and y who are not in the family, and the kid of
   // family g names parents found only in family f. With both parents absent neither is an error;
   // each counts as a founder.
   Fill(ped, {{"f", "kid", "dad", "mum", 1, 0},
              {"f", "dad", "0", "0", 1, 0},
              {"f", "mum", "x", "y", 2, 0},
              {"g", "kid", "dad", "mum", 2, 0}});
   ped.Sort();

   Person* kid = ped.FindPerson("f", "kid");
   EXPECT_EQ(kid->father, ped.FindPerson("f", "dad"));
   EXPECT_EQ(kid->mother, ped.FindPerson("f", "mum"));
   EXPECT_TRUE(kid->hasBothParents);
   EXPECT_FALSE(ped.FindPerson("f", "mum")->hasBothParents);
   // Parents are looked for in the person's own family only.
   EXPECT_EQ(ped.FindPerson("g", "kid")->father, nullptr);
   EXPECT_EQ(ped.FindPerson("g", "kid")->sibCount, 0);

   const Family& f = *ped.families[0];
   // The founders are dad and mum; naming the unknown x and y does not make mum a non-founder.
   EXPECT_EQ(f.founders, 2);
   EXPECT_EQ(f.nonFounders, 1);
   EXPECT_EQ(f.generations, 2);
   // Sorted by id the family is dad, kid, mum, but the path puts the founders first and the kid
   // after both parents.
   EXPECT_EQ(FamilyPath(ped, f), (std::vector<std::string>{"dad", "mum", "kid"}));
   EXPECT_EQ(ped.families[1]->generations, 1);
}

TEST_F(PedigreeTest, SwapsParentsGivenInTheOppositeOrder)
{
   Pedigree ped;
   // c1 names his mother in the father's place and the other way round, which the sex codes 1 and
   // 2 of the two parents reveal.
   Fill(ped, {{"f", "c1", "mum", "dad", 0, 0},
              {"f", "c2", "dad", "unk", 0, 0},
              {"f", "dad", "0", "0", 1, 0},
              {"f", "mum", "0", "0", 2, 0},
              {"f", "unk", "0", "0", 0, 0}});
   ped.Sort();

   Person* c1 = ped.FindPerson("f", "c1");
   // The id texts are exchanged along with the pointers, so fatid and father still agree after
   // Sort().
   EXPECT_STREQ(c1->fatid.c_str(), "dad");
   EXPECT_STREQ(c1->motid.c_str(), "mum");
   EXPECT_EQ(c1->father->sex, 1);
   // A parent of unknown sex is accepted in either role.
   Person* c2 = ped.FindPerson("f", "c2");
   EXPECT_STREQ(c2->fatid.c_str(), "dad");
   EXPECT_EQ(c2->mother, ped.FindPerson("f", "unk"));
}

TEST_F(PedigreeTest, ReportsEveryStructuralProblemBeforeStopping)
{
   struct Case
   {
      const char* name;
      std::vector<Row> rows;
      std::string printed;
   };
   // In the duplicate case three equal entries give one line, and p of family g is no duplicate
   // because ids need to be unique only within a family. The last case puts one problem into each
   // of three families and expects all three lines before the stop.
   const Case cases[] = {
      {"two mothers",
       {{"f", "kid", "m1", "m2", 1, 0}, {"f", "m1", "0", "0", 2, 0}, {"f", "m2", "0", "0", 2, 0}},
       "Parental sex codes don't make sense for Person kid in Family f\n"},
      {"two fathers",
       {{"f", "kid", "d1", "d2", 1, 0}, {"f", "d1", "0", "0", 1, 0}, {"f", "d2", "0", "0", 1, 0}},
       "Parental sex codes don't make sense for Person kid in Family f\n"},
      {"mother missing",
       {{"f", "kid", "dad", "gone", 2, 0}, {"f", "dad", "0", "0", 1, 0}},
       "Only one parent available for Person kid in Family f\n"},
      {"duplicated three times, reported once",
       {{"f", "p", "0", "0", 1, 0}, {"f", "p", "0", "0", 1, 0}, {"f", "p", "0", "0", 1, 0},
        {"g", "p", "0", "0", 1, 0}},
       "Family f: Person p is duplicated\n"},
      {"all problems together",
       {{"a", "x", "0", "0", 1, 0}, {"a", "x", "0", "0", 1, 0}, {"b", "kid", "dad", "none", 1, 0},
        {"b", "dad", "0", "0", 1, 0}, {"c", "kid", "m1", "m2", 1, 0}, {"c", "m1", "0", "0", 2, 0},
        {"c", "m2", "0", "0", 2, 0}},
       "Family a: Person x is duplicated\n"
       "Only one parent available for Person kid in Family b\n"
       "Parental sex codes don't make sense for Person kid in Family c\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // All cases run inside one test, so the registry is emptied by hand between them.
      PedigreeGlobals::ResetForTesting();
      Pedigree ped;
      Fill(ped, c.rows);
      EXPECT_FATAL_OUTPUT(ped.Sort(), c.printed + FatalText(structureProblem));
   }
}

TEST_F(PedigreeTest, ListsThePersonsOnACycleAndPeelsTheOthers)
{
   Pedigree ped;
   // a is the father of b and b the father of a; c, a child of a, has no children and is
   // peeled, as are the founders.
   Fill(ped, {{"loop", "a", "b", "m1", 1, 0},
              {"loop", "b", "a", "m2", 1, 0},
              {"loop", "c", "a", "w", 2, 0},
              {"loop", "m1", "0", "0", 2, 0},
              {"loop", "m2", "0", "0", 2, 0},
              {"loop", "w", "0", "0", 2, 0},
              {"fine", "x", "0", "0", 1, 0}});
   // Family fine sorts before family loop and has no cycle, so it must leave no trace in the
   // output. The persons left on the cycle are listed in pedigree order.
   EXPECT_FATAL_OUTPUT(ped.Sort(), "The structure of family loop requires\n"
                                   "an individual to be his own ancestor.\n\n"
                                   "To identify the problem(s), examine the\n"
                                   "following key individuals:\n\n"
                                   "Problem Person: a\n"
                                   "Problem Person: b\n" +
                                       FatalText("Invalid pedigree structure."));
}

TEST_F(PedigreeTest, ListsAPersonWhoIsHisOwnFather)
{
   Pedigree ped;
   // s is his own father; t, his son, and u, his grandson, only descend from the loop and
   // are peeled.
   Fill(ped, {{"f", "s", "s", "m", 1, 0},
              {"f", "m", "0", "0", 2, 0},
              {"f", "t", "s", "m", 1, 0},
              {"f", "u", "t", "m", 1, 0}});
   // Peeling has to be repeated: u has no children and goes first, which leaves t without
   // children, so t goes next. s remains because he is his own child.
   EXPECT_FATAL_OUTPUT(ped.Sort(), "The structure of family f requires\n"
                                   "an individual to be his own ancestor.\n\n"
                                   "To identify the problem(s), examine the\n"
                                   "following key individuals:\n\n"
                                   "Problem Person: s\n" +
                                       FatalText("Invalid pedigree structure."));
}

TEST_F(PedigreeTest, KeepsMonozygoticTwinsTogetherInTheFamilyOrder)
{
   Pedigree ped;
   // Persons 3 and 9 share the odd code 1, which marks monozygotic twins; 7 and 8 share the even
   // code 2, which does not.
   Fill(ped, {{"f", "F", "0", "0", 1, 0},
              {"f", "M", "0", "0", 2, 0},
              {"f", "3", "F", "M", 2, 1},
              {"f", "5", "F", "M", 1, 0},
              {"f", "9", "F", "M", 2, 1},
              {"f", "7", "F", "M", 1, 2},
              {"f", "8", "F", "M", 1, 2}});
   ped.Sort();

   const Family& f = *ped.families[0];
   EXPECT_EQ(f.mzTwins, 1);
   // Person 9 is pulled forward to stand right behind 3, ahead of 5, while 7 and 8 just follow in
   // pedigree order.
   EXPECT_EQ(FamilyPath(ped, f), (std::vector<std::string>{"F", "M", "3", "9", "5", "7", "8"}));
   EXPECT_EQ(ped.haveTwins, 3);
   EXPECT_EQ(ped.FindPerson("f", "9")->familyOrder, 3);
   // The five children 3, 5, 7, 8 and 9 form one sibship, and the count includes the person
   // himself.
   EXPECT_EQ(ped.FindPerson("f", "3")->sibCount, 5);
}

TEST_F(PedigreeTest, PlacesChildrenAfterParentsListedLater)
{
   Pedigree ped;
   // Pedigree order is a, b, c, d, e, g; a's parents are c and d, whose father is e.
   Fill(ped, {{"f", "a", "c", "d", 1, 0},
              {"f", "b", "0", "0", 2, 0},
              {"f", "c", "e", "g", 1, 0},
              {"f", "d", "0", "0", 2, 0},
              {"f", "e", "0", "0", 1, 0},
              {"f", "g", "0", "0", 2, 0}});
   ped.Sort();

   const Family& f = *ped.families[0];
   // The founders b, d, e, g take places 0 to 3. On the first sweep a must wait, as his father c
   // has no place yet; c gets place 4, and a gets place 5 on the second sweep.
   EXPECT_EQ(FamilyPath(ped, f), (std::vector<std::string>{"b", "d", "e", "g", "c", "a"}));
   EXPECT_EQ(f.generations, 3);
   EXPECT_EQ(f.founders, 4);
}

TEST_F(PedigreeTest, GroupsFullSiblingsBySameParents)
{
   Pedigree ped;
   // s2 writes the parents' ids in capitals and still belongs with s1; h shares only the father
   // and so forms a sibship of her own.
   Fill(ped, {{"f", "d", "0", "0", 1, 0},
              {"f", "m", "0", "0", 2, 0},
              {"f", "m2", "0", "0", 2, 0},
              {"f", "s1", "d", "m", 1, 0},
              {"f", "s2", "D", "M", 2, 0},
              {"f", "h", "d", "m2", 2, 0}});
   ped.Sort();

   Person* s1 = ped.FindPerson("f", "s1");
   Person* s2 = ped.FindPerson("f", "s2");
   Person* h = ped.FindPerson("f", "h");
   ASSERT_EQ(s1->sibCount, 2);
   ASSERT_EQ(s2->sibCount, 2);
   // The order within a sibship is left open, but the check after this one requires both siblings
   // to see the same order.
   EXPECT_TRUE((s1->sibs[0] == s1 && s1->sibs[1] == s2) || (s1->sibs[0] == s2 && s1->sibs[1] == s1));
   EXPECT_EQ(s2->sibs[0], s1->sibs[0]);
   ASSERT_EQ(h->sibCount, 1);
   EXPECT_EQ(h->sibs[0], h);
   // A founder has a count of 0, unlike an only child, who has 1.
   EXPECT_EQ(ped.FindPerson("f", "d")->sibCount, 0);
}

TEST_F(PedigreeTest, AssessesWhichValuesArePresent)
{
   PedigreeGlobals::GetMarkerID("m1");
   PedigreeGlobals::GetMarkerID("m2");
   PedigreeGlobals::GetTraitID("t");
   PedigreeGlobals::GetCovariateID("c");
   PedigreeGlobals::GetAffectionID("a");

   Pedigree ped;
   Fill(ped, {{"f", "empty", "0", "0", 1, 0}, {"f", "full", "0", "0", 2, 0}});
   // Before Sort() the array keeps the order of entry, so index 1 is the person "full".
   Person* full = ped.persons[1];
   full->markers[0].one = 1;
   full->markers[0].two = 2;
   // Only one of the two alleles is set, so this marker does not count as genotyped and
   // genotypedCount stays at 1.
   full->markers[1].one = 1;
   // Zero and negative numbers are real values here; only the special missing value counts as
   // absent.
   full->traits[0] = 0.0;
   full->covariates[0] = -1.5;
   full->affections[0] = 2;
   ped.Sort();

   Person* e = ped.FindPerson("f", "empty");
   Person* f = ped.FindPerson("f", "full");
   EXPECT_EQ(e->genotypedCount, 0);
   EXPECT_FALSE(e->hasAllTraits);
   EXPECT_FALSE(e->hasAllCovariates);
   EXPECT_FALSE(e->hasAllAffections);
   EXPECT_EQ(f->genotypedCount, 1);
   EXPECT_TRUE(f->hasAllTraits);
   EXPECT_TRUE(f->hasAllCovariates);
   EXPECT_TRUE(f->hasAllAffections);
}

TEST_F(PedigreeTest, FreshPersonsHoldMissingValues)
{
   PedigreeGlobals::GetMarkerID("m");
   PedigreeGlobals::GetTraitID("t");
   PedigreeGlobals::GetCovariateID("c");
   PedigreeGlobals::GetAffectionID("a");
   Person p;
   EXPECT_EQ(p.markers[0].one, 0);
   EXPECT_EQ(p.markers[0].two, 0);
   // The missing value is a tiny odd number instead of 0, which could be a measurement. It is
   // stored and never computed, so an exact comparison works.
   EXPECT_EQ(p.traits[0], 6.66666e-66);
   EXPECT_EQ(p.covariates[0], 6.66666e-66);
   EXPECT_EQ(p.affections[0], 0);
   // Serial and family order stay at -1 until Sort() assigns them.
   EXPECT_EQ(p.serial, -1);
   EXPECT_EQ(p.familyOrder, -1);
}

TEST_F(PedigreeTest, GrowsThePersonArrayKeepingEveryPerson)
{
   Pedigree ped;
   for (int i = 0; i < 10001; i++)
      Add(ped, "f", "p" + std::to_string(i), "0", "0", 1);
   EXPECT_EQ(ped.size, 20000);
   ped.Sort();
   EXPECT_EQ(ped.count, 10001);
   // Longer digit runs sort after shorter ones, so p10000, the only id with five digits, comes
   // last.
   EXPECT_STREQ(ped.persons[10000]->pid.c_str(), "p10000");
   EXPECT_NE(ped.FindPerson("f", "p5000"), nullptr);
}

// The family order exactly as the sweeps define it, for comparison.
std::vector<int> SweepOrder(const Pedigree& ped, const Family& f, int& mzTwins)
{
   // order is indexed by position in ped.persons and holds the place in the family, or -1 while
   // there is none; path is its inverse, listing the persons by place.
   std::vector<int> order(ped.count, -1), path;
   int founders = 0;
   mzTwins = 0;
   for (int k = f.firstPerson; k <= f.lastPerson; k++)
   {
      Person* p = ped.persons[k];
      if (!p->hasBothParents)
      {
         order[k] = founders++;
         path.push_back(k);
         continue;
      }
      if (p->zygosity & 1)
      {
         // Looks only at earlier persons and stops at the first match, so each later twin counts
         // once: a pair gives 1, three with the same code give 2.
         for (int j = f.firstPerson; j < k; j++)
            if (ped.persons[j]->zygosity == p->zygosity && ped.persons[j]->father == p->father &&
                ped.persons[j]->mother == p->mother)
            {
               mzTwins++;
               break;
            }
      }
   }
   int next = founders;
   while (next < f.count)
   {
      int placed = 0;
      for (int k = f.firstPerson; k <= f.lastPerson; k++)
      {
         Person* p = ped.persons[k];
         // The test for a place comes first because founders, whose father may be null, already
         // have one and must not reach the parent lookups.
         if (order[k] != -1 || order[p->father->serial] < 0 || order[p->mother->serial] < 0)
            continue;
         order[k] = next++;
         path.push_back(k);
         placed++;
         // Siblings share both parents, so once this person can be placed his co-twins can be too,
         // even those that come later in the sweep.
         if (p->zygosity & 1)
            for (int s = 0; s < p->sibCount; s++)
               if (order[p->sibs[s]->serial] == -1 && p->sibs[s]->zygosity == p->zygosity)
               {
                  order[p->sibs[s]->serial] = next++;
                  path.push_back(p->sibs[s]->serial);
               }
      }
      // A sweep that places nobody would repeat without end, so the loop gives up.
      if (placed == 0)
         break;
   }
   return path;
}

TEST_F(PedigreeTest, OrdersRandomFamiliesAsRepeatedSweepsWould)
{
   // The fixed seed makes a failing round come back on the next run, and the trace below names the
   // round.
   std::mt19937 random(20240611);
   for (int round = 0; round < 300; round++)
   {
      SCOPED_TRACE(round);
      PedigreeGlobals::ResetForTesting();
      Pedigree ped;

      // Persons are created ancestors first but named in a shuffled order, so that the
      // pedigree order mixes the generations.
      int size = 5 + static_cast<int>(random() % 60);
      std::vector<int> names(size);
      for (int i = 0; i < size; i++)
         names[i] = i;
      std::shuffle(names.begin(), names.end(), random);

      std::vector<int> sexes(size);
      std::vector<std::pair<int, int>> parents(size, {-1, -1});
      std::vector<int> zygosity(size, 0);
      for (int i = 0; i < size; i++)
      {
         sexes[i] = 1 + static_cast<int>(random() % 2);
         // Parents are drawn only from persons created earlier, so no cycle can arise.
         std::vector<int> men, women;
         for (int j = 0; j < i; j++)
            (sexes[j] == 1 ? men : women).push_back(j);
         // The first three persons are always founders; later ones get parents three times out of
         // four, provided both sexes exist by then.
         if (i >= 3 && !men.empty() && !women.empty() && random() % 4 != 0)
         {
            if (i >= 4 && parents[i - 1].first >= 0 && random() % 3 == 0)
            {
               // A co-twin of the previous person, or a sibling with a twin code.
               parents[i] = parents[i - 1];
               // A new code is 1 or 3, both odd and so monozygotic; an existing code of the
               // previous person is taken over.
               zygosity[i] = zygosity[i - 1] != 0 ? zygosity[i - 1] : 1 + 2 * (random() % 2);
               zygosity[i - 1] = zygosity[i - 1] != 0 ? zygosity[i - 1] : zygosity[i];
               // Adding 2 keeps the code odd but makes it differ from the previous person's, for
               // example 3 against 1, so the two are not placed as twins.
               if (random() % 4 == 0)
                  zygosity[i] += 2;
            }
            else
               parents[i] = {men[random() % men.size()], women[random() % women.size()]};
         }
      }
      for (int i = 0; i < size; i++)
      {
         // Parents are held by order of creation, so their shuffled number has to be looked up for
         // the id.
         std::string fat = parents[i].first < 0 ? "0" : "p" + std::to_string(names[parents[i].first]);
         std::string mot = parents[i].second < 0 ? "0" : "p" + std::to_string(names[parents[i].second]);
         Add(ped, "fam", "p" + std::to_string(names[i]), fat, mot, sexes[i], zygosity[i]);
      }
      ped.Sort();

      ASSERT_EQ(ped.familyCount, 1);
      const Family& f = *ped.families[0];
      int mzTwins = 0;
      std::vector<int> expected = SweepOrder(ped, f, mzTwins);
      std::vector<int> actual(f.path, f.path + f.count);
      EXPECT_EQ(actual, expected);
      EXPECT_EQ(f.mzTwins, mzTwins);
      // familyOrder must be the inverse of path.
      for (int r = 0; r < f.count; r++)
         EXPECT_EQ(ped.persons[f.path[r]]->familyOrder, r);
   }
}

TEST_F(PedigreeTest, OrdersALongLineOfDescentListedBackwardsQuickly)
{
   // p0 is the most recent generation, its father p1, his father p2, and so on; pedigree
   // order therefore lists every child before its father.
   const int generations = 50000;
   Pedigree ped;
   for (int i = 0; i < generations; i++)
   {
      std::string father = i + 1 < generations ? "p" + std::to_string(i + 1) : "0";
      std::string mother = i + 1 < generations ? "w" + std::to_string(i + 1) : "0";
      Add(ped, "line", "p" + std::to_string(i), father, mother, 1);
      // Nobody names w0 as a mother, so the wives start at w1.
      if (i > 0)
         Add(ped, "line", "w" + std::to_string(i), "0", "0", 2);
   }
   ped.Sort();

   const Family& f = *ped.families[0];
   // The last father p49999 and the wives w1 to w49999 make 50000 founders.
   EXPECT_EQ(f.founders, generations);
   // The value is 3 although the line is far longer, so it must not be read as the true depth of
   // the family.
   EXPECT_EQ(f.generations, 3);
   // Each non-founder comes after its father.
   EXPECT_EQ(std::string(ped.persons[f.path[f.founders]]->pid.c_str()),
             "p" + std::to_string(generations - 2));
   EXPECT_STREQ(ped.persons[f.path[f.count - 1]]->pid.c_str(), "p0");
}
} // namespace
