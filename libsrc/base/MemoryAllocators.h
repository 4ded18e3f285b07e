#pragma once

// Makes an allocation failure anywhere in the run end it through error("Not enough memory\n")
// (exit status 1) rather than an abort by an uncaught std::bad_alloc: installs a handler for
// operator new, and a terminate handler for a std::bad_alloc that is thrown without asking
// operator new (an array length that cannot be represented). Other uncaught exceptions go to
// the terminate handler that was installed before. The Allocate functions below take their
// memory from malloc, out of the handler's reach, so that their callers keep their own
// messages.
void StopOnAllocationFailure();

// Two-dimensional arrays as arrays of n row pointers, each row an array of m elements.
// Each Allocate function returns null when any allocation fails, after releasing whatever it
// had allocated. Each Free function releases every row and the row array and sets the
// pointer to null; a null pointer is left alone.

char** AllocateCharMatrix(int n, int m);
void FreeCharMatrix(char**& matrix, int n);

short** AllocateShortMatrix(int n, int m);
void FreeShortMatrix(short**& matrix, int n);

int** AllocateIntMatrix(int n, int m);
void FreeIntMatrix(int**& matrix, int n);

float** AllocateFloatMatrix(int n, int m);
void FreeFloatMatrix(float**& matrix, int n);

double** AllocateDoubleMatrix(int n, int m);
void FreeDoubleMatrix(double**& matrix, int n);

// n matrices of m rows of l chars.
char*** AllocateCharCube(int n, int m, int l);
void FreeCharCube(char***& cube, int n, int m);

// The growth policy of the growable strings and arrays: the capacity, in steps of alloc, that
// a buffer of size slots takes to hold n. Small growth doubles from alloc, so that repeated
// appending is amortised; a request of at least twice the capacity is served exactly, up to
// the next multiple of alloc. Doubling stops where it would pass the largest int; a capacity
// that an int cannot hold stops the run with error("Not enough memory\n").
int GrownCapacity(int size, int n, int alloc);
