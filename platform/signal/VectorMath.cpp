// The element functions are written as straight-line double arithmetic with
// selects instead of branches, so that the compiler vectorises each chunk
// loop (this file is built with -fno-trapping-math for that: the audio code
// runs with every floating-point exception masked). Inputs are copied into a
// small local chunk first: that makes in-place calls safe and lets the sine
// and the tangent patch up their rare huge arguments from the original values.
#include "platform/signal/VectorMath.h"

#include "platform/signal/VectorMathPaths.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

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

// pi/2 in three parts; the first two have 25 significant bits, so their
// products with quadrant numbers below 2^28 are exact.
constexpr double kPio2Part1 = 0x1.921fb50000000p+0;
constexpr double kPio2Part2 = 0x1.110b460000000p-26;
constexpr double kPio2Part3 = 0x1.1a62633145c07p-54;
constexpr double kTwoOverPi = 0.63661977236758134;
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

// sin r and cos r of x = k pi/2 + r, |r| <= pi/4 (for |x| below the
// reduction limit), by their series to r^13 and r^14; the quadrant k is in
// the low bits of `quadrant`.
struct SinCos {
    double s;
    double c;
    uint64_t quadrant;
};

inline SinCos sinCosReduced(double x) noexcept
{
    const double t = x * kTwoOverPi + kRoundShift;
    const double k = t - kRoundShift;
    const double r = ((x - k * kPio2Part1) - k * kPio2Part2) - k * kPio2Part3;
    const double z = r * r;
    double s = -1.0 / 6227020800.0;
    s = s * z + 1.0 / 39916800.0;
    s = s * z - 1.0 / 362880.0;
    s = s * z + 1.0 / 5040.0;
    s = s * z - 1.0 / 120.0;
    s = s * z + 1.0 / 6.0;
    s = r - r * z * s;
    double c = 1.0 / 87178291200.0;
    c = c * z - 1.0 / 479001600.0;
    c = c * z + 1.0 / 3628800.0;
    c = c * z - 1.0 / 40320.0;
    c = c * z + 1.0 / 720.0;
    c = c * z - 1.0 / 24.0;
    c = c * z + 0.5;
    c = 1.0 - z * c;
    return {s, c, toBits(t)};
}

// sin x: the sine or cosine of r by the quadrant k mod 4.
inline float sinOne(float xf) noexcept
{
    const double x = static_cast<double>(xf);
    const SinCos r = sinCosReduced(x);
    const uint64_t useCos = 0 - (r.quadrant & 1u);
    uint64_t v = (toBits(r.c) & useCos) | (toBits(r.s) & ~useCos);
    v ^= (r.quadrant & 2u) << 62;
    const double result = x == 0.0 ? x : fromBits(v); // keeps the sign of -0
    return static_cast<float>(result);
}

// tan x = sin r / cos r for an even quadrant, -cos r / sin r for an odd one
// (r is never 0 there: no float is an odd multiple of pi/2). One division in
// double precision, rounded once.
inline float tanOne(float xf) noexcept
{
    const double x = static_cast<double>(xf);
    const SinCos r = sinCosReduced(x);
    const bool odd = (r.quadrant & 1u) != 0;
    const double numerator = odd ? -r.c : r.s;
    const double denominator = odd ? r.s : r.c;
    const double result = x == 0.0 ? x : numerator / denominator; // keeps the sign of -0
    return static_cast<float>(result);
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
template <float (*Fn)(float) noexcept, double (*Large)(double) noexcept>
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

inline double largeSin(double x) noexcept { return std::sin(x); }
inline double largeTan(double x) noexcept { return std::tan(x); }

// The same loops compiled twice: for the baseline instruction set and for
// AVX2. Both use the same IEEE operations (no contraction into fused
// multiply-adds), so their results are bit-identical.
#define SIGNAL_VECTOR_PATH(suffix, attributes)                                                                         \
    attributes void exp##suffix(const float* s, float* d, int32_t n) noexcept { mapChunked<expOne>(s, d, n); }         \
    attributes void ln##suffix(const float* s, float* d, int32_t n) noexcept { mapChunked<lnOne>(s, d, n); }           \
    attributes void log10##suffix(const float* s, float* d, int32_t n) noexcept { mapChunked<log10One>(s, d, n); }     \
    attributes void sin##suffix(const float* s, float* d, int32_t n) noexcept                                          \
    {                                                                                                                  \
        reducedChunked<sinOne, largeSin>(s, d, n);                                                                     \
    }                                                                                                                  \
    attributes void tan##suffix(const float* s, float* d, int32_t n) noexcept                                          \
    {                                                                                                                  \
        reducedChunked<tanOne, largeTan>(s, d, n);                                                                     \
    }                                                                                                                  \
    attributes void tanh##suffix(const float* s, float* d, int32_t n) noexcept { mapChunked<tanhOne>(s, d, n); }

SIGNAL_VECTOR_PATH(Baseline, )
SIGNAL_VECTOR_PATH(Avx2, __attribute__((target("avx2"))))

#undef SIGNAL_VECTOR_PATH

} // namespace

const VectorMathPath kBaselinePath = {expBaseline, lnBaseline, log10Baseline, sinBaseline, tanBaseline, tanhBaseline};
const VectorMathPath kAvx2Path = {expAvx2, lnAvx2, log10Avx2, sinAvx2, tanAvx2, tanhAvx2};

namespace {

std::atomic<const VectorMathPath*> gPath{nullptr};

} // namespace

const VectorMathPath& vectorMathPath() noexcept
{
    const VectorMathPath* p = gPath.load(std::memory_order_acquire);
    if (!p) {
        // Idempotent: concurrent first callers pick the same table.
        __builtin_cpu_init();
        p = __builtin_cpu_supports("avx2") ? &kAvx2Path : &kBaselinePath;
        gPath.store(p, std::memory_order_release);
    }
    return *p;
}

void vectorExp(const float* src, float* dst, int32_t count) noexcept { vectorMathPath().exp(src, dst, count); }
void vectorLn(const float* src, float* dst, int32_t count) noexcept { vectorMathPath().ln(src, dst, count); }
void vectorLog10(const float* src, float* dst, int32_t count) noexcept { vectorMathPath().log10(src, dst, count); }
void vectorSin(const float* src, float* dst, int32_t count) noexcept { vectorMathPath().sin(src, dst, count); }
void vectorTan(const float* src, float* dst, int32_t count) noexcept { vectorMathPath().tan(src, dst, count); }
void vectorTanh(const float* src, float* dst, int32_t count) noexcept { vectorMathPath().tanh(src, dst, count); }

} // namespace platform::signal
