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
extern "C" __m512d Sleef_expd8_u10avx512fnofma(__m512d);
extern "C" __m512d Sleef_logd8_u10avx512fnofma(__m512d);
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

// The passes run over tiles of this many observations (a multiple of every vector width), so
// that what one loop of a tile writes is still in the first-level cache when the next reads it.
constexpr int tile = 256;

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
typedef double Double8 __attribute__((vector_size(8 * sizeof(double))));
// The same, aligned as double is: vectors are loaded from and stored to arrays of double
// through these types, which (unlike memcpy) tell the compiler that such a store changes
// doubles only, not the pointers it reads.
typedef double Double2u __attribute__((vector_size(2 * sizeof(double)), aligned(sizeof(double))));
typedef double Double4u __attribute__((vector_size(4 * sizeof(double)), aligned(sizeof(double))));
typedef double Double8u __attribute__((vector_size(8 * sizeof(double)), aligned(sizeof(double))));

// Four lanes as one 256-bit vector, for processors with AVX2. Each vector type has a width
// (observations per value), the type of its partial sums (Sum, always four lanes) and Add,
// which adds a value of terms to the partial sums in the order of the observations.
struct Wide
{
    Double4 v;

    static constexpr int width = 4;
    typedef Wide Sum;

    static TARNWICK_INLINE Wide Load(const double* p)
    {
        Wide r;
        r.v = *(const Double4u*)p;
        return r;
    }
    static TARNWICK_INLINE Wide All(double x)
    {
        Wide r;
        r.v = Double4{x, x, x, x};
        return r;
    }
    static TARNWICK_INLINE Wide Add(Wide sums, Wide terms) { return sums + terms; }
    TARNWICK_INLINE void Store(double* p) const { *(Double4u*)p = v; }
    TARNWICK_INLINE Wide operator+(Wide o) const { return Make(v + o.v); }
    TARNWICK_INLINE Wide operator-(Wide o) const { return Make(v - o.v); }
    TARNWICK_INLINE Wide operator*(Wide o) const { return Make(v * o.v); }
    TARNWICK_INLINE Wide operator/(Wide o) const { return Make(v / o.v); }
    TARNWICK_INLINE Wide operator-() const { return Make(-v); }
#ifdef TARNWICK_VECTOR_MATH
    static TARNWICK_INLINE Wide Exp(Wide x) { return Make(Sleef_expd4_u10avx(x.v)); }
    static TARNWICK_INLINE Wide Log(Wide x) { return Make(Sleef_logd4_u10avx(x.v)); }
#endif

    static TARNWICK_INLINE Wide Make(Double4 x)
    {
        Wide r;
        r.v = x;
        return r;
    }
};

// Eight lanes as one 512-bit vector, for processors with AVX-512F. Its partial sums are those
// of Wide: observations i .. i + 3 are added first, then i + 4 .. i + 7, as four lanes would
// add them. SLEEF's AVX-512 functions without fused multiply-adds take the steps of its AVX
// ones.
struct Wide8
{
    Double8 v;

    static constexpr int width = 8;
    typedef Wide Sum;

    static TARNWICK_INLINE Wide8 Load(const double* p)
    {
        Wide8 r;
        r.v = *(const Double8u*)p;
        return r;
    }
    static TARNWICK_INLINE Wide8 All(double x)
    {
        // x - 0 is x for every x; written so, GCC broadcasts x with one instruction.
        Wide8 r;
        r.v = x - Double8{};
        return r;
    }
    static TARNWICK_INLINE Wide Add(Wide sums, Wide8 terms)
    {
        Wide lower = Wide::Make(__builtin_shufflevector(terms.v, terms.v, 0, 1, 2, 3));
        Wide upper = Wide::Make(__builtin_shufflevector(terms.v, terms.v, 4, 5, 6, 7));
        return (sums + lower) + upper;
    }
    TARNWICK_INLINE void Store(double* p) const { *(Double8u*)p = v; }
    TARNWICK_INLINE Wide8 operator+(Wide8 o) const { return Make(v + o.v); }
    TARNWICK_INLINE Wide8 operator-(Wide8 o) const { return Make(v - o.v); }
    TARNWICK_INLINE Wide8 operator*(Wide8 o) const { return Make(v * o.v); }
    TARNWICK_INLINE Wide8 operator/(Wide8 o) const { return Make(v / o.v); }
    TARNWICK_INLINE Wide8 operator-() const { return Make(-v); }
#ifdef TARNWICK_VECTOR_MATH
    static TARNWICK_INLINE Wide8 Exp(Wide8 x) { return Make(Sleef_expd8_u10avx512fnofma(x.v)); }
    static TARNWICK_INLINE Wide8 Log(Wide8 x) { return Make(Sleef_logd8_u10avx512fnofma(x.v)); }
#endif

private:
    static TARNWICK_INLINE Wide8 Make(Double8 x)
    {
        Wide8 r;
        r.v = x;
        return r;
    }
};

// The same four lanes as two 128-bit vectors, which every 64-bit processor handles well.
struct Pair
{
    Double2 lo, hi;

    static constexpr int width = 4;
    typedef Pair Sum;

    static TARNWICK_INLINE Pair Load(const double* p)
    {
        Pair r;
        r.lo = *(const Double2u*)p;
        r.hi = *(const Double2u*)(p + 2);
        return r;
    }
    static TARNWICK_INLINE Pair All(double x)
    {
        Pair r;
        r.lo = Double2{x, x};
        r.hi = r.lo;
        return r;
    }
    static TARNWICK_INLINE Pair Add(Pair sums, Pair terms) { return sums + terms; }
    TARNWICK_INLINE void Store(double* p) const
    {
        *(Double2u*)p = lo;
        *(Double2u*)(p + 2) = hi;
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

// exp(-x) and ln(x), applied to every element of an array: a vector at a time, the last
// elements padded to a vector of their own. With the C library's functions exp(-0) = 1 is
// taken without the call (at the all-zero start every eta is 0); the vector function gives
// the same 1.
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
    const int blocked = n - n % V::width;
    for (int i = 0; i < blocked; i += V::width)
        F::Of(V::Load(x + i)).Store(x + i);
    if (blocked < n)
    {
        double rest[V::width];
        for (int k = 0; k < V::width; k++)
            rest[k] = 1.0;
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
    const double* offset;         // n offsets added to X b, or null for none
    int n, p;
    const double* b;       // p coefficients
    const double* inverse; // p x p inverse of the information matrix, by rows
    double* prob;          // n fitted probabilities (first used for exp(-eta))
    double* weight;        // n values of scratch for the deviance
    double* infoSums;      // p (p + 1) / 2 times 4 partial sums, the upper triangle by rows
    double* stepSums;      // p times 4 partial sums of the Newton step
};

// Adds a value of terms to partial sum t: held in registers (fixed) for a fixed number of
// columns, in memory (four lanes from memory + 4 t) otherwise.
template <int P, class U>
TARNWICK_INLINE void Accumulate(typename U::Sum* fixed, double* memory, int t, U terms)
{
    typedef typename U::Sum S;
    if (P > 0)
        fixed[t] = U::Add(fixed[t], terms);
    else
        U::Add(S::Load(memory + t * lanes), terms).Store(memory + t * lanes);
}

// The coefficients broadcast to vectors once for a run of blocks, for a fixed number of
// columns; otherwise broadcast where used.
template <int P, class U> struct Broadcast
{
    U fixed[P > 0 ? P : 1];
    const double* b;

    explicit TARNWICK_INLINE Broadcast(const Pass& a) : b(a.b)
    {
        for (int j = 0; j < P; j++)
            fixed[j] = U::All(a.b[j]);
    }
    TARNWICK_INLINE U operator[](int j) const { return P > 0 ? fixed[j] : U::All(b[j]); }
};

// The passes below are compiled for P columns (0: any number) and, with I, for a column 0
// known to hold only ones (the intercept): a product with one of its elements is then left
// out, which changes no value, since 1 x is x for every x.

// eta = X b of the observations i .. i + width - 1, summed over the columns in order. The sum
// starts from the first column's term rather than from 0: that can only change the sign of an
// eta of zero, and exp(-eta) is 1 for both.
template <int P, bool I, class U>
TARNWICK_INLINE U EtaOf(const Pass& a, const Broadcast<P, U>& b, int i)
{
    const int p = P > 0 ? P : a.p;
    if (P == 0 && p == 0)
        return U::All(0.0);
    U eta = I ? b[0] : U::Load(a.columns[0] + i) * b[0];
    TARNWICK_UNROLL
    for (int j = 1; j < p; j++)
        eta = eta + U::Load(a.columns[j] + i) * b[j];
    return eta;
}

template <int P> TARNWICK_INLINE double EtaOf(const Pass& a, int i)
{
    const int p = P > 0 ? P : a.p;
    if (p == 0)
        return 0.0;
    double eta = a.columns[0][i] * a.b[0];
    for (int j = 1; j < p; j++)
        eta += a.columns[j][i] * a.b[j];
    return eta;
}

// exp(-eta) of the observations start .. end - 1 into prob; where every coefficient is 0 (the
// first iteration), 1 + eta instead, which is 1 as exp(-eta) is, or NaN where exp(-eta) is
// NaN (a column that is not finite).
template <int P, bool I, class V>
TARNWICK_INLINE void ExpMinusEta(const Pass& a, int start, int end, bool zero)
{
    typedef typename V::Sum S;
    int i = start;
    if (i + lanes <= end)
    {
        const Broadcast<P, V> wide(a);
        for (; i + V::width <= end; i += V::width)
            EtaOf<P, I, V>(a, wide, i).Store(a.prob + i);
        const Broadcast<P, S> narrow(a);
        for (; i + lanes <= end; i += lanes)
            EtaOf<P, I, S>(a, narrow, i).Store(a.prob + i);
    }
    for (; i < end; i++)
        a.prob[i] = EtaOf<P>(a, i);
    if (a.offset != nullptr)
        for (i = start; i < end; i++)
            a.prob[i] += a.offset[i];
    if (zero)
        for (i = start; i < end; i++)
            a.prob[i] = 1.0 + a.prob[i];
    else
        InPlace<ExpMinus, V>(a.prob + start, end - start);
}

// From exp(-eta) in prob at observations i .. i + width - 1: the probabilities (into prob)
// and the terms of the upper triangle of X'WX, each w_i * X[i][l] * X[i][m].
template <int P, bool I, class U>
TARNWICK_INLINE void InformationBlock(const Pass& a, int i, typename U::Sum* fixed)
{
    const int p = P > 0 ? P : a.p;
    const U one = U::All(1.0);
    U pk = one / (one + U::Load(a.prob + i));
    U wk = (one - pk) * pk;
    pk.Store(a.prob + i);
    int t = 0;
    TARNWICK_UNROLL
    for (int l = 0; l < p; l++)
    {
        U wx = I && l == 0 ? wk : wk * U::Load(a.columns[l] + i);
        TARNWICK_UNROLL
        for (int m = l; m < p; m++, t++)
            Accumulate<P, U>(fixed, a.infoSums, t,
                             I && m == 0 ? wx : wx * U::Load(a.columns[m] + i));
    }
}

// The fitted probabilities of b into prob and the partial sums of the information matrix;
// zero says that every coefficient is 0.
template <int P, bool I, class V> TARNWICK_INLINE void Information(const Pass& a, bool zero)
{
    typedef typename V::Sum S;
    const int p = P > 0 ? P : a.p;
    const int terms = p * (p + 1) / 2;
    S fixed[P > 0 ? P * (P + 1) / 2 : 1];
    for (int t = 0; t < (P > 0 ? terms : 0); t++)
        fixed[t] = S::All(0.0);
    if (P == 0)
        for (int q = 0; q < terms * lanes; q++)
            a.infoSums[q] = 0.0;

    const int blocked = a.n - a.n % lanes;
    for (int start = 0; start < blocked; start += tile)
    {
        const int end = blocked - start < tile ? blocked : start + tile;
        ExpMinusEta<P, I, V>(a, start, end, zero);
        int i = start;
        for (; i + V::width <= end; i += V::width)
            InformationBlock<P, I, V>(a, i, fixed);
        for (; i < end; i += lanes)
            InformationBlock<P, I, S>(a, i, fixed);
    }
    if (P > 0)
        for (int t = 0; t < terms; t++)
            fixed[t].Store(a.infoSums + t * lanes);

    if (blocked == a.n)
        return;
    ExpMinusEta<P, I, V>(a, blocked, a.n, zero);
    for (int i = blocked; i < a.n; i++)
    {
        double* lane = a.infoSums + (i - blocked);
        double pk = 1.0 / (1.0 + a.prob[i]);
        double wk = (1.0 - pk) * pk;
        a.prob[i] = pk;
        int t = 0;
        for (int l = 0; l < p; l++)
        {
            double wx = wk * a.columns[l][i];
            for (int m = l; m < p; m++, t++)
                lane[t * lanes] += wx * a.columns[m][i];
        }
    }
}

// The terms of the Newton step W (y - pi) of observations i .. i + width - 1, W = I^-1 X',
// where W[j][i] sums I^-1[j][m] * X[i][m] over m in order (from the first term, which can
// only change the sign of a zero: a term of zero leaves a partial sum as it is, and the
// partial sums start from +0, which adding a zero of either sign keeps).
template <int P, bool I, class U>
TARNWICK_INLINE void StepBlock(const Pass& a, int i, typename U::Sum* fixed)
{
    const int p = P > 0 ? P : a.p;
    U residual = U::Load(a.y + i) - U::Load(a.prob + i);
    TARNWICK_UNROLL
    for (int j = 0; j < p; j++)
    {
        const double* inverseRow = a.inverse + j * p;
        U projection = I ? U::All(inverseRow[0]) : U::All(inverseRow[0]) * U::Load(a.columns[0] + i);
        TARNWICK_UNROLL
        for (int m = 1; m < p; m++)
            projection = projection + U::All(inverseRow[m]) * U::Load(a.columns[m] + i);
        Accumulate<P, U>(fixed, a.stepSums, j, projection * residual);
    }
}

// Partial sums of the Newton step.
template <int P, bool I, class V> TARNWICK_INLINE void Step(const Pass& a)
{
    typedef typename V::Sum S;
    const int p = P > 0 ? P : a.p;
    S fixed[P > 0 ? P : 1];
    for (int j = 0; j < (P > 0 ? p : 0); j++)
        fixed[j] = S::All(0.0);
    if (P == 0)
        for (int q = 0; q < p * lanes; q++)
            a.stepSums[q] = 0.0;

    const int blocked = a.n - a.n % lanes;
    int i = 0;
    for (; i + V::width <= blocked; i += V::width)
        StepBlock<P, I, V>(a, i, fixed);
    for (; i < blocked; i += lanes)
        StepBlock<P, I, S>(a, i, fixed);
    if (P > 0)
        for (int j = 0; j < p; j++)
            fixed[j].Store(a.stepSums + j * lanes);

    for (i = blocked; i < a.n; i++)
    {
        double* lane = a.stepSums + (i - blocked);
        double residual = a.y[i] - a.prob[i];
        for (int j = 0; j < p; j++)
        {
            const double* inverseRow = a.inverse + j * p;
            double projection = inverseRow[0] * a.columns[0][i];
            for (int m = 1; m < p; m++)
                projection += inverseRow[m] * a.columns[m][i];
            lane[j * lanes] += projection * residual;
        }
    }
}

// -2 times the log-likelihood of b: eta for every observation (each summed in column order),
// exp(-eta), the probability of the observed response (in weight), its logarithm, and the
// sum of the logarithms in the order of the observations; a tile at a time.
template <int P, bool I, class V> TARNWICK_INLINE double Deviance(const Pass& a)
{
    double sum = 0.0;
    for (int start = 0; start < a.n; start += tile)
    {
        const int end = a.n - start < tile ? a.n : start + tile;
        ExpMinusEta<P, I, V>(a, start, end, false);
        for (int i = start; i < end; i++)
        {
            double prob = 1.0 / (1.0 + a.prob[i]);
            // Chosen without a branch: cases and controls alternate unpredictably.
            a.weight[i] = a.y[i] == 1 ? prob : 1.0 - prob;
        }
        InPlace<Log, V>(a.weight + start, end - start);
        for (int i = start; i < end; i++)
            sum += a.weight[i];
    }
    return -2.0 * sum;
}

// The passes of one fit, compiled once for the basic instruction set and, where the processor
// has them, once more for AVX2 and for AVX-512.
struct Passes
{
    void (*information)(const Pass&, bool zero);
    void (*step)(const Pass&);
    double (*deviance)(const Pass&);
};

#define TARNWICK_PASSES(suffix, target, V)                                                   \
    template <int P, bool I> target void InformationPass##suffix(const Pass& a, bool zero)   \
    {                                                                                        \
        Information<P, I, V>(a, zero);                                                       \
    }                                                                                        \
    template <int P, bool I> target void StepPass##suffix(const Pass& a)                     \
    {                                                                                        \
        Step<P, I, V>(a);                                                                    \
    }                                                                                        \
    template <int P, bool I> target double DeviancePass##suffix(const Pass& a)               \
    {                                                                                        \
        return Deviance<P, I, V>(a);                                                         \
    }                                                                                        \
    template <int P, bool I> Passes Passes##suffix()                                         \
    {                                                                                        \
        return Passes{InformationPass##suffix<P, I>, StepPass##suffix<P, I>,                 \
                      DeviancePass##suffix<P, I>};                                           \
    }

TARNWICK_PASSES(128, , Pair)

#if defined(__x86_64__) && defined(__GNUC__) && !defined(TARNWICK_NO_AVX2)
#define TARNWICK_AVX2 1
TARNWICK_PASSES(Avx2, __attribute__((target("avx2"))), Wide)
TARNWICK_PASSES(Avx512, __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx512cd"))), Wide8)

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool HasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512cd");
    return has;
}
#endif

typedef LogisticRegression::Kernel Kernel;

template <int P, bool I> Passes Choose(Kernel kernel)
{
#ifdef TARNWICK_AVX2
    if (kernel == Kernel::Avx512)
        return PassesAvx512<P, I>();
    if (kernel == Kernel::Avx2)
        return PassesAvx2<P, I>();
#else
    (void)kernel;
#endif
    return Passes128<P, I>();
}

template <int P> Passes Choose(Kernel kernel, bool ones)
{
    return ones ? Choose<P, true>(kernel) : Choose<P, false>(kernel);
}

// The passes for p columns on the given kernel, ones saying that column 0 holds only ones:
// unrolled for the common small models.
Passes ChoosePasses(int p, Kernel kernel, bool ones)
{
    switch (p)
    {
    case 1:
        return Choose<1>(kernel, ones);
    case 2:
        return Choose<2>(kernel, ones);
    case 3:
        return Choose<3>(kernel, ones);
    case 4:
        return Choose<4>(kernel, ones);
    case 5:
        return Choose<5>(kernel, ones);
    case 6:
        return Choose<6>(kernel, ones);
    case 7:
        return Choose<7>(kernel, ones);
    case 8:
        return Choose<8>(kernel, ones);
    default:
        return Choose<0, false>(kernel);
    }
}

// Whether the n values of column hold only ones: compared by their bits, since 1 is the only
// double whose bits are those of 1, a block at a time with the C library's memcmp.
bool AllOnes(const double* column, int n)
{
    constexpr int block = 512;
    static const struct Ones
    {
        double values[block];
        Ones()
        {
            for (double& x : values)
                x = 1.0;
        }
    } ones;
    for (int i = 0; i < n; i += block)
        if (memcmp(column + i, ones.values, sizeof(double) * (n - i < block ? n - i : block)) != 0)
            return false;
    return true;
}

// Whether the processor runs the AVX2 kernel, and the AVX-512 one.
bool CanRunAvx2()
{
#ifdef TARNWICK_AVX2
    return HasAvx2();
#else
    return false;
#endif
}

bool CanRunAvx512()
{
#ifdef TARNWICK_AVX2
    return HasAvx512();
#else
    return false;
#endif
}

// The widest kernel the processor runs.
Kernel Widest()
{
    return CanRunAvx512() ? Kernel::Avx512 : CanRunAvx2() ? Kernel::Avx2 : Kernel::Vector128;
}

} // namespace

LogisticRegression::LogisticRegression() : kernel(Widest())
{
}

LogisticRegression::~LogisticRegression()
{
}

bool LogisticRegression::UseKernel(Kernel chosen)
{
    if ((chosen == Kernel::Avx2 && !CanRunAvx2()) || (chosen == Kernel::Avx512 && !CanRunAvx512()))
        return false;
    kernel = chosen == Kernel::Automatic ? Widest() : chosen;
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
    pass.offset = offset;
    pass.n = n;
    pass.p = p;
    pass.b = B.data;
    pass.inverse = partial.data();
    pass.prob = pi.data();
    pass.weight = w.data();
    pass.infoSums = infoSums;
    pass.stepSums = infoSums + terms * lanes;

    const Passes passes = ChoosePasses(p, kernel, p > 0 && AllOnes(columns[0], n));

    double* b = B.data;
    double* inverse = partial.data();
    bool converged = false;
    for (int t = 0; t < nrrounds; t++)
    {
        // Fitted probabilities, weights and the information matrix X'WX, its upper triangle
        // mirrored.
        // At the all-zero start every eta is 0, unless offsets move it.
        passes.information(pass, t == 0 && offset == nullptr);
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
        passes.step(pass);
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
                                              const double* y, int n, const double* offset)
{
    if ((int)pi.size() < n)
    {
        pi.resize(n);
        w.resize(n);
    }
    Pass pass;
    pass.columns = columns;
    pass.y = y;
    pass.offset = offset;
    pass.n = n;
    pass.p = p;
    pass.b = B.data;
    pass.prob = pi.data();
    pass.weight = w.data();
    return ChoosePasses(p, kernel, p > 0 && AllOnes(columns[0], n)).deviance(pass);
}
