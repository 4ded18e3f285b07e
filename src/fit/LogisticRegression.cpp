#include "fit/LogisticRegression.h"

#include <math.h>

namespace
{

typedef LogisticRegression::Kernel Kernel;
typedef LogisticKernels::Isa Isa;

Isa IsaOf(Kernel kernel)
{
    switch (kernel)
    {
    case Kernel::Avx512:
        return Isa::Avx512;
    case Kernel::Avx2:
        return Isa::Avx2;
    case Kernel::Vector128:
        return Isa::Vector128;
    case Kernel::Automatic:
        break;
    }
    return LogisticKernels::Widest();
}

} // namespace

LogisticRegression::LogisticRegression()
{
}

LogisticRegression::~LogisticRegression()
{
}

bool LogisticRegression::UseKernel(Kernel chosen)
{
    const Isa isa = IsaOf(chosen);
    if (!LogisticKernels::Runs(isa))
        return false;
    kernels.Use(isa);
    return true;
}

const double* LogisticRegression::CopyByColumns(const Matrix& X, const Vector& y)
{
    int n = X.rows;
    int p = X.cols;

    // The design by columns, and the first n responses (y may be longer; a shorter y is a
    // programming error caught by the element access).
    copied.resize((size_t)n * p + n);
    copiedColumns.resize(p);
    for (int j = 0; j < p; j++)
    {
        double* column = copied.data() + (size_t)j * n;
        for (int i = 0; i < n; i++)
            column[i] = X[i][j];
        copiedColumns[j] = column;
    }
    double* response = copied.data() + (size_t)p * n;
    for (int i = 0; i < n; i++)
        response[i] = y[i];
    return response;
}

bool LogisticRegression::FitLogisticModel(const Matrix& X, const Vector& y, int nrrounds)
{
    const double* response = CopyByColumns(X, y);
    return FitColumns(copiedColumns.data(), X.cols, response, X.rows, nrrounds);
}

bool LogisticRegression::FitColumns(const double* const* columns, int p, const double* y, int n,
                                    int nrrounds, const double* offset)
{
    // Every fit starts from all-zero coefficients.
    B.Dimension(p);
    B.Zero();
    covB.Dimension(p, p);
    covB.Zero();
    information.Dimension(p, p);
    if (totals.size() < (size_t)p * p + p)
        totals.resize((size_t)p * p + p);
    double* sums = totals.data();
    double* score = sums + (size_t)p * p;
    const LogisticKernels::Design design = {columns, p, y, n, offset};

    double* b = B.data;
    bool converged = false;
    for (int t = 0; t < nrrounds; t++)
    {
        // Fitted probabilities, the information matrix X'WX and the score X'(y - pi).
        kernels.Iterate(design, b, t == 0, sums, score, nullptr);
        for (int l = 0; l < p; l++)
            for (int m = 0; m < p; m++)
                information[l][m] = sums[l * p + m];

        if (!cholesky.TryDecompose(information))
            return false;
        cholesky.Decompose(information);
        cholesky.Invert();

        // Newton step I^-1 X'(y - pi), each element summed over the score in order, and update.
        double step = 0.0;
        for (int j = 0; j < p; j++)
        {
            const double* inverseRow = cholesky.inverse[j].data;
            double delta = inverseRow[0] * score[0];
            for (int m = 1; m < p; m++)
                delta += inverseRow[m] * score[m];
            b[j] += delta;
            step += fabs(delta);
        }

        if (step < 1e-6)
        {
            converged = true;
            break;
        }
    }

    if (!converged)
        return false;

    // Covariance: the information matrix at the weights of the last iteration, inverted.
    // That is the matrix this iteration has just decomposed and inverted, so its inverse is
    // taken over unchanged.
    covB.Copy(cholesky.inverse);
    return true;
}

double LogisticRegression::GetDeviance(const Matrix& X, const Vector& y)
{
    // B needs X.cols elements, which the element access checks.
    if (X.cols > 0)
        (void)B[X.cols - 1];
    const double* response = CopyByColumns(X, y);
    return GetDevianceColumns(copiedColumns.data(), X.cols, response, X.rows);
}

double LogisticRegression::GetDevianceColumns(const double* const* columns, int p,
                                              const double* y, int n, const double* offset)
{
    return kernels.Deviance(LogisticKernels::Design{columns, p, y, n, offset}, B.data);
}
