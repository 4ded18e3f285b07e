#pragma once

#include <vector>

// The passes over the observations of a logistic Newton-Raphson fit, for any number of design
// columns, on 512-bit vectors (AVX-512F), 256-bit vectors (AVX2) or 128-bit vectors (every
// processor); exp and log are those of the SLEEF vector library, or the C library's when built
// with TARNWICK_SCALAR_MATH.
//
// One pass of an iteration computes, at given coefficients b, the fitted probabilities, the
// information matrix X'WX, the score X'(y - pi) and, when asked, -2 times the log-likelihood.
// A sum over the observations is carried in four partial sums, observation i going to partial
// sum i mod 4, added as (s0 + s1) + (s2 + s3); the log-likelihood is summed in the order of
// the observations. Every other quantity is computed per observation in the order of the
// formulas, without fused multiply-adds, so every instruction set gives the same results bit
// for bit. The information matrix is summed by blocks of its terms over tiles of observations,
// each term's partial sums in registers for a tile.
//
// An object holds its working storage, which grows to the largest fit it has run and is never
// allocated again for smaller ones; separate objects may run on separate threads.
class LogisticKernels
{
public:
    enum class Isa
    {
        Vector128, // 128-bit vectors, available on every processor
        Avx2,      // 256-bit vectors
        Avx512,    // 512-bit vectors (AVX-512F)
    };

    // Whether this processor and build run the instruction set; the widest that they run.
    static bool Runs(Isa isa);
    static Isa Widest();

    LogisticKernels();

    // Runs the later passes on isa, which must be one that Runs.
    void Use(Isa chosen) { isa = chosen; }
    Isa Using() const { return isa; }

    // The design: columns[j] holds the n values of column j; y the n responses (1 a case, 0 a
    // control); offset the n offsets added to the linear predictor X b (null for none).
    struct Design
    {
        const double* const* columns;
        int p;
        const double* y;
        int n;
        const double* offset;
    };

    // One iteration's pass at b (p coefficients; zero says that all are 0): the information
    // matrix into information (p x p by rows, both triangles), the score into score (p) and,
    // where deviance is not null, -2 times the log-likelihood of b into *deviance.
    void Iterate(const Design& design, const double* b, bool zero, double* information,
                 double* score, double* deviance);

    // -2 times the log-likelihood of b; infinite when a fitted probability is exactly 0 or 1
    // on the wrong side of the response.
    double Deviance(const Design& design, const double* b);

private:
    Isa isa;
    std::vector<double> prob;     // n: exp(-eta), then the fitted probabilities
    std::vector<double> weighted; // a tile of w x for every column, then the residuals
    std::vector<double> sums;     // the partial sums of the terms, by blocks
    std::vector<const double*> tileColumns;
};
