// The sinc readers neither allocate, free, lock nor block.
#include "engine/dsp/SincTables.h"
#include "engine/dsp/StreamSinc.h"

#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Ramp frames behind the reading protocol's reader count.
struct RampStream {
    void beginRead() noexcept VANTOR_NONBLOCKING
    {
        int32_t readers = count.load(std::memory_order_relaxed);
        // A count of -1000 means readers are held off, so this spins until it changes; a failed
        // exchange, which the weak form allows even without contention, reloads and tries again.
        while (readers == -1000 || !count.compare_exchange_weak(readers, readers + 1, std::memory_order_acquire))
            readers = count.load(std::memory_order_relaxed);
    }
    void endRead() noexcept VANTOR_NONBLOCKING { count.fetch_sub(1, std::memory_order_release); }
    void copyFrames(float* destination, uint32_t, int64_t position) noexcept VANTOR_NONBLOCKING
    {
        for (int32_t i = 0; i < engine::kStreamSincCacheFrames; ++i)
            destination[i] = static_cast<float>(position + i);
    }
    std::atomic<int32_t> count{0};
};

TEST(Realtime, SincReadersAreRealtimeSafe)
{
    // Both tables are built before the scope opens, since the readers only look them up.
    engine::createSincInterpolationTable();
    engine::createSharedSincTables();
    std::vector<float> ring(1024, 0.5f);
    RampStream stream;
    engine::StreamSincCache<1> mono;
    engine::StreamSincCache<2> stereo;
    float sink = 0.0f;
    float out[4] = {};

    realtime_kit::RealtimeScope scope("the small-table and stream sinc readers");
    for (uint32_t i = 0; i < 4096; ++i) {
        // The product wraps modulo 2^32, which scatters the phases, while the start index runs
        // past the 1024-float ring.
        engine::readSincInterpolatedMono(&sink, i * 0x01234567u, ring.data(), i, 1024);
        engine::readSincInterpolatedStereo(out, i * 0x01234567u, ring.data(), 2 * i, 1024);
        // The upper 32 bits are the frame and the lower 32 the fraction, so i = 2048 reads at
        // frame 2048.5.
        const int64_t position = (int64_t{i} << 32) + (int64_t{i} << 20);
        // 3 << 31 is a rate of 1.5, which takes the 64-tap kernels; the stereo read at 1.0 takes
        // the 16-tap one.
        sink += engine::readStreamSincMono(stream, position, uint64_t{3} << 31, mono);
        engine::readStreamSincStereo(out, stream, position, uint64_t{1} << 32, stereo);
    }
    EXPECT_TRUE(std::isfinite(sink + out[0]));
}

} // namespace
