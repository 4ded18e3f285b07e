/*
 * Keeps the persons in one growable array of pointers and turns that array into linked families.
 * Sort orders the array first, because FindPerson does a binary search in it, and then resolves
 * parent ids to pointers. MakeSibships needs those pointers to group full siblings, and
 * MakeFamilies comes last because the Family constructor reads the serial numbers and sibships set
 * before it. The object owns its persons and families, and a further Sort rebuilds sibships and
 * families from scratch.
 */
#include "pedigree/Pedigree.h"

#include "base/Error.h"
#include "base/Sort.h"

#include <cstdio>

String Pedigree::missing("-99.999");
bool Pedigree::sexAsCovariate = false;

namespace
{
int ComparePersonSlots(const void* a, const void* b)
{
   return Pedigree::ComparePersons(static_cast<const Person**>(const_cast<void*>(a)),
                                   static_cast<const Person**>(const_cast<void*>(b)));
}

int CompareParentSlots(const void* a, const void* b)
{
   return Pedigree::CompareParents(static_cast<const Person**>(const_cast<void*>(a)),
                                   static_cast<const Person**>(const_cast<void*>(b)));
}

int CompareKeyToPersonSlot(const void* key, const void* slot)
{
   return CompareKeyToPerson(static_cast<PedigreeKey*>(const_cast<void*>(key)),
                             static_cast<Person**>(const_cast<void*>(slot)));
}
} // namespace

Pedigree::Pedigree()
    : size(10000), count(0), persons(new Person*[10000]), familyCount(0),
      families(new Family*[1]), haveTwins(0), mergedDescriptions(nullptr), dataFileCount(0)
{
}

Pedigree::~Pedigree()
{
   // Only the slots below count are filled; the rest of the capacity is uninitialized.
   for (int i = 0; i < count; i++)
      delete persons[i];
   for (int i = 0; i < familyCount; i++)
      delete families[i];
   delete[] persons;
   delete[] families;
   delete[] mergedDescriptions;
}

void Pedigree::Grow()
{
   // Only pointers move, so a Person* stays valid, but a pointer into the old array does not.
   Person** larger = new Person*[size * 2];
   for (int i = 0; i < count; i++)
      larger[i] = persons[i];
   delete[] persons;
   persons = larger;
   size *= 2;
}

int Pedigree::ComparePersons(const Person** p1, const Person** p2)
{
   int result = (*p1)->famid.SlowCompare((*p2)->famid);
   if (result != 0)
      return result;
   return (*p1)->pid.SlowCompare((*p2)->pid);
}

int Pedigree::CompareParents(const Person** p1, const Person** p2)
{
   int result = (*p1)->famid.SlowCompare((*p2)->famid);
   if (result != 0)
      return result;
   result = (*p1)->fatid.SlowCompare((*p2)->fatid);
   if (result != 0)
      return result;
   return (*p1)->motid.SlowCompare((*p2)->motid);
}

int CompareKeyToPerson(PedigreeKey* key, Person** person)
{
   // SlowCompare is antisymmetric, so the person's comparison with the key, negated, is the
   // key's comparison with the person.
   int result = (*person)->famid.SlowCompare(key->famid);
   if (result != 0)
      return -result;
   return -(*person)->pid.SlowCompare(key->pid);
}

Person* Pedigree::FindPerson(const char* famid, const char* pid)
{
   return FindPerson(famid, pid, count);
}

// Needs just the first searchCount slots in order, so persons can be appended behind a sorted part
// while it is searched.
Person* Pedigree::FindPerson(const char* famid, const char* pid, int searchCount)
{
   if (famid == nullptr || pid == nullptr || searchCount <= 0)
      return nullptr;

   PedigreeKey key = {famid, pid};
   void* found = BinarySearch(&key, persons, searchCount, sizeof(Person*), CompareKeyToPersonSlot);
   return found == nullptr ? nullptr : *static_cast<Person**>(found);
}

void Pedigree::Sort()
{
   QuickSort(persons, count, sizeof(Person*), ComparePersonSlots);

   // Problems are only noted in the loops below, so that one run reports them all before error is
   // called.
   bool problem = false;
   for (int i = 1; i < count; i++)
      if (ComparePersonSlots(&persons[i - 1], &persons[i]) == 0)
      {
         // A run of several equal persons is reported once.
         if (i == 1 || ComparePersonSlots(&persons[i - 2], &persons[i - 1]) != 0)
            std::printf("Family %s: Person %s is duplicated\n", persons[i]->famid.c_str(),
                        persons[i]->pid.c_str());
         problem = true;
      }

   haveTwins = 0;
   for (int i = 0; i < count; i++)
   {
      Person* p = persons[i];
      // Family subtracts firstPerson from serial to get a member index, so serial must equal the
      // slot.
      p->serial = i;
      p->father = FindPerson(p->famid, p->fatid);
      p->mother = FindPerson(p->famid, p->motid);
      if (!p->CheckParents())
         problem = true;
      p->AssessStatus();
      haveTwins |= p->zygosity;
   }

   if (problem)
      error("Please correct problems with pedigree structure\n");

   MakeSibships();
   MakeFamilies();
}

void Pedigree::MakeSibships()
{
   if (count == 0)
      return;

   // A copy is sorted, because persons must keep the order that serial and FindPerson rely on.
   Person** sorted = new Person*[count];
   for (int i = 0; i < count; i++)
      sorted[i] = persons[i];
   QuickSort(sorted, count, sizeof(Person*), CompareParentSlots);

   for (int first = 0; first < count;)
   {
      Person* p = sorted[first];
      if (!p->hasBothParents)
      {
         // Founders have no sibship (a sibship from an earlier sort is released).
         if (p->sibCount != 0)
            delete[] p->sibs;
         p->sibCount = 0;
         p->sibs = nullptr;
         first++;
         continue;
      }

      int last = first + 1;
      // Groups by parent pointers, which the sort by parent ids has made adjacent: father and
      // mother pairs (1,2), (1,2), (1,3) give one sibship of two and one of one.
      while (last < count && sorted[last]->father == p->father &&
             sorted[last]->mother == p->mother)
         last++;

      for (int j = first; j < last; j++)
      {
         Person* sib = sorted[j];
         if (sib->sibCount != 0)
            delete[] sib->sibs;
         sib->sibCount = last - first;
         // Every sibling gets an array of its own, itself included, so each can be released
         // separately. All use the same order, and Family relies on sibs[0] to visit a sibship
         // just once.
         sib->sibs = new Person*[last - first];
         for (int k = first; k < last; k++)
            sib->sibs[k - first] = sorted[k];
      }
      first = last;
   }

   delete[] sorted;
}

void Pedigree::MakeFamilies()
{
   for (int i = 0; i < familyCount; i++)
      delete families[i];
   delete[] families;

   familyCount = 0;
   // There cannot be more families than persons, so count slots suffice.
   families = new Family*[count > 0 ? count : 1];

   for (int first = 0; first < count;)
   {
      int last = first;
      // The index last is inclusive: family ids A, A, B give the ranges 0 to 1 and 2 to 2.
      while (last + 1 < count && persons[last + 1]->famid.SlowCompare(persons[first]->famid) == 0)
         last++;

      families[familyCount] = new Family(*this, first, last, familyCount);
      familyCount++;
      first = last + 1;
   }
}
