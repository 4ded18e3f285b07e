#pragma once

#include <vector>

#include "fit/FitKernels.h"
#include "math/MathCholesky.h"
#include "math/MathMatrix.h"
#include "math/MathVector.h"

// Logistic regression of a binary response on a design matrix, fitted by Newton-Raphson
// iterations from all-zero coefficients with full steps.
//
// The sums over the observations (the information matrix and the score) are carried in four
// partial sums, observation i going to partial sum i mod 4, which are added as
// (s0 + s1) + (s2 + s3); the Newton step is the inverse of the information matrix times the
// score, every other quantity is computed in the order of the formulas, and the covariance is
// the inverse of the last iteration's information matrix.
//
// The passes over the observations (LogisticKernels) run on 512-bit vectors where the
// processor has AVX-512F, on 256-bit vectors where it has AVX2 and on 128-bit vectors
// otherwise; exp and log are those of the SLEEF vector library (at most 1 ulp from the exact
// value), or the C library's when built with TARNWICK_SCALAR_MATH. The three kernels give the
// same results bit for bit. An object holds no state shared with other objects: separate
// objects may fit on separate threads.
class LogisticRegression
{
public:
    // The vector width of the passes: chosen by the processor, or one of the two forced.
    enum class Kernel
    {
        Automatic, // the widest of the others that the processor has
        Avx2,      // 256-bit vectors
        Vector128, // 128-bit vectors, available on every processor
        Avx512,    // 512-bit vectors (AVX-512F)
    };

    // Coefficient estimates, one per design column, and their estimated covariance matrix
    // (the inverse of the information matrix). Overwritten by every fit.
    Vector B;
    Matrix covB;

    LogisticRegression();
    ~LogisticRegression();

    // Fits the model of y (1 for a case, 0 for a control; at least X.rows elements) on the
    // columns of X with at most nrrounds iterations. Returns true with B and covB set when
    // the summed absolute step falls below 1e-6; false, leaving B and covB unspecified, when
    // an information matrix is not positive definite or the limit is reached first.
    bool FitLogisticModel(const Matrix& X, const Vector& y, int nrrounds);

    // The same fit on a design given by columns: columns[j] holds the n values of design
    // column j, y the n responses, offset the n offsets added to the linear predictor (null
    // for none). Without offsets it gives exactly the results of FitLogisticModel on the same
    // values.
    bool FitColumns(const double* const* columns, int p, const double* y, int n, int nrrounds,
                    const double* offset = nullptr);

    // -2 times the log-likelihood of the current B on X and y; infinite when a fitted
    // probability is exactly 0 or 1 on the wrong side of the response.
    double GetDeviance(const Matrix& X, const Vector& y);

    // The same on a design given by columns, as in FitColumns; B needs p elements.
    double GetDevianceColumns(const double* const* columns, int p, const double* y, int n,
                              const double* offset = nullptr);

    // Runs this object's later fits and deviances on the given kernel (Automatic when
    // constructed). Returns false and keeps the current kernel when the processor, or the
    // build, lacks it.
    bool UseKernel(Kernel chosen);

private:
    // Copies X into copied by columns (pointed to by copiedColumns), followed by the first
    // X.rows elements of y; returns where they start.
    const double* CopyByColumns(const Matrix& X, const Vector& y);

    // The passes and their working storage, kept between fits so that repeated fits do not
    // allocate: the information matrix and score of an iteration, the copied design.
    LogisticKernels kernels;
    std::vector<double> totals;
    std::vector<double> copied;
    std::vector<const double*> copiedColumns;
    Matrix information;
    Cholesky cholesky;
};
