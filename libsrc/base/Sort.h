#pragma once

#include <cstddef>

// Generic in-place sort and search over arrays of count elements of width bytes each. The
// comparison takes two element addresses and returns negative, zero or positive.

// Sorts ascending by cmp with an iterative quicksort (median of three for nine or more
// elements, shorter part first); not stable. Fatal when its work space cannot be allocated.
void QuickSort(void* base, size_t count, size_t width, int (*cmp)(const void*, const void*));

// The same comparisons and exchanges as QuickSort; every exchange is applied also to the
// element at the same position of companion, whose elements are width bytes too.
void QuickSort2(void* base, void* companion, size_t count, size_t width,
                int (*cmp)(const void*, const void*));

// Returns the address of an element for which cmp(key, element) is 0 in an array sorted by
// cmp, or null when there is none (always null for an empty array).
void* BinarySearch(const void* key, const void* base, size_t count, size_t width,
                   int (*cmp)(const void*, const void*));
