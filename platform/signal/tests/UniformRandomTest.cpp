/*
 * Checks fillUniform for its interval, for the way the seed carries a sequence across calls, and
 * for the mean, mean square and histogram of a long run.
 */
#include "platform/signal/UniformRandom.h"

#include "gtest/gtest.h"

#include <cmath>
#include <vector>

namespace {

using platform::signal::fillUniform;

TEST(UniformRandom, ValuesStayInTheHalfOpenInterval)
{
    struct Range {
        float low;
        float high;
    };
    // The third range is one float wide: 1.0000001f is the float right after 1, so 1 is the only
    // permitted value.
    for (const Range r : {Range{-1.0f, 1.0f}, Range{-0x1p-16f, 0x1p-16f}, Range{1.0f, 1.0000001f}, Range{3.0f, 7.5f}}) {
        uint32_t seed = 12345678;
        std::vector<float> v(20000);
        fillUniform(v.data(), static_cast<int32_t>(v.size()), r.low, r.high, seed);
        for (float x : v) {
            ASSERT_GE(x, r.low);
            ASSERT_LT(x, r.high);
        }
    }
}

TEST(UniformRandom, SequenceDependsOnlyOnTheSeedAndContinuesAcrossCalls)
{
    uint32_t seedA = 12345678;
    std::vector<float> whole(12);
    fillUniform(whole.data(), 12, -1.0f, 1.0f, seedA);

    uint32_t seedB = 12345678;
    std::vector<float> parts(12);
    fillUniform(parts.data(), 5, -1.0f, 1.0f, seedB);
    // The seed is passed by reference and advances with the values drawn, which lets 5 and then 7
    // values repeat a run of 12.
    EXPECT_NE(seedB, 12345678u);
    fillUniform(parts.data() + 5, 7, -1.0f, 1.0f, seedB);
    EXPECT_EQ(parts, whole);
    EXPECT_EQ(seedA, seedB);

    uint32_t unchanged = 99;
    fillUniform(nullptr, 0, 0.0f, 1.0f, unchanged);
    EXPECT_EQ(unchanged, 99u);
}

TEST(UniformRandom, MomentsAreThoseOfAUniformDistribution)
{
    uint32_t seed = 1;
    std::vector<float> v(200000);
    fillUniform(v.data(), static_cast<int32_t>(v.size()), -1.0f, 1.0f, seed);
    double sum = 0.0;
    double sumSq = 0.0;
    int buckets[10] = {};
    for (float x : v) {
        const double d = static_cast<double>(x);
        sum += d;
        sumSq += d * d;
        ++buckets[static_cast<int>((x + 1.0f) * 5.0f)];
    }
    const double n = static_cast<double>(v.size());
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    // The mean square of a uniform variable on [-1, 1) is 1/3. Below, each of the ten buckets
    // expects 20000 values, give or take 2000.
    EXPECT_NEAR(sumSq / n, 1.0 / 3.0, 0.01);
    for (int b : buckets)
        EXPECT_NEAR(b, n / 10, n / 100);
}

} // namespace
