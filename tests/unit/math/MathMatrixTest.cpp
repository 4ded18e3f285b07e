/*
 * Pins the behaviour of Matrix: storage, arithmetic, column records, text input and output, and
 * fatal errors. A matrix holds an array of pointers to row vectors plus an array of column
 * records, and both arrays may have more slots than are in use. Several tests therefore save raw
 * pointers before an operation and compare them afterwards, since equal values alone would not
 * reveal a reallocation. Row labels live in the row vectors and column labels in the records, so
 * the tests follow them separately from the numbers.
 */
#include "math/MathMatrix.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Must equal the marker that SafeMin, SafeMax, SafeMean and SafeCount skip. To Min, Max and Mean
// it is an ordinary number very close to zero.
const double missing = 6.66666e-66;

typedef std::vector<std::vector<double>> Rows;

// Replaces shape and elements but sets no labels, so a test can label the matrix before or after
// filling it. The first row fixes the column count, and later rows must not be shorter.
void Fill(Matrix& m, const Rows& values)
{
   int c = values.empty() ? 0 : static_cast<int>(values[0].size());
   m.Dimension(static_cast<int>(values.size()), c);
   for (int i = 0; i < m.rows; i++)
      for (int j = 0; j < m.cols; j++)
         m[i][j] = values[i][j];
}

// With the default tolerance of 0 the elements must match exactly. Each row's own dim is compared
// with cols as well, because the two are stored separately and could drift apart. A failed ASSERT
// ends this helper, not the test that called it.
void ExpectElements(const Matrix& m, const Rows& values, double tolerance = 0)
{
   ASSERT_EQ(m.rows, static_cast<int>(values.size()));
   for (int i = 0; i < m.rows; i++)
   {
      ASSERT_EQ(m.cols, static_cast<int>(values[i].size()));
      ASSERT_EQ(m[i].dim, m.cols);
      for (int j = 0; j < m.cols; j++)
      {
         SCOPED_TRACE(testing::Message() << "element " << i << ", " << j);
         EXPECT_NEAR(m[i][j], values[i][j], tolerance);
      }
   }
}
} // namespace

TEST(MathMatrix, StartsEmptyWithTheMatrixLabel)
{
   Matrix m;
   EXPECT_STREQ(m.label.c_str(), "[Matrix]");
   EXPECT_EQ(m.extras, nullptr);
   EXPECT_EQ(m.data, nullptr);
   EXPECT_EQ(m.rows, 0);
   EXPECT_EQ(m.cols, 0);
   EXPECT_EQ(m.size, 0);
   EXPECT_EQ(m.extraSize, 0);
}

TEST(MathMatrix, LabelsGoInsideSquareBrackets)
{
   struct Case
   {
      const char* text;
      const char* label;
   };
   // The brackets are part of the stored label, so even an empty text gives a label of two
   // characters.
   const Case cases[] = {{"x", "[x]"}, {"design", "[design]"}, {"", "[]"}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      Matrix m;
      m.SetLabel(c.text);
      EXPECT_STREQ(m.label.c_str(), c.label);
      EXPECT_STREQ(Matrix(c.text).label.c_str(), c.label);
   }
   Matrix shaped("X", 2, 3);
   EXPECT_STREQ(shaped.label.c_str(), "[X]");
   EXPECT_EQ(shaped.rows, 2);
   EXPECT_EQ(shaped.cols, 3);
}

TEST(MathMatrix, ThreeByFiveGetsFourRowSlotsAndSixColumnRecords)
{
   Matrix m(3, 5);
   EXPECT_EQ(m.rows, 3);
   EXPECT_EQ(m.cols, 5);
   EXPECT_EQ(m.size, 4);
   EXPECT_EQ(m.extraSize, 6);
   // The loop runs to extraSize, not cols, so the spare sixth record must be initialised as well.
   for (int j = 0; j < m.extraSize; j++)
   {
      SCOPED_TRACE(j);
      EXPECT_STREQ(m.extras[j].label.c_str(), "column");
      EXPECT_EQ(m.extras[j].precision, 3);
      EXPECT_EQ(m.extras[j].width, 7);
      EXPECT_TRUE(m.extras[j].dirty);
   }
   // Every slot holds its own vector, the pooled one included.
   for (int i = 0; i < m.size; i++)
   {
      SCOPED_TRACE(i);
      ASSERT_NE(m.data[i], nullptr);
      EXPECT_EQ(m.data[i]->dim, 5);
      EXPECT_STREQ(m.data[i]->label.c_str(), "Unknown");
   }
}

TEST(MathMatrix, CapacitiesFollowTheGrowthStep)
{
   struct Case
   {
      int rows, cols;
      int size, extraSize;
   };
   // A nonzero count gets the next even number above it as capacity: 1 gives 2, 2 gives 4, 4 gives
   // 6 and 7 gives 8. A count of zero allocates nothing, even when the other dimension is in use,
   // as in 0 by 4.
   const Case cases[] = {{0, 0, 0, 0}, {1, 1, 2, 2}, {2, 2, 4, 4}, {7, 1, 8, 2}, {0, 4, 0, 6}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
      Matrix m(c.rows, c.cols);
      EXPECT_EQ(m.size, c.size);
      EXPECT_EQ(m.extraSize, c.extraSize);
   }
}

TEST(MathMatrix, DimensionToTheCurrentShapeChangesNothing)
{
   Matrix m;
   Fill(m, {{1, 2}, {3, 4}});
   // These pointers would change if Dimension released and rebuilt the storage, even if it then
   // restored the values.
   Vector** slots = m.data;
   ColumnExtras* records = m.extras;
   Vector* first = m.data[0];
   m.Dimension(2, 2);
   EXPECT_EQ(m.data, slots);
   EXPECT_EQ(m.extras, records);
   EXPECT_EQ(m.data[0], first);
   ExpectElements(m, {{1, 2}, {3, 4}});
}

TEST(MathMatrix, ShrinkingAndRegrowingReusesThePooledRows)
{
   Matrix m(5, 3);
   m.Zero();
   Vector** slots = m.data;
   // The range covers all six slots, the five rows in use and the pooled one.
   std::vector<Vector*> rows(m.data, m.data + m.size);
   std::vector<double*> storage;
   for (Vector* row : rows)
      storage.push_back(row->data);

   // Lowering the row count only takes rows out of use: the vectors stay in their slots with their
   // storage, and raising the count again picks them up.
   m.Dimension(2, 3);
   m.Dimension(5, 3);

   EXPECT_EQ(m.data, slots);
   for (int i = 0; i < m.size; i++)
   {
      SCOPED_TRACE(i);
      EXPECT_EQ(m.data[i], rows[i]);
      EXPECT_EQ(m.data[i]->data, storage[i]);
   }
   // The rows kept their contents while out of use.
   for (int i = 0; i < 5; i++)
      EXPECT_EQ(m[i][2], 0.0);
}

TEST(MathMatrix, ElementsInsideBothShapesKeepTheirValues)
{
   Matrix m;
   Fill(m, {{1, 2, 3}, {4, 5, 6}});
   // Only old elements are checked after growing, because those that Dimension adds have no
   // promised value.
   m.Dimension(3, 5);
   EXPECT_EQ(m[0][0], 1);
   EXPECT_EQ(m[1][2], 6);
   m.Dimension(1, 2);
   ExpectElements(m, {{1, 2}});
   // Row 1 comes back from the pool with 4 and 5 still in front, although it was out of use while
   // the matrix had one row.
   m.Dimension(2, 2);
   ExpectElements(m, {{1, 2}, {4, 5}});
}

TEST(MathMatrix, DeleteRowMovesTheRemovedVectorIntoThePool)
{
   Matrix m;
   Fill(m, {{1, 1}, {2, 2}, {3, 3}});
   // The slots should rotate from removed, second, third to second, third, removed. Dropping the
   // pointer instead would lose the vector and leave a slot with no row of its own.
   Vector* removed = m.data[0];
   Vector* second = m.data[1];
   Vector* third = m.data[2];

   m.DeleteRow(0);

   ASSERT_EQ(m.rows, 2);
   EXPECT_EQ(m.data[0], second);
   EXPECT_EQ(m.data[1], third);
   EXPECT_EQ(m.data[2], removed);
   ExpectElements(m, {{2, 2}, {3, 3}});

   // Growing again brings the same vector back, without allocating a slot array.
   Vector** slots = m.data;
   // Three rows fit in the four slots already allocated, so the slot array must stay where it is.
   m.Dimension(3, 2);
   EXPECT_EQ(m.data, slots);
   EXPECT_EQ(m.data[2], removed);
}

TEST(MathMatrix, CopyTakesValuesButNeitherLabelNorColumnRecords)
{
   Matrix source("source");
   Fill(source, {{1, 2}, {3, 4}});
   source.extras[0].SetLabel("intercept");

   Matrix target("target");
   target.Copy(source);
   ExpectElements(target, {{1, 2}, {3, 4}});
   EXPECT_STREQ(target.label.c_str(), "[target]");
   EXPECT_STREQ(target.extras[0].label.c_str(), "column");

   // Assignment follows the same rule as Copy: the target keeps its own label.
   Matrix assigned("assigned");
   assigned = source;
   ExpectElements(assigned, {{1, 2}, {3, 4}});
   EXPECT_STREQ(assigned.label.c_str(), "[assigned]");

   // A newly constructed copy has no earlier label to keep, so it gets the default rather than
   // that of source.
   Matrix constructed(source);
   ExpectElements(constructed, {{1, 2}, {3, 4}});
   EXPECT_STREQ(constructed.label.c_str(), "[Matrix]");

   Matrix empty;
   Matrix other("other");
   // An empty source must also work, and copying its shape must not disturb the label.
   other.Copy(empty);
   EXPECT_EQ(other.rows, 0);
   EXPECT_EQ(other.cols, 0);
   EXPECT_STREQ(other.label.c_str(), "[other]");
}

TEST(MathMatrix, ProductOfTwoMatrices)
{
   Matrix a, b, c;
   Fill(a, {{1, 2, 3}, {4, 5, 6}});
   Fill(b, {{7, 8}, {9, 10}, {11, 12}});
   // The first element is 1 * 7 + 2 * 9 + 3 * 11 = 58.
   c.Product(a, b);
   ExpectElements(c, {{58, 64}, {139, 154}});

   // A target of another shape is redimensioned and zeroed first.
   Matrix d;
   // Old contents would show up in the sums: the first element is 7 * 1 + 8 * 4 = 39, and a
   // leftover 9 would make it 48.
   Fill(d, {{9, 9, 9}});
   d.Product(b, a);
   ExpectElements(d, {{39, 54, 69}, {49, 68, 87}, {59, 82, 105}});
}

TEST(MathMatrix, ProductAccumulatesInDoublesInColumnOrder)
{
   // 1 + 1e16 rounds back to 1e16 in double precision, so summing in the order k = 0, 1, 2
   // gives 0; any other order, or a wider accumulator, would give 1.
   Matrix a, b, c;
   Fill(a, {{1, 1e16, -1e16}});
   Fill(b, {{1}, {1}, {1}});
   c.Product(a, b);
   ExpectElements(c, {{0}});
}

TEST(MathMatrix, IdentityZeroSetNegateAddMultiply)
{
   Matrix m(3, 3);
   m.Identity();
   ExpectElements(m, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
   // The order matters to the expected values: 1 * 4 + 1 = 5 on the diagonal and 0 * 4 + 1 = 1
   // elsewhere. Adding first would give 8 and 4.
   m.Multiply(4);
   m.Add(1);
   ExpectElements(m, {{5, 1, 1}, {1, 5, 1}, {1, 1, 5}});
   m.Negate();
   ExpectElements(m, {{-5, -1, -1}, {-1, -5, -1}, {-1, -1, -5}});
   m.Set(2.5);
   ExpectElements(m, {{2.5, 2.5, 2.5}, {2.5, 2.5, 2.5}, {2.5, 2.5, 2.5}});
   m.Zero();
   ExpectElements(m, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
}

TEST(MathMatrix, AddingMatricesAndRows)
{
   Matrix m, n;
   Fill(m, {{1, 2}, {3, 4}});
   Fill(n, {{10, 20}, {30, 40}});
   m.Add(n);
   ExpectElements(m, {{11, 22}, {33, 44}});
   // The factor applies to the argument, not to m: 11 - 0.5 * 10 = 6.
   m.AddMultiple(-0.5, n);
   ExpectElements(m, {{6, 12}, {18, 24}});
   // The arguments are factor, source row, target row. Row 1 becomes 18 + 0.5 * 6 = 21 and 24 +
   // 0.5 * 12 = 30.
   m.AddRows(0.5, 0, 1);
   ExpectElements(m, {{6, 12}, {21, 30}});
   // The form without a factor also names the source first, so here row 0 changes: 6 + 21 = 27 and
   // 12 + 30 = 42.
   m.AddRows(1, 0);
   ExpectElements(m, {{27, 42}, {21, 30}});
   m.MultiplyRow(1, 2);
   ExpectElements(m, {{27, 42}, {42, 60}});
   // Source and target may be the same row; with a factor of -1 the row cancels itself to zero.
   m.AddRows(-1, 1, 1);
   ExpectElements(m, {{27, 42}, {0, 0}});
}

TEST(MathMatrix, EqualityComparesShapesAndElements)
{
   Matrix a("a"), b("b"), c;
   Fill(a, {{1, 2}, {3, 4}});
   Fill(b, {{1, 2}, {3, 4}});
   // The first two columns of c equal those of a, so only the shape can tell the two apart.
   Fill(c, {{1, 2, 3}, {3, 4, 5}});
   EXPECT_TRUE(a == b);
   EXPECT_FALSE(a == c);
   b[1][1] = 5;
   EXPECT_FALSE(a == b);
}

TEST(MathMatrix, ReduceGivesTheRowEchelonForm)
{
   struct Case
   {
      const char* what;
      Rows input;
      Rows echelon;
   };
   // The pivot is the largest candidate in its column, and its row is scaled to 1. In the first
   // case 4 is chosen, turning {4, 9, -3} into {1, 2.25, -0.75}; the second column then offers
   // -0.5 and 1.5, and 1.5 gives 5.5 / 1.5 = 11 / 3. Elements above a pivot are not cleared, which
   // is why 2.25 remains. A column without a pivot is passed over, and rows left without one end
   // up as zeros at the bottom.
   const Case cases[] = {
      {"full rank",
       {{2, 4, -2}, {4, 9, -3}, {-2, -3, 7}},
       {{1, 2.25, -0.75}, {0, 1, 11.0 / 3.0}, {0, 0, 1}}},
      {"rank one", {{1, 2}, {2, 4}}, {{1, 2}, {0, 0}}},
      {"zero first column", {{0, 1}, {0, 3}}, {{0, 1}, {0, 0}}},
      {"more columns than rows", {{0, 2, 4}}, {{0, 1, 2}}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      Matrix m;
      Fill(m, c.input);
      m.Reduce(1e-12);
      ExpectElements(m, c.echelon, 1e-14);
   }
}

TEST(MathMatrix, TransposeAndColumnOperations)
{
   Matrix m, t;
   Fill(m, {{1, 2, 3}, {4, 5, 6}});
   t.Transpose(m);
   ExpectElements(t, {{1, 4}, {2, 5}, {3, 6}});
   // Source and target are the same object and the shape is not square, so resizing or overwriting
   // before the values are read would lose elements.
   t.Transpose(t);
   ExpectElements(t, {{1, 2, 3}, {4, 5, 6}});

   m.extras[0].SetLabel("a");
   m.extras[1].SetLabel("b");
   m.extras[2].SetLabel("c");
   // The column records must travel with the numbers, or the headings would describe the wrong
   // columns.
   m.SwapColumns(0, 2);
   ExpectElements(m, {{3, 2, 1}, {6, 5, 4}});
   EXPECT_STREQ(m.extras[0].label.c_str(), "c");
   EXPECT_STREQ(m.extras[2].label.c_str(), "a");

   // Deleting b moves the record labelled a down from index 2 to 1, together with its column.
   m.DeleteColumn(1);
   ExpectElements(m, {{3, 1}, {6, 4}});
   EXPECT_STREQ(m.extras[0].label.c_str(), "c");
   EXPECT_STREQ(m.extras[1].label.c_str(), "a");
}

TEST(MathMatrix, SortOrdersRowsByTheirFirstElement)
{
   Matrix m;
   // The second column shows that whole rows move. The first elements are all different, so the
   // outcome does not depend on how ties are ordered.
   Fill(m, {{3, 30}, {-1, 10}, {2, 20}, {0, 0}});
   m.Sort();
   ExpectElements(m, {{-1, 10}, {0, 0}, {2, 20}, {3, 30}});
}

TEST(MathMatrix, StackingAppendsRowsOrColumns)
{
   Matrix m, n;
   Fill(m, {{1, 2}, {3, 4}});
   Fill(n, {{5, 6}});
   // Assigned directly to the row vector, the label gets no brackets, unlike one given to
   // Matrix::SetLabel.
   n[0].label = "extra";
   m.StackBottom(n);
   ExpectElements(m, {{1, 2}, {3, 4}, {5, 6}});
   EXPECT_STREQ(m[2].label.c_str(), "extra");

   Matrix right;
   Fill(right, {{7}, {8}, {9}});
   right.extras[0].SetLabel("dosage");
   // Despite its name, StackLeft puts the new columns after the existing ones. The row counts must
   // agree, and m has three rows only because of the StackBottom above.
   m.StackLeft(right);
   ExpectElements(m, {{1, 2, 7}, {3, 4, 8}, {5, 6, 9}});
   EXPECT_STREQ(m.extras[2].label.c_str(), "dosage");

   // When m is appended to itself, the source grows along with the target, so the number of rows
   // to copy has to be the one from before the call. Row 5 is then the copy of row 2, which ends
   // in 9.
   m.StackBottom(m);
   EXPECT_EQ(m.rows, 6);
   EXPECT_EQ(m[5][2], 9);
}

TEST(MathMatrix, SwapExchangesEverything)
{
   Matrix a("a"), b("b");
   Fill(a, {{1, 2, 3}});
   Fill(b, {{4}, {5}});
   a.Swap(b);
   EXPECT_STREQ(a.label.c_str(), "[b]");
   EXPECT_STREQ(b.label.c_str(), "[a]");
   ExpectElements(a, {{4}, {5}});
   ExpectElements(b, {{1, 2, 3}});
   // Capacities change hands too: one column had room for 2 records, three columns had room for 4.
   EXPECT_EQ(a.extraSize, 2);
   EXPECT_EQ(b.extraSize, 4);
}

TEST(MathMatrix, SummariesOverAllElements)
{
   // Without elements there is nothing to start a minimum or divide a sum by, so the summaries
   // return 0.
   Matrix empty;
   EXPECT_EQ(empty.Min(), 0);
   EXPECT_EQ(empty.Max(), 0);
   EXPECT_EQ(empty.Mean(), 0);
   EXPECT_EQ(empty.SafeMin(), 0);
   EXPECT_EQ(empty.SafeMax(), 0);
   EXPECT_EQ(empty.SafeMean(), 0);
   EXPECT_EQ(empty.SafeCount(), 0);

   Matrix m;
   // The four real values add up to 12. Mean divides by all six elements and gives 2, as the
   // markers add next to nothing, while SafeMean divides by four and gives 3.
   Fill(m, {{4, -2, missing}, {missing, 10, 0}});
   EXPECT_EQ(m.Min(), -2);
   EXPECT_EQ(m.Max(), 10);
   EXPECT_NEAR(m.Mean(), 2, 1e-15);
   EXPECT_EQ(m.SafeMin(), -2);
   EXPECT_EQ(m.SafeMax(), 10);
   EXPECT_EQ(m.SafeMean(), 3);
   EXPECT_EQ(m.SafeCount(), 4);

   Matrix none;
   // With nothing but markers, SafeMin and SafeMax return the marker itself, yet SafeMean returns
   // 0. Only SafeCount tells that 0 from a real mean of zero.
   Fill(none, {{missing, missing}});
   EXPECT_EQ(none.SafeMin(), missing);
   EXPECT_EQ(none.SafeMax(), missing);
   EXPECT_EQ(none.SafeMean(), 0);
   EXPECT_EQ(none.SafeCount(), 0);
}

TEST(MathMatrix, CopyLabelsWhereTheOtherHasThatRowOrColumn)
{
   Matrix from, to;
   // The source is smaller in both directions, so row 1 and column 2 of the target have no
   // counterpart and must keep their defaults.
   Fill(from, {{1, 2}});
   from[0].label = "first";
   from.extras[0].SetLabel("x");
   from.extras[1].SetLabel("y");

   Fill(to, {{0, 0, 0}, {0, 0, 0}});
   to.CopyLabels(from);
   EXPECT_STREQ(to[0].label.c_str(), "first");
   EXPECT_STREQ(to[1].label.c_str(), "Unknown");
   EXPECT_STREQ(to.extras[0].label.c_str(), "x");
   EXPECT_STREQ(to.extras[1].label.c_str(), "y");
   EXPECT_STREQ(to.extras[2].label.c_str(), "column");
}

TEST(MathMatrix, ColumnWidthGrowsForPrecisionAndLabel)
{
   struct Case
   {
      int precision;
      const char* label;
      int width;
   };
   // These widths are the largest of 7, the precision plus 2, and the label length: 6 + 2 = 8 for
   // the second case and 14 characters for the third.
   const Case cases[] = {{3, "column", 7}, {6, "x", 8}, {2, "a long heading", 14}, {0, "", 7}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.label);
      ColumnExtras extra;
      extra.Init();
      extra.precision = c.precision;
      extra.SetLabel(c.label);
      EXPECT_EQ(extra.GetWidth(), c.width);
      // GetWidth settles the width and clears the flag, which is true in a new record.
      EXPECT_FALSE(extra.dirty);
   }
}

TEST(MathMatrix, PrintLaysOutLabelShapeHeadingsAndRows)
{
   Matrix m("M");
   Fill(m, {{1, -2.5}, {1234.5678, 0}});
   m[0].label = "first";
   m.extras[1].SetLabel("a long heading");

   // The label, the shape and the row labels are each right-aligned in 15 characters, so substr(n)
   // drops as many blanks as the text is long: 3 for "[M]", 7 for "[2 x 2]". The second column is
   // 14 wide because of its heading. The value 1234.568 needs 8 characters, so it overruns its
   // column of 7 instead of being cut.
   const std::string pad15 = "               ";
   std::string expected = "\n" + pad15.substr(3) + "[M] =\n" + pad15.substr(7) + "[2 x 2] " +
                          " column a long heading " + "\n" + pad15.substr(5) + "first " +
                          "  1.000 " + "        -2.500 " + "\n" + pad15.substr(7) +
                          "Unknown " + "1234.568 " + "         0.000 " + "\n";
   EXPECT_EQ(PrintedToStream([&](FILE* f) { m.Print(f); }), expected);

   // With limits given, the heading states the printed shape, [1 x 1], rather than the real one.
   std::string partial = "\n" + pad15.substr(3) + "[M] =\n" + pad15.substr(7) + "[1 x 1] " +
                         " column " + "\n" + pad15.substr(5) + "first " + "  1.000 " + "\n";
   EXPECT_EQ(PrintedToStream([&](FILE* f) { m.Print(f, 1, 1); }), partial);
}

TEST(MathMatrix, PrintWidensTheLabelColumnForLongLabels)
{
   Matrix m("a label of 20 chars.");
   Fill(m, {{2}});
   // With brackets the label has 22 characters, so the label column widens from 15 to 22: 15
   // blanks and the 7 characters of "[1 x 1]" or "Unknown".
   std::string expected = "\n[a label of 20 chars.] =\n" + std::string(15, ' ') +
                          "[1 x 1]  column \n" + std::string(15, ' ') + "Unknown   2.000 \n";
   EXPECT_EQ(PrintedToStream([&](FILE* f) { m.Print(f); }), expected);
}

TEST(MathMatrix, TriangularPrintsLeaveTheOtherCellsBlank)
{
   Matrix m("T");
   Fill(m, {{1, 2}, {3, 4}});
   const std::string head = "\n" + std::string(12, ' ') + "[T] =\n" + std::string(8, ' ') +
                            "[2 x 2]  column  column ";
   const std::string row = "\n" + std::string(8, ' ') + "Unknown ";
   // A suppressed cell still takes its column width of 7 and the separator, which keeps later
   // cells under their headings.
   const std::string blank = std::string(7, ' ') + " ";

   struct Case
   {
      const char* what;
      bool upper;
      bool diagonal;
      std::string text;
   };
   const Case cases[] = {
      {"upper with diagonal", true, true,
       head + row + "  1.000   2.000 " + row + blank + "  4.000 " + "\n"},
      {"upper without diagonal", true, false,
       head + row + blank + "  2.000 " + row + blank + blank + "\n"},
      {"lower with diagonal", false, true,
       head + row + "  1.000 " + blank + row + "  3.000   4.000 " + "\n"},
      {"lower without diagonal", false, false,
       head + row + blank + blank + row + "  3.000 " + blank + "\n"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      std::string text = PrintedToStream(
         [&](FILE* f)
         {
            // The limits of -1 stand for the whole matrix, as the expected texts show both rows
            // and both columns.
            if (c.upper)
               m.PrintUpper(f, -1, -1, c.diagonal);
            else
               m.PrintLower(f, -1, -1, c.diagonal);
         });
      EXPECT_EQ(text, c.text);
   }
}

TEST(MathMatrix, ReadTakesLabelShapeHeadingsAndValues)
{
   FILE* file = std::tmpfile();
   // The label ends at the equals sign and receives its brackets on reading. The shape must come
   // before the headings and values, since it determines how many of each follow.
   std::fputs("Name= [ 2 x 3 ]\n  a b c\n 1 2 3\n 4.5 -5 6e2\n", file);
   // C requires a repositioning call between writing to a stream and reading from it.
   std::rewind(file);
   Matrix m;
   m.Read(file);
   std::fclose(file);

   EXPECT_STREQ(m.label.c_str(), "[Name]");
   ExpectElements(m, {{1, 2, 3}, {4.5, -5, 600}});
   EXPECT_STREQ(m.extras[0].label.c_str(), "a");
   EXPECT_STREQ(m.extras[2].label.c_str(), "c");
}

TEST(MathMatrix, MismatchedShapesAreFatal)
{
   struct Case
   {
      const char* what;
      std::function<void()> action;
      const char* message;
   };
   // The shapes separate the ways to mismatch: a and c differ in both dimensions, a and square
   // only in columns. The labels are short because they appear in the expected messages.
   Matrix a("A", 2, 3), b("B", 2, 3), c("C", 3, 2), square("S", 2, 2);
   Matrix target;
   const Case cases[] = {
      {"Product", [&] { target.Product(a, b); },
       "Matrix.Multiply - Attempted to multiply incompatible matrices\n"
       "Matrices        - [A] [2, 3] + [B] [2, 3]\n"},
      {"Identity", [&] { a.Identity(); }, "Matrix.Identity - Identity matrices must be square"},
      {"Add", [&] { a.Add(c); },
       "Matrix.Add - Attempted to add incompatible matrices\n"
       "Matrices   - [A] [2, 3] + [C] [3, 2]\n"},
      {"Add with other columns", [&] { a.Add(square); },
       "Matrix.Add - Attempted to add incompatible matrices\n"
       "Matrices   - [A] [2, 3] + [S] [2, 2]\n"},
      {"AddMultiple", [&] { a.AddMultiple(2, c); },
       "Matrix.AddMultiple - Attempted to add incompatible matrices\n"
       "Matrices           - [A] [2, 3] + k * [C] [3, 2]\n"},
      {"StackBottom", [&] { a.StackBottom(c); },
       "Attempted to stack matrices with different number of columns"},
      {"StackLeft", [&] { a.StackLeft(c); },
       "Attempted to stack matrics with different numbers of rows"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_FATAL_ERROR(c.action(), c.message);
   }
}

#ifndef NDEBUG
// The checks are assertions, which NDEBUG removes, so this test is compiled only when they are
// active.
TEST(MathMatrixDeathTest, RowIndexAtOrPastTheRowCountIsAProgrammingError)
{
   Matrix m(3, 2);
   m.DeleteRow(2); // the slot remains, the row is out of use
   EXPECT_DEATH(m[2][0] = 1, "i < rows");
   // The column index is checked by the row vector, hence a condition in terms of dim instead of
   // cols.
   EXPECT_DEATH(m[0][2] = 1, "n < dim");
   // The constant overload of the index operator needs its own check, being a separate function.
   const Matrix& constant = m;
   EXPECT_DEATH((void)constant[7], "i < rows");
}
#endif
