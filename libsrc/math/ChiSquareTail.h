#pragma once

// -log10 of the upper-tail probability of the chi-square distribution with one degree of
// freedom at x, computed in log space so that it stays exact (relative error near 1e-15)
// far below the smallest double: 1087.684 for x = 5000, where the probability, 2.07e-1088,
// has no double. 0 for x <= 0 (probability 1); not a number for a not-a-number x; infinite
// for an infinite x. Never fatal.
double ChiSquareLog10Tail(double x);

// Writes 10^-log10p as text with `digits` significant digits ("2.0705e-1088"), also where
// the value lies below the smallest double; "0" for an infinite log10p. Fills text
// (at least 32 bytes) and returns it.
const char* PowerOfTenText(double log10p, int digits, char* text, int size);
