#include "LogisticRegression.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace
{

// The sums over the observations are carried in `lanes` partial sums, observation i going to
// partial sum i mod lanes; they are added pairwise at the end, (s0 + s1) + (s2 + s3). The
// partial sums of a block of consecutive observations are one vector, so that the loops run
// on vector instructions; every other quantity is computed per observation in the order of
// the formulas. Every instruction set therefore gives the same results.
constexpr int lanes = 4;
// The vector type never crosses a call: every function taking or returning it is inlined.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Lanes __attribute__((vector_size(lanes * sizeof(double))));

#define TARNWICK_INLINE inline __attribute__((always_inline))
// The loops over the columns are unrolled completely when the number of columns is fixed.
#if defined(__clang__)
#define TARNWICK_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define TARNWICK_UNROLL _Pragma("GCC unroll 8")
#else
#define TARNWICK_UNROLL
#endif

TARNWICK_INLINE Lanes Load(const double* p)
{
    Lanes v;
    memcpy(&v, p, sizeof v);
    return v;
}

TARNWICK_INLINE void Store(double* p, Lanes v)
{
    memcpy(p, &v, sizeof v);
}

TARNWICK_INLINE Lanes Broadcast(double x)
{
    Lanes v = {x, x, x, x};
    return v;
}

TARNWICK_INLINE double Total(Lanes s)
{
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// exp(-eta), with exp(-0) = 1 taken without the call: at the all-zero start every eta is 0.
TARNWICK_INLINE double ExpMinus(double eta)
{
    return eta == 0.0 ? 1.0 : exp(-eta);
}

// What one Newton-Raphson iteration reads and writes.
struct Pass
{
    const double* const* columns; // p columns of n values
    const double* y;              // n responses
    int n, p;
    const double* b;       // p coefficients
    const double* inverse; // p x p inverse of the information matrix, by rows
    double* prob;          // n fitted probabilities (first used for exp(-eta))
    double* weight;        // n weights
    Lanes* infoSums;       // p (p + 1) / 2 partial sums, the upper triangle row by row
    Lanes* stepSums;       // p partial sums of the Newton step
};

// eta = X b for every observation, then exp(-eta) into prob. The calls to exp are made in a
// loop of their own, so that the loops of sums around them keep their values in registers.
template <int P> TARNWICK_INLINE void ExpMinusEta(const Pass& a)
{
    const int p = P > 0 ? P : a.p;
    const int blocked = a.n - a.n % lanes;
    for (int i = 0; i < blocked; i += lanes)
    {
        Lanes eta = Broadcast(0.0);
        TARNWICK_UNROLL
        for (int j = 0; j < p; j++)
            eta += Load(a.columns[j] + i) * Broadcast(a.b[j]);
        Store(a.prob + i, eta);
    }
    for (int i = blocked; i < a.n; i++)
    {
        double eta = 0.0;
        for (int j = 0; j < p; j++)
            eta += a.columns[j][i] * a.b[j];
        a.prob[i] = eta;
    }
    for (int i = 0; i < a.n; i++)
        a.prob[i] = ExpMinus(a.prob[i]);
}

// From exp(-eta) in prob: the probabilities, the weights and the partial sums of the upper
// triangle of X'WX, each element summing w_i * X[i][l] * X[i][m].
template <int P> TARNWICK_INLINE void Information(const Pass& a)
{
    const int p = P > 0 ? P : a.p;
    const int terms = p * (p + 1) / 2;
    Lanes fixedSums[P > 0 ? P * (P + 1) / 2 : 1];
    Lanes* sums = P > 0 ? fixedSums : a.infoSums;
    for (int t = 0; t < terms; t++)
        sums[t] = Broadcast(0.0);

    const int blocked = a.n - a.n % lanes;
    const Lanes one = Broadcast(1.0);
    for (int i = 0; i < blocked; i += lanes)
    {
        Lanes pk = one / (one + Load(a.prob + i));
        Lanes wk = (one - pk) * pk;
        Store(a.prob + i, pk);
        Store(a.weight + i, wk);
        int t = 0;
        TARNWICK_UNROLL
        for (int l = 0; l < p; l++)
        {
            Lanes wx = wk * Load(a.columns[l] + i);
            TARNWICK_UNROLL
            for (int m = l; m < p; m++, t++)
                sums[t] += wx * Load(a.columns[m] + i);
        }
    }
    for (int i = blocked; i < a.n; i++)
    {
        const int k = i - blocked;
        double pk = 1.0 / (1.0 + a.prob[i]);
        double wk = (1.0 - pk) * pk;
        a.prob[i] = pk;
        a.weight[i] = wk;
        int t = 0;
        for (int l = 0; l < p; l++)
        {
            double wx = wk * a.columns[l][i];
            // (No side effect inside the subscript of a vector element: GCC evaluates it
            // twice in a compound assignment.)
            for (int m = l; m < p; m++, t++)
                sums[t][k] += wx * a.columns[m][i];
        }
    }

    if (P > 0)
        for (int t = 0; t < terms; t++)
            a.infoSums[t] = sums[t];
}

// Partial sums of the Newton step W (y - pi), W = I^-1 X', where W[j][i] sums
// I^-1[j][m] * X[i][m] over m in order.
template <int P> TARNWICK_INLINE void Step(const Pass& a)
{
    const int p = P > 0 ? P : a.p;
    Lanes fixedSums[P > 0 ? P : 1];
    Lanes* sums = P > 0 ? fixedSums : a.stepSums;
    for (int j = 0; j < p; j++)
        sums[j] = Broadcast(0.0);

    const int blocked = a.n - a.n % lanes;
    for (int i = 0; i < blocked; i += lanes)
    {
        Lanes residual = Load(a.y + i) - Load(a.prob + i);
        TARNWICK_UNROLL
        for (int j = 0; j < p; j++)
        {
            const double* inverseRow = a.inverse + j * p;
            Lanes projection = Broadcast(0.0);
            TARNWICK_UNROLL
            for (int m = 0; m < p; m++)
                projection += Broadcast(inverseRow[m]) * Load(a.columns[m] + i);
            sums[j] += projection * residual;
        }
    }
    for (int i = blocked; i < a.n; i++)
    {
        const int k = i - blocked;
        double residual = a.y[i] - a.prob[i];
        for (int j = 0; j < p; j++)
        {
            const double* inverseRow = a.inverse + j * p;
            double projection = 0.0;
            for (int m = 0; m < p; m++)
                projection += inverseRow[m] * a.columns[m][i];
            sums[j][k] += projection * residual;
        }
    }

    if (P > 0)
        for (int j = 0; j < p; j++)
            a.stepSums[j] = sums[j];
}

// The passes of one iteration for P columns (0: any number), compiled once for the basic
// instruction set and, where the processor has it, once more for AVX2.
template <int P> void InformationPass(const Pass& a)
{
    ExpMinusEta<P>(a);
    Information<P>(a);
}

template <int P> void StepPass(const Pass& a)
{
    Step<P>(a);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TARNWICK_AVX2 1
template <int P> __attribute__((target("avx2"))) void InformationPassAvx2(const Pass& a)
{
    ExpMinusEta<P>(a);
    Information<P>(a);
}

template <int P> __attribute__((target("avx2"))) void StepPassAvx2(const Pass& a)
{
    Step<P>(a);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

typedef void (*PassFunction)(const Pass&);

template <int P> void Choose(PassFunction& information, PassFunction& step)
{
#ifdef TARNWICK_AVX2
    if (HasAvx2())
    {
        information = InformationPassAvx2<P>;
        step = StepPassAvx2<P>;
        return;
    }
#endif
    information = InformationPass<P>;
    step = StepPass<P>;
}

// The passes for p columns: unrolled for the common small models.
void ChoosePasses(int p, PassFunction& information, PassFunction& step)
{
    switch (p)
    {
    case 1:
        return Choose<1>(information, step);
    case 2:
        return Choose<2>(information, step);
    case 3:
        return Choose<3>(information, step);
    case 4:
        return Choose<4>(information, step);
    case 5:
        return Choose<5>(information, step);
    case 6:
        return Choose<6>(information, step);
    case 7:
        return Choose<7>(information, step);
    case 8:
        return Choose<8>(information, step);
    default:
        return Choose<0>(information, step);
    }
}

} // namespace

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
    return FitColumns(copiedColumns.data(), p, response, n, nrrounds);
}

bool LogisticRegression::FitColumns(const double* const* columns, int p, const double* y, int n,
                                    int nrrounds)
{
    const int terms = p * (p + 1) / 2;

    // Every fit starts from all-zero coefficients.
    B.Dimension(p);
    B.Zero();
    covB.Dimension(p, p);
    covB.Zero();
    information.Dimension(p, p);
    if ((int)pi.size() < n)
    {
        pi.resize(n);
        w.resize(n);
    }
    // Working storage of the passes, allocated only when a fit needs more than any before:
    // the inverse by rows, then the partial sums, aligned for vector access.
    size_t doubles = (size_t)p * p + (size_t)(terms + p + 1) * lanes;
    if (partial.size() < doubles)
        partial.resize(doubles);
    uintptr_t start = reinterpret_cast<uintptr_t>(partial.data() + p * p);
    start = (start + sizeof(Lanes) - 1) / sizeof(Lanes) * sizeof(Lanes);
    Lanes* infoSums = reinterpret_cast<Lanes*>(start);

    Pass pass;
    pass.columns = columns;
    pass.y = y;
    pass.n = n;
    pass.p = p;
    pass.b = B.data;
    pass.inverse = partial.data();
    pass.prob = pi.data();
    pass.weight = w.data();
    pass.infoSums = infoSums;
    pass.stepSums = infoSums + terms;

    PassFunction informationPass, stepPass;
    ChoosePasses(p, informationPass, stepPass);

    double* b = B.data;
    double* inverse = partial.data();
    bool converged = false;
    for (int t = 0; t < nrrounds; t++)
    {
        // Fitted probabilities, weights and the information matrix X'WX, its upper triangle
        // mirrored.
        informationPass(pass);
        const Lanes* sum = pass.infoSums;
        for (int l = 0; l < p; l++)
            for (int m = l; m < p; m++)
                information[l][m] = information[m][l] = Total(*sum++);

        if (!cholesky.TryDecompose(information))
            return false;
        cholesky.Decompose(information);
        cholesky.Invert();
        for (int j = 0; j < p; j++)
            for (int m = 0; m < p; m++)
                inverse[j * p + m] = cholesky.inverse[j][m];

        // Newton step and update.
        stepPass(pass);
        double step = 0.0;
        for (int j = 0; j < p; j++)
        {
            double delta = Total(pass.stepSums[j]);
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
    // That is the matrix this iteration has just decomposed and inverted, summed the same
    // way, so its inverse is taken over unchanged.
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

double LogisticRegression::GetDevianceColumns(const double* const* columns, int p,
                                              const double* y, int n)
{
    const double* b = B.data;
    double sum = 0.0;
    for (int i = 0; i < n; i++)
    {
        double eta = 0.0;
        for (int j = 0; j < p; j++)
            eta += columns[j][i] * b[j];
        double prob = 1.0 / (1.0 + exp(-eta));
        // The probability of the observed response, chosen without a branch: cases and
        // controls alternate unpredictably.
        double observed = y[i] == 1 ? prob : 1.0 - prob;
        sum += log(observed);
    }
    return -2.0 * sum;
}
