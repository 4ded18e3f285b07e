#include "fit/FitKernels.h"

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
// that what one loop of a tile writes is still in the cache when the next reads it.
constexpr int tile = 256;

// The rows of the weighted tile lie this many values apart: a tile and a cache line, so that
// the rows read together fall into different sets of the cache.
constexpr int stride = tile + 8;

#define TARNWICK_INLINE inline __attribute__((always_inline))
// The loops over a block of terms are unrolled completely.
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

// What a pass reads and writes. The weighted tile holds, for the tile's observations, w x of
// every column (row l at l * stride) and, in row p, the residuals y - pi. The partial sums are
// those of the terms (l, m), l <= m < p, and (p, m), m < p (the score), at (l * p + m) * lanes.
struct Pass
{
    const double* const* columns; // p columns of n values
    const double* y;              // n responses
    const double* offset;         // n offsets added to X b, or null for none
    int n, p;
    const double* b;       // p coefficients
    double* prob;          // n values: exp(-eta), then the fitted probabilities
    double* weighted;      // p + 1 rows of stride values
    double* sums;          // (p + 1) x p x lanes partial sums
    const double** tileColumns; // the p columns from the current tile on
};

// The number of columns: P where the passes are compiled for it, else that of the pass.
template <int P> TARNWICK_INLINE int Columns(const Pass& a)
{
    return P > 0 ? P : a.p;
}

// eta = X b of the observations i .. i + width - 1, summed over the columns in order from the
// first column's term (rather than from 0, which can only change the sign of an eta of zero;
// exp(-eta) is 1 for both).
template <int P, class U> TARNWICK_INLINE U EtaOf(const Pass& a, int i)
{
    if (Columns<P>(a) == 0)
        return U::All(0.0);
    U eta = U::Load(a.columns[0] + i) * U::All(a.b[0]);
    for (int j = 1; j < Columns<P>(a); j++)
        eta = eta + U::Load(a.columns[j] + i) * U::All(a.b[j]);
    return eta;
}

template <int P> TARNWICK_INLINE double EtaOf(const Pass& a, int i)
{
    if (Columns<P>(a) == 0)
        return 0.0;
    double eta = a.columns[0][i] * a.b[0];
    for (int j = 1; j < Columns<P>(a); j++)
        eta += a.columns[j][i] * a.b[j];
    return eta;
}

// exp(-eta) of the observations start .. end - 1 into prob, eta = X b plus the offset where
// there is one; where every coefficient is 0 (the first iteration) without offsets, 1 + eta
// instead, which is 1 as exp(-eta) is, or NaN where exp(-eta) is
// NaN (a column that is not finite). Four vectors of observations at a time, so that the
// additions of the columns' terms overlap.
template <int P, class V>
TARNWICK_INLINE void ExpMinusEta(const Pass& a, int start, int end, bool zero)
{
    typedef typename V::Sum S;
    int i = start;
    for (; i + 4 * V::width <= end && Columns<P>(a) > 0; i += 4 * V::width)
    {
        const double* x = a.columns[0] + i;
        V b = V::All(a.b[0]);
        V e0 = V::Load(x) * b, e1 = V::Load(x + V::width) * b;
        V e2 = V::Load(x + 2 * V::width) * b, e3 = V::Load(x + 3 * V::width) * b;
        for (int j = 1; j < Columns<P>(a); j++)
        {
            x = a.columns[j] + i;
            b = V::All(a.b[j]);
            e0 = e0 + V::Load(x) * b;
            e1 = e1 + V::Load(x + V::width) * b;
            e2 = e2 + V::Load(x + 2 * V::width) * b;
            e3 = e3 + V::Load(x + 3 * V::width) * b;
        }
        e0.Store(a.prob + i);
        e1.Store(a.prob + i + V::width);
        e2.Store(a.prob + i + 2 * V::width);
        e3.Store(a.prob + i + 3 * V::width);
    }
    for (; i + V::width <= end; i += V::width)
        EtaOf<P, V>(a, i).Store(a.prob + i);
    for (; i + lanes <= end; i += lanes)
        EtaOf<P, S>(a, i).Store(a.prob + i);
    for (; i < end; i++)
        a.prob[i] = EtaOf<P>(a, i);
    if (a.offset)
    {
        for (i = start; i + V::width <= end; i += V::width)
            (V::Load(a.prob + i) + V::Load(a.offset + i)).Store(a.prob + i);
        for (; i < end; i++)
            a.prob[i] = a.prob[i] + a.offset[i];
    }
    if (zero && !a.offset)
        for (i = start; i < end; i++)
            a.prob[i] = 1.0 + a.prob[i];
    else
        InPlace<ExpMinus, V>(a.prob + start, end - start);
}

// From exp(-eta) in prob at observations i .. i + width - 1 (offset k in the tile): the
// probabilities (into prob), w x of every column and the residuals (into the weighted tile).
template <int P, class U> TARNWICK_INLINE void WeightBlock(const Pass& a, int i, int k)
{
    const U one = U::All(1.0);
    U pk = one / (one + U::Load(a.prob + i));
    U wk = (one - pk) * pk;
    pk.Store(a.prob + i);
    for (int l = 0; l < Columns<P>(a); l++)
        (wk * U::Load(a.columns[l] + i)).Store(a.weighted + l * stride + k);
    (U::Load(a.y + i) - pk).Store(a.weighted + Columns<P>(a) * stride + k);
}

// The partial sums of a block of R x C terms, rows l .. l + R - 1 of the weighted tile times
// columns m .. m + C - 1, over the count observations of the tile (a multiple of lanes); on
// the diagonal (D, l = m, R = C) only the terms on and above it. Each term's partial sums stay
// in registers for the tile.
template <int P, int R, int C, bool D, class U>
TARNWICK_INLINE void TermBlock(const Pass& a, int l, int m, int count)
{
    typedef typename U::Sum S;
    S acc[R][C];
    double* sums = a.sums + ((size_t)l * Columns<P>(a) + m) * lanes;
    TARNWICK_UNROLL
    for (int r = 0; r < R; r++)
        TARNWICK_UNROLL
        for (int c = D ? r : 0; c < C; c++)
            acc[r][c] = S::Load(sums + ((size_t)r * Columns<P>(a) + c) * lanes);
    const double* w = a.weighted + (size_t)l * stride;
    const double* const* x = a.tileColumns + m;
    int k = 0;
    for (; k + U::width <= count; k += U::width)
    {
        U wr[R];
        TARNWICK_UNROLL
        for (int r = 0; r < R; r++)
            wr[r] = U::Load(w + r * stride + k);
        TARNWICK_UNROLL
        for (int c = 0; c < C; c++)
        {
            const U xc = U::Load(x[c] + k);
            TARNWICK_UNROLL
            for (int r = 0; r < (D ? c + 1 : R); r++)
                acc[r][c] = U::Add(acc[r][c], wr[r] * xc);
        }
    }
    for (; k < count; k += lanes)
    {
        TARNWICK_UNROLL
        for (int c = 0; c < C; c++)
        {
            const S xc = S::Load(x[c] + k);
            TARNWICK_UNROLL
            for (int r = 0; r < (D ? c + 1 : R); r++)
                acc[r][c] = S::Add(acc[r][c], S::Load(w + r * stride + k) * xc);
        }
    }
    TARNWICK_UNROLL
    for (int r = 0; r < R; r++)
        TARNWICK_UNROLL
        for (int c = D ? r : 0; c < C; c++)
            acc[r][c].Store(sums + ((size_t)r * Columns<P>(a) + c) * lanes);
}

// A block of R x C terms where rows = R and columns = C, the diagonal one where diagonal;
// false where the block has other dimensions.
template <int P, int R, int C, class U>
TARNWICK_INLINE bool BlockOf(const Pass& a, int l, int m, int rows, int columns, bool diagonal,
                             int count)
{
    if (rows != R || columns != C)
        return false;
    if (R == C && diagonal)
        TermBlock<P, R, C, (R == C), U>(a, l, m, count);
    else
        TermBlock<P, R, C, false, U>(a, l, m, count);
    return true;
}

// A block of rows x columns terms (each at most B: B x K, K x K or 1 x K for K from 1 to B),
// the diagonal one where diagonal.
template <int P, int B, int K, class U>
TARNWICK_INLINE void AnyBlock(const Pass& a, int l, int m, int rows, int columns, bool diagonal,
                              int count)
{
    if (BlockOf<P, B, K, U>(a, l, m, rows, columns, diagonal, count) ||
        BlockOf<P, K, K, U>(a, l, m, rows, columns, diagonal, count) ||
        BlockOf<P, 1, K, U>(a, l, m, rows, columns, diagonal, count))
        return;
    if constexpr (K > 1)
        AnyBlock<P, B, K - 1, U>(a, l, m, rows, columns, diagonal, count);
}

// The terms on and above the diagonal by blocks of B x B, the last row and column of blocks
// narrower where B does not divide p, then the score's row in blocks of 1 x B.
template <int P, int B, class U> TARNWICK_INLINE void Terms(const Pass& a, int count)
{
    const int p = Columns<P>(a);
    for (int l = 0; l < p; l += B)
    {
        const int rows = p - l < B ? p - l : B;
        for (int m = l; m < p; m += B)
            AnyBlock<P, B, B, U>(a, l, m, rows, p - m < B ? p - m : B, m == l, count);
    }
    for (int m = 0; m < p; m += B)
        AnyBlock<P, B, B, U>(a, p, m, 1, p - m < B ? p - m : B, false, count);
}

// -2 times the sum of the logarithms of the probabilities of the observed responses at
// observations start .. end - 1, added to sum in their order; scratch holds end - start values.
template <class V>
TARNWICK_INLINE void AddLogLikelihood(const Pass& a, int start, int end, double* scratch,
                                      double& sum)
{
    for (int i = start; i < end; i++)
    {
        double prob = 1.0 / (1.0 + a.prob[i]);
        // Chosen without a branch: cases and controls alternate unpredictably.
        scratch[i - start] = a.y[i] == 1 ? prob : 1.0 - prob;
    }
    InPlace<Log, V>(scratch, end - start);
    for (int i = start; i < end; i++)
        sum += scratch[i - start];
}

// The pass of an iteration: exp(-eta), the deviance where wanted (from exp(-eta), as the
// deviance pass computes it), then the probabilities, the weighted tile and the blocks of
// terms, a tile at a time; the last n mod 4 observations one by one into partial sums 0 ...
// For 1 to 4 columns, from exp(-eta) in prob at observations i .. i + width - 1: the
// probabilities (into prob) and every term at once, added to its partial sums in acc (the
// terms (l, m), l <= m, by rows, then the score's), which stay in registers for the whole
// pass. The same products and sums as the blocks of terms, without the weighted tile.
template <int P, class U>
TARNWICK_INLINE void FusedBlock(const Pass& a, int i, typename U::Sum* acc)
{
    const U one = U::All(1.0);
    U pk = one / (one + U::Load(a.prob + i));
    U wk = (one - pk) * pk;
    pk.Store(a.prob + i);
    const U residual = U::Load(a.y + i) - pk;
    U x[P];
    TARNWICK_UNROLL
    for (int m = 0; m < P; m++)
        x[m] = U::Load(a.columns[m] + i);
    int t = 0;
    TARNWICK_UNROLL
    for (int l = 0; l < P; l++)
    {
        const U wx = wk * x[l];
        TARNWICK_UNROLL
        for (int m = l; m < P; m++, t++)
            acc[t] = U::Add(acc[t], wx * x[m]);
    }
    TARNWICK_UNROLL
    for (int m = 0; m < P; m++, t++)
        acc[t] = U::Add(acc[t], residual * x[m]);
}

template <int P, int B, class V, class U>
TARNWICK_INLINE void Iteration(const Pass& a, bool zero, double* deviance)
{
    typedef typename V::Sum S;
    for (size_t q = 0; q < (size_t)(Columns<P>(a) + 1) * Columns<P>(a) * lanes; q++)
        a.sums[q] = 0.0;
    constexpr bool fused = P >= 1 && P <= 4;
    S acc[fused ? P * (P + 1) / 2 + P : 1];
    for (S& sum : acc)
        sum = S::All(0.0);
    double logSum = 0.0;
    const int blocked = a.n - a.n % lanes;
    for (int start = 0; start < a.n; start += tile)
    {
        const int end = a.n - start < tile ? a.n : start + tile;
        ExpMinusEta<P, V>(a, start, end, zero);
        if (deviance)
            AddLogLikelihood<V>(a, start, end, a.weighted, logSum);
        const int last = end < blocked ? end : blocked;
        if (last <= start)
            break;
        int i = start;
        if constexpr (fused)
        {
            for (; i + V::width <= last; i += V::width)
                FusedBlock<P, V>(a, i, acc);
            for (; i < last; i += lanes)
                FusedBlock<P, S>(a, i, acc);
            continue;
        }
        for (; i + V::width <= last; i += V::width)
            WeightBlock<P, V>(a, i, i - start);
        for (; i < last; i += lanes)
            WeightBlock<P, S>(a, i, i - start);
        for (int m = 0; m < Columns<P>(a); m++)
            a.tileColumns[m] = a.columns[m] + start;
        Terms<P, B, U>(a, last - start);
    }
    if constexpr (fused)
    {
        int t = 0;
        for (int l = 0; l < P; l++)
            for (int m = l; m < P; m++, t++)
                acc[t].Store(a.sums + ((size_t)l * P + m) * lanes);
        for (int m = 0; m < P; m++, t++)
            acc[t].Store(a.sums + ((size_t)P * P + m) * lanes);
    }
    for (int i = blocked; i < a.n; i++)
    {
        double* lane = a.sums + (i - blocked);
        double pk = 1.0 / (1.0 + a.prob[i]);
        double wk = (1.0 - pk) * pk;
        a.prob[i] = pk;
        double residual = a.y[i] - pk;
        for (int l = 0; l < Columns<P>(a); l++)
        {
            double wx = wk * a.columns[l][i];
            for (int m = l; m < Columns<P>(a); m++)
                lane[((size_t)l * Columns<P>(a) + m) * lanes] += wx * a.columns[m][i];
        }
        for (int m = 0; m < Columns<P>(a); m++)
            lane[((size_t)Columns<P>(a) * Columns<P>(a) + m) * lanes] += residual * a.columns[m][i];
    }
    if (deviance)
        *deviance = -2.0 * logSum;
}

// -2 times the log-likelihood of b, a tile at a time.
template <int P, class V> TARNWICK_INLINE double Deviance(const Pass& a)
{
    double sum = 0.0;
    for (int start = 0; start < a.n; start += tile)
    {
        const int end = a.n - start < tile ? a.n : start + tile;
        ExpMinusEta<P, V>(a, start, end, false);
        AddLogLikelihood<V>(a, start, end, a.weighted, sum);
    }
    return -2.0 * sum;
}

// The passes, compiled once for the basic instruction set and, where the processor has them,
// once more for AVX2 and for AVX-512. The blocks of terms are as large as the registers
// allow: 2 x 2 on 128-bit vectors (a pair of registers each), 3 x 3 on 256-bit vectors (16
// registers), 4 x 4 with AVX-512 (32 registers); on AVX-512 the terms are multiplied four
// observations at a time, which adds them to their partial sums without a shuffle.
struct Passes
{
    void (*iteration)(const Pass&, bool zero, double* deviance);
    double (*deviance)(const Pass&);
};

// The passes compiled for P columns (0: any number), and those of an instruction set for 1 to
// 8 columns (unrolled completely) and for any other number, at index p or 0.
#define TARNWICK_PASSES(suffix, target, V, U, B)                                             \
    template <int P>                                                                         \
    target void IterationPass##suffix(const Pass& a, bool zero, double* deviance)            \
    {                                                                                        \
        Iteration<P, B, V, U>(a, zero, deviance);                                            \
    }                                                                                        \
    template <int P> target double DeviancePass##suffix(const Pass& a)                       \
    {                                                                                        \
        return Deviance<P, V>(a);                                                            \
    }                                                                                        \
    const Passes passes##suffix[9] = {                                                       \
        {IterationPass##suffix<0>, DeviancePass##suffix<0>},                                 \
        {IterationPass##suffix<1>, DeviancePass##suffix<1>},                                 \
        {IterationPass##suffix<2>, DeviancePass##suffix<2>},                                 \
        {IterationPass##suffix<3>, DeviancePass##suffix<3>},                                 \
        {IterationPass##suffix<4>, DeviancePass##suffix<4>},                                 \
        {IterationPass##suffix<5>, DeviancePass##suffix<5>},                                 \
        {IterationPass##suffix<6>, DeviancePass##suffix<6>},                                 \
        {IterationPass##suffix<7>, DeviancePass##suffix<7>},                                 \
        {IterationPass##suffix<8>, DeviancePass##suffix<8>}};

TARNWICK_PASSES(128, , Pair, Pair, 2)

#if defined(__x86_64__) && defined(__GNUC__) && !defined(TARNWICK_NO_AVX2)
#define TARNWICK_AVX2 1
TARNWICK_PASSES(Avx2, __attribute__((target("avx2"))), Wide, Wide, 3)
TARNWICK_PASSES(Avx512, __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx512cd"))),
                Wide8, Wide, 4)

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

const Passes& PassesOf(LogisticKernels::Isa isa, int p)
{
    const int at = p >= 1 && p <= 8 ? p : 0;
#ifdef TARNWICK_AVX2
    if (isa == LogisticKernels::Isa::Avx512)
        return passesAvx512[at];
    if (isa == LogisticKernels::Isa::Avx2)
        return passesAvx2[at];
#else
    (void)isa;
#endif
    return passes128[at];
}

} // namespace

bool LogisticKernels::Runs(Isa isa)
{
#ifdef TARNWICK_AVX2
    if (isa == Isa::Avx512)
        return HasAvx512();
    if (isa == Isa::Avx2)
        return HasAvx2();
#else
    if (isa != Isa::Vector128)
        return false;
#endif
    return true;
}

LogisticKernels::Isa LogisticKernels::Widest()
{
    return Runs(Isa::Avx512) ? Isa::Avx512 : Runs(Isa::Avx2) ? Isa::Avx2 : Isa::Vector128;
}

LogisticKernels::LogisticKernels() : isa(Widest())
{
}

void LogisticKernels::Iterate(const Design& design, const double* b, bool zero,
                              double* information, double* score, double* deviance)
{
    const int p = design.p;
    if ((int)prob.size() < design.n)
        prob.resize(design.n);
    if (weighted.size() < (size_t)(p + 1) * stride)
        weighted.resize((size_t)(p + 1) * stride);
    if (sums.size() < (size_t)(p + 1) * p * lanes)
        sums.resize((size_t)(p + 1) * p * lanes);
    if ((int)tileColumns.size() < p)
        tileColumns.resize(p);

    Pass a;
    a.columns = design.columns;
    a.y = design.y;
    a.offset = design.offset;
    a.n = design.n;
    a.p = p;
    a.b = b;
    a.prob = prob.data();
    a.weighted = weighted.data();
    a.sums = sums.data();
    a.tileColumns = tileColumns.data();
    PassesOf(isa, p).iteration(a, zero, deviance);

    for (int l = 0; l < p; l++)
        for (int m = l; m < p; m++)
            information[l * p + m] = information[m * p + l] =
                Total(sums.data() + ((size_t)l * p + m) * lanes);
    for (int m = 0; m < p; m++)
        score[m] = Total(sums.data() + ((size_t)p * p + m) * lanes);
}

double LogisticKernels::Deviance(const Design& design, const double* b)
{
    if ((int)prob.size() < design.n)
        prob.resize(design.n);
    if (weighted.size() < (size_t)stride)
        weighted.resize(stride);
    Pass a;
    a.columns = design.columns;
    a.y = design.y;
    a.offset = design.offset;
    a.n = design.n;
    a.p = design.p;
    a.b = b;
    a.prob = prob.data();
    a.weighted = weighted.data();
    return PassesOf(isa, design.p).deviance(a);
}
