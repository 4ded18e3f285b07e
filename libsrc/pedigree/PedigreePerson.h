#pragma once

#include "base/StringBasics.h"
#include "pedigree/PedigreeGlobals.h"

// A missing quantitative trait or covariate; always compared exactly.
constexpr double PEDIGREE_MISSING = 6.66666e-66;

// One genotype: two allele numbers as read, 0 for a missing allele.
struct Alleles
{
   unsigned char one;
   unsigned char two;

   bool isKnown() const { return one != 0 && two != 0; }
};

// One individual of a pedigree with its identifiers, sex, zygosity, genotypes and
// phenotypes. The value arrays are sized from the registry counts when the person is made,
// so persons are created only after the data-description file has been read.
class Person : public PedigreeGlobals
{
public:
   String famid;
   String pid;
   String motid; // mother's person id as written
   String fatid; // father's person id as written

   int sex;         // 0 unknown, 1 male, 2 female
   int zygosity;    // 0 not a twin; odd monozygotic, even dizygotic; co-twins share the code
   int serial;      // index in the sorted pedigree
   int familyOrder; // position in the family's order

   Alleles* markers;  // markerCount genotypes
   double* traits;    // traitCount values, PEDIGREE_MISSING when missing
   char* affections;  // affectionCount statuses: 0 unknown, 1 unaffected, 2 affected
   double* covariates; // covariateCount values, PEDIGREE_MISSING when missing

   Person* father; // when fatid names a person of the same family (not owning)
   Person* mother; // likewise for motid

   int sibCount;  // entries in sibs
   Person** sibs; // the full sibship, the person included, when both parents are known

   // Valid after the pedigree has been sorted.
   int genotypedCount;    // markers with both alleles known
   bool hasAllCovariates; // no covariate is missing
   bool hasAllTraits;     // no trait is missing
   bool hasAllAffections; // no affection status is 0
   bool hasBothParents;   // father and mother are both set

   Person();
   ~Person();

   Person(const Person&) = delete;
   Person& operator=(const Person&) = delete;

   // Checks the parents and swaps them when the father is female or the mother male.
   // Prints a note and returns false when exactly one parent is known or when the parental
   // sexes still make no sense; true otherwise (also for a founder).
   bool CheckParents();

   // Recomputes hasBothParents, genotypedCount, hasAllCovariates, hasAllTraits and
   // hasAllAffections.
   void AssessStatus();
};
