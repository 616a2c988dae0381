// The rules every device shares: the host-clock smoothing, the engine lock,
// and the sizes and rates the engine accepts.

#include "engine/io/audio/BlockSizes.h"
#include "engine/io/audio/IoDevice.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::HostClockState;
using engine::smoothHostTime;

// A fixed reading passed as the fourth argument stands in for the clock, so the results are exact.
// Without that argument smoothHostTime reads the clock itself.
constexpr int64_t kStart = 1'000'000'000'000;
// 480 frames at 48 kHz.
constexpr int64_t kBuffer = 10'000'000;

TEST(HostClock, TheFirstStampIsTheClockPlusOneBuffer)
{
    HostClockState state;
    EXPECT_EQ(smoothHostTime(state, 480, 48000, kStart), kStart + kBuffer);
    EXPECT_FALSE(state.firstCall);
    // The state keeps the stamp it returned; the next callback's reading is measured against it.
    EXPECT_EQ(state.predicted, kStart + kBuffer);

    // Against the real clock too: the reading lies between two of ours.
    HostClockState live;
    const auto before = static_cast<int64_t>(base::core::currentTimeNanos(true));
    const int64_t stamp = smoothHostTime(live, 480, 48000);
    const auto after = static_cast<int64_t>(base::core::currentTimeNanos(true));
    EXPECT_GE(stamp, before + kBuffer);
    EXPECT_LE(stamp, after + kBuffer);
}

TEST(HostClock, OnTimeCallbacksFollowThePrediction)
{
    HostClockState state;
    int64_t stamp = smoothHostTime(state, 480, 48000, kStart);
    for (int i = 1; i < 100; ++i) {
        // Callback i arrives exactly at the stamp returned before it, so there is no error to
        // correct and the stamp moves on by one buffer.
        const int64_t next = smoothHostTime(state, 480, 48000, kStart + i * kBuffer);
        // At most the shifts' rounding apart from one buffer later.
        EXPECT_NEAR(static_cast<double>(next - stamp), static_cast<double>(kBuffer), 1.0);
        stamp = next;
    }
}

TEST(HostClock, ALateCallbackMovesTheStampA256thOfTheWay)
{
    HostClockState state;
    const int64_t first = smoothHostTime(state, 480, 48000, kStart);
    const int64_t late = first + 1'000'000; // 1 ms after the prediction
    const int64_t second = smoothHostTime(state, 480, 48000, late);
    // The stamp is the old prediction plus one buffer plus 1/256 of the lateness: 1,000,000 / 256
    // = 3906.25 ns, and the tolerance of 1 covers the integer rounding.
    EXPECT_NEAR(static_cast<double>(second - (first + kBuffer)), 1'000'000.0 / 256.0, 1.0);
    // Staying 1 ms late keeps pulling: each step closes 1/256 of what is left.
    int64_t stamp = second;
    for (int i = 0; i < 255; ++i)
        stamp = smoothHostTime(state, 480, 48000, stamp - kBuffer + 1'000'000);
    EXPECT_GT(stamp, second);
}

TEST(HostClock, ACallbackMoreThan50msOffResynchronises)
{
    // Both directions count, and the last case is a single nanosecond past the limit.
    for (int64_t offBy : {60'000'000ll, -60'000'000ll, 50'000'001ll}) {
        SCOPED_TRACE(offBy);
        HostClockState state;
        const int64_t first = smoothHostTime(state, 480, 48000, kStart);
        const int64_t now = first + offBy;
        EXPECT_EQ(smoothHostTime(state, 480, 48000, now), now + kBuffer);
    }
    // 50 ms exactly is still pulled.
    HostClockState state;
    const int64_t first = smoothHostTime(state, 480, 48000, kStart);
    // A resynchronisation would return exactly first + 60 ms. The pull adds about 195 µs to first
    // + 10 ms, so strictly less tells the two apart.
    EXPECT_LT(smoothHostTime(state, 480, 48000, first + 50'000'000), first + 50'000'000 + kBuffer);
}

// A rate below 1 Hz (0 after truncation) once divided by zero: the stamp is
// the clock reading itself.
TEST(HostClock, ARateOfZeroTakesTheClockReadingAsTheStamp)
{
    HostClockState state;
    EXPECT_EQ(smoothHostTime(state, 480, 0, kStart), kStart);
    EXPECT_EQ(smoothHostTime(state, 480, 0, kStart + 70'000'000), kStart + 70'000'000);
}

// attachEngine with null during a block returns only after the block.
TEST(EngineSlot, DetachingWaitsForTheCallInProgress)
{
    engine::EngineSlot slot;
    auto* fakeEngine = reinterpret_cast<engine::Engine*>(&slot); // never dereferenced
    slot.attach(fakeEngine);
    std::atomic<bool> inCall{false};
    std::atomic<bool> callDone{false};
    std::thread audio([&] {
        slot.withEngine([&](engine::Engine&) {
            inCall.store(true);
            // A block's work: spinning, as an audio thread would, never sleeping.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            while (std::chrono::steady_clock::now() < end) {}
            callDone.store(true);
        });
    });
    // Detaching before the audio thread is inside the call would empty the slot first; the lambda
    // would then never run and callDone would stay false.
    while (!inCall.load())
        std::this_thread::yield();
    slot.attach(nullptr);
    // callDone is the lambda's last step, so seeing it set here means attach waited for the call
    // to end. EXPECT lets the test go on to the join; an early return would destroy a joinable
    // thread and terminate the process.
    EXPECT_TRUE(callDone.load()) << "detach returned while the block ran";
    audio.join();
    EXPECT_FALSE(slot.withEngine([](engine::Engine&) {})) << "no call without an engine";
}

TEST(BlockSizes, TheDivisorSearchPrefersTheLargestBlock)
{
    struct Case {
        int32_t device;
        int32_t engine;
    };
    // The result divides the device size evenly and stays within 32 to 1024: 1536 is too large
    // itself, so it gives 768. 15360 is cut into 15 blocks of 1024, while 16384 would need 16 and
    // gives 0, the answer for no fit.
    for (const Case c : {Case{2048, 1024}, Case{1536, 768}, Case{1000, 1000}, Case{32, 32}, Case{1024, 1024},
                         Case{31, 0}, Case{15360, 1024}, Case{16384, 0}, Case{0, 0}, Case{-64, 0}}) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(engine::findSubBlockSize(c.device), c.engine);
    }
}

TEST(BlockSizes, NoBlockForTheBufferThrowsNamingTheSize)
{
    try {
        // 31 is a size for which findSubBlockSize returns 0; here the same failure surfaces as an
        // exception.
        engine::chooseInternalBlockSize(31);
        FAIL() << "no exception";
    } catch (const base::core::IOException& e) {
        const std::string message = e.getMessage().toStdString();
        EXPECT_EQ(message, "Could not find a suitable internal buffer size for buffer size: 31");
    }
    EXPECT_EQ(engine::chooseInternalBlockSize(2048), 1024);
}

TEST(BlockSizes, OfferedSizesKeepWhatTheEngineCanCut)
{
    struct Case {
        std::vector<int32_t> sizes;
        int32_t preferred;
        std::vector<int32_t> kept;
        int32_t keptPreferred;
    };
    const std::vector<Case> cases = {
        {{16, 64, 3000}, 3000, {64}, 64},
        {{128, 256, 512, 1024}, 100, {128, 256, 512, 1024}, 256},
        {{}, 7, {}, 256},
        {{32, 64, 128}, 5000, {32, 64, 128}, 128},
        {{1024, 2048, 1536, 2047, 1100}, 64, {1024, 2048, 1536, 1100}, 1024},
        {{300, 128, 512}, 8, {300, 128, 512}, 512},
        {{64, 256}, 64, {64, 256}, 64},
        {{64, 256, 512}, 128, {64, 256, 512}, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred);
        // Filtering keeps the offered order, unsorted. 2047 goes because its largest divisor up to
        // 1024 is 89, which would take 23 blocks; 3000 goes even though 3 x 1000 divides it.
        const std::vector<int32_t> kept = engine::acceptedBlockSizes(c.sizes);
        EXPECT_EQ(kept, c.kept);
        // The preference is checked against the filtered list. One that survived stays (64 in {64,
        // 256}); otherwise 256 is taken where offered, and also for an empty list. The fallback is
        // not the nearest size: {300, 128, 512} gives 512.
        EXPECT_EQ(engine::acceptedPreferredBlockSize(c.preferred, kept), c.keptPreferred);
    }
}

TEST(BlockSizes, OfferedRatesKeepTheMultiplesOf44100And48000)
{
    // Zero passes as a multiple of both base rates, while 22050 is half of one and is dropped.
    EXPECT_EQ(engine::acceptedSampleRates({22050.0, 44100.0, 96000.0, 0.0}),
              (std::vector<double>{44100.0, 96000.0, 0.0}));
    // Truncation serves the test alone: 44100.9 is judged as 44100 but returned with its fraction.
    EXPECT_EQ(engine::acceptedSampleRates({44100.9, 48000.5, 32000.0, 88200.0}),
              (std::vector<double>{44100.9, 48000.5, 88200.0}))
        << "rates are truncated before the test";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN and 1e300 have no integer value, and casting them is undefined behaviour, so they have
    // to be refused before truncation.
    EXPECT_EQ(engine::acceptedSampleRates({nan, 1e300, 192000.0}), (std::vector<double>{192000.0}));
}

} // namespace
