// The sinc kernels and their readers: the small table over rings, the shared
// tables over a stream double.
#include "engine/dsp/SincTables.h"
#include "engine/dsp/StreamSinc.h"

#include "gtest/gtest.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace engine;

constexpr uint64_t kOne = uint64_t{1} << 32;

class SincTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        createSincInterpolationTable();
        createSharedSincTables();
    }
};

TEST_F(SincTest, SmallTableRowZero)
{
    EXPECT_FALSE(createSincInterpolationTable());
    const float* row = sincInterpolationTable();
    EXPECT_NEAR(row[7], 0.8499992f, 1e-6f);
    EXPECT_NEAR(row[0], -0.00016f, 0.00002f);
    EXPECT_NEAR(row[15], 0.00016f, 0.00002f);
    const double sum = std::accumulate(row, row + 16, 0.0);
    EXPECT_NEAR(sum, 1.0000014, 1e-6);
    // Slopes lead to the next row.
    for (int32_t c = 0; c < 256; ++c)
        for (int32_t i = 0; i < 16; ++i) {
            const float* r = row + c * kSincRowFloats;
            ASSERT_EQ(r[16 + i], (r[kSincRowFloats + i] - r[i]) * 0x1p-16f);
        }
}

TEST_F(SincTest, MonoReaderSumsTheRowOnAConstantRing)
{
    std::vector<float> ring(64, 1.0f);
    float out = 0.0f;
    readSincInterpolatedMono(&out, 0, ring.data(), 5, 64);
    const float* row = sincInterpolationTable();
    EXPECT_NEAR(out, std::accumulate(row, row + 16, 0.0f), 1e-6f);
}

TEST_F(SincTest, MonoReaderWrapsAroundTheRing)
{
    // Ring of 8 with value v at index v: from start 6 the taps read 6, 7, 0, 1, ...
    std::vector<float> ring(8);
    std::iota(ring.begin(), ring.end(), 0.0f);
    const uint32_t phase = 0x80123400u; // row 128, fraction 0x1234
    float out = 0.0f;
    readSincInterpolatedMono(&out, phase, ring.data(), 6, 8);
    const float* row = sincInterpolationTable() + 128 * kSincRowFloats;
    const float q = 0x1234;
    double expected = 0.0;
    for (int32_t i = 0; i < 16; ++i)
        expected += static_cast<double>((row[i] + q * row[16 + i]) * ring[(6 + i) % 8]);
    EXPECT_NEAR(out, expected, 1e-5);
}

TEST_F(SincTest, InterpolatesBetweenTapsSevenAndEight)
{
    // A slow sine read at half a sample lands between its two samples.
    std::vector<float> ring(256);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    float out = 0.0f;
    readSincInterpolatedMono(&out, 0x80000000u, ring.data(), 100, 256);
    EXPECT_NEAR(out, std::sin(0.05 * 107.5), 2e-3);
}

TEST_F(SincTest, StereoReaderMatchesTwoMonoReads)
{
    std::vector<float> stereo(64);
    std::vector<float> left(32);
    std::vector<float> right(32);
    for (size_t i = 0; i < 32; ++i) {
        left[i] = static_cast<float>(std::sin(0.3 * static_cast<double>(i)));
        right[i] = static_cast<float>(std::cos(0.2 * static_cast<double>(i)));
        stereo[2 * i] = left[i];
        stereo[2 * i + 1] = right[i];
    }
    for (uint32_t start : {0u, 10u, 28u}) {
        const uint32_t phase = 0x3F00FF00u;
        float out[4] = {};
        readSincInterpolatedStereo(out, phase, stereo.data(), 2 * start, 64);
        float l = 0.0f;
        float r = 0.0f;
        readSincInterpolatedMono(&l, phase, left.data(), start, 32);
        readSincInterpolatedMono(&r, phase, right.data(), start, 32);
        EXPECT_NEAR(out[0], l, 1e-5f) << start;
        EXPECT_NEAR(out[1], r, 1e-5f) << start;
    }
}

struct RateCase {
    double rate;
    int32_t set;
    int32_t taps;
};

TEST_F(SincTest, StreamSetsFollowTheRate)
{
    const RateCase cases[] = {
        {1.0, 0, 16},  {1.0625, 1, 32}, {1.125, 2, 32}, {1.1875, 3, 64}, {1.99, 15, 64}, {2.0, 16, 64},
        {3.0, 24, 64}, {15.9, 63, 64},  {16.0, 64, 64}, {20.0, 64, 64},  {0.5, 0, 16},   {0.0, 0, 16},
    };
    for (const RateCase& c : cases) {
        const auto rate = static_cast<uint64_t>(c.rate * 4294967296.0);
        EXPECT_EQ(sharedSincSet(rate), c.set) << c.rate;
        EXPECT_EQ(sharedSincTaps(sharedSincSet(rate)), c.taps) << c.rate;
    }
}

TEST_F(SincTest, SharedSetsFollowTheirFormula)
{
    const float* tables = sharedSincTables();
    ASSERT_NE(tables, nullptr);
    EXPECT_FALSE(createSharedSincTables());
    // Set 0, phase 0: a unit impulse's neighbourhood of a full-band kernel,
    // the centre tap (7) near 1 and the row summing to about 1.
    const float* row = tables;
    EXPECT_NEAR(row[7], 1.0f, 1e-6f);
    EXPECT_NEAR(std::accumulate(row, row + 16, 0.0), 1.0, 1e-3);
    for (int32_t j = 16; j < 64; ++j)
        EXPECT_EQ(row[j], 0.0f);
    // Every set passes DC at about unity at every phase it is keyed for.
    for (int32_t h : {0, 1, 3, 16, 40, 63, 64}) {
        const int32_t taps = sharedSincTaps(h);
        for (int32_t p : {0, 300, 512, 1023}) {
            const float* r = tables + static_cast<size_t>(h) * kSharedSincSetFloats + p * kSharedSincRowFloats;
            EXPECT_NEAR(std::accumulate(r, r + taps, 0.0), 1.0, 0.02) << h << " " << p;
        }
    }
    // Set 64 is cut at 1/16 of the band: its centre tap is about 1/16.
    const float* last = tables + size_t{64} * kSharedSincSetFloats;
    EXPECT_NEAR(last[31], 0.0625f, 1e-4f);
}

// A stream of frames whose value is their index (channel 1: minus the
// index), with the reading protocol's reader count.
class CountingStream {
public:
    static constexpr int32_t kLocked = -1000;

    void beginRead() noexcept
    {
        int32_t readers = count.load(std::memory_order_relaxed);
        for (;;) {
            if (readers == kLocked)
                readers = count.load(std::memory_order_relaxed);
            else if (count.compare_exchange_weak(readers, readers + 1, std::memory_order_acquire))
                return;
        }
    }
    void endRead() noexcept { count.fetch_sub(1, std::memory_order_release); }
    void copyFrames(float* destination, uint32_t channel, int64_t position) noexcept
    {
        copies.fetch_add(1);
        inside.store(count.load());
        lastPosition = position;
        for (int32_t i = 0; i < kStreamSincCacheFrames; ++i)
            destination[i] = static_cast<float>(channel == 0 ? position + i : -(position + i));
    }

    std::atomic<int32_t> count{0};
    std::atomic<int32_t> copies{0};
    std::atomic<int32_t> inside{0};
    int64_t lastPosition = 0;
};

int64_t framePosition(int64_t frame, uint32_t fraction = 0) { return (frame << 32) | fraction; }

TEST_F(SincTest, StreamReaderFirstTapAndCacheRefills)
{
    CountingStream stream;
    StreamSincCache<1> cache;
    // Frame 1000, fraction 0, set 0: taps 993 ... 1008 and the centre 7 at 1000.
    const float value = readStreamSincMono(stream, framePosition(1000), kOne, cache);
    EXPECT_EQ(stream.copies.load(), 1);
    EXPECT_EQ(stream.lastPosition, 993);
    EXPECT_EQ(cache.firstFrame, 993);
    EXPECT_EQ(stream.inside.load(), 1); // registered while copying
    EXPECT_EQ(stream.count.load(), 0);  // and not after
    const float* row = sharedSincTables();
    double expected = 0.0;
    for (int32_t j = 0; j < 16; ++j)
        expected += static_cast<double>(row[j]) * (993.0 + j);
    EXPECT_NEAR(value, expected, 1e-2);
    EXPECT_NEAR(value, 1000.0f, 1.0f);

    // The taps stay inside 993 ... 1120: no refill, up to a first tap of 1105.
    for (int64_t frame = 1000; frame <= 1112; ++frame)
        readStreamSincMono(stream, framePosition(frame, 0x80000000u), kOne, cache);
    EXPECT_EQ(stream.copies.load(), 1);
    // First tap 1106: the last tap, 1121, leaves the cache.
    readStreamSincMono(stream, framePosition(1113), kOne, cache);
    EXPECT_EQ(stream.copies.load(), 2);
    EXPECT_EQ(cache.firstFrame, 1106);
    // Back before the cached first frame refills too.
    readStreamSincMono(stream, framePosition(1112), kOne, cache);
    EXPECT_EQ(stream.copies.load(), 3);
    EXPECT_EQ(cache.firstFrame, 1105);
}

TEST_F(SincTest, StreamReaderPicksThePhaseRowAndTheSetsTaps)
{
    CountingStream stream;
    StreamSincCache<2> cache;
    // Rate 1.1875: 64 taps from frame 5000 - 31; fraction 0.25 is row 256.
    const uint64_t rate = kOne + (kOne * 3) / 16;
    float out[4] = {};
    readStreamSincStereo(out, stream, framePosition(5000, 0x40000000u), rate, cache);
    EXPECT_EQ(cache.firstFrame, 5000 - 31);
    EXPECT_EQ(stream.copies.load(), 2); // both channels in one registration
    const float* row = sharedSincTables() + size_t{3} * kSharedSincSetFloats + 256 * kSharedSincRowFloats;
    double left = 0.0;
    for (int32_t j = 0; j < 64; ++j)
        left += static_cast<double>(row[j]) * (4969.0 + j);
    EXPECT_NEAR(out[0], left, 0.05);
    EXPECT_NEAR(out[1], -left, 0.05);
    EXPECT_NEAR(out[0], 5000.25f, 1.0f);
}

TEST_F(SincTest, StreamReaderWaitsWhileTheLoaderHoldsReadersOff)
{
    CountingStream stream;
    stream.count.store(CountingStream::kLocked);
    StreamSincCache<1> cache;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        readStreamSincMono(stream, framePosition(200), kOne, cache);
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(stream.copies.load(), 0);
    stream.count.store(0);
    reader.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(stream.copies.load(), 1);
    EXPECT_EQ(stream.count.load(), 0);
}

} // namespace
