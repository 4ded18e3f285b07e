#pragma once

#include "base/StringBasics.h"

class Pedigree;

// One family: a run of consecutive persons of the sorted pedigree with the same famid, with
// an order in which founders come first (in pedigree order) and every other person comes
// after both parents.
class Family
{
public:
   Pedigree& ped;
   String famid;
   int serial;      // index of the family in the pedigree
   int firstPerson; // pedigree index of the first person
   int lastPerson;  // pedigree index of the last person
   int count;       // lastPerson - firstPerson + 1
   int founders;    // persons without both parents
   int nonFounders; // count - founders
   int mzTwins;     // non-founders with an earlier monozygotic co-twin
   int* path;       // pedigree indices of the persons in family order
   int generations; // 1 all founders, 3 some parent is not a founder, 2 otherwise

   // Builds the family of persons firstPerson to lastPerson of ped and orders it, setting
   // each person's familyOrder. Fatal (ShowInvalidCycles) when a person of the family is
   // his own ancestor.
   Family(Pedigree& ped, int firstPerson, int lastPerson, int serial);
   ~Family();

   Family(const Family&) = delete;
   Family& operator=(const Family&) = delete;

   // Prints the persons that lie on or between cycles of parenthood (the others are peeled
   // off) and stops the run with "Invalid pedigree structure.".
   [[noreturn]] void ShowInvalidCycles();
};
