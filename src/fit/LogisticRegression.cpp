#include "fit/LogisticRegression.h"

#include <math.h>
#include <string.h>

// exp and log come from the SLEEF vector library unless the C library's scalar functions are
// asked for. SLEEF's AVX2 functions evaluate with fused multiply-adds, which round otherwise
// than the separate multiplications and additions of its SSE2 functions; its AVX functions
// take the same steps as the SSE2 ones and give the same results bit for bit, so the 256-bit
// kernel calls those. sleef.h declares its 256-bit functions only where the whole file is
// compiled for AVX, and only the AVX2 kernel is, so they are declared here.
#if !defined(TARNWICK_SCALAR_MATH) && defined(__x86_64__) && defined(__GNUC__)
#define TARNWICK_VECTOR_MATH 1
#include <immintrin.h>
#include <sleef.h>
extern "C" __m256d Sleef_expd4_u10avx(__m256d);
extern "C" __m256d Sleef_logd4_u10avx(__m256d);
#endif

namespace
{

// The sums over the observations are carried in `lanes` partial sums, observation i going to
// partial sum i mod lanes; they are added pairwise at the end, (s0 + s1) + (s2 + s3). The
// partial sums of a block of consecutive observations are one vector value, so that the loops
// run on vector instructions; every other quantity is computed per observation in the order
// of the formulas, without contracting a multiplication and an addition into one rounding
// (the file is compiled with -ffp-contract=off), and exp and log are functions of the value
// alone. Every instruction set therefore gives the same results.
constexpr int lanes = 4;

#define TARNWICK_INLINE inline __attribute__((always_inline))
// The loops over the columns are unrolled completely when the number of columns is fixed.
#if defined(__clang__)
#define TARNWICK_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define TARNWICK_UNROLL _Pragma("GCC unroll 8")
#else
#define TARNWICK_UNROLL
#endif

// The vector types never cross a call: every function taking or returning them is inlined.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Double2 __attribute__((vector_size(2 * sizeof(double))));
typedef double Double4 __attribute__((vector_size(4 * sizeof(double))));

// Four lanes as one 256-bit vector, for processors with AVX2.
struct Wide
{
    Double4 v;

    static TARNWICK_INLINE Wide Load(const double* p)
    {
        Wide r;
        memcpy(&r.v, p, sizeof r.v);
        return r;
    }
    static TARNWICK_INLINE Wide All(double x)
    {
        Wide r;
        r.v = Double4{x, x, x, x};
        return r;
    }
    TARNWICK_INLINE void Store(double* p) const { memcpy(p, &v, sizeof v); }
    TARNWICK_INLINE Wide operator+(Wide o) const { return Make(v + o.v); }
    TARNWICK_INLINE Wide operator-(Wide o) const { return Make(v - o.v); }
    TARNWICK_INLINE Wide operator*(Wide o) const { return Make(v * o.v); }
    TARNWICK_INLINE Wide operator/(Wide o) const { return Make(v / o.v); }
    TARNWICK_INLINE Wide operator-() const { return Make(-v); }
#ifdef TARNWICK_VECTOR_MATH
    static TARNWICK_INLINE Wide Exp(Wide x) { return Make(Sleef_expd4_u10avx(x.v)); }
    static TARNWICK_INLINE Wide Log(Wide x) { return Make(Sleef_logd4_u10avx(x.v)); }
#endif

private:
    static TARNWICK_INLINE Wide Make(Double4 x)
    {
        Wide r;
        r.v = x;
        return r;
    }
};

// The same four lanes as two 128-bit vectors, which every 64-bit processor handles well.
struct Pair
{
    Double2 lo, hi;

    static TARNWICK_INLINE Pair Load(const double* p)
    {
        Pair r;
        memcpy(&r.lo, p, sizeof r.lo);
        memcpy(&r.hi, p + 2, sizeof r.hi);
        return r;
    }
    static TARNWICK_INLINE Pair All(double x)
    {
        Pair r;
        r.lo = Double2{x, x};
        r.hi = r.lo;
        return r;
    }
    TARNWICK_INLINE void Store(double* p) const
    {
        memcpy(p, &lo, sizeof lo);
        memcpy(p + 2, &hi, sizeof hi);
    }
    TARNWICK_INLINE Pair operator+(Pair o) const { return Make(lo + o.lo, hi + o.hi); }
    TARNWICK_INLINE Pair operator-(Pair o) const { return Make(lo - o.lo, hi - o.hi); }
    TARNWICK_INLINE Pair operator*(Pair o) const { return Make(lo * o.lo, hi * o.hi); }
    TARNWICK_INLINE Pair operator/(Pair o) const { return Make(lo / o.lo, hi / o.hi); }
    TARNWICK_INLINE Pair operator-() const { return Make(-lo, -hi); }
#ifdef TARNWICK_VECTOR_MATH
    static TARNWICK_INLINE Pair Exp(Pair x)
    {
        return Make(Sleef_expd2_u10sse2(x.lo), Sleef_expd2_u10sse2(x.hi));
    }
    static TARNWICK_INLINE Pair Log(Pair x)
    {
        return Make(Sleef_logd2_u10sse2(x.lo), Sleef_logd2_u10sse2(x.hi));
    }
#endif

private:
    static TARNWICK_INLINE Pair Make(Double2 a, Double2 b)
    {
        Pair r;
        r.lo = a;
        r.hi = b;
        return r;
    }
};

// The total of the partial sums s[0 .. 3].
TARNWICK_INLINE double Total(const double* s)
{
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// exp(-x) and ln(x), applied to every element of an array: four at a time on vectors, the
// last n mod 4 elements padded to a vector of their own. With the C library's functions
// exp(-0) = 1 is taken without the call (at the all-zero start every eta is 0); the vector
// function gives the same 1.
struct ExpMinus
{
#ifdef TARNWICK_VECTOR_MATH
    template <class V> static TARNWICK_INLINE V Of(V x) { return V::Exp(-x); }
#else
    static TARNWICK_INLINE double Of(double x) { return x == 0.0 ? 1.0 : exp(-x); }
#endif
};

struct Log
{
#ifdef TARNWICK_VECTOR_MATH
    template <class V> static TARNWICK_INLINE V Of(V x) { return V::Log(x); }
#else
    static TARNWICK_INLINE double Of(double x) { return log(x); }
#endif
};

template <class F, class V> TARNWICK_INLINE void InPlace(double* x, int n)
{
#ifdef TARNWICK_VECTOR_MATH
    const int blocked = n - n % lanes;
    for (int i = 0; i < blocked; i += lanes)
        F::Of(V::Load(x + i)).Store(x + i);
    if (blocked < n)
    {
        double rest[lanes] = {1.0, 1.0, 1.0, 1.0};
        memcpy(rest, x + blocked, sizeof(double) * (n - blocked));
        F::Of(V::Load(rest)).Store(rest);
        memcpy(x + blocked, rest, sizeof(double) * (n - blocked));
    }
#else
    for (int i = 0; i < n; i++)
        x[i] = F::Of(x[i]);
#endif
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
    double* infoSums;      // p (p + 1) / 2 times 4 partial sums, the upper triangle by rows
    double* stepSums;      // p times 4 partial sums of the Newton step
};

// eta = X b for every observation into prob, each summed over the columns in order.
template <int P, class V> TARNWICK_INLINE void EtaInto(const Pass& a)
{
    const int p = P > 0 ? P : a.p;
    const int blocked = a.n - a.n % lanes;
    for (int i = 0; i < blocked; i += lanes)
    {
        V eta = V::All(0.0);
        TARNWICK_UNROLL
        for (int j = 0; j < p; j++)
            eta = eta + V::Load(a.columns[j] + i) * V::All(a.b[j]);
        eta.Store(a.prob + i);
    }
    for (int i = blocked; i < a.n; i++)
    {
        double eta = 0.0;
        for (int j = 0; j < p; j++)
            eta += a.columns[j][i] * a.b[j];
        a.prob[i] = eta;
    }
}

// Then exp(-eta) into prob. exp is taken in a loop of its own, so that the loops of sums
// around it keep their values in registers.
template <int P, class V> TARNWICK_INLINE void ExpMinusEta(const Pass& a)
{
    EtaInto<P, V>(a);
    InPlace<ExpMinus, V>(a.prob, a.n);
}

// From exp(-eta) in prob: the probabilities, the weights and the partial sums of the upper
// triangle of X'WX, each element summing w_i * X[i][l] * X[i][m].
template <int P, class V> TARNWICK_INLINE void Information(const Pass& a)
{
    const int p = P > 0 ? P : a.p;
    const int terms = p * (p + 1) / 2;
    V fixedSums[P > 0 ? P * (P + 1) / 2 : 1];
    for (int t = 0; t < (P > 0 ? terms : 0); t++)
        fixedSums[t] = V::All(0.0);
    if (P == 0)
        for (int q = 0; q < terms * lanes; q++)
            a.infoSums[q] = 0.0;

    const int blocked = a.n - a.n % lanes;
    const V one = V::All(1.0);
    for (int i = 0; i < blocked; i += lanes)
    {
        V pk = one / (one + V::Load(a.prob + i));
        V wk = (one - pk) * pk;
        pk.Store(a.prob + i);
        wk.Store(a.weight + i);
        int t = 0;
        TARNWICK_UNROLL
        for (int l = 0; l < p; l++)
        {
            V wx = wk * V::Load(a.columns[l] + i);
            TARNWICK_UNROLL
            for (int m = l; m < p; m++, t++)
            {
                V term = wx * V::Load(a.columns[m] + i);
                if (P > 0)
                    fixedSums[t] = fixedSums[t] + term;
                else
                    (V::Load(a.infoSums + t * lanes) + term).Store(a.infoSums + t * lanes);
            }
        }
    }
    if (P > 0)
        for (int t = 0; t < terms; t++)
            fixedSums[t].Store(a.infoSums + t * lanes);

    for (int i = blocked; i < a.n; i++)
    {
        double* lane = a.infoSums + (i - blocked);
        double pk = 1.0 / (1.0 + a.prob[i]);
        double wk = (1.0 - pk) * pk;
        a.prob[i] = pk;
        a.weight[i] = wk;
        int t = 0;
        for (int l = 0; l < p; l++)
        {
            double wx = wk * a.columns[l][i];
            for (int m = l; m < p; m++, t++)
                lane[t * lanes] += wx * a.columns[m][i];
        }
    }
}

// Partial sums of the Newton step W (y - pi), W = I^-1 X', where W[j][i] sums
// I^-1[j][m] * X[i][m] over m in order.
template <int P, class V> TARNWICK_INLINE void Step(const Pass& a)
{
    const int p = P > 0 ? P : a.p;
    V fixedSums[P > 0 ? P : 1];
    for (int j = 0; j < (P > 0 ? p : 0); j++)
        fixedSums[j] = V::All(0.0);
    if (P == 0)
        for (int q = 0; q < p * lanes; q++)
            a.stepSums[q] = 0.0;

    const int blocked = a.n - a.n % lanes;
    for (int i = 0; i < blocked; i += lanes)
    {
        V residual = V::Load(a.y + i) - V::Load(a.prob + i);
        TARNWICK_UNROLL
        for (int j = 0; j < p; j++)
        {
            const double* inverseRow = a.inverse + j * p;
            V projection = V::All(0.0);
            TARNWICK_UNROLL
            for (int m = 0; m < p; m++)
                projection = projection + V::All(inverseRow[m]) * V::Load(a.columns[m] + i);
            V term = projection * residual;
            if (P > 0)
                fixedSums[j] = fixedSums[j] + term;
            else
                (V::Load(a.stepSums + j * lanes) + term).Store(a.stepSums + j * lanes);
        }
    }
    if (P > 0)
        for (int j = 0; j < p; j++)
            fixedSums[j].Store(a.stepSums + j * lanes);

    for (int i = blocked; i < a.n; i++)
    {
        double* lane = a.stepSums + (i - blocked);
        double residual = a.y[i] - a.prob[i];
        for (int j = 0; j < p; j++)
        {
            const double* inverseRow = a.inverse + j * p;
            double projection = 0.0;
            for (int m = 0; m < p; m++)
                projection += inverseRow[m] * a.columns[m][i];
            lane[j * lanes] += projection * residual;
        }
    }
}

// The passes of one iteration for P columns (0: any number), compiled once for the basic
// instruction set and, where the processor has it, once more for AVX2.
template <int P> void InformationPass(const Pass& a)
{
    ExpMinusEta<P, Pair>(a);
    Information<P, Pair>(a);
}

template <int P> void StepPass(const Pass& a)
{
    Step<P, Pair>(a);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(TARNWICK_NO_AVX2)
#define TARNWICK_AVX2 1
template <int P> __attribute__((target("avx2"))) void InformationPassAvx2(const Pass& a)
{
    ExpMinusEta<P, Wide>(a);
    Information<P, Wide>(a);
}

template <int P> __attribute__((target("avx2"))) void StepPassAvx2(const Pass& a)
{
    Step<P, Wide>(a);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// -2 times the log-likelihood of b: eta for every observation (each summed in column order),
// exp(-eta), the probability of the observed response (in weight), its logarithm, and the
// sum of the logarithms in the order of the observations.
template <class V> TARNWICK_INLINE double Deviance(const Pass& a)
{
    EtaInto<0, V>(a);
    InPlace<ExpMinus, V>(a.prob, a.n);
    for (int i = 0; i < a.n; i++)
    {
        double prob = 1.0 / (1.0 + a.prob[i]);
        // Chosen without a branch: cases and controls alternate unpredictably.
        a.weight[i] = a.y[i] == 1 ? prob : 1.0 - prob;
    }
    InPlace<Log, V>(a.weight, a.n);
    double sum = 0.0;
    for (int i = 0; i < a.n; i++)
        sum += a.weight[i];
    return -2.0 * sum;
}

double DeviancePass(const Pass& a)
{
    return Deviance<Pair>(a);
}

#ifdef TARNWICK_AVX2
__attribute__((target("avx2"))) double DeviancePassAvx2(const Pass& a)
{
    return Deviance<Wide>(a);
}
#endif

typedef void (*PassFunction)(const Pass&);

template <int P> void Choose(bool wide, PassFunction& information, PassFunction& step)
{
#ifdef TARNWICK_AVX2
    if (wide)
    {
        information = InformationPassAvx2<P>;
        step = StepPassAvx2<P>;
        return;
    }
#else
    (void)wide;
#endif
    information = InformationPass<P>;
    step = StepPass<P>;
}

// The passes for p columns on the AVX2 kernel or not: unrolled for the common small models.
void ChoosePasses(int p, bool wide, PassFunction& information, PassFunction& step)
{
    switch (p)
    {
    case 1:
        return Choose<1>(wide, information, step);
    case 2:
        return Choose<2>(wide, information, step);
    case 3:
        return Choose<3>(wide, information, step);
    case 4:
        return Choose<4>(wide, information, step);
    case 5:
        return Choose<5>(wide, information, step);
    case 6:
        return Choose<6>(wide, information, step);
    case 7:
        return Choose<7>(wide, information, step);
    case 8:
        return Choose<8>(wide, information, step);
    default:
        return Choose<0>(wide, information, step);
    }
}

// Whether the processor runs the AVX2 kernel.
bool CanRunAvx2()
{
#ifdef TARNWICK_AVX2
    return HasAvx2();
#else
    return false;
#endif
}

} // namespace

LogisticRegression::LogisticRegression() : wide(CanRunAvx2())
{
}

LogisticRegression::~LogisticRegression()
{
}

bool LogisticRegression::UseKernel(Kernel kernel)
{
    if (kernel == Kernel::Avx2 && !CanRunAvx2())
        return false;
    wide = kernel == Kernel::Automatic ? CanRunAvx2() : kernel == Kernel::Avx2;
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
    // the inverse by rows, then the partial sums.
    size_t doubles = (size_t)p * p + (size_t)(terms + p) * lanes;
    if (partial.size() < doubles)
        partial.resize(doubles);
    double* infoSums = partial.data() + p * p;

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
    pass.stepSums = infoSums + terms * lanes;

    PassFunction informationPass, stepPass;
    ChoosePasses(p, wide, informationPass, stepPass);

    double* b = B.data;
    double* inverse = partial.data();
    bool converged = false;
    for (int t = 0; t < nrrounds; t++)
    {
        // Fitted probabilities, weights and the information matrix X'WX, its upper triangle
        // mirrored.
        informationPass(pass);
        const double* sum = pass.infoSums;
        for (int l = 0; l < p; l++)
            for (int m = l; m < p; m++, sum += lanes)
                information[l][m] = information[m][l] = Total(sum);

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
            double delta = Total(pass.stepSums + j * lanes);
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
    // B needs X.cols elements, which the element access checks.
    if (X.cols > 0)
        (void)B[X.cols - 1];
    const double* response = CopyByColumns(X, y);
    return GetDevianceColumns(copiedColumns.data(), X.cols, response, X.rows);
}

double LogisticRegression::GetDevianceColumns(const double* const* columns, int p,
                                              const double* y, int n)
{
    if ((int)pi.size() < n)
    {
        pi.resize(n);
        w.resize(n);
    }
    Pass pass;
    pass.columns = columns;
    pass.y = y;
    pass.n = n;
    pass.p = p;
    pass.b = B.data;
    pass.prob = pi.data();
    pass.weight = w.data();
#ifdef TARNWICK_AVX2
    if (wide)
        return DeviancePassAvx2(pass);
#endif
    return DeviancePass(pass);
}
