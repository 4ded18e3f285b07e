/*
 * Converts a recombination fraction into Morgans: 0.1 gives about 0.112.
 */
#include "pedigree/MapFunction.h"

#include <cmath>

double RecombinationToDistance(double r)
{
   double x = 1.0 - 2.0 * r;
   return -0.5 * std::log(x > 1e-7 ? x : 1e-7);
}
