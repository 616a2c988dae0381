/*
 * Draws from the shared random integer generator, first on one thread to check range, extremes and
 * evenness, then on four threads at once to check that the range still holds.
 */
#include "engine/dsp/Random.h"

#include "gtest/gtest.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Random, CoversTheRangeUniformly)
{
    constexpr int kDraws = 327680;
    std::vector<int> buckets(8, 0);
    int lowest = engine::kRandomIntegerMax;
    int highest = 0;
    for (int i = 0; i < kDraws; ++i) {
        const int32_t v = engine::randomInteger();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, engine::kRandomIntegerMax);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        // Eight buckets of 4096 values cover 0 to 32767; each expects 40960 draws, give or take
        // 4096.
        ++buckets[static_cast<size_t>(v / 4096)];
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, engine::kRandomIntegerMax);
    for (int b : buckets)
        EXPECT_NEAR(b, kDraws / 8, kDraws / 80);
}

// Concurrent callers each take a distinct step of the one sequence.
TEST(Random, ConcurrentCallersStayInRange)
{
    // Atomic because all four threads may set it; the verdict is read only after the joins.
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&bad] {
            for (int i = 0; i < 20000; ++i) {
                const int32_t v = engine::randomInteger();
                if (v < 0 || v > engine::kRandomIntegerMax)
                    bad = true;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(bad);
}

} // namespace
