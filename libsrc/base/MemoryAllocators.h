#pragma once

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
// the next multiple of alloc.
int GrownCapacity(int size, int n, int alloc);
