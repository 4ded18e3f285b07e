#include "fit/LogisticRegression.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <utility>
#include <vector>

namespace {

// Builds X from rows of values and y from responses.
void MakeData(const std::vector<std::vector<double>>& rows, const std::vector<double>& responses,
              Matrix& X, Vector& y)
{
    int n = (int)rows.size();
    int p = n > 0 ? (int)rows[0].size() : 0;
    X.Dimension(n, p);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < p; j++)
            X[i][j] = rows[i][j];
    y.Dimension((int)responses.size());
    for (int i = 0; i < (int)responses.size(); i++)
        y[i] = responses[i];
}

// 200 observations: covariates by fixed formulas and responses drawn once in R with
//   eta <- -0.5 + 0.4 * cov1 - 0.3 * cov2 + 0.8 * dose; y <- rbinom(200, 1, plogis(eta))
const char* referenceResponses =
    "00001101100000001001010000110001000000000011111010010010100000000000100000001001"
    "01001000001000000010001100110110010110001100100100010101001001011001011001000010"
    "0100011101010011001000101000000110001101";

// An intercept, cov1, cov2 and, for four columns, the dosage.
void MakeReferenceData(int columns, Matrix& X, Vector& y)
{
    X.Dimension(200, columns);
    y.Dimension(200);
    for (int i = 0; i < 200; i++)
    {
        X[i][0] = 1.0;
        X[i][1] = ((i * 37) % 101 - 50) / 16.0;
        X[i][2] = ((i * 53) % 29) / 4.0;
        if (columns > 3)
            X[i][3] = ((i * 71) % 201) / 100.0;
        y[i] = referenceResponses[i] - '0';
    }
}

// glm(y ~ cov1 + cov2 + dose, family = binomial, control = glm.control(epsilon = 1e-15,
// maxit = 100)) in R: coef(), vcov() and deviance().
const double fullCoefficients[4] = {-1.4261765573317926, 0.46998064018885727,
                                    -0.26209840121356431, 1.436105078391684};
const double fullCovariance[4][4] = {
    {0.2070635336425885, -0.0087926924517551051, -0.017855786626616292, -0.10423624253533528},
    {-0.0087926924517551051, 0.010466836826338805, -0.0012678856694726438, 0.0082107648662362656},
    {-0.017855786626616292, -0.0012678856694726438, 0.0073670969734564795, -0.0054078298237209346},
    {-0.10423624253533528, 0.0082107648662362656, -0.0054078298237209346, 0.10762009164622706}};
const double fullStandardErrors[4] = {0.45504234269196148, 0.10230755996669456,
                                      0.085831794653592558, 0.32805501313991081};
const double fullDeviance = 203.4884630090323;

// The same without the dosage.
const double nullCoefficients[3] = {-0.048860602072875674, 0.41553320471808231,
                                    -0.21580376625983527};
const double nullStandardErrors[3] = {0.3030161585964693, 0.094467911425164156,
                                      0.079143818843328356};
const double nullDeviance = 225.82073608914214;

const double relativeTolerance = 1e-6;

}  // namespace

TEST(LogisticRegression, StartsEmpty)
{
    LogisticRegression model;
    EXPECT_EQ(model.B.dim, 0);
    EXPECT_EQ(model.covB.rows, 0);
    EXPECT_EQ(model.covB.cols, 0);
}

TEST(LogisticRegression, FitsAnInterceptOnlyModel)
{
    Matrix X;
    Vector y;
    MakeData({{1}, {1}, {1}, {1}}, {1, 1, 1, 0}, X, y);

    LogisticRegression model;
    ASSERT_TRUE(model.FitLogisticModel(X, y, 20));
    ASSERT_EQ(model.B.dim, 1);
    EXPECT_NEAR(model.B[0], log(3.0), 1e-12);
    ASSERT_EQ(model.covB.rows, 1);
    ASSERT_EQ(model.covB.cols, 1);
    EXPECT_NEAR(model.covB[0][0], 4.0 / 3.0, 1e-9);
    EXPECT_NEAR(model.GetDeviance(X, y), -2.0 * (3.0 * log(0.75) + log(0.25)), 1e-12);
}

TEST(LogisticRegression, TakesTheCovarianceFromTheWeightsOfTheLastIteration)
{
    // Newton steps for the intercept of three cases and one control, from 0:
    // 1, 0.0963391237638, 0.00227187504174, 1.28986213066e-06 and 4.2e-13, so the fifth
    // iteration converges; its weights come from b = 1.0986122886676937, where
    // 1 / (4 pi (1 - pi)) = 1.333333333333056 rather than 4 / 3.
    Matrix X;
    Vector y;
    MakeData({{1}, {1}, {1}, {1}}, {1, 1, 1, 0}, X, y);

    LogisticRegression model;
    ASSERT_TRUE(model.FitLogisticModel(X, y, 20));
    EXPECT_NEAR(model.covB[0][0], 1.333333333333056, 2e-15);

    // Four iterations end at a step of 1.3e-06, just above the tolerance.
    EXPECT_FALSE(model.FitLogisticModel(X, y, 4));
    EXPECT_TRUE(model.FitLogisticModel(X, y, 5));
}

TEST(LogisticRegression, NeverConvergesWithoutCases)
{
    Matrix X;
    Vector y;
    MakeData({{1}, {1}, {1}, {1}}, {0, 0, 0, 0}, X, y);

    LogisticRegression model;
    const int limits[] = {1, 20, 100, 2000};
    for (int limit : limits)
    {
        SCOPED_TRACE(limit);
        EXPECT_FALSE(model.FitLogisticModel(X, y, limit));
    }
}

TEST(LogisticRegression, FailsOnASingularInformationMatrix)
{
    struct Case { const char* name; std::vector<std::vector<double>> rows; };
    const Case cases[] = {
        {"two columns of ones", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}},
        {"a column of zeros", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},
        {"no observations", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix X;
        Vector y;
        MakeData(c.rows, {1, 0, 1, 0}, X, y);
        if (c.rows.empty())
            X.Dimension(0, 2);

        LogisticRegression model;
        EXPECT_FALSE(model.FitLogisticModel(X, y, 20));
        // The first trial decomposition fails, before any step is taken.
        ASSERT_EQ(model.B.dim, 2);
        EXPECT_EQ(model.B[0], 0.0);
        EXPECT_EQ(model.B[1], 0.0);
    }
}

TEST(LogisticRegression, FailsOnPerfectlySeparatedData)
{
    Matrix X;
    Vector y;
    MakeData({{1, -2}, {1, -1}, {1, 1}, {1, 2}}, {0, 0, 1, 1}, X, y);

    LogisticRegression model;
    EXPECT_FALSE(model.FitLogisticModel(X, y, 20));
    EXPECT_FALSE(model.FitLogisticModel(X, y, 5000));
}

TEST(LogisticRegression, NeedsAtLeastOneIteration)
{
    Matrix X;
    Vector y;
    LogisticRegression model;

    MakeData({{1}, {1}, {1}, {1}}, {1, 1, 1, 0}, X, y);
    EXPECT_FALSE(model.FitLogisticModel(X, y, 0));
    EXPECT_FALSE(model.FitLogisticModel(X, y, -3));

    // One case and one control: the estimate is 0, where the first step is exactly 0.
    MakeData({{1}, {1}}, {1, 0}, X, y);
    EXPECT_FALSE(model.FitLogisticModel(X, y, 0));
    ASSERT_TRUE(model.FitLogisticModel(X, y, 1));
    EXPECT_EQ(model.B[0], 0.0);
    // 1 / (2 * 0.25)
    EXPECT_NEAR(model.covB[0][0], 2.0, 1e-15);
    EXPECT_NEAR(model.GetDeviance(X, y), 4.0 * log(2.0), 1e-15);
}

TEST(LogisticRegression, MatchesAReferenceFit)
{
    Matrix X;
    Vector y;
    MakeReferenceData(4, X, y);

    LogisticRegression model;
    ASSERT_TRUE(model.FitLogisticModel(X, y, 20));
    ASSERT_EQ(model.B.dim, 4);
    ASSERT_EQ(model.covB.rows, 4);
    ASSERT_EQ(model.covB.cols, 4);
    for (int j = 0; j < 4; j++)
    {
        SCOPED_TRACE(j);
        EXPECT_NEAR(model.B[j], fullCoefficients[j],
                    relativeTolerance * fabs(fullCoefficients[j]));
        EXPECT_NEAR(sqrt(model.covB[j][j] + 1e-30), fullStandardErrors[j],
                    relativeTolerance * fullStandardErrors[j]);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(model.covB[j][k], fullCovariance[j][k],
                        relativeTolerance * fabs(fullCovariance[j][k]))
                << k;
    }
    EXPECT_NEAR(model.GetDeviance(X, y), fullDeviance, relativeTolerance * fullDeviance);
}

TEST(LogisticRegression, MatchesAReferenceFitWithoutTheDosage)
{
    Matrix X;
    Vector y;
    MakeReferenceData(3, X, y);

    LogisticRegression model;
    ASSERT_TRUE(model.FitLogisticModel(X, y, 20));
    for (int j = 0; j < 3; j++)
    {
        SCOPED_TRACE(j);
        EXPECT_NEAR(model.B[j], nullCoefficients[j],
                    relativeTolerance * fabs(nullCoefficients[j]));
        EXPECT_NEAR(sqrt(model.covB[j][j] + 1e-30), nullStandardErrors[j],
                    relativeTolerance * nullStandardErrors[j]);
    }
    EXPECT_NEAR(model.GetDeviance(X, y), nullDeviance, relativeTolerance * nullDeviance);
}

TEST(LogisticRegression, GivesTheSameResultsWhenReusedForOtherShapes)
{
    Matrix X;
    Vector y;
    MakeReferenceData(4, X, y);
    LogisticRegression first;
    ASSERT_TRUE(first.FitLogisticModel(X, y, 20));
    double firstDeviance = first.GetDeviance(X, y);

    // The same object after fits of other shapes, successful and failed.
    LogisticRegression reused;
    Matrix small;
    Vector smallY;
    MakeData({{1, 0.5}, {1, -1}, {1, 2}, {1, 0}, {1, 1}}, {1, 0, 1, 0, 0}, small, smallY);
    EXPECT_TRUE(reused.FitLogisticModel(small, smallY, 20));
    MakeData({{1}, {1}, {1}}, {0, 0, 0}, small, smallY);
    EXPECT_FALSE(reused.FitLogisticModel(small, smallY, 20));
    Matrix nullX;
    MakeReferenceData(3, nullX, y);
    EXPECT_TRUE(reused.FitLogisticModel(nullX, y, 20));

    ASSERT_TRUE(reused.FitLogisticModel(X, y, 20));
    for (int j = 0; j < 4; j++)
    {
        EXPECT_EQ(reused.B[j], first.B[j]) << j;
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(reused.covB[j][k], first.covB[j][k]) << j << ", " << k;
    }
    EXPECT_EQ(reused.GetDeviance(X, y), firstDeviance);
}

TEST(LogisticRegression, ReadsOnlyTheFirstRowsOfALongerResponse)
{
    Matrix X;
    Vector y;
    MakeData({{1}, {1}, {1}, {1}}, {1, 1, 1, 0, 0, 0, 0, 0}, X, y);

    LogisticRegression model;
    ASSERT_TRUE(model.FitLogisticModel(X, y, 20));
    EXPECT_NEAR(model.B[0], log(3.0), 1e-12);
}

TEST(LogisticRegression, CountsOnlyAResponseOfExactlyOneAsACase)
{
    Matrix X;
    Vector y;
    MakeData({{1}, {1}, {1}, {1}}, {1, 0, 0.5, 2}, X, y);

    LogisticRegression model;
    model.B.Dimension(1);
    model.B[0] = log(3.0);
    // pi = 0.75 everywhere: one case, three controls.
    EXPECT_NEAR(model.GetDeviance(X, y), -2.0 * (log(0.75) + 3.0 * log(0.25)), 1e-12);

    model.B[0] = 0.0;
    EXPECT_NEAR(model.GetDeviance(X, y), 8.0 * log(2.0), 1e-12);
}

TEST(LogisticRegression, GivesAnInfiniteDevianceForAnImpossibleResponse)
{
    Matrix X;
    Vector y;
    MakeData({{1}, {1}}, {1, 0}, X, y);

    LogisticRegression model;
    model.B.Dimension(1);
    model.B[0] = 1000.0;
    double deviance = model.GetDeviance(X, y);
    EXPECT_TRUE(isinf(deviance));
    EXPECT_GT(deviance, 0.0);
}

TEST(LogisticRegression, FitsOneRateToEachGroupOfAnIndicatorDesign)
{
    // Columns that are the indicators of disjoint groups: the estimates are the logits of
    // the groups' case fractions, the covariance is diagonal with 1 / (n pi (1 - pi)), and
    // the deviance sums -2 (c ln pi + (n - c) ln (1 - pi)). Models of up to eight columns
    // and of more, and group sizes that leave a few observations over after the blocks of
    // four, all take the same way.
    for (int groups : {1, 2, 3, 5, 8, 9, 11})
    {
        SCOPED_TRACE(groups);
        std::vector<int> sizes, cases;
        for (int g = 0; g < groups; g++)
        {
            sizes.push_back(5 + (g * 7) % 6);
            cases.push_back(1 + (g * 5) % (sizes.back() - 1));
        }
        std::vector<std::vector<double>> rows;
        std::vector<double> responses;
        for (int g = 0; g < groups; g++)
            for (int i = 0; i < sizes[g]; i++)
            {
                std::vector<double> row(groups, 0.0);
                row[g] = 1.0;
                rows.push_back(row);
                responses.push_back(i < cases[g] ? 1.0 : 0.0);
            }
        Matrix X;
        Vector y;
        MakeData(rows, responses, X, y);

        LogisticRegression model;
        ASSERT_TRUE(model.FitLogisticModel(X, y, 20));
        double deviance = 0;
        for (int g = 0; g < groups; g++)
        {
            double n = sizes[g], c = cases[g], pi = c / n;
            EXPECT_NEAR(model.B[g], log(pi / (1 - pi)), 1e-9) << g;
            EXPECT_NEAR(model.covB[g][g], 1.0 / (n * pi * (1 - pi)), 1e-6) << g;
            for (int h = 0; h < groups; h++)
            {
                if (h == g)
                    continue;
                EXPECT_NEAR(model.covB[g][h], 0.0, 1e-12) << g << ", " << h;
            }
            deviance += -2.0 * (c * log(pi) + (n - c) * log(1 - pi));
        }
        EXPECT_NEAR(model.GetDeviance(X, y), deviance, 1e-9);
    }
}

TEST(LogisticRegression, FitsADesignGivenByColumnsAsTheSameMatrix)
{
    Matrix X;
    Vector y;
    MakeReferenceData(4, X, y);
    std::vector<std::vector<double>> values(4, std::vector<double>(200));
    std::vector<const double*> columns;
    for (int j = 0; j < 4; j++)
    {
        for (int i = 0; i < 200; i++)
            values[j][i] = X[i][j];
        columns.push_back(values[j].data());
    }

    LogisticRegression byMatrix, byColumns;
    ASSERT_TRUE(byMatrix.FitLogisticModel(X, y, 20));
    ASSERT_TRUE(byColumns.FitColumns(columns.data(), 4, y.data, 200, 20));
    for (int j = 0; j < 4; j++)
    {
        EXPECT_EQ(byColumns.B[j], byMatrix.B[j]) << j;
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(byColumns.covB[j][k], byMatrix.covB[j][k]) << j << ", " << k;
    }
    EXPECT_EQ(byColumns.GetDevianceColumns(columns.data(), 4, y.data, 200),
              byMatrix.GetDeviance(X, y));
    EXPECT_NEAR(byColumns.GetDevianceColumns(columns.data(), 4, y.data, 200), fullDeviance,
                relativeTolerance * fullDeviance);
}

namespace {

// A simulated design by columns: an intercept, p - 2 covariates and a dosage in [0, 2] with
// three decimals (p = 1: the intercept alone, p = 2: intercept and dosage), responses drawn
// from the logistic model with the given intercept and dosage effect, and every row i with
// i % dropEvery == 1 left out (as the rows of missing dosages are; 0 keeps every row).
struct Simulated
{
    int n = 0, p = 0;
    std::vector<std::vector<double>> values;
    std::vector<const double*> columns;
    std::vector<double> y;
};

Simulated Simulate(int rows, int p, double intercept, double effect, int dropEvery)
{
    uint64_t state = 0x9e3779b97f4a7c15u + (uint64_t)rows * 131 + p;
    auto uniform = [&state]() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return (double)(state >> 11) / 9007199254740992.0;
    };
    Simulated s;
    s.p = p;
    s.values.assign(p, std::vector<double>());
    for (int i = 0; i < rows; i++)
    {
        std::vector<double> row(p);
        row[0] = 1.0;
        for (int j = 1; j < p - 1; j++)
            row[j] = (uniform() + uniform() + uniform() - 1.5) * (j + 1);
        if (p > 1)
            row[p - 1] = floor(uniform() * 2000.0 + 0.5) / 1000.0;
        double eta = intercept + (p > 1 ? effect * row[p - 1] : 0.0);
        for (int j = 1; j < p - 1; j++)
            eta += 0.1 * row[j];
        double response = uniform() < 1.0 / (1.0 + exp(-eta)) ? 1.0 : 0.0;
        if (dropEvery > 0 && i % dropEvery == 1)
            continue;
        for (int j = 0; j < p; j++)
            s.values[j].push_back(row[j]);
        s.y.push_back(response);
    }
    s.n = (int)s.y.size();
    for (int j = 0; j < p; j++)
        s.columns.push_back(s.values[j].data());
    return s;
}

// Everything a fit gives, as bits.
struct Outcome
{
    bool fitted = false;
    std::vector<uint64_t> bits; // B, covB when fitted, the deviance, the deviance at 100 B
};

void AddBits(Outcome& o, double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    o.bits.push_back(bits);
}

Outcome FitOn(const Simulated& s, LogisticRegression::Kernel kernel)
{
    LogisticRegression model;
    EXPECT_TRUE(model.UseKernel(kernel));
    Outcome o;
    o.fitted = model.FitColumns(s.columns.data(), s.p, s.y.data(), s.n, 20);
    // After a failed fit B is not specified by the interface, but it is still a result of
    // the same operations, so it is compared too.
    for (int j = 0; j < s.p; j++)
        AddBits(o, model.B[j]);
    if (o.fitted)
        for (int j = 0; j < s.p; j++)
            for (int k = 0; k < s.p; k++)
                AddBits(o, model.covB[j][k]);
    AddBits(o, model.GetDevianceColumns(s.columns.data(), s.p, s.y.data(), s.n));
    // Far-off coefficients, so that exp overflows and underflows and log meets 0.
    for (int j = 0; j < s.p; j++)
        model.B[j] *= 100.0;
    AddBits(o, model.GetDevianceColumns(s.columns.data(), s.p, s.y.data(), s.n));
    return o;
}

} // namespace

TEST(LogisticRegression, RunsTheSameOnEveryKernel)
{
    LogisticRegression probe;
    if (!probe.UseKernel(LogisticRegression::Kernel::Avx2))
        GTEST_SKIP() << "SKIPPED: this processor has no AVX2, so only the 128-bit kernel runs";
    // The 512-bit kernel is compared too where the processor has AVX-512.
    std::vector<LogisticRegression::Kernel> wider = {LogisticRegression::Kernel::Avx2};
    if (probe.UseKernel(LogisticRegression::Kernel::Avx512))
        wider.push_back(LogisticRegression::Kernel::Avx512);
    else
        printf("SKIPPED: this processor has no AVX-512, so its kernel is not compared\n");

    struct Case
    {
        const char* design;
        int rows, p;
        double intercept, effect;
        int dropEvery;
        bool fits;
    };
    const Case cases[] = {
        {"intercept only, 4 rows", 4, 1, 0.5, 0.0, 0, true},
        {"intercept only, 7 rows", 7, 1, 0.5, 0.0, 0, true},
        {"intercept and dosage, 9 rows", 9, 2, -0.3, 0.8, 0, true},
        {"intercept and dosage, 5 rows of 6", 6, 2, -0.3, 0.8, 5, true},
        {"null model of two covariates, 4999 rows", 4999, 3, -0.4, 0.0, 0, true},
        {"two covariates and a dosage, missing-free", 4944, 4, -0.4, 0.5, 0, true},
        {"two covariates and a dosage, missing dosages", 4944, 4, -0.4, 0.5, 7, true},
        {"four covariates and a dosage, 203 rows", 203, 6, 0.2, -0.7, 0, true},
        {"six covariates and a dosage, 1002 rows", 1002, 8, 0.2, 0.3, 0, true},
        {"seven covariates and a dosage, 1001 rows", 1001, 9, -1.0, 0.3, 0, true},
        {"nine covariates and a dosage, missing dosages", 1500, 11, -1.0, 0.3, 3, true},
        // Rows of 8k + 4 and 8k + 5 observations end in a block of four and one single
        // observation on the 512-bit kernel.
        {"two covariates and a dosage, 8k + 5 rows", 1013, 4, -0.4, 0.5, 0, true},
        {"two covariates and a dosage, 8k + 4 rows", 260, 4, -0.4, 0.5, 0, true},
        {"a dosage that separates cases and controls", 101, 2, -60.0, 60.0, 0, false},
        {"no cases", 99, 3, -60.0, 0.0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.design);
        Simulated s = Simulate(c.rows, c.p, c.intercept, c.effect, c.dropEvery);
        // The design as given (the intercept, a column of ones, first) and with the first
        // two columns swapped, so that column 0 is not the intercept.
        Simulated swapped = s;
        if (s.p > 1)
        {
            std::swap(swapped.values[0], swapped.values[1]);
            swapped.columns[0] = swapped.values[0].data();
            swapped.columns[1] = swapped.values[1].data();
        }
        for (const Simulated* design : {&s, &swapped})
        {
            Outcome narrow = FitOn(*design, LogisticRegression::Kernel::Vector128);
            EXPECT_EQ(narrow.fitted, c.fits);
            for (LogisticRegression::Kernel kernel : wider)
            {
                Outcome wide = FitOn(*design, kernel);
                EXPECT_EQ(wide.fitted, c.fits);
                ASSERT_EQ(wide.bits.size(), narrow.bits.size());
                for (size_t k = 0; k < wide.bits.size(); k++)
                    EXPECT_EQ(wide.bits[k], narrow.bits[k])
                        << "value " << k << " of " << s.n << " rows, kernel " << (int)kernel
                        << (design == &s ? "" : ", columns swapped");
            }
        }
    }
}

TEST(LogisticRegression, ComputesTheDevianceOfEveryObservationOnEveryKernel)
{
    // n from 1 to 9 covers every remainder of the blocks of four; the reference sums the
    // same terms in long double.
    for (LogisticRegression::Kernel kernel :
         {LogisticRegression::Kernel::Avx512, LogisticRegression::Kernel::Avx2,
          LogisticRegression::Kernel::Vector128})
    {
        LogisticRegression model;
        if (!model.UseKernel(kernel))
        {
            printf("SKIPPED: this processor lacks kernel %d\n", (int)kernel);
            continue;
        }
        for (int n = 1; n <= 17; n++)
        {
            Simulated s = Simulate(n, 2, 0.1, 0.9, 0);
            model.B.Dimension(2);
            model.B[0] = -0.25;
            model.B[1] = 1.5;
            long double sum = 0.0L;
            for (int i = 0; i < n; i++)
            {
                long double prob = 1.0L / (1.0L + expl(-(-0.25L + 1.5L * s.values[1][i])));
                sum += logl(s.y[i] == 1 ? prob : 1.0L - prob);
            }
            double expected = (double)(-2.0L * sum);
            EXPECT_NEAR(model.GetDevianceColumns(s.columns.data(), 2, s.y.data(), n), expected,
                        1e-14 * expected)
                << n << " rows";
        }
    }
}

TEST(LogisticRegression, ChoosesAKernelOnRequest)
{
    LogisticRegression model;
    EXPECT_TRUE(model.UseKernel(LogisticRegression::Kernel::Vector128));
    EXPECT_TRUE(model.UseKernel(LogisticRegression::Kernel::Automatic));
    // The AVX2 kernel is there exactly where the processor has AVX2, the AVX-512 one where
    // it has AVX-512 F, VL, DQ, BW and CD.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TARNWICK_NO_AVX2)
    EXPECT_EQ(model.UseKernel(LogisticRegression::Kernel::Avx2),
              (bool)__builtin_cpu_supports("avx2"));
    EXPECT_EQ(model.UseKernel(LogisticRegression::Kernel::Avx512),
              __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                  __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                  __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd"));
#else
    EXPECT_FALSE(model.UseKernel(LogisticRegression::Kernel::Avx2));
    EXPECT_FALSE(model.UseKernel(LogisticRegression::Kernel::Avx512));
#endif
}
