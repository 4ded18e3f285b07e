#pragma once

#include "math/MathCholesky.h"
#include "math/MathMatrix.h"
#include "math/MathVector.h"

// Logistic regression of a binary response on a design matrix, fitted by Newton-Raphson
// iterations from all-zero coefficients with full steps.
class LogisticRegression
{
public:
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

    // -2 times the log-likelihood of the current B on X and y; infinite when a fitted
    // probability is exactly 0 or 1 on the wrong side of the response.
    double GetDeviance(const Matrix& X, const Vector& y);

private:
    // Working storage, kept between fits so that repeated fits of the same shape do not
    // allocate.
    Vector pi;
    Vector w;
    Vector delta;
    Matrix information;
    Matrix weighted;
    Cholesky cholesky;
};
