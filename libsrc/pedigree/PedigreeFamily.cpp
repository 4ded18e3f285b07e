#include "pedigree/PedigreeFamily.h"

#include "base/Error.h"
#include "base/IntArray.h"
#include "base/Sort.h"
#include "pedigree/Pedigree.h"

#include <cstdio>

// The family order is defined by repeated sweeps over the members: a sweep places every
// unplaced member whose parents are both placed at the moment it is visited, and right after
// a monozygotic twin it places the twin's unplaced co-twins. Sweeping literally costs one pass
// per generation that appears out of order, which is quadratic for a long line of descent
// listed backwards. The same order is computed here directly: a member's placement time is
// the pair (sweep, member index) at which the sweeps would place it, which follows from its
// parents' times alone, so one pass in ancestral order (Kahn's algorithm) and one sort give
// the order in O(n log n).

namespace
{
struct Placement
{
   int sweep;  // sweep that places the member, from 1
   int visit;  // member index at whose visit it is placed
   int sub;    // 0, or the rank of a co-twin placed after the visited twin
   int member; // member index (from the family's first person)
};

int ComparePlacements(const void* a, const void* b)
{
   const Placement* x = static_cast<const Placement*>(a);
   const Placement* y = static_cast<const Placement*>(b);
   if (x->sweep != y->sweep)
      return x->sweep < y->sweep ? -1 : 1;
   if (x->visit != y->visit)
      return x->visit < y->visit ? -1 : 1;
   if (x->sub != y->sub)
      return x->sub < y->sub ? -1 : 1;
   return 0;
}

// A member with an odd zygosity, keyed by its sibship, its code and its place in the sibship.
struct TwinEntry
{
   int sibship;
   int zygosity;
   int position;
   int member;
};

int CompareTwinEntries(const void* a, const void* b)
{
   const TwinEntry* x = static_cast<const TwinEntry*>(a);
   const TwinEntry* y = static_cast<const TwinEntry*>(b);
   if (x->sibship != y->sibship)
      return x->sibship < y->sibship ? -1 : 1;
   if (x->zygosity != y->zygosity)
      return x->zygosity < y->zygosity ? -1 : 1;
   if (x->position != y->position)
      return x->position < y->position ? -1 : 1;
   return 0;
}

bool IsOdd(int zygosity)
{
   return (zygosity & 1) != 0;
}
} // namespace

Family::Family(Pedigree& pedigree, int first, int last, int familySerial)
    : ped(pedigree), famid(pedigree.persons[first]->famid), serial(familySerial),
      firstPerson(first), lastPerson(last), count(last - first + 1), founders(0),
      nonFounders(0), mzTwins(0), path(new int[last - first + 1]), generations(1)
{
   Person** members = ped.persons + firstPerson;

   for (int i = 0; i < count; i++)
      if (!members[i]->hasBothParents)
      {
         members[i]->familyOrder = founders;
         path[founders++] = firstPerson + i;
      }
      else
         members[i]->familyOrder = -1;

   nonFounders = count - founders;
   generations = nonFounders == 0 ? 1 : 2;
   if (nonFounders == 0)
      return;

   // Member index of a parent (parents of a member always belong to its family).
   auto indexOf = [&](const Person* p) { return p->serial - firstPerson; };

   // Place of each member in its sibship, and the sibship it belongs to (identified by the
   // member index of the sibship's first entry).
   IntArray sibship(count), position(count);
   for (int i = 0; i < count; i++)
   {
      sibship[i] = i;
      position[i] = 0;
   }
   for (int i = 0; i < count; i++)
   {
      Person* p = members[i];
      if (p->hasBothParents && p->sibCount > 0 && p->sibs[0] == p)
         for (int j = 0; j < p->sibCount; j++)
         {
            sibship[indexOf(p->sibs[j])] = i;
            position[indexOf(p->sibs[j])] = j;
         }
   }

   // Monozygotic twin groups: non-founders of one sibship with the same odd code, in the
   // order of the sibship. Every member of a group but the first has an earlier co-twin.
   int twinCount = 0;
   TwinEntry* twins = new TwinEntry[count];
   for (int i = 0; i < count; i++)
      if (members[i]->hasBothParents && IsOdd(members[i]->zygosity))
         twins[twinCount++] = {sibship[i], members[i]->zygosity, position[i], i};
   QuickSort(twins, twinCount, sizeof(TwinEntry), CompareTwinEntries);

   IntArray groupOf(count), groupStart, groupEnd;
   groupOf.Set(-1);
   for (int i = 0; i < twinCount;)
   {
      int j = i + 1;
      while (j < twinCount && twins[j].sibship == twins[i].sibship &&
             twins[j].zygosity == twins[i].zygosity)
         j++;
      if (j - i > 1)
      {
         for (int k = i; k < j; k++)
            groupOf[twins[k].member] = groupStart.Length();
         groupStart.Append(i);
         groupEnd.Append(j);
         mzTwins += j - i - 1;
      }
      i = j;
   }

   // Children of each non-founder, and the number of non-founder parents still unplaced.
   IntArray pending(count), childStart(count + 1), children(2 * nonFounders);
   pending.Zero();
   childStart.Zero();
   for (int i = 0; i < count; i++)
      if (members[i]->hasBothParents)
      {
         const Person* parents[2] = {members[i]->father, members[i]->mother};
         for (const Person* parent : parents)
            if (parent->hasBothParents)
            {
               childStart[indexOf(parent) + 1]++;
               pending[i]++;
            }
      }
   for (int i = 0; i < count; i++)
      childStart[i + 1] += childStart[i];
   {
      IntArray fill(childStart);
      for (int i = 0; i < count; i++)
         if (members[i]->hasBothParents)
         {
            const Person* parents[2] = {members[i]->father, members[i]->mother};
            for (const Person* parent : parents)
               if (parent->hasBothParents)
                  children[fill[indexOf(parent)]++] = i;
         }
   }

   // Founders are placed before the first sweep.
   Placement* placed = new Placement[count];
   bool* done = new bool[count];
   for (int i = 0; i < count; i++)
   {
      placed[i] = {1, -1, 0, i};
      done[i] = !members[i]->hasBothParents;
   }

   IntArray ready;
   for (int i = 0; i < count; i++)
      if (!done[i] && pending[i] == 0)
         ready.Push(i);

   int placedCount = 0;
   auto finish = [&](int i) {
      done[i] = true;
      placedCount++;
      for (int c = childStart[i]; c < childStart[i + 1]; c++)
         if (--pending[children[c]] == 0)
            ready.Push(children[c]);
   };

   while (ready.Length() > 0)
   {
      int i = ready.Pop();
      if (done[i])
         continue;

      // The later of the two parents' placements decides: the member is placed in that
      // sweep when it is visited after that parent, otherwise in the next sweep.
      const Placement& f = placed[indexOf(members[i]->father)];
      const Placement& m = placed[indexOf(members[i]->mother)];
      const Placement& latest = ComparePlacements(&f, &m) >= 0 ? f : m;
      auto sweepFor = [&](int member) {
         return latest.visit < member ? latest.sweep : latest.sweep + 1;
      };

      int group = groupOf[i];
      if (group < 0)
      {
         placed[i] = {sweepFor(i), i, 0, i};
         finish(i);
         continue;
      }

      // Co-twins share their parents: the first of them to be visited places the others
      // directly after itself, in sibship order.
      int trigger = twins[groupStart[group]].member;
      for (int k = groupStart[group]; k < groupEnd[group]; k++)
      {
         int j = twins[k].member;
         int sj = sweepFor(j), st = sweepFor(trigger);
         if (sj < st || (sj == st && j < trigger))
            trigger = j;
      }
      int sweep = sweepFor(trigger);
      int sub = 1;
      placed[trigger] = {sweep, trigger, 0, trigger};
      for (int k = groupStart[group]; k < groupEnd[group]; k++)
         if (twins[k].member != trigger)
            placed[twins[k].member] = {sweep, trigger, sub++, twins[k].member};
      for (int k = groupStart[group]; k < groupEnd[group]; k++)
         finish(twins[k].member);
   }

   // Order the placed non-founders by placement time.
   Placement* order = new Placement[count];
   int orderCount = 0;
   for (int i = 0; i < count; i++)
      if (members[i]->hasBothParents && done[i])
         order[orderCount++] = placed[i];
   QuickSort(order, orderCount, sizeof(Placement), ComparePlacements);

   for (int r = 0; r < orderCount; r++)
   {
      Person* p = members[order[r].member];
      p->familyOrder = founders + r;
      path[founders + r] = firstPerson + order[r].member;
      if (p->father->hasBothParents || p->mother->hasBothParents)
         generations = 3;
   }

   delete[] order;
   delete[] done;
   delete[] placed;
   delete[] twins;

   if (placedCount < nonFounders)
      ShowInvalidCycles();
}

Family::~Family()
{
   delete[] path;
}

void Family::ShowInvalidCycles()
{
   Person** members = ped.persons + firstPerson;
   auto indexOf = [&](const Person* p) { return p->serial - firstPerson; };

   // Number of unplaced children of each member.
   IntArray unplacedChildren(count);
   unplacedChildren.Zero();
   for (int i = 0; i < count; i++)
      if (members[i]->familyOrder == -1)
      {
         unplacedChildren[indexOf(members[i]->father)]++;
         unplacedChildren[indexOf(members[i]->mother)]++;
      }

   // Peel off the members that cannot lie on a cycle: those without unplaced children, then
   // their parents once all their unplaced children are peeled, and so on.
   IntArray stack;
   for (int i = 0; i < count; i++)
   {
      if (members[i]->familyOrder != -1 || unplacedChildren[i] != 0)
         continue;

      stack.Push(i);
      while (stack.Length() > 0)
      {
         Person* p = members[stack.Pop()];
         p->familyOrder = 9999;

         Person* parents[2] = {p->father, p->mother};
         for (Person* parent : parents)
         {
            int j = indexOf(parent);
            if (--unplacedChildren[j] == 0 && parent->familyOrder == -1)
               stack.Push(j);
         }
      }
   }

   std::printf("The structure of family %s requires\n"
               "an individual to be his own ancestor.\n\n"
               "To identify the problem(s), examine the\n"
               "following key individuals:\n\n",
               famid.c_str());
   for (int i = 0; i < count; i++)
      if (members[i]->familyOrder == -1)
         std::printf("Problem Person: %s\n", members[i]->pid.c_str());

   error("Invalid pedigree structure.");
}
