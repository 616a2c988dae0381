// The element functions are written as straight-line double arithmetic with
// selects instead of branches, so that the compiler vectorises each chunk
// loop (this file is built with -fno-trapping-math for that: the audio code
// runs with every floating-point exception masked). Inputs are copied into a
// small local chunk first: that makes in-place calls safe and lets the sine
// and the tangent patch up their rare huge arguments from the original values.
// The AVX2 sine and tangent are written out in four-lane double arithmetic
// instead, eight floats at a time, each group read before it is written.
#include "platform/signal/VectorMath.h"

#include "platform/signal/VectorMathPaths.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <immintrin.h>

namespace platform::signal {

namespace {

constexpr int32_t kChunk = 64;

// Adding this to a double below 2^51 in magnitude rounds it to an integer
// whose value can be read back both as a double and from the low mantissa bits.
constexpr double kRoundShift = 0x1.8p52;
constexpr uint64_t kRoundShiftBits = 0x4338000000000000ull;
constexpr uint64_t kSignBit = 0x8000000000000000ull;

constexpr double kLog2e = 1.4426950408889634;
// ln 2 split so that n * kLn2Hi is exact for the exponents used here.
constexpr double kLn2Hi = 0x1.62e42fee00000p-1;
constexpr double kLn2Lo = 1.9082149292705877e-10;
constexpr double kLn2 = 0.69314718055994531;
constexpr double kLog10e = 0.43429448190325183;
constexpr double kSqrt2 = 1.4142135623730951;

// pi/2 and pi in three parts; the first two have at most 25 significant
// bits, so their products with the quadrant numbers k below 2^28 are exact.
constexpr double kPio2Part1 = 0x1.921fb50000000p+0;
constexpr double kPio2Part2 = 0x1.110b460000000p-26;
constexpr double kPio2Part3 = 0x1.1a62633145c07p-54;
constexpr double kTwoOverPi = 0.63661977236758134;
constexpr double kPiPart1 = 0x1.921fb50000000p+1;
constexpr double kPiPart2 = 0x1.110b460000000p-25;
constexpr double kPiPart3 = 0x1.1a62633145c07p-53;
constexpr double kOneOverPi = 0.31830988618379067;
// Beyond this magnitude the three-part reduction loses accuracy; such
// arguments are recomputed by the C library.
constexpr float kSinReductionLimit = 268435456.0f; // 2^28

inline double fromBits(uint64_t bits) noexcept { return std::bit_cast<double>(bits); }
inline uint64_t toBits(double v) noexcept { return std::bit_cast<uint64_t>(v); }

// e^x for x in [-160, 100] or NaN. |r| <= ln2/2, Taylor series to degree 10
// (truncation below 3e-13 relative).
inline double expCore(double x) noexcept
{
    const double t = x * kLog2e + kRoundShift;
    const double n = t - kRoundShift;
    const double r = (x - n * kLn2Hi) - n * kLn2Lo;
    double p = 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    const uint64_t scale = (toBits(t) - kRoundShiftBits + 1023u) << 52;
    return p * fromBits(scale);
}

inline float expOne(float xf) noexcept
{
    double x = static_cast<double>(xf);
    x = x > 100.0 ? 100.0 : x; // NaN passes both clamps
    x = x < -160.0 ? -160.0 : x;
    return static_cast<float>(expCore(x));
}

// ln x for finite x > 0 (every positive float is a normal double). The
// mantissa is taken into [sqrt(1/2), sqrt(2)), then ln(1+f) = 2 atanh(s) with
// s = f/(2+f), |s| < 0.172; the series to s^15 leaves below 1e-13 relative.
inline double lnCore(double x) noexcept
{
    const uint64_t bits = toBits(x);
    double m = fromBits((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    double e = fromBits((bits >> 52) | kRoundShiftBits) - (kRoundShift + 1023.0);
    const bool high = m > kSqrt2;
    m = high ? m * 0.5 : m;
    e = high ? e + 1.0 : e;
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    double p = 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    p = p * z + 1.0;
    return e * kLn2 + 2.0 * s * p;
}

inline double lnSpecial(float xf, double v) noexcept
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const double x = static_cast<double>(xf);
    v = x < 0.0 ? nan : v;
    v = x == 0.0 ? -inf : v;
    v = x == inf ? inf : v;
    v = x != x ? x : v;
    return v;
}

inline float lnOne(float xf) noexcept { return static_cast<float>(lnSpecial(xf, lnCore(static_cast<double>(xf)))); }

inline float log10One(float xf) noexcept
{
    return static_cast<float>(lnSpecial(xf, lnCore(static_cast<double>(xf)) * kLog10e));
}

// The reductions x = k c + r of the sine (c = pi) and the tangent (c = pi/2)
// for |x| below the reduction limit; t holds k in its low mantissa bits.
struct Reduced {
    double r;
    double t;
};

inline Reduced reduce(double x, double inverse, double part1, double part2, double part3) noexcept
{
    const double t = x * inverse + kRoundShift;
    const double k = t - kRoundShift;
    const double r = ((x - k * part1) - k * part2) - k * part3;
    return {r, t};
}

// sin r = r (1 + z P(z)), z = r^2, |r| <= pi/2: P is the Chebyshev fit of
// (sin r - r) / r^3 of degree 6 in z (below 1e-15 relative).
constexpr double kSin15 = -0x1.a1095286ba17ap-41;
constexpr double kSin13 = 0x1.60f6f0d66f8acp-33;
constexpr double kSin11 = -0x1.ae63bdfa8502ap-26;
constexpr double kSin9 = 0x1.71de394e5888cp-19;
constexpr double kSin7 = -0x1.a01a019e69965p-13;
constexpr double kSin5 = 0x1.1111111110067p-7;
constexpr double kSin3 = -0x1.555555555554fp-3;

// tan r = r N(z) / D(z), z = r^2, |r| <= pi/4: the convergent of Lambert's
// continued fraction with N of degree 3 and D of degree 4 (below 5e-16
// relative). D stays above 0.7, N above 0.9.
constexpr double kTanN3 = -4.0 / 225225.0;
constexpr double kTanN2 = 2.0 / 585.0;
constexpr double kTanN1 = -2.0 / 15.0;
constexpr double kTanD4 = 1.0 / 2027025.0;
constexpr double kTanD3 = -2.0 / 6435.0;
constexpr double kTanD2 = 1.0 / 39.0;
constexpr double kTanD1 = -7.0 / 15.0;

// sin x = (-1)^k sin r. The product form keeps the sign of -0.
inline float sinOne(float xf) noexcept
{
    const double x = static_cast<double>(xf);
    const Reduced q = reduce(x, kOneOverPi, kPiPart1, kPiPart2, kPiPart3);
    const double z = q.r * q.r;
    double p = kSin15;
    p = p * z + kSin13;
    p = p * z + kSin11;
    p = p * z + kSin9;
    p = p * z + kSin7;
    p = p * z + kSin5;
    p = p * z + kSin3;
    p = p * z + 1.0;
    const double s = q.r * p;
    return static_cast<float>(fromBits(toBits(s) ^ (toBits(q.t) << 63)));
}

// tan x = r N / D for an even quadrant k, -D / (r N) for an odd one (r is
// never 0 there: no float is an odd multiple of pi/2). One division in
// double precision, rounded once; r N keeps the sign of -0.
inline float tanOne(float xf) noexcept
{
    const double x = static_cast<double>(xf);
    const Reduced q = reduce(x, kTwoOverPi, kPio2Part1, kPio2Part2, kPio2Part3);
    const double z = q.r * q.r;
    double n = kTanN3;
    n = n * z + kTanN2;
    n = n * z + kTanN1;
    n = n * z + 1.0;
    n = q.r * n;
    double d = kTanD4;
    d = d * z + kTanD3;
    d = d * z + kTanD2;
    d = d * z + kTanD1;
    d = d * z + 1.0;
    const bool odd = (toBits(q.t) & 1u) != 0;
    const double numerator = odd ? -d : n;
    const double denominator = odd ? n : d;
    return static_cast<float>(numerator / denominator);
}

// tanh |x| = m / (m + 2) with m = e^(2|x|) - 1; below 2|x| = 1 the series of
// e^u - 1 (to u^14) avoids the cancellation. |x| is held at 20, where tanh is
// 1 in double precision.
inline float tanhOne(float xf) noexcept
{
    const double x = static_cast<double>(xf);
    double a = fromBits(toBits(x) & ~kSignBit);
    a = a > 20.0 ? 20.0 : a; // NaN passes
    const double u = 2.0 * a;
    double p = 1.0 / 87178291200.0;
    p = p * u + 1.0 / 6227020800.0;
    p = p * u + 1.0 / 479001600.0;
    p = p * u + 1.0 / 39916800.0;
    p = p * u + 1.0 / 3628800.0;
    p = p * u + 1.0 / 362880.0;
    p = p * u + 1.0 / 40320.0;
    p = p * u + 1.0 / 5040.0;
    p = p * u + 1.0 / 720.0;
    p = p * u + 1.0 / 120.0;
    p = p * u + 1.0 / 24.0;
    p = p * u + 1.0 / 6.0;
    p = p * u + 0.5;
    p = p * u + 1.0;
    const double small = p * u;
    const double large = expCore(u) - 1.0;
    const double m = u < 1.0 ? small : large;
    const double th = m / (m + 2.0);
    return static_cast<float>(fromBits(toBits(th) | (toBits(x) & kSignBit)));
}

template <float (*Fn)(float) noexcept>
inline void mapChunked(const float* src, float* dst, int32_t count) noexcept
{
    float in[kChunk];
    for (int32_t base = 0; base < count; base += kChunk) {
        const int32_t n = count - base < kChunk ? count - base : kChunk;
        std::memcpy(in, src + base, static_cast<size_t>(n) * sizeof(float));
        float* out = dst + base;
        for (int32_t i = 0; i < n; ++i)
            out[i] = Fn(in[i]);
    }
}

// The sine and tangent: arguments beyond the reduction limit are recomputed
// by the C library in double precision.
template <float (*Fn)(float) noexcept, double (*Large)(double) noexcept VANTOR_NONBLOCKING>
inline void reducedChunked(const float* src, float* dst, int32_t count) noexcept
{
    float in[kChunk];
    for (int32_t base = 0; base < count; base += kChunk) {
        const int32_t n = count - base < kChunk ? count - base : kChunk;
        std::memcpy(in, src + base, static_cast<size_t>(n) * sizeof(float));
        float* out = dst + base;
        for (int32_t i = 0; i < n; ++i)
            out[i] = Fn(in[i]);
        for (int32_t i = 0; i < n; ++i) {
            const float a = std::fabs(in[i]);
            if (a > kSinReductionLimit && a <= std::numeric_limits<float>::max())
                out[i] = static_cast<float>(Large(static_cast<double>(in[i])));
        }
    }
}

// The C library's sine and tangent compute without allocating or waiting.
inline double largeSin(double x) noexcept VANTOR_NONBLOCKING
{
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, return std::sin(x););
}
inline double largeTan(double x) noexcept VANTOR_NONBLOCKING
{
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, return std::tan(x););
}

// The element loops compiled twice: for the baseline instruction set and for
// AVX2. The AVX2 sine and tangent are written out in four-lane double
// arithmetic with the very operations of sinOne and tanOne. Neither path
// contracts into fused multiply-adds (this file is built with
// -ffp-contract=off), so their results are bit-identical.
#define SIGNAL_VECTOR_PATH(suffix, attributes)                                                                         \
    attributes void exp##suffix(const float* s, float* d, int32_t n) noexcept VANTOR_NONBLOCKING                       \
    {                                                                                                                  \
        mapChunked<expOne>(s, d, n);                                                                                   \
    }                                                                                                                  \
    attributes void ln##suffix(const float* s, float* d, int32_t n) noexcept VANTOR_NONBLOCKING                        \
    {                                                                                                                  \
        mapChunked<lnOne>(s, d, n);                                                                                    \
    }                                                                                                                  \
    attributes void log10##suffix(const float* s, float* d, int32_t n) noexcept VANTOR_NONBLOCKING                     \
    {                                                                                                                  \
        mapChunked<log10One>(s, d, n);                                                                                 \
    }                                                                                                                  \
    attributes void tanh##suffix(const float* s, float* d, int32_t n) noexcept VANTOR_NONBLOCKING                      \
    {                                                                                                                  \
        mapChunked<tanhOne>(s, d, n);                                                                                  \
    }

SIGNAL_VECTOR_PATH(Baseline, )
SIGNAL_VECTOR_PATH(Avx2, __attribute__((target("avx2"))))

#undef SIGNAL_VECTOR_PATH

void sinBaseline(const float* s, float* d, int32_t n) noexcept VANTOR_NONBLOCKING
{
    reducedChunked<sinOne, largeSin>(s, d, n);
}
void tanBaseline(const float* s, float* d, int32_t n) noexcept VANTOR_NONBLOCKING
{
    reducedChunked<tanOne, largeTan>(s, d, n);
}

#define SIGNAL_AVX2 __attribute__((target("avx2")))

SIGNAL_AVX2 inline __m256d splat(double v) noexcept { return _mm256_set1_pd(v); }

SIGNAL_AVX2 inline __m256d horner(__m256d p, __m256d z, double c) noexcept
{
    return _mm256_add_pd(_mm256_mul_pd(p, z), splat(c));
}

struct ReducedLanes {
    __m256d r;
    __m256d t;
};

SIGNAL_AVX2 inline ReducedLanes reduceLanes(__m256d x, double inverse, double part1, double part2,
                                            double part3) noexcept
{
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(x, splat(inverse)), splat(kRoundShift));
    const __m256d k = _mm256_sub_pd(t, splat(kRoundShift));
    __m256d r = _mm256_sub_pd(x, _mm256_mul_pd(k, splat(part1)));
    r = _mm256_sub_pd(r, _mm256_mul_pd(k, splat(part2)));
    r = _mm256_sub_pd(r, _mm256_mul_pd(k, splat(part3)));
    return {r, t};
}

// sinOne in four lanes.
SIGNAL_AVX2 inline __m256d sinLanes(__m256d x) noexcept
{
    const ReducedLanes q = reduceLanes(x, kOneOverPi, kPiPart1, kPiPart2, kPiPart3);
    const __m256d z = _mm256_mul_pd(q.r, q.r);
    __m256d p = splat(kSin15);
    p = horner(p, z, kSin13);
    p = horner(p, z, kSin11);
    p = horner(p, z, kSin9);
    p = horner(p, z, kSin7);
    p = horner(p, z, kSin5);
    p = horner(p, z, kSin3);
    p = horner(p, z, 1.0);
    const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(q.t), 63));
    return _mm256_xor_pd(_mm256_mul_pd(q.r, p), sign);
}

// tanOne in four lanes; the quadrant's low bit, moved to the sign bit, picks
// the blends and negates the odd quadrants' numerator.
SIGNAL_AVX2 inline __m256d tanLanes(__m256d x) noexcept
{
    const ReducedLanes q = reduceLanes(x, kTwoOverPi, kPio2Part1, kPio2Part2, kPio2Part3);
    const __m256d z = _mm256_mul_pd(q.r, q.r);
    __m256d n = splat(kTanN3);
    n = horner(n, z, kTanN2);
    n = horner(n, z, kTanN1);
    n = horner(n, z, 1.0);
    n = _mm256_mul_pd(q.r, n);
    __m256d d = splat(kTanD4);
    d = horner(d, z, kTanD3);
    d = horner(d, z, kTanD2);
    d = horner(d, z, kTanD1);
    d = horner(d, z, 1.0);
    const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(q.t), 63));
    const __m256d numerator = _mm256_xor_pd(_mm256_blendv_pd(n, d, odd), odd);
    const __m256d denominator = _mm256_blendv_pd(d, n, odd);
    return _mm256_div_pd(numerator, denominator);
}

// Eight floats through two four-lane halves; lanes beyond the reduction limit
// (infinities and NaN included: the scalar patch leaves those as they are)
// are recomputed by the C library from the original arguments.
template <__m256d (*Lanes)(__m256d) noexcept, double (*Large)(double) noexcept VANTOR_NONBLOCKING>
SIGNAL_AVX2 inline __m256 reducedEight(__m256 x) noexcept
{
    const __m128 lo = _mm256_cvtpd_ps(Lanes(_mm256_cvtps_pd(_mm256_castps256_ps128(x))));
    const __m128 hi = _mm256_cvtpd_ps(Lanes(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))));
    __m256 y = _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    const int huge = _mm256_movemask_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(kSinReductionLimit), _CMP_GT_OQ));
    if (huge != 0) [[unlikely]] {
        alignas(32) float in[8];
        alignas(32) float out[8];
        _mm256_store_ps(in, x);
        _mm256_store_ps(out, y);
        for (int i = 0; i < 8; ++i) {
            if (((huge >> i) & 1) != 0 && in[i] <= std::numeric_limits<float>::max() &&
                in[i] >= -std::numeric_limits<float>::max())
                out[i] = static_cast<float>(Large(static_cast<double>(in[i])));
        }
        y = _mm256_load_ps(out);
    }
    return y;
}

// Each group of eight is read before it is written, so src == dst is safe;
// a ragged end goes through a zero-padded local group.
template <__m256d (*Lanes)(__m256d) noexcept, double (*Large)(double) noexcept VANTOR_NONBLOCKING>
SIGNAL_AVX2 inline void reducedAvx2(const float* src, float* dst, int32_t count) noexcept
{
    int32_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(dst + i, reducedEight<Lanes, Large>(_mm256_loadu_ps(src + i)));
    if (i < count) {
        const auto rest = static_cast<size_t>(count - i);
        alignas(32) float group[8] = {};
        std::memcpy(group, src + i, rest * sizeof(float));
        _mm256_store_ps(group, reducedEight<Lanes, Large>(_mm256_load_ps(group)));
        std::memcpy(dst + i, group, rest * sizeof(float));
    }
}

SIGNAL_AVX2 void sinAvx2(const float* s, float* d, int32_t n) noexcept VANTOR_NONBLOCKING
{
    reducedAvx2<sinLanes, largeSin>(s, d, n);
}
SIGNAL_AVX2 void tanAvx2(const float* s, float* d, int32_t n) noexcept VANTOR_NONBLOCKING
{
    reducedAvx2<tanLanes, largeTan>(s, d, n);
}

#undef SIGNAL_AVX2

} // namespace

const VectorMathPath kBaselinePath = {expBaseline, lnBaseline, log10Baseline, sinBaseline, tanBaseline, tanhBaseline};
const VectorMathPath kAvx2Path = {expAvx2, lnAvx2, log10Avx2, sinAvx2, tanAvx2, tanhAvx2};

namespace {

std::atomic<const VectorMathPath*> gPath{nullptr};

} // namespace

const VectorMathPath& vectorMathPath() noexcept VANTOR_NONBLOCKING
{
    const VectorMathPath* p = gPath.load(std::memory_order_acquire);
    if (!p) {
        // Idempotent: concurrent first callers pick the same table. The
        // processor's features are read once, with cpuid, at the first call.
        VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, __builtin_cpu_init();
                               p = __builtin_cpu_supports("avx2") ? &kAvx2Path : &kBaselinePath;);
        gPath.store(p, std::memory_order_release);
    }
    return *p;
}

void vectorExp(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING
{
    vectorMathPath().exp(src, dst, count);
}
void vectorLn(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING
{
    vectorMathPath().ln(src, dst, count);
}
void vectorLog10(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING
{
    vectorMathPath().log10(src, dst, count);
}
void vectorSin(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING
{
    vectorMathPath().sin(src, dst, count);
}
void vectorTan(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING
{
    vectorMathPath().tan(src, dst, count);
}
void vectorTanh(const float* src, float* dst, int32_t count) noexcept VANTOR_NONBLOCKING
{
    vectorMathPath().tanh(src, dst, count);
}

} // namespace platform::signal
