#pragma once

// Nelder-Mead downhill simplex minimiser, and minus the log-likelihood of a logistic
// regression model as the objective it is used with.

// An objective: called as f(point, p) with an array of p parameters.
typedef double (*SimplexFunction)(double* point, int p);

class Simplex
{
public:
    // Model data read by the objective: n design rows of p doubles and n responses
    // (1 for a case, 0 for a control). Allocated by the constructor, filled by the caller.
    double** design;
    double* response;

    // Iterations counted by amoeba. Never reset by amoeba: set it to 0 before each call.
    int iterations;

    // Allocates n design rows of p doubles and n responses (contents unspecified).
    Simplex(int n, int p);
    ~Simplex();

    Simplex(const Simplex&) = delete;
    Simplex& operator=(const Simplex&) = delete;

    // Minimises f over p parameters from start, with a unit step in each coordinate as the
    // first simplex, until the highest and lowest vertex values agree within the relative
    // tolerance tol. Leaves the best vertex in start and returns its value, or 0 when
    // iterations exceeds 1000 (the search gave up). nobs is not used.
    double amoeba(double* start, int p, int nobs, SimplexFunction f, double tol);

    static double* alloc_vector(int n);
    static void free_vector(double* v, int n);
    static double** alloc_matrix(int rows, int cols);
    static void free_matrix(double** m, int rows, int cols);

    // Returns p + 1 new vertices, copies of start; vertex i < p has 1 added to coordinate i.
    static double** make_simplex(double* start, int p);

    // values[i] = f(vertex i) for the p + 1 vertices.
    static void evaluate_simplex(double** simplex, int p, double* values, SimplexFunction f);

    // Indices of the highest, the lowest and the second-highest of the p + 1 values; a tie
    // for the lowest goes to the later vertex.
    static void simplex_extremes(double* values, int p, int& ihi, int& ilo, int& inhi);

    // centroid = mean of the vertices other than ihi; direction = vertex ihi - centroid.
    static void simplex_bearings(double** simplex, int p, double* centroid, double* direction,
                                 int ihi);

    // Tries centroid + coefficient * direction: when its value is strictly below value, the
    // vertex and value take the trial point and its value and the result is true.
    static bool update_simplex(double* vertex, int p, double& value, double* centroid,
                               double* direction, double coefficient, SimplexFunction f);

    // Moves every vertex but ilo halfway towards vertex ilo and evaluates it again.
    static void contract_simplex(double** simplex, int p, double* values, int ilo,
                                 SimplexFunction f);

    // True when a and b agree within the relative tolerance tol (plus 1e-10 absolute).
    static bool check_tol(double a, double b, double tol);

private:
    int rows;
    int cols;
};

// Data read by llk, set by the caller before each minimisation, one set per thread: rowdim
// design rows of coldim values and rowdim responses.
extern thread_local double** xpllk;
extern thread_local double* yllk;
// Offsets added to the linear predictors (rowdim values), or null for none.
extern thread_local const double* offsetllk;
extern thread_local int rowdim;
extern thread_local int coldim;

// Minus the log-likelihood of the logistic regression coefficients b on the data of xpllk,
// yllk, rowdim and coldim; p is not used. +infinity when exp of a linear predictor overflows.
double llk(double* b, int p);
