#pragma once

#include "math/MathMatrix.h"
#include "math/MathVector.h"

// Cholesky decomposition A = L L' of a symmetric positive-definite matrix, with solving and
// inversion. Only the diagonal and the upper triangle of A are read.
//
// Call a decomposition first, then any number of BackSubst calls, and Invert.
class Cholesky
{
public:
   Matrix L;       // lower-triangular factor; zero above the diagonal after a decomposition
   Matrix inverse; // the inverse of A after Invert
   Vector x;       // solution of the last BackSubst

   Cholesky();

   // Zeroes L at n x n (n = A's row count), then FastDecompose. Fatal when A is not square
   // or not positive definite; the messages name A's label.
   void Decompose(const Matrix& A);
   // The factorisation into L as it stands (expected zeroed); fatal as Decompose.
   void FastDecompose(const Matrix& A);
   // As Decompose, but returns false instead of stopping: L is left zeroed when A is not
   // square and keeps the rows computed so far when A is not positive definite.
   bool TryDecompose(const Matrix& A);

   // Solves A x = b with the factor; b needs at least as many elements as A has rows.
   void BackSubst(const Vector& b);
   // inverse = A^-1, column by column through BackSubst.
   void Invert();

   // Sum of the logs of L's diagonal (half the log-determinant of A).
   double lnDeterminantL() const;
   // Product of L's diagonal; 1 for an empty factor.
   double DeterminantL() const;

private:
   // The factorisation; on failure returns false, or stops when fatal is set.
   bool Factor(const Matrix& A, bool fatal);
};
