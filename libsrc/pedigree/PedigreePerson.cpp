/*
 * Sets up, checks and summarises one person. The constructor marks all values missing, and the
 * loader fills them in. CheckParents expects father and mother to be set already, and AssessStatus
 * derives the completeness flags, of which hasAllCovariates decides who enters an analysis with
 * covariates.
 */
#include "pedigree/PedigreePerson.h"

#include <cstdio>

Person::Person()
    : sex(0), zygosity(0), serial(-1), familyOrder(-1), markers(nullptr), traits(nullptr),
      affections(nullptr), covariates(nullptr), father(nullptr), mother(nullptr), sibCount(0),
      sibs(nullptr), genotypedCount(0), hasAllCovariates(false), hasAllTraits(false),
      hasAllAffections(false), hasBothParents(false)
{
   // At least one element is allocated. The counts must not grow afterwards, because AssessStatus
   // loops to the current count over arrays sized here.
   markers = new Alleles[markerCount > 0 ? markerCount : 1];
   for (int i = 0; i < markerCount; i++)
      markers[i].one = markers[i].two = 0;

   traits = new double[traitCount > 0 ? traitCount : 1];
   for (int i = 0; i < traitCount; i++)
      traits[i] = PEDIGREE_MISSING;

   affections = new char[affectionCount > 0 ? affectionCount : 1];
   for (int i = 0; i < affectionCount; i++)
      affections[i] = 0;

   covariates = new double[covariateCount > 0 ? covariateCount : 1];
   for (int i = 0; i < covariateCount; i++)
      covariates[i] = PEDIGREE_MISSING;
}

Person::~Person()
{
   delete[] markers;
   delete[] traits;
   delete[] affections;
   delete[] covariates;
   // Each person frees its own array, so siblings must not share one.
   if (sibCount != 0)
      delete[] sibs;
}

bool Person::CheckParents()
{
   hasBothParents = father != nullptr && mother != nullptr;

   if (!hasBothParents)
   {
      if (father != nullptr || mother != nullptr)
      {
         std::printf("Only one parent available for Person %s in Family %s\n", pid.c_str(),
                     famid.c_str());
         return false;
      }
      return true;
   }

   // The two parent columns may have been given in the opposite order.
   if (father->sex == 2 || mother->sex == 1)
   {
      // The ids are swapped with the pointers, so fatid still names father.
      Person* swap = father;
      father = mother;
      mother = swap;
      fatid.Swap(motid);
   }

   // Tested again after the swap: female and unknown are now in order, two females still fail.
   if (father->sex == 2 || mother->sex == 1)
   {
      std::printf("Parental sex codes don't make sense for Person %s in Family %s\n",
                  pid.c_str(), famid.c_str());
      return false;
   }

   return true;
}

void Person::AssessStatus()
{
   hasBothParents = father != nullptr && mother != nullptr;

   genotypedCount = 0;
   for (int i = 0; i < markerCount; i++)
      if (markers[i].isKnown())
         genotypedCount++;

   // Starts true, so with no traits registered every person counts as complete.
   hasAllTraits = true;
   for (int i = 0; i < traitCount; i++)
      if (traits[i] == PEDIGREE_MISSING)
         hasAllTraits = false;

   hasAllCovariates = true;
   for (int i = 0; i < covariateCount; i++)
      if (covariates[i] == PEDIGREE_MISSING)
         hasAllCovariates = false;

   hasAllAffections = true;
   for (int i = 0; i < affectionCount; i++)
      if (affections[i] == 0)
         hasAllAffections = false;
}
