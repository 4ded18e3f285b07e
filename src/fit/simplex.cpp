/*
 * Minimises a function of p parameters by moving the p + 1 vertices of a simplex downhill, and
 * supplies the minus log-likelihood of a logistic regression as one such function. amoeba drives
 * the static helpers: each pass ranks the vertices, takes the centroid of those other than the
 * highest, and replaces the highest vertex or shrinks the simplex. The objective is handed only a
 * point and p, so llk takes its data from thread-local pointers, which the caller sets on the
 * thread that runs the search.
 */
#include "fit/simplex.h"

#include <math.h>

thread_local double** xpllk = nullptr;
thread_local double* yllk = nullptr;
thread_local const double* offsetllk = nullptr;
thread_local int rowdim = 0;
thread_local int coldim = 0;

Simplex::Simplex(int n, int p) : iterations(0), rows(n), cols(p)
{
    response = alloc_vector(n);
    design = alloc_matrix(n, p);
}

Simplex::~Simplex()
{
    free_matrix(design, rows, cols);
    free_vector(response, rows);
}

double* Simplex::alloc_vector(int n)
{
    return new double[n > 0 ? n : 1];
}

void Simplex::free_vector(double* v, int)
{
    delete[] v;
}

double** Simplex::alloc_matrix(int rows, int cols)
{
    double** m = new double*[rows > 0 ? rows : 1];
    for (int i = 0; i < rows; i++)
        m[i] = alloc_vector(cols);
    return m;
}

void Simplex::free_matrix(double** m, int rows, int cols)
{
    // Each row is an allocation of its own, so rows must be the count given to alloc_matrix; a
    // smaller one would leak the remaining rows.
    for (int i = 0; i < rows; i++)
        free_vector(m[i], cols);
    delete[] m;
}

double** Simplex::make_simplex(double* start, int p)
{
    double** simplex = alloc_matrix(p + 1, p);
    for (int i = 0; i <= p; i++)
        for (int j = 0; j < p; j++)
            simplex[i][j] = start[j];
    for (int i = 0; i < p; i++)
        simplex[i][i] += 1.0;
    return simplex;
}

void Simplex::evaluate_simplex(double** simplex, int p, double* values, SimplexFunction f)
{
    for (int i = 0; i <= p; i++)
        values[i] = f(simplex[i], p);
}

void Simplex::simplex_extremes(double* values, int p, int& ihi, int& ilo, int& inhi)
{
    // A single vertex is all three at once.
    if (p < 1)
    {
        ihi = ilo = inhi = 0;
        return;
    }

    if (values[0] > values[1])
    {
        ihi = 0;
        inhi = 1;
        ilo = 1;
    }
    else
    {
        ihi = 1;
        inhi = 0;
        ilo = 0;
    }

    // The first two values only seed the three indices, so the lowest may also stand as
    // second-highest at first. For values 3, 1, 2 the seed is ihi 0 and inhi = ilo = 1; the 2 then
    // takes inhi through the last branch.
    for (int i = 2; i <= p; i++)
    {
        if (values[ilo] >= values[i])
            ilo = i;
        else if (values[i] > values[ihi])
        {
            inhi = ihi;
            ihi = i;
        }
        else if (values[i] > values[inhi])
            inhi = i;
    }
}

void Simplex::simplex_bearings(double** simplex, int p, double* centroid, double* direction,
                               int ihi)
{
    for (int j = 0; j < p; j++)
    {
        double sum = 0.0;
        for (int i = 0; i <= p; i++)
            if (i != ihi)
                sum += simplex[i][j];
        centroid[j] = sum / p;
        direction[j] = simplex[ihi][j] - centroid[j];
    }
}

bool Simplex::update_simplex(double* vertex, int p, double& value, double* centroid,
                             double* direction, double coefficient, SimplexFunction f)
{
    double* trial = alloc_vector(p);
    for (int j = 0; j < p; j++)
        trial[j] = centroid[j] + coefficient * direction[j];

    double trialValue = f(trial, p);
    bool accepted = trialValue < value;
    if (accepted)
    {
        // Vertex and value change together or not at all, so values[i] stays the objective at
        // vertex i.
        for (int j = 0; j < p; j++)
            vertex[j] = trial[j];
        value = trialValue;
    }

    free_vector(trial, p);
    return accepted;
}

void Simplex::contract_simplex(double** simplex, int p, double* values, int ilo,
                               SimplexFunction f)
{
    for (int i = 0; i <= p; i++)
    {
        if (i == ilo)
            continue;
        for (int j = 0; j < p; j++)
            simplex[i][j] = 0.5 * (simplex[i][j] + simplex[ilo][j]);
        values[i] = f(simplex[i], p);
    }
}

bool Simplex::check_tol(double a, double b, double tol)
{
    // The absolute 1e-10 lets values near zero agree. An infinite value does not pass, since
    // neither infinity > infinity nor a comparison with NaN is true.
    return (fabs(a) + fabs(b)) * tol + 1e-10 > fabs(a - b);
}

double Simplex::amoeba(double* start, int p, int, SimplexFunction f, double tol)
{
    double* values = alloc_vector(p + 1);
    double* centroid = alloc_vector(p);
    double* direction = alloc_vector(p);
    double** simplex = make_simplex(start, p);
    evaluate_simplex(simplex, p, values, f);

    int ihi, ilo, inhi;
    while (true)
    {
        simplex_extremes(values, p, ihi, ilo, inhi);
        // direction is fixed here for the whole pass. With centroid 1 and highest vertex 3 it is
        // 2, so the coefficients -1, -2 and 0.5 try -1, -3 and 2, even after a reflection has
        // moved the vertex.
        simplex_bearings(simplex, p, centroid, direction, ihi);

        iterations++;
        if (check_tol(values[ihi], values[ilo], tol) || iterations > 1000)
            break;

        // Reflect the highest vertex through the centroid of the others.
        update_simplex(simplex[ihi], p, values[ihi], centroid, direction, -1.0, f);

        if (values[ilo] > values[ihi])
        {
            // Better than the best: try going twice as far.
            update_simplex(simplex[ihi], p, values[ihi], centroid, direction, -2.0, f);
        }
        else if (values[ihi] >= values[inhi])
        {
            // Still the highest: try halfway towards the centroid, else shrink everything
            // towards the lowest vertex.
            if (!update_simplex(simplex[ihi], p, values[ihi], centroid, direction, 0.5, f))
                contract_simplex(simplex, p, values, ilo, f);
        }
    }

    for (int j = 0; j < p; j++)
        start[j] = simplex[ilo][j];
    // The loop leaves right after ranking, so ilo is current. Giving up still copies the best
    // vertex to start; only the returned value becomes 0.
    double result = iterations > 1000 ? 0.0 : values[ilo];

    free_matrix(simplex, p + 1, p);
    free_vector(direction, p);
    free_vector(centroid, p);
    free_vector(values, p + 1);
    return result;
}

double llk(double* b, int)
{
    double sum = 0.0;
    const double* offset = offsetllk;
    for (int i = 0; i < rowdim; i++)
    {
        double eta = offset != nullptr ? offset[i] : 0.0;
        for (int j = 0; j < coldim; j++)
            eta += xpllk[i][j] * b[j];
        sum = sum + yllk[i] * eta - log(1.0 + exp(eta));
    }
    return -sum;
}
