/*
 * Tests a downhill simplex minimiser and the minus logistic log-likelihood it minimises in model
 * fits. Most cases run the whole search or a single step on small functions with known answers,
 * and one compares the fit with coefficients from R. llk takes its data from the globals xpllk,
 * yllk, rowdim and coldim, so a test must point these at a live Simplex before passing llk to
 * amoeba. The iteration count belongs to the Simplex object and runs on from call to call, so a
 * fresh search needs a new object or a reset to 0.
 */
#include "fit/simplex.h"

#include <gtest/gtest.h>

#include <math.h>
#include <vector>

namespace {

double ShiftedSquare(double* x, int)
{
    return (x[0] - 3.0) * (x[0] - 3.0);
}

// Falls without bound as x grows, so a search on it can end only by running out of iterations.
double NegativeIdentity(double* x, int)
{
    return -x[0];
}

// Minimum 0 at (1, -2). The factor 10 makes the second axis steeper, so the two coordinates don't
// converge alike.
double Bowl(double* x, int)
{
    return (x[0] - 1.0) * (x[0] - 1.0) + 10.0 * (x[1] + 2.0) * (x[1] + 2.0);
}

double SumOfCoordinates(double* x, int p)
{
    double sum = 0.0;
    for (int j = 0; j < p; j++)
        sum += x[j];
    return sum;
}

// Points the objective globals at four observations of an intercept-only model with three
// cases and one control.
class InterceptOnlyData
{
public:
    // The globals alias the arrays inside data, so this object must outlive every llk call that
    // relies on them. A later fixture or test that sets the globals replaces this setup.
    InterceptOnlyData() : data(4, 1)
    {
        const double responses[] = {1, 1, 1, 0};
        for (int i = 0; i < 4; i++)
        {
            data.design[i][0] = 1.0;
            data.response[i] = responses[i];
        }
        xpllk = data.design;
        yllk = data.response;
        rowdim = 4;
        coldim = 1;
    }

    Simplex data;
};

// -(3 ln 0.75 + ln 0.25)
const double interceptOnlyMinimum = -(3.0 * log(0.75) + log(0.25));

// 200 observations: covariates by fixed formulas and responses drawn once in R.
const char* referenceResponses =
    "00001101100000001001010000110001000000000011111010010010100000000000100000001001"
    "01001000001000000010001100110110010110001100100100010101001001011001011001000010"
    "0100011101010011001000101000000110001101";

// Fills the rows with an intercept, two covariates and, for four columns, a dosage.
void FillReferenceData(Simplex& data, int columns)
{
    // The covariates span -3.125 to 3.125 and 0 to 7, the dosage 0 to 2. Row 1, for example, gets
    // (37 - 50) / 16 = -0.8125, 24 / 4 = 6 and 0.71.
    for (int i = 0; i < 200; i++)
    {
        data.design[i][0] = 1.0;
        data.design[i][1] = ((i * 37) % 101 - 50) / 16.0;
        data.design[i][2] = ((i * 53) % 29) / 4.0;
        // A three-column design has no element 3 in its rows, so the dosage may be written only
        // when the column was allocated.
        if (columns > 3)
            data.design[i][3] = ((i * 71) % 201) / 100.0;
        data.response[i] = referenceResponses[i] - '0';
    }
    xpllk = data.design;
    yllk = data.response;
    rowdim = 200;
    coldim = columns;
}

}  // namespace

TEST(Simplex, StartsWithNoIterations)
{
    Simplex s(3, 2);
    EXPECT_EQ(s.iterations, 0);
    for (int i = 0; i < 3; i++)
    {
        s.response[i] = i;
        for (int j = 0; j < 2; j++)
            s.design[i][j] = i + j;
    }
    EXPECT_EQ(s.design[2][1], 3.0);
    EXPECT_EQ(s.response[2], 2.0);
}

TEST(Simplex, MinimisesAShiftedSquareInOneDimension)
{
    Simplex s(1, 1);
    double start[1] = {0.0};
    // start is both input and output: it goes in as the first guess and comes back as the best
    // vertex. The value is returned separately.
    double minimum = s.amoeba(start, 1, 1, ShiftedSquare, 1e-15);
    EXPECT_NEAR(start[0], 3.0, 1e-4);
    EXPECT_GE(minimum, 0.0);
    EXPECT_LT(minimum, 1e-9);
    EXPECT_GT(s.iterations, 1);
    EXPECT_LT(s.iterations, 1000);
}

TEST(Simplex, MinimisesAQuadraticBowlInTwoDimensions)
{
    Simplex s(1, 2);
    double start[2] = {0.0, 0.0};
    // The dimension comes from the second argument; a value below 1e-9 also holds the steep
    // coordinate within 1e-5 of -2.
    double minimum = s.amoeba(start, 2, 1, Bowl, 1e-15);
    EXPECT_NEAR(start[0], 1.0, 1e-4);
    EXPECT_NEAR(start[1], -2.0, 1e-4);
    EXPECT_LT(minimum, 1e-9);
    EXPECT_LT(s.iterations, 1000);
}

TEST(Simplex, GivesUpAfterAThousandIterationsOnAnUnboundedFunction)
{
    Simplex s(1, 1);
    double start[1] = {0.0};
    double minimum = s.amoeba(start, 1, 1, NegativeIdentity, 1e-15);
    // The 0.0 signals giving up and isn't a function value: at the returned point the function is
    // below -1e100. A caller must look at iterations to tell this from a true minimum of 0.
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(s.iterations, 1001);
    // Unit steps would get only to about 1000, so this also shows that the steps grow as the
    // search keeps succeeding.
    EXPECT_GT(start[0], 1e100);
}

TEST(Simplex, SecondCallWithoutResetHasOnlyTheRemainingIterations)
{
    Simplex s(1, 1);
    double start[1] = {0.0};
    s.amoeba(start, 1, 1, ShiftedSquare, 1e-15);
    int first = s.iterations;

    // The first call left iterations as they were; a second call goes on counting.
    start[0] = 0.0;
    s.amoeba(start, 1, 1, ShiftedSquare, 1e-15);
    // If both runs together needed more than 1000 iterations, the second would be cut short and
    // the doubling below couldn't hold.
    ASSERT_LE(2 * first, 1000);
    EXPECT_EQ(s.iterations, 2 * first);

    // Five iterations left are not enough to reach the tolerance.
    s.iterations = 995;
    // Two coordinates work although s was built with one column: the search takes its dimension
    // from the call, not from the constructor.
    double point[2] = {0.0, 0.0};
    EXPECT_EQ(s.amoeba(point, 2, 1, Bowl, 1e-15), 0.0);
    EXPECT_EQ(s.iterations, 1001);
    EXPECT_GT(Bowl(point, 2), 1e-3);
}

TEST(Simplex, StopsAtOnceWhenTheIterationsAreUsedUp)
{
    Simplex s(1, 1);
    s.iterations = 1001;
    double start[1] = {0.0};
    // The count is raised before it is compared with the limit, hence 1002. The starting simplex
    // is still built and evaluated, and its better vertex replaces start.
    EXPECT_EQ(s.amoeba(start, 1, 1, ShiftedSquare, 1e-15), 0.0);
    EXPECT_EQ(s.iterations, 1002);
    // The lower of the first two vertices, 1 (value 4) and 0 (value 9).
    EXPECT_EQ(start[0], 1.0);
}

TEST(Simplex, MinimisesTheLogisticLogLikelihood)
{
    InterceptOnlyData d;
    double start[1] = {0.0};
    d.data.iterations = 0;
    double minimum = d.data.amoeba(start, 1, 4, llk, 1e-15);
    // With an intercept alone the fitted probability is the share of cases, 3/4, so the
    // coefficient is ln(0.75 / 0.25) = ln 3.
    EXPECT_NEAR(start[0], log(3.0), 1e-4);
    EXPECT_NEAR(minimum, interceptOnlyMinimum, 1e-9);
    EXPECT_LT(d.data.iterations, 1000);
}

TEST(Simplex, ReachesTheMaximumLikelihoodOfAReferenceFit)
{
    // Coefficients and deviances of glm(y ~ cov1 + cov2 [+ dose], family = binomial) in R,
    // converged with epsilon 1e-15.
    struct Case { int columns; double coefficients[4]; double deviance; };
    const Case cases[] = {
        {3, {-0.048860602072875674, 0.41553320471808231, -0.21580376625983527, 0.0},
         225.82073608914214},
        {4, {-1.4261765573317926, 0.46998064018885727, -0.26209840121356431, 1.436105078391684},
         203.4884630090323},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.columns);
        // A new object for each case starts the count at 0, so the four-column fit doesn't inherit
        // iterations from the three-column one.
        Simplex data(200, c.columns);
        FillReferenceData(data, c.columns);
        double start[4] = {0.0, 0.0, 0.0, 0.0};
        double minimum = data.amoeba(start, c.columns, 200, llk, 1e-15);
        EXPECT_LT(data.iterations, 1000);
        // For 0/1 responses the deviance is twice the minus log-likelihood. It is held to a
        // tighter tolerance than the coefficients because the surface is flat near its minimum:
        // small coefficient errors hardly move it.
        EXPECT_NEAR(2.0 * minimum, c.deviance, 1e-10 * c.deviance);
        for (int j = 0; j < c.columns; j++)
            EXPECT_NEAR(start[j], c.coefficients[j], 1e-4) << j;
    }
}

TEST(Simplex, IgnoresTheObservationCount)
{
    InterceptOnlyData d;
    double first[1] = {0.0};
    double second[1] = {0.0};
    double a = d.data.amoeba(first, 1, 4, llk, 1e-15);
    int iterations = d.data.iterations;
    // Without this reset the count would accumulate over both runs and the comparison of
    // iterations would fail.
    d.data.iterations = 0;
    double b = d.data.amoeba(second, 1, 999, llk, 1e-15);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first[0], second[0]);
    EXPECT_EQ(iterations, d.data.iterations);
}

TEST(Simplex, HandlesAnEmptyParameterVector)
{
    InterceptOnlyData d;
    // Must follow the construction of d, which sets coldim to 1; llk sums over coldim coordinates,
    // and here the vertices have none. The simplex is then a single vertex with no spread, so the
    // search ends in its first iteration.
    coldim = 0;
    double start[1] = {0.0};
    // Every linear predictor is 0: 4 ln 2.
    EXPECT_NEAR(d.data.amoeba(start, 0, 4, llk, 1e-15), 4.0 * log(2.0), 1e-15);
    EXPECT_EQ(d.data.iterations, 1);
}

// hi is the highest vertex, lo the lowest and nh the second highest. The first pair is ordered
// first, a tie giving hi = 1 and lo = 0; from the third vertex on, an equal value takes over lo
// but not hi. So {1, 3, 3} keeps hi = 1 and makes nh = 2, while {2, 2, 2, 2} ends with lo = 3.
// With two vertices nh equals lo.
TEST(Simplex, FindsTheExtremesWithTheLaterVertexWinningTiesForTheLowest)
{
    struct Case { std::vector<double> values; int hi, lo, nh; };
    const Case cases[] = {
        {{1, 1}, 1, 0, 0},
        {{2, 1}, 0, 1, 1},
        {{1, 2}, 1, 0, 0},
        {{1, 1, 1}, 1, 2, 0},
        {{3, 1, 2}, 0, 1, 2},
        {{1, 2, 3}, 2, 0, 1},
        {{2, 3, 1}, 1, 2, 0},
        {{1, 3, 3}, 1, 0, 2},
        {{0, 5, 0}, 1, 2, 0},
        {{2, 2, 2, 2}, 1, 3, 0},
        {{4, 1, 9, 6}, 2, 1, 3},
        {{1, 5, 4, 7, 0}, 3, 4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        std::vector<double> values = c.values;
        int hi = -1, lo = -1, nh = -1;
        // The second argument is the dimension, one less than the number of vertices.
        Simplex::simplex_extremes(values.data(), (int)values.size() - 1, hi, lo, nh);
        EXPECT_EQ(hi, c.hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(nh, c.nh);
    }
}

TEST(Simplex, BuildsAUnitStepSimplexAroundTheStart)
{
    double start[2] = {1.0, 2.0};
    double** simplex = Simplex::make_simplex(start, 2);
    // Vertex i is the start with coordinate i raised by 1; the last vertex is the start itself.
    const double expected[3][2] = {{2, 2}, {1, 3}, {1, 2}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++)
            EXPECT_EQ(simplex[i][j], expected[i][j]) << i << ", " << j;

    double values[3];
    Simplex::evaluate_simplex(simplex, 2, values, SumOfCoordinates);
    EXPECT_EQ(values[0], 4.0);
    EXPECT_EQ(values[1], 4.0);
    EXPECT_EQ(values[2], 3.0);
    Simplex::free_matrix(simplex, 3, 2);
}

TEST(Simplex, ComputesTheCentroidOfTheOtherVerticesAndTheDirection)
{
    double** simplex = Simplex::alloc_matrix(3, 2);
    const double vertices[3][2] = {{0, 0}, {2, 0}, {0, 4}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++)
            simplex[i][j] = vertices[i][j];

    double centroid[2], direction[2];
    // The last argument names the vertex left out of the centroid, and the direction runs from the
    // centroid to it. Leaving out (0, 4) gives the centroid (1, 0) and the direction (0 - 1, 4 -
    // 0) = (-1, 4).
    Simplex::simplex_bearings(simplex, 2, centroid, direction, 2);
    EXPECT_EQ(centroid[0], 1.0);
    EXPECT_EQ(centroid[1], 0.0);
    EXPECT_EQ(direction[0], -1.0);
    EXPECT_EQ(direction[1], 4.0);

    Simplex::simplex_bearings(simplex, 2, centroid, direction, 0);
    EXPECT_EQ(centroid[0], 1.0);
    EXPECT_EQ(centroid[1], 2.0);
    EXPECT_EQ(direction[0], -1.0);
    EXPECT_EQ(direction[1], -2.0);
    Simplex::free_matrix(simplex, 3, 2);
}

TEST(Simplex, AcceptsATrialPointOnlyWhenStrictlyLower)
{
    struct Case { double coefficient; double value; bool accepted; double x; double y; };
    // centroid (1, 1), direction (2, -1): the trial point is (1 + 2c, 1 - c), its value
    // the sum 2 + c.
    const Case cases[] = {
        {-1.0, 5.0, true, -1.0, 2.0},
        {-1.0, 1.0, false, 7.0, 7.0},
        {-1.0, 1.5, true, -1.0, 2.0},
        {0.5, 2.5, false, 7.0, 7.0},
        {-2.0, 2.5, true, -3.0, 3.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.coefficient);
        SCOPED_TRACE(c.value);
        // The vertex's own sum is 14, far from the values given, so the cases show that the trial
        // is compared with the value passed in. A refused trial must leave both vertex and value
        // untouched: 2.5 against 2.5 keeps (7, 7).
        double vertex[2] = {7.0, 7.0};
        double centroid[2] = {1.0, 1.0};
        double direction[2] = {2.0, -1.0};
        double value = c.value;
        bool accepted = Simplex::update_simplex(vertex, 2, value, centroid, direction,
                                                c.coefficient, SumOfCoordinates);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(vertex[0], c.x);
        EXPECT_EQ(vertex[1], c.y);
        EXPECT_EQ(value, c.accepted ? 2.0 + c.coefficient : c.value);
    }
}

TEST(Simplex, ContractsTowardsTheLowestVertex)
{
    double** simplex = Simplex::alloc_matrix(3, 2);
    const double vertices[3][2] = {{4, 2}, {0, 0}, {-2, 6}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++)
            simplex[i][j] = vertices[i][j];
    // The 99s must be replaced by values at the moved vertices. The -1 differs from the true sum 0
    // of the lowest vertex, so its survival shows that this vertex is not evaluated again.
    double values[3] = {99, -1, 99};

    Simplex::contract_simplex(simplex, 2, values, 1, SumOfCoordinates);
    // Each other vertex moves halfway to the lowest: (4, 2) and (0, 0) give (2, 1).
    const double expected[3][2] = {{2, 1}, {0, 0}, {-1, 3}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++)
            EXPECT_EQ(simplex[i][j], expected[i][j]) << i << ", " << j;
    EXPECT_EQ(values[0], 3.0);
    EXPECT_EQ(values[1], -1.0);
    EXPECT_EQ(values[2], 2.0);
    Simplex::free_matrix(simplex, 3, 2);
}

TEST(Simplex, ChecksTheRelativeToleranceWithAnAbsoluteFloor)
{
    struct Case { double a, b, tol; bool within; };
    const Case cases[] = {
        {1.0, 1.0, 0.0, true},
        {1.0, 1.0 + 1e-11, 0.0, true},
        {0.0, 1e-10, 0.0, false},
        {0.0, 2e-10, 0.0, false},
        {1e6, 1e6 + 1.0, 1e-6, true},
        {1e6, 1e6 + 3.0, 1e-6, false},
        {-1e6, -1e6 - 1.0, 1e-6, true},
        {1.0, 2.0, 0.1, false},
        {1.0, 2.0, 0.4, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.a);
        SCOPED_TRACE(c.b);
        EXPECT_EQ(Simplex::check_tol(c.a, c.b, c.tol), c.within);
        // Swapping the values must not change the answer.
        EXPECT_EQ(Simplex::check_tol(c.b, c.a, c.tol), c.within);
    }
}

TEST(LogLikelihood, IsMinusTheLogisticLogLikelihood)
{
    InterceptOnlyData d;
    struct Case { double b; double expected; };
    const Case cases[] = {
        {0.0, 4.0 * log(2.0)},
        {log(3.0), interceptOnlyMinimum},
        // eta = 1: -(3 (1 - ln(1 + e)) - ln(1 + e))
        {1.0, -(3.0 - 4.0 * log(1.0 + exp(1.0)))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.b);
        double b[1] = {c.b};
        EXPECT_NEAR(llk(b, 1), c.expected, 1e-14);
        EXPECT_EQ(llk(b, 1), llk(b, 77));
    }
}

TEST(LogLikelihood, UsesTheColumnCountOfTheGlobals)
{
    Simplex data(2, 2);
    data.design[0][0] = 1.0;
    data.design[0][1] = 2.0;
    data.design[1][0] = 1.0;
    data.design[1][1] = -1.0;
    data.response[0] = 1.0;
    data.response[1] = 0.0;
    xpllk = data.design;
    yllk = data.response;
    rowdim = 2;
    coldim = 2;

    // eta = (0.5 + 2 * 0.25, 0.5 - 0.25) = (1, 0.25)
    double b[2] = {0.5, 0.25};
    double expected = -((1.0 - log(1.0 + exp(1.0))) - log(1.0 + exp(0.25)));
    EXPECT_NEAR(llk(b, 0), expected, 1e-14);

    // Drops the second coefficient although b still holds it and the call passes 2: both rows now
    // have eta = 0.5.
    coldim = 1;
    EXPECT_NEAR(llk(b, 2), -((0.5 - log(1.0 + exp(0.5))) - log(1.0 + exp(0.5))), 1e-14);
}

TEST(LogLikelihood, IsInfiniteWhenTheExponentialOverflows)
{
    InterceptOnlyData d;
    double b[1] = {1000.0};
    // exp(1000) exceeds the range of a double. The infinity must come out positive and not as NaN,
    // so that a minimiser accepting only strictly lower values turns such a point down.
    EXPECT_TRUE(isinf(llk(b, 1)));
    EXPECT_GT(llk(b, 1), 0.0);
}
