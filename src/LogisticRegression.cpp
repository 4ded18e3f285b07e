#include "LogisticRegression.h"

#include <math.h>

LogisticRegression::LogisticRegression()
{
}

LogisticRegression::~LogisticRegression()
{
}

bool LogisticRegression::FitLogisticModel(const Matrix& X, const Vector& y, int nrrounds)
{
    int n = X.rows;
    int p = X.cols;

    // Every fit starts from all-zero coefficients.
    B.Dimension(p);
    B.Zero();
    covB.Dimension(p, p);
    covB.Zero();
    pi.Dimension(n);
    pi.Zero();
    w.Dimension(n);
    w.Zero();
    delta.Dimension(p);
    information.Dimension(p, p);

    double* b = B.data;
    bool converged = false;
    for (int t = 0; t < nrrounds; t++)
    {
        // Fitted probabilities, weights and the information matrix X'WX; the upper
        // triangle is summed over the observations in order and then mirrored.
        information.Zero();
        for (int i = 0; i < n; i++)
        {
            const double* xi = X[i].data;
            double eta = 0.0;
            for (int j = 0; j < p; j++)
                eta += xi[j] * b[j];
            double prob = 1.0 / (1.0 + exp(-eta));
            double weight = (1.0 - prob) * prob;
            pi.data[i] = prob;
            w.data[i] = weight;

            for (int l = 0; l < p; l++)
            {
                double wx = weight * xi[l];
                double* row = information[l].data;
                for (int m = l; m < p; m++)
                    row[m] += wx * xi[m];
            }
        }
        for (int l = 0; l < p; l++)
            for (int m = l + 1; m < p; m++)
                information[m][l] = information[l][m];

        if (!cholesky.TryDecompose(information))
            return false;
        cholesky.Decompose(information);
        cholesky.Invert();
        const Matrix& inverse = cholesky.inverse;

        // Newton step: delta = (I^-1 X') (y - pi). Each element of I^-1 X' is formed when
        // needed rather than stored, with the same sums in the same order.
        delta.Zero();
        for (int i = 0; i < n; i++)
        {
            const double* xi = X[i].data;
            double residual = y[i] - pi.data[i];
            for (int j = 0; j < p; j++)
            {
                const double* inverseRow = inverse[j].data;
                double projection = 0.0;
                for (int m = 0; m < p; m++)
                    projection += inverseRow[m] * xi[m];
                delta.data[j] += projection * residual;
            }
        }

        double step = 0.0;
        for (int j = 0; j < p; j++)
        {
            b[j] += delta.data[j];
            step += fabs(delta.data[j]);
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
    weighted.Dimension(p, n);
    for (int i = 0; i < n; i++)
    {
        const double* xi = X[i].data;
        for (int j = 0; j < p; j++)
            weighted[j].data[i] = w.data[i] * xi[j];
    }
    information.Product(weighted, X);

    covB.Zero();
    covB.Copy(information);
    if (!cholesky.TryDecompose(covB))
        return false;
    cholesky.Decompose(covB);
    cholesky.Invert();
    covB.Copy(cholesky.inverse);
    return true;
}

double LogisticRegression::GetDeviance(const Matrix& X, const Vector& y)
{
    int n = X.rows;
    int p = X.cols;

    double sum = 0.0;
    for (int i = 0; i < n; i++)
    {
        const Vector& xi = X[i];
        double eta = 0.0;
        for (int j = 0; j < p; j++)
            eta += xi[j] * B[j];
        double prob = 1.0 / (1.0 + exp(-eta));
        if (y[i] == 1)
            sum += log(prob);
        else
            sum += log(1.0 - prob);
    }
    return -2.0 * sum;
}
