#pragma once

// Haldane map distance in Morgans of a recombination fraction r:
// -0.5 * ln(max(1 - 2r, 1e-7)), so fractions of 0.5 and above give about 8.059 Morgans.
double RecombinationToDistance(double r);
