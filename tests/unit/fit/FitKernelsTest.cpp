/*
 * Checks the logistic regression sums (information matrix, score, deviance) two ways: against long
 * double arithmetic within a tolerance, and bit for bit between instruction sets. A generated
 * Study supplies columns, responses and optional offsets; PassOn runs one pass of the kernels over
 * it and Reference computes the same quantities term by term. Accuracy is measured on the 128-bit
 * kernel, and the wider ones are then held to its exact bits, so they inherit the result.
 * Instruction sets other than the 128-bit one are used after asking whether the processor runs
 * them. The last test repeats the scheme on whole fits through LogisticRegression, with
 * ReferenceFit as the yardstick.
 */
#include "fit/FitKernels.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <vector>

#include "fit/LogisticRegression.h"

namespace {

typedef LogisticKernels::Isa Isa;

// A design of p columns (an intercept, then covariates on growing scales, the last a dosage
// from 0 to 2) over n observations, responses from a logistic model of them.
struct Study
{
    int n = 0, p = 0;
    std::vector<std::vector<double>> values;
    // Points into the buffers of values. Moving a study keeps these pointers good, but a copy
    // still points into the study it was copied from, which must therefore outlive it.
    std::vector<const double*> columns;
    std::vector<double> y;

    // Added to the linear predictor, one per observation; empty means the study has none.
    std::vector<double> offset;

    LogisticKernels::Design Design() const
    {
        // An empty vector is turned into an explicit null pointer, because data() of an empty
        // vector need not be null. The pointers refer to this study's vectors, which must not be
        // resized while the design is in use.
        return {columns.data(), p, y.data(), n, offset.empty() ? nullptr : offset.data()};
    }
};

// Offsets of the observations of s: -1 to 1.
void AddOffsets(Study& s)
{
    s.offset.resize(s.n);
    // 37 and 201 have no common factor, so 201 consecutive observations take 201 different
    // offsets. The first three are -1, -0.63 and -0.26.
    for (int i = 0; i < s.n; i++)
        s.offset[i] = ((i * 37) % 201 - 100) / 100.0;
}

// The generator is seeded from n and p alone, so the same sizes give the same study on every run
// and a failure can be reproduced from the sizes in its message.
Study MakeStudy(int n, int p)
{
    uint64_t state = 0x9e3779b97f4a7c15u + (uint64_t)n * 977 + p;
    auto uniform = [&state]() {
        // Unsigned arithmetic wraps modulo 2^64, which the generator relies on.
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The shift leaves 53 bits, which a double holds exactly; dividing by 2^53 gives a value
        // from 0 up to but not including 1.
        return (double)(state >> 11) / 9007199254740992.0;
    };
    Study s;
    s.n = n;
    s.p = p;
    s.values.assign(p, std::vector<double>(n));
    s.y.resize(n);
    for (int i = 0; i < n; i++)
    {
        double eta = -1.0;
        for (int j = 0; j < p; j++)
        {
            // The width cycles with the column number: column 4 runs from -2.5 to 2.5, column 5
            // from -0.5 to 0.5. The last column draws here too and is then overwritten by a second
            // draw, so changing the order of draws changes all later data. The dosage is rounded
            // to three decimals: a draw of 0.61234 gives floor(1225.18) / 1000 = 1.225. With p = 1
            // the only column stays the intercept.
            double x = j == 0 ? 1.0 : (uniform() - 0.5) * (1 + j % 5);
            if (j > 0 && j == p - 1)
                x = floor(uniform() * 2000.0 + 0.5) / 1000.0;
            // The effect is divided by the column's scale, so each covariate but the dosage moves
            // eta by at most 0.2 either way, however wide its values are.
            s.values[j][i] = x;
            if (j > 0)
                eta += 0.4 * x / (1 + j % 5);
        }
        s.y[i] = uniform() < 1.0 / (1.0 + exp(-eta)) ? 1.0 : 0.0;
    }
    // Taken only once the values are complete, since resizing a column could move its buffer.
    for (int j = 0; j < p; j++)
        s.columns.push_back(s.values[j].data());
    return s;
}

// Fixed coefficients that mix signs, sizes and exact zeros: -1, 0, 0.2, -0.075, 0.06, -0.6 for the
// first six. The intercept keeps the vector from being all zero at any p.
std::vector<double> SomeCoefficients(int p)
{
    std::vector<double> b(p);
    for (int j = 0; j < p; j++)
        b[j] = j == 0 ? -1.0 : 0.3 * ((j * 7) % 5 - 2) / (1 + j % 5);
    return b;
}

// What one pass gives: the information matrix, the score and the deviance.
struct Sums
{
    // The matrix is p by p, stored row by row: element (l, m) is at l * p + m.
    std::vector<double> information, score;
    double deviance = 0;
};

// Uses a new kernels object each time, so nothing carries over from an earlier pass. The flag zero
// states that all of b is 0; callers must set it only together with such a b. The processor must
// be able to run isa.
Sums PassOn(const Study& s, const std::vector<double>& b, Isa isa, bool zero)
{
    LogisticKernels kernels;
    kernels.Use(isa);
    Sums r;
    r.information.resize((size_t)s.p * s.p);
    r.score.resize(s.p);
    kernels.Iterate(s.Design(), b.data(), zero, r.information.data(), r.score.data(),
                    &r.deviance);
    return r;
}

// The textbook sums in long double, observation by observation.
Sums Reference(const Study& s, const std::vector<double>& b)
{
    const int p = s.p;
    // Everything is accumulated in long double and rounded to double once, at the end, which keeps
    // the reference's own rounding out of the comparison as far as the type allows.
    std::vector<long double> information((size_t)p * p, 0), score(p, 0);
    long double logLikelihood = 0;
    for (int i = 0; i < s.n; i++)
    {
        long double eta = s.offset.empty() ? 0 : s.offset[i];
        for (int j = 0; j < p; j++)
            eta += (long double)s.values[j][i] * b[j];
        // w is the variance of a response with probability pi, the weight of the observation in
        // the information matrix.
        long double pi = 1 / (1 + expl(-eta)), w = pi * (1 - pi);
        for (int l = 0; l < p; l++)
        {
            for (int m = 0; m < p; m++)
                information[(size_t)l * p + m] += w * s.values[l][i] * s.values[m][i];
            score[l] += s.values[l][i] * (s.y[i] - pi);
        }
        // Responses are exactly 0 or 1, so each observation adds a single logarithm: that of the
        // probability of what was observed.
        logLikelihood += logl(s.y[i] == 1 ? pi : 1 - pi);
    }
    Sums r;
    r.information.assign(information.begin(), information.end());
    r.score.assign(score.begin(), score.end());
    r.deviance = (double)(-2 * logLikelihood);
    return r;
}

std::vector<Isa> Others()
{
    // Stays empty where neither wider set runs; loops over the result then compare nothing and the
    // test still passes, which is why each omission is printed.
    std::vector<Isa> others;
    for (Isa isa : {Isa::Avx2, Isa::Avx512})
        if (LogisticKernels::Runs(isa))
            others.push_back(isa);
        else
            printf("SKIPPED: this processor lacks instruction set %d, so it is not compared\n",
                   (int)isa);
    return others;
}

bool SameBits(double a, double b)
{
    // Stricter than == in telling 0.0 from -0.0, and unlike it in accepting two NaNs of the same
    // bits.
    return memcmp(&a, &b, sizeof a) == 0;
}

// Observation counts: fewer than a vector, one tile and a remainder of 1 to 3, several
// tiles and a remainder of a block of four on the 512-bit vectors.
const int counts[] = {3, 263, 1029};

} // namespace

// Holds the 128-bit kernel to Reference for each column count from 1 to 40, so that every
// remainder of the columns after blocking is met. The wider kernels are not run here.
TEST(FitKernels, SumsAsTheTextbookDoesAtEveryWidth)
{
    // Tolerance: the partial sums round each term and sum in double; relative to the largest
    // element of the matrix (or of the score), 1e-12 leaves a wide margin over that.
    for (int n : counts)
        for (int p = 1; p <= 40; p++)
        {
            SCOPED_TRACE(testing::Message() << n << " observations, " << p << " columns");
            Study s = MakeStudy(n, p);
            std::vector<double> b = SomeCoefficients(p);
            Sums got = PassOn(s, b, Isa::Vector128, false), want = Reference(s, b);
            // The tiny start value keeps the score's scale above zero even if every element were
            // 0.
            double largest = 0, largestScore = 1e-300;
            for (double x : want.information)
                largest = fmax(largest, fabs(x));
            for (double x : want.score)
                largestScore = fmax(largestScore, fabs(x));
            for (size_t k = 0; k < want.information.size(); k++)
                ASSERT_NEAR(got.information[k], want.information[k], 1e-12 * largest) << k;
            // The score adds n terms of both signs that largely cancel near a solution, so its
            // rounding error follows the size of the terms rather than of the result. Adding n to
            // the scale allows for that.
            for (int m = 0; m < p; m++)
                ASSERT_NEAR(got.score[m], want.score[m], 1e-12 * (largestScore + n)) << m;
            ASSERT_NEAR(got.deviance, want.deviance, 1e-12 * want.deviance);
            // Both triangles are given, and equal.
            for (int l = 0; l < p; l++)
                for (int m = 0; m < l; m++)
                    ASSERT_TRUE(SameBits(got.information[(size_t)l * p + m],
                                         got.information[(size_t)m * p + l]));
        }
}

// Floating-point addition depends on its order, so equal bits require each kernel to group the
// terms alike whatever its vector width. Both the general pass and the one told that all
// coefficients are 0 are compared.
TEST(FitKernels, GivesTheSameBitsOnEveryInstructionSet)
{
    for (Isa isa : Others())
        for (int n : counts)
            for (int p = 1; p <= 40; p++)
                for (bool zero : {false, true})
                {
                    SCOPED_TRACE(testing::Message() << n << " observations, " << p
                                                    << " columns, instruction set " << (int)isa
                                                    << (zero ? ", all coefficients 0" : ""));
                    Study s = MakeStudy(n, p);
                    std::vector<double> b =
                        zero ? std::vector<double>(p, 0.0) : SomeCoefficients(p);
                    Sums narrow = PassOn(s, b, Isa::Vector128, zero);
                    Sums wide = PassOn(s, b, isa, zero);
                    for (size_t k = 0; k < narrow.information.size(); k++)
                        ASSERT_TRUE(SameBits(narrow.information[k], wide.information[k])) << k;
                    for (int m = 0; m < p; m++)
                        ASSERT_TRUE(SameBits(narrow.score[m], wide.score[m])) << m;
                    ASSERT_TRUE(SameBits(narrow.deviance, wide.deviance));
                }
}

TEST(FitKernels, AddsTheOffsetsToTheLinearPredictor)
{
    std::vector<Isa> isas = Others();
    // Included so that the separate deviance pass below is checked on the 128-bit kernel as well;
    // its Iterate comparison is merely with itself.
    isas.push_back(Isa::Vector128);
    for (int n : counts)
        for (int p : {1, 2, 7, 13, 20, 33})
        {
            SCOPED_TRACE(testing::Message() << n << " observations, " << p << " columns");
            Study s = MakeStudy(n, p);
            std::vector<double> b = SomeCoefficients(p);
            // Offsets of zero give the bits of no offsets, at all-zero coefficients too.
            Study zeros = s;
            // The copy's column pointers still lead to the values of s, which stays in scope and
            // whose values do not change.
            zeros.offset.assign(n, 0.0);
            for (bool zero : {false, true})
            {
                std::vector<double> at = zero ? std::vector<double>(p, 0.0) : b;
                Sums none = PassOn(s, at, Isa::Vector128, zero);
                Sums zeroOffsets = PassOn(zeros, at, Isa::Vector128, zero);
                for (size_t k = 0; k < none.information.size(); k++)
                    ASSERT_TRUE(SameBits(none.information[k], zeroOffsets.information[k])) << k;
                for (int m = 0; m < p; m++)
                    ASSERT_TRUE(SameBits(none.score[m], zeroOffsets.score[m])) << m;
                ASSERT_TRUE(SameBits(none.deviance, zeroOffsets.deviance));
            }
            // Offsets that are not zero: the textbook sums, and the same bits everywhere.
            AddOffsets(s);
            // Must follow AddOffsets, since Reference takes the offsets from the study.
            Sums want = Reference(s, b);
            Sums narrow = PassOn(s, b, Isa::Vector128, false);
            double largest = 0;
            for (double x : want.information)
                largest = fmax(largest, fabs(x));
            for (size_t k = 0; k < want.information.size(); k++)
                ASSERT_NEAR(narrow.information[k], want.information[k], 1e-12 * largest) << k;
            for (int m = 0; m < p; m++)
                ASSERT_NEAR(narrow.score[m], want.score[m], 1e-12 * n) << m;
            ASSERT_NEAR(narrow.deviance, want.deviance, 1e-12 * want.deviance);
            for (Isa isa : isas)
                for (bool zero : {false, true})
                {
                    // With zero coefficients the predictor is the offset alone, not 0, so a
                    // shortcut for zero coefficients that assumed pi = 0.5 would show up against
                    // the deviance pass, which is not given the flag.
                    std::vector<double> at = zero ? std::vector<double>(p, 0.0) : b;
                    Sums a = PassOn(s, at, Isa::Vector128, zero), c = PassOn(s, at, isa, zero);
                    for (size_t k = 0; k < a.information.size(); k++)
                        ASSERT_TRUE(SameBits(a.information[k], c.information[k])) << k;
                    for (int m = 0; m < p; m++)
                        ASSERT_TRUE(SameBits(a.score[m], c.score[m])) << m;
                    ASSERT_TRUE(SameBits(a.deviance, c.deviance));
                    LogisticKernels kernels;
                    kernels.Use(isa);
                    // The deviance pass must reproduce the bits of the deviance that Iterate gave
                    // on the 128-bit kernel, so either can stand in for the other.
                    ASSERT_TRUE(SameBits(kernels.Deviance(s.Design(), at.data()), a.deviance));
                }
        }
}

TEST(FitKernels, GivesTheDevianceOfItsPassAsTheDeviancePassDoes)
{
    for (Isa isa : {Isa::Vector128, Isa::Avx2, Isa::Avx512})
    {
        // Asked before Use, as the kernel's instructions cannot be executed on a processor without
        // them.
        if (!LogisticKernels::Runs(isa))
            continue;
        for (int n : counts)
            for (int p : {1, 4, 13, 20, 40})
            {
                Study s = MakeStudy(n, p);
                std::vector<double> b = SomeCoefficients(p);
                LogisticKernels kernels;
                kernels.Use(isa);
                EXPECT_TRUE(SameBits(PassOn(s, b, isa, false).deviance,
                                     kernels.Deviance(s.Design(), b.data())))
                    << n << " observations, " << p << " columns, instruction set " << (int)isa;
            }
    }
}

TEST(FitKernels, ReusedOnASmallerDesignGivesWhatAFreshObjectGives)
{
    // The working storage of a wide fit is kept for a narrow one; what it held must not leak.
    for (Isa isa : {Isa::Vector128, Isa::Avx2, Isa::Avx512})
    {
        if (!LogisticKernels::Runs(isa))
            continue;
        LogisticKernels reused;
        reused.Use(isa);
        Study wide = MakeStudy(1029, 37), narrow = MakeStudy(263, 5);
        std::vector<double> bw = SomeCoefficients(37), bn = SomeCoefficients(5);
        // Sized for the wide design and used for both. The narrow pass packs its 5 by 5 matrix
        // into the first 25 elements, with rows 5 apart rather than 37, and its score into the
        // first 5; the rest is left out of the comparison.
        std::vector<double> information(37 * 37), score(37);
        // The wide pass comes first to fill the working storage. No deviance is requested here
        // while PassOn does request it, so the sums must not depend on that either.
        reused.Iterate(wide.Design(), bw.data(), false, information.data(), score.data(), nullptr);
        reused.Iterate(narrow.Design(), bn.data(), false, information.data(), score.data(),
                       nullptr);
        Sums fresh = PassOn(narrow, bn, isa, false);
        for (int k = 0; k < 25; k++)
            EXPECT_TRUE(SameBits(information[k], fresh.information[k])) << k;
        for (int m = 0; m < 5; m++)
            EXPECT_TRUE(SameBits(score[m], fresh.score[m])) << m;
    }
}

namespace {

// A plain Newton-Raphson fit in long double from all-zero coefficients, to convergence.
bool ReferenceFit(const Study& s, std::vector<long double>& b, std::vector<long double>& cov)
{
    const int p = s.p;
    b.assign(p, 0);
    // Gives up with false after 50 rounds without convergence.
    for (int round = 0; round < 50; round++)
    {
        // The information matrix and the score at the current b, rebuilt in each round because the
        // elimination below destroys a.
        std::vector<long double> a((size_t)p * p, 0), g(p, 0);
        for (int i = 0; i < s.n; i++)
        {
            // Offsets are not read here, so only a study without them may be passed.
            long double eta = 0;
            for (int j = 0; j < p; j++)
                eta += s.values[j][i] * b[j];
            long double pi = 1 / (1 + expl(-eta)), w = pi * (1 - pi);
            for (int l = 0; l < p; l++)
            {
                for (int m = 0; m < p; m++)
                    a[(size_t)l * p + m] += w * s.values[l][i] * s.values[m][i];
                g[l] += s.values[l][i] * (s.y[i] - pi);
            }
        }
        // The inverse by Gauss-Jordan elimination (the matrix is positive definite).
        cov.assign((size_t)p * p, 0);
        for (int j = 0; j < p; j++)
            cov[(size_t)j * p + j] = 1;
        for (int c = 0; c < p; c++)
        {
            long double pivot = a[(size_t)c * p + c];
            // Written as a negation so that a NaN pivot fails too, not just a zero or negative
            // one.
            if (!(pivot > 0))
                return false;
            // The pivot was copied first because this loop overwrites it with 1 at k = c. The same
            // operations on cov turn the identity into the inverse.
            for (int k = 0; k < p; k++)
            {
                a[(size_t)c * p + k] /= pivot;
                cov[(size_t)c * p + k] /= pivot;
            }
            for (int r = 0; r < p; r++)
                if (r != c)
                {
                    // Copied for the same reason: the element becomes 0 at k = c, while the later
                    // columns still need the factor.
                    long double f = a[(size_t)r * p + c];
                    for (int k = 0; k < p; k++)
                    {
                        a[(size_t)r * p + k] -= f * a[(size_t)c * p + k];
                        cov[(size_t)r * p + k] -= f * cov[(size_t)c * p + k];
                    }
                }
        }
        long double step = 0;
        for (int j = 0; j < p; j++)
        {
            // The Newton step is the inverse information times the score. For an intercept alone
            // with responses 1, 1, 1, 0, the first round has pi = 0.5, information 4 * 0.25 = 1
            // and score 3 * 0.5 - 0.5 = 1, so b goes from 0 to 1.
            long double delta = 0;
            for (int m = 0; m < p; m++)
                delta += cov[(size_t)j * p + m] * g[m];
            b[j] += delta;
            step += fabsl(delta);
        }
        // Absolute steps are summed so that opposite signs cannot cancel into false convergence.
        // cov belongs to the b before this last step, a difference of less than 1e-15 in the
        // coefficients.
        if (step < 1e-15L)
            return true;
    }
    return false;
}

} // namespace

TEST(FitKernels, FitsAsAPlainNewtonFitAtEveryWidth)
{
    // The fit stops at a summed step below 1e-6, which leaves the coefficients within about
    // the square of that of the exact solution: 1e-8 of the standard error leaves a wide
    // margin. The covariance is the inverse information at the coefficients before that last
    // step, so it is within about the step itself: 1e-6 of the product of the two standard errors.
    for (int p = 1; p <= 40; p++)
    {
        SCOPED_TRACE(testing::Message() << p << " columns");
        Study s = MakeStudy(1029, p);
        std::vector<long double> b, cov;
        ASSERT_TRUE(ReferenceFit(s, b, cov));
        LogisticRegression model;
        // Chosen explicitly, so that the baseline is the 128-bit kernel even on a processor with
        // wider ones.
        ASSERT_TRUE(model.UseKernel(LogisticRegression::Kernel::Vector128));
        ASSERT_TRUE(model.FitColumns(s.columns.data(), p, s.y.data(), s.n, 20));
        for (int j = 0; j < p; j++)
        {
            // Errors are judged against the standard error, which gives columns of different
            // scales comparable tolerances.
            const double se = sqrt((double)cov[(size_t)j * p + j]);
            EXPECT_NEAR(model.B[j], (double)b[j], 1e-8 * se) << j;
            for (int k = 0; k < p; k++)
                EXPECT_NEAR(model.covB[j][k], (double)cov[(size_t)j * p + k],
                            1e-6 * sqrt((double)(cov[(size_t)j * p + j] * cov[(size_t)k * p + k])))
                    << j << ", " << k;
        }
        for (Isa isa : Others())
        {
            LogisticRegression other;
            // Others returns only these two sets, so a two-way choice covers it; a further set
            // there would need its own case here.
            ASSERT_TRUE(other.UseKernel(isa == Isa::Avx2 ? LogisticRegression::Kernel::Avx2
                                                         : LogisticRegression::Kernel::Avx512));
            ASSERT_TRUE(other.FitColumns(s.columns.data(), p, s.y.data(), s.n, 20));
            for (int j = 0; j < p; j++)
            {
                // Equal bits after a whole fit also mean that the kernels took the same path of
                // iterations, not just that they ended close together.
                EXPECT_TRUE(SameBits(other.B[j], model.B[j]))
                    << j << ", instruction set " << (int)isa;
                for (int k = 0; k < p; k++)
                    EXPECT_TRUE(SameBits(other.covB[j][k], model.covB[j][k]))
                        << j << ", " << k << ", instruction set " << (int)isa;
            }
        }
    }
}
