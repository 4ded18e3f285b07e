/*
 * Exercises Cholesky factorisation: a matrix goes through Decompose, TryDecompose or FastDecompose
 * into L, and Invert, BackSubst and the determinant methods then work from that stored factor. The
 * order of calls therefore matters, and an object can be reused for a matrix of another size.
 * Expected results are compared by shape first and then element by element. Unsuitable input takes
 * two routes: TryDecompose returns false, while the other two end in a fatal error whose text is
 * checked.
 */
#include "math/MathCholesky.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

// Reference factors and inverses of the larger examples were computed with R (t(chol(A)),
// solve(A)), printed with 17 significant digits.

namespace
{

typedef std::vector<std::vector<double>> Rows;

// Shapes m from values, taking the column count from the first row. Later rows must be at least
// that long, since values[i][j] is not bounds checked. An empty list gives a 0 by 0 matrix.
void Fill(Matrix& m, const Rows& values)
{
   int c = values.empty() ? 0 : static_cast<int>(values[0].size());
   m.Dimension(static_cast<int>(values.size()), c);
   for (int i = 0; i < m.rows; i++)
      for (int j = 0; j < m.cols; j++)
         m[i][j] = values[i][j];
}

// The ASSERT lines leave only this helper, so the calling test carries on after a shape mismatch.
// They also keep the loops from indexing values outside its bounds.
void ExpectElements(const Matrix& m, const Rows& values, double tolerance)
{
   ASSERT_EQ(m.rows, static_cast<int>(values.size()));
   for (int i = 0; i < m.rows; i++)
   {
      ASSERT_EQ(m.cols, static_cast<int>(values[i].size()));
      for (int j = 0; j < m.cols; j++)
      {
         SCOPED_TRACE(testing::Message() << "element " << i << ", " << j);
         EXPECT_NEAR(m[i][j], values[i][j], tolerance);
      }
   }
}
} // namespace

TEST(MathCholesky, MembersCarryTheirLabels)
{
   Cholesky chol;
   EXPECT_STREQ(chol.L.label.c_str(), "[cholesky.L]");
   EXPECT_STREQ(chol.inverse.label.c_str(), "[cholesky.inverse]");
   EXPECT_STREQ(chol.x.label.c_str(), "cholesky.x");
}

TEST(MathCholesky, FactorsAndInvertsSymmetricPositiveDefiniteMatrices)
{
   struct Case
   {
      const char* what;
      Rows a;
      Rows factor;
      Rows inverse;
      double determinantL;
   };
   // The first case by hand: L[0][0] = sqrt(4) = 2, L[1][0] = 2 / 2 = 1 and L[1][1] = sqrt(3 - 1 *
   // 1) = sqrt(2). The determinant of A is 8, so that of L is its square root, 2 * sqrt(2), and
   // the inverse is {{3, -2}, {-2, 4}} / 8.
   const Case cases[] = {
      {"two by two",
       {{4, 2}, {2, 3}},
       {{2, 0}, {1, std::sqrt(2.0)}},
       {{0.375, -0.25}, {-0.25, 0.5}},
       2 * std::sqrt(2.0)},
      {"three by three",
       {{25, 15, -5}, {15, 18, 0}, {-5, 0, 11}},
       {{5, 0, 0}, {3, 3, 0}, {-1, 1, 3}},
       {{22.0 / 225, -11.0 / 135, 2.0 / 45},
        {-11.0 / 135, 10.0 / 81, -1.0 / 27},
        {2.0 / 45, -1.0 / 27, 1.0 / 9}},
       45},
      {"four by four",
       {{6, 2, 1, 0.5}, {2, 5, 2, 1}, {1, 2, 4, 1.5}, {0.5, 1, 1.5, 3}},
       {{2.44948974278317788, 0, 0, 0},
        {0.81649658092772615, 2.08166599946613262, 0, 0},
        {0.40824829046386307, 0.80064076902543568, 1.78670302297491279, 0},
        {0.20412414523193154, 0.40032038451271784, 0.61350645969620499, 1.55617696518999793}},
       {{0.1927860696517412764, -0.0721393034825870694, -0.0111940298507462593,
         -0.0024875621890547242},
        {-0.0721393034825870555, 0.2786069651741293618, -0.1119402985074626905,
         -0.0248756218905472615},
        {-0.0111940298507462680, -0.1119402985074626905, 0.3619402985074626211,
         -0.1417910447761193959},
        {-0.0024875621890547263, -0.0248756218905472615, -0.1417910447761193682,
         0.4129353233830845293}},
       std::sqrt(201.0)},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      Matrix a("A");
      Fill(a, c.a);

      Cholesky chol;
      chol.Decompose(a);
      ExpectElements(chol.L, c.factor, 1e-14);
      EXPECT_NEAR(chol.DeterminantL(), c.determinantL, 1e-12);
      // This is the logarithm for L, not for the decomposed matrix, whose log determinant is twice
      // as large.
      EXPECT_NEAR(chol.lnDeterminantL(), std::log(c.determinantL), 1e-12);

      // Invert takes no matrix; it uses the factor the preceding Decompose left in the object.
      chol.Invert();
      ExpectElements(chol.inverse, c.inverse, 1e-15);

      // A fresh object is used, so the factor already held by chol cannot satisfy the check in
      // place of TryDecompose's own result.
      Cholesky trial;
      EXPECT_TRUE(trial.TryDecompose(a));
      ExpectElements(trial.L, c.factor, 1e-14);
   }
}

TEST(MathCholesky, BackSubstitutionSolvesTheSystem)
{
   struct Case
   {
      const char* what;
      Rows a;
      std::vector<double> b;
      std::vector<double> x;
   };
   // The first solution can be checked directly: 4 * 0.5 + 2 * 0 = 2 and 2 * 0.5 + 3 * 0 = 1.
   const Case cases[] = {
      {"two by two", {{4, 2}, {2, 3}}, {2, 1}, {0.5, 0}},
      {"four by four",
       {{6, 2, 1, 0.5}, {2, 5, 2, 1}, {1, 2, 4, 1.5}, {0.5, 1, 1.5, 3}},
       {1, 2, 3, 4},
       {0.0049751243781094535, 0.049751243781094537, 0.2835820895522389, 1.1741293532338306}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      Matrix a;
      Fill(a, c.a);
      Vector b;
      for (double value : c.b)
         b.Push(value);

      Cholesky chol;
      chol.Decompose(a);
      // The solution is left in chol.x, which takes its length from the system; the matrix itself
      // is not passed again.
      chol.BackSubst(b);
      ASSERT_EQ(chol.x.dim, static_cast<int>(c.x.size()));
      for (int i = 0; i < chol.x.dim; i++)
         EXPECT_NEAR(chol.x[i], c.x[i], 1e-15);
   }
}

TEST(MathCholesky, ReadsOnlyTheUpperTriangle)
{
   Matrix a;
   // The -99 contradicts the 2 above the diagonal. Had it been read, L[1][0] would be -99 / 2 =
   // -49.5 instead of 2 / 2 = 1.
   Fill(a, {{4, 2}, {-99, 3}});
   Cholesky chol;
   chol.Decompose(a);
   ExpectElements(chol.L, {{2, 0}, {1, std::sqrt(2.0)}}, 1e-15);
}

TEST(MathCholesky, DecomposeClearsWhatAnEarlierFactorLeft)
{
   Matrix big, small;
   Fill(big, {{25, 15, -5}, {15, 18, 0}, {-5, 0, 11}});
   Fill(small, {{4, 2}, {2, 3}});
   Cholesky chol;
   chol.Decompose(big);
   // Going from three rows to two checks that L shrinks as well, because ExpectElements compares
   // the shape before the values.
   chol.Decompose(small);
   ExpectElements(chol.L, {{2, 0}, {1, std::sqrt(2.0)}}, 1e-15);
}

TEST(MathCholesky, TryDecomposeReportsFailureWithoutStopping)
{
   Matrix wide("wide", 2, 3);
   wide.Set(1);
   Cholesky chol;
   EXPECT_FALSE(chol.TryDecompose(wide));
   // Even a rejected shape leaves L dimensioned by the row count, here 2 by 2, and filled with
   // zeros.
   ExpectElements(chol.L, {{0, 0}, {0, 0}}, 0);

   Matrix indefinite;
   // The second pivot is 1 - 2 * 2 = -3, which has no real square root.
   Fill(indefinite, {{1, 2}, {2, 1}});
   EXPECT_FALSE(chol.TryDecompose(indefinite));
   // The first column was computed before the second diagonal element failed.
   ExpectElements(chol.L, {{1, 0}, {2, 0}}, 0);

   Matrix zeroPivot;
   // A pivot of exactly zero is refused too, as the elements below it would have to be divided by
   // its root.
   Fill(zeroPivot, {{0, 0}, {0, 1}});
   EXPECT_FALSE(chol.TryDecompose(zeroPivot));
}

TEST(MathCholesky, EmptyMatrixDecomposesToAnEmptyFactor)
{
   Matrix empty;
   Cholesky chol;
   EXPECT_TRUE(chol.TryDecompose(empty));
   chol.Decompose(empty);
   chol.Invert();
   EXPECT_EQ(chol.inverse.rows, 0);
   EXPECT_EQ(chol.inverse.cols, 0);
   // An empty product is 1 and its logarithm 0, so callers need no special case for an empty
   // matrix.
   EXPECT_EQ(chol.DeterminantL(), 1.0);
   EXPECT_EQ(chol.lnDeterminantL(), 0.0);
}

TEST(MathCholesky, NotANumberPassesTheDiagonalTest)
{
   Matrix a;
   // Ordered comparisons with NaN are false, and the pivot check lets it through. A true result
   // from TryDecompose is thus no promise that the factor is finite.
   Fill(a, {{std::nan(""), 0}, {0, 1}});
   Cholesky chol;
   EXPECT_TRUE(chol.TryDecompose(a));
   EXPECT_TRUE(std::isnan(chol.L[0][0]));
}

TEST(MathCholesky, UnsuitableMatricesAreFatal)
{
   struct Case
   {
      const char* what;
      Rows a;
      bool fast;
      const char* message;
   };
   const Case cases[] = {
      {"not square", {{1, 0, 0}, {0, 1, 0}}, false,
       "Cholesky.Decompose: Matrix [info] is not square"},
      {"not square, fast", {{1, 0, 0}, {0, 1, 0}}, true,
       "Cholesky.Decompose: Matrix [info] is not square"},
      {"not positive definite", {{1, 2}, {2, 1}}, false,
       "Cholesky - matrix [info] is not positive definite"},
      {"negative diagonal, fast", {{-1, 0}, {0, 1}}, true,
       "Cholesky - matrix [info] is not positive definite"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      Matrix a("info");
      Fill(a, c.a);
      std::function<void()> action = [&]
      {
         Cholesky chol;
         if (c.fast)
         {
            // FastDecompose gets an L that the caller has already sized and cleared, whereas
            // Decompose prepares L itself. The row count serves for both dimensions, so the
            // non-square case also has a square L.
            chol.L.Dimension(a.rows, a.rows);
            chol.L.Zero();
            chol.FastDecompose(a);
         }
         else
            chol.Decompose(a);
      };
      EXPECT_FATAL_ERROR(action(), c.message);
   }
}
