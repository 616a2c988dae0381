/*
 * Compares the vector routines with the C library's scalar functions, and the AVX2 variant with
 * the baseline. Accuracy is measured as a distance in representable floats over the ranges of a
 * table, then at the tangent's poles and at special values. The remaining tests compare bit
 * patterns, which also tells -0 from +0: in place against out of place, and one variant against
 * the other. Guard values around the outputs reveal writes outside the range.
 */
#include "platform/signal/VectorMath.h"

#include "platform/signal/CpuFeatures.h"
#include "platform/signal/VectorMathPaths.h"

#include "gtest/gtest.h"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace platform::signal;

using VectorFn = void (*)(const float*, float*, int32_t) noexcept;

// Distance in representable floats; NaN against NaN is 0.
int64_t ulpDistance(float a, float b)
{
    // One NaN against a number counts as the largest possible distance, so no tolerance can hide
    // it.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) ? 0 : std::numeric_limits<int64_t>::max();
    // Maps the bits to integers in the order of the floats. Negative floats have bit patterns that
    // grow with their magnitude, so they are mirrored: -0 is INT32_MIN and becomes 0, the same as
    // +0, and the negative float next to it becomes -1.
    auto ordered = [](float f) {
        const int32_t i = std::bit_cast<int32_t>(f);
        return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// One row of the accuracy test: a routine, its double precision reference, and the range to sample
// either evenly or evenly in the logarithm.
struct Function {
    const char* name;
    VectorFn vector;
    double (*exact)(double);
    float low;
    float high;
    bool logSpaced;
};

// The range of exp runs past both ends of what a float can hold: e^89 rounds to infinity and
// e^-104 to 0. The tangent's reference is evaluated in long double, since near a pole a tiny error
// in the reduced argument becomes a large one in the result.
const Function kFunctions[] = {
    {"exp", vectorExp, [](double x) { return std::exp(x); }, -104.0f, 89.0f, false},
    {"ln", vectorLn, [](double x) { return std::log(x); }, 1e-38f, 3e38f, true},
    {"ln near 1", vectorLn, [](double x) { return std::log(x); }, 0.5f, 2.0f, false},
    {"log10", vectorLog10, [](double x) { return std::log10(x); }, 1e-38f, 3e38f, true},
    {"sin", vectorSin, [](double x) { return std::sin(x); }, -200.0f, 200.0f, false},
    {"sin of large arguments", vectorSin, [](double x) { return std::sin(x); }, 1e3f, 3e38f, true},
    {"tan", vectorTan, [](double x) { return static_cast<double>(std::tan(static_cast<long double>(x))); }, -1.5707964f,
     1.5707964f, false},
    {"tan beyond one period", vectorTan,
     [](double x) { return static_cast<double>(std::tan(static_cast<long double>(x))); }, -400.0f, 400.0f, false},
    {"tan of small arguments", vectorTan,
     [](double x) { return static_cast<double>(std::tan(static_cast<long double>(x))); }, 1e-30f, 1.0f, true},
    {"tan of large arguments", vectorTan,
     [](double x) { return static_cast<double>(std::tan(static_cast<long double>(x))); }, 1e3f, 3e38f, true},
    {"tanh", vectorTanh, [](double x) { return std::tanh(x); }, -12.0f, 12.0f, false},
    {"tanh of small arguments", vectorTanh, [](double x) { return std::tanh(x); }, 1e-30f, 1.0f, true},
};

// Results are rounded once from double precision: within one unit in the last
// place of the exactly rounded value everywhere (in practice equal to it).
TEST(VectorMath, WithinOneUlpOfTheExactlyRoundedResult)
{
    constexpr int kSamples = 1 << 17;
    for (const Function& f : kFunctions) {
        std::vector<float> x(kSamples), y(kSamples);
        for (int i = 0; i < kSamples; ++i) {
            // Midpoints of equal steps, so t stays strictly between 0 and 1.
            const double t = (i + 0.5) / kSamples;
            const double lo = static_cast<double>(f.low);
            const double hi = static_cast<double>(f.high);
            // Even steps in the logarithm give each power of two the same share of samples. Linear
            // steps from 1e-38 to 3e38 would leave the small arguments almost untested.
            x[static_cast<size_t>(i)] =
                f.logSpaced ? static_cast<float>(std::exp(std::log(lo) + t * (std::log(hi) - std::log(lo))))
                            : static_cast<float>(lo + t * (hi - lo));
        }
        f.vector(x.data(), y.data(), kSamples);
        int64_t worst = 0;
        float worstAt = 0.0f;
        for (size_t i = 0; i < x.size(); ++i) {
            const float expected = static_cast<float>(f.exact(static_cast<double>(x[i])));
            const int64_t d = ulpDistance(y[i], expected);
            if (d > worst) {
                // Keeps the worst argument as well, so that a failure names one input to reproduce
                // instead of reporting thousands of samples.
                worst = d;
                worstAt = x[i];
            }
        }
        EXPECT_LE(worst, 1) << f.name << " at x = " << worstAt;
    }
}

// Next to the poles the result is huge but finite, and still within one unit
// in the last place: the reduction keeps r = x - k pi/2 accurate there.
TEST(VectorMath, TanNearItsPoles)
{
    std::vector<float> x;
    // Odd multiples of pi/2 from -41 to 41 are 42 poles. Each contributes the nearest float and
    // four neighbours on either side, 378 arguments in all.
    for (int k = -41; k <= 41; k += 2) {
        const float pole = static_cast<float>(k * 1.5707963267948966);
        float below = pole;
        float above = pole;
        for (int step = 0; step < 4; ++step) {
            // The second argument of nextafter only gives the direction of the step; its size does
            // not matter.
            below = std::nextafter(below, -1e9f);
            above = std::nextafter(above, 1e9f);
            x.push_back(below);
            x.push_back(above);
        }
        x.push_back(pole);
    }
    std::vector<float> y(x.size());
    vectorTan(x.data(), y.data(), static_cast<int32_t>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        const float expected = static_cast<float>(std::tan(static_cast<long double>(x[i])));
        EXPECT_TRUE(std::isfinite(y[i])) << x[i];
        EXPECT_LE(ulpDistance(y[i], expected), 1) << "tan " << x[i] << " gave " << y[i] << ", not " << expected;
    }
}

TEST(VectorMath, SpecialValues)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        VectorFn fn;
        float x;
        float expected;
    };
    // The rows with -0 require sin, tan and tanh to keep the sign of zero, while ln takes both
    // zeros to -inf. 1e-15f is not exactly 10^-15, but its logarithm still rounds to -15.
    const Row rows[] = {
        {vectorExp, 0.0f, 1.0f},    {vectorExp, inf, inf},         {vectorExp, -inf, 0.0f},
        {vectorExp, 89.0f, inf},    {vectorExp, -104.0f, 0.0f},    {vectorExp, nan, nan},
        {vectorLn, 1.0f, 0.0f},     {vectorLn, 0.0f, -inf},        {vectorLn, -0.0f, -inf},
        {vectorLn, -1.0f, nan},     {vectorLn, inf, inf},          {vectorLn, nan, nan},
        {vectorLog10, 10.0f, 1.0f}, {vectorLog10, 1e-15f, -15.0f}, {vectorLog10, 0.0f, -inf},
        {vectorLog10, -2.0f, nan},  {vectorLog10, 100.0f, 2.0f},   {vectorSin, 0.0f, 0.0f},
        {vectorSin, -0.0f, -0.0f},  {vectorSin, inf, nan},         {vectorSin, nan, nan},
        {vectorTan, 0.0f, 0.0f},    {vectorTan, -0.0f, -0.0f},     {vectorTan, inf, nan},
        {vectorTan, -inf, nan},     {vectorTan, nan, nan},         {vectorTanh, 0.0f, 0.0f},
        {vectorTanh, -0.0f, -0.0f}, {vectorTanh, inf, 1.0f},       {vectorTanh, -inf, -1.0f},
        {vectorTanh, 30.0f, 1.0f},  {vectorTanh, nan, nan},
    };
    for (const Row& r : rows) {
        // A start value that no row expects, so a routine that writes nothing fails.
        float y = 12345.0f;
        r.fn(&r.x, &y, 1);
        // Any NaN is accepted whatever its sign and payload. Every other result must match in its
        // bits, because == would take -0 for +0.
        if (std::isnan(r.expected)) {
            EXPECT_TRUE(std::isnan(y)) << r.x;
        } else {
            EXPECT_EQ(std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(r.expected)) << r.x << " gave " << y;
        }
    }
}

TEST(VectorMath, InPlaceAndOddCountsMatchOutOfPlace)
{
    const VectorFn fns[] = {vectorExp, vectorLn, vectorLog10, vectorSin, vectorTan, vectorTanh};
    constexpr int kCount = 333; // several chunks and a ragged end
    std::vector<float> x(kCount);
    for (int i = 0; i < kCount; ++i)
        x[static_cast<size_t>(i)] = 0.037f * static_cast<float>(i) + 0.01f;
    x[100] = 1e30f; // the sine's and tangent's fallback path
    for (VectorFn fn : fns) {
        // The one extra element is a guard: it must still hold -7 after kCount results have been
        // written.
        std::vector<float> out(kCount + 1, -7.0f);
        fn(x.data(), out.data(), kCount);
        EXPECT_EQ(out[kCount], -7.0f) << "wrote past the end";
        std::vector<float> inPlace = x;
        fn(inPlace.data(), inPlace.data(), kCount);
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(inPlace[static_cast<size_t>(i)]),
                      std::bit_cast<uint32_t>(out[static_cast<size_t>(i)]))
                << i;
    }
    float untouched = 5.0f;
    vectorExp(&untouched, &untouched, 0);
    EXPECT_EQ(untouched, 5.0f);
}

// The instruction-set variants compute the same bits; the widest supported
// one is in use.
TEST(VectorMath, VariantsAgreeBitForBit)
{
    // Settles the choice of variant before vectorMathPath is asked for it.
    ASSERT_TRUE(initialiseSignalLibrary());
    if (!__builtin_cpu_supports("avx2")) {
        EXPECT_EQ(&vectorMathPath(), &kBaselinePath);
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    EXPECT_EQ(&vectorMathPath(), &kAvx2Path);
    // 4099 is 512 groups of eight and three more, so the ragged end is exercised too.
    constexpr int kCount = 4099;
    std::vector<float> x(kCount);
    // Whole numbers from -48 to 48 scaled by 2^-6 to 2^6, so up to 3072 in magnitude. 97 and 13
    // have no common factor, so a pair repeats only after 1261 elements. The negative values make
    // the logarithms give NaN, whose bits must agree as well.
    for (int i = 0; i < kCount; ++i)
        x[static_cast<size_t>(i)] = std::ldexp(static_cast<float>(i % 97) - 48.0f, i % 13 - 6);
    using Fn = VectorMathPath::Fn;
    const Fn VectorMathPath::*members[] = {&VectorMathPath::exp, &VectorMathPath::ln,  &VectorMathPath::log10,
                                           &VectorMathPath::sin, &VectorMathPath::tan, &VectorMathPath::tanh};
    for (auto member : members) {
        std::vector<float> a(kCount), b(kCount);
        (kBaselinePath.*member)(x.data(), a.data(), kCount);
        (kAvx2Path.*member)(x.data(), b.data(), kCount);
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(a[static_cast<size_t>(i)]),
                      std::bit_cast<uint32_t>(b[static_cast<size_t>(i)]))
                << i;
    }
}

// The AVX2 sine and tangent work in groups of eight floats: ragged ends,
// unaligned arrays, in-place calls and huge arguments (recomputed one by one)
// in any lane of a group give the baseline's bits and write nothing outside
// the range.
TEST(VectorMath, WideSineAndTangentGroupsMatchTheBaseline)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 on this processor";
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Ordinary arguments from -7.4 to about 7, with special ones spread among them so that most
    // groups mix both kinds.
    std::vector<float> pool(40);
    for (size_t i = 0; i < pool.size(); ++i)
        pool[i] = 0.37f * (static_cast<float>(i) - 20.0f);
    pool[3] = 1e30f;
    pool[7] = -0.0f;
    pool[12] = -3e9f;
    pool[15] = 268435456.0f; // the largest argument the lanes reduce themselves
    pool[21] = inf;
    pool[22] = -inf;
    pool[30] = std::numeric_limits<float>::quiet_NaN();
    pool[31] = 268435488.0f; // the next float up: recomputed
    // The first argument decides: a NaN there matches any NaN, everything else must have the same
    // bits.
    auto same = [](float a, float b) {
        return std::isnan(a) ? std::isnan(b) : std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    };
    constexpr float kGuard = -7.0f;
    using Fn = VectorMathPath::Fn;
    for (const Fn VectorMathPath::*member : {&VectorMathPath::sin, &VectorMathPath::tan}) {
        // The offset shifts each special value to another lane: pool[3] sits in lane 3, 2, 1 and 0
        // of its group as the offset goes from 0 to 3. The counts run from a lone element to five
        // full groups.
        for (size_t offset = 0; offset < 4; ++offset) {
            for (size_t count = 1; offset + count <= pool.size(); ++count) {
                const float* x = pool.data() + offset;
                const auto n = static_cast<int32_t>(count);
                std::vector<float> expected(count);
                (kBaselinePath.*member)(x, expected.data(), n);
                // One guard on each side. Starting at element 1 also gives the destination another
                // alignment than the source.
                std::vector<float> out(count + 2, kGuard);
                (kAvx2Path.*member)(x, out.data() + 1, n);
                // Copies the whole pool and not just the range, so that the elements around the
                // range can be checked for stray writes.
                std::vector<float> inPlace = pool;
                (kAvx2Path.*member)(inPlace.data() + offset, inPlace.data() + offset, n);
                SCOPED_TRACE(testing::Message() << (member == &VectorMathPath::sin ? "sin" : "tan") << " offset "
                                                << offset << " count " << count);
                EXPECT_EQ(out.front(), kGuard);
                EXPECT_EQ(out.back(), kGuard);
                for (size_t i = 0; i < pool.size(); ++i) {
                    const bool outside = i < offset || i >= offset + count;
                    EXPECT_TRUE(!outside || same(inPlace[i], pool[i])) << "in place, wrote " << i;
                }
                for (size_t i = 0; i < count; ++i) {
                    EXPECT_TRUE(same(out[i + 1], expected[i])) << "at " << x[i];
                    EXPECT_TRUE(same(inPlace[offset + i], expected[i])) << "in place at " << x[i];
                }
            }
        }
    }
}

} // namespace
