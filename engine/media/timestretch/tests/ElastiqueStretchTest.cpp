#include "engine/media/timestretch/ElastiqueStretch.h"

#include "StretchEngineTestSupport.h"
#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace zrv::core;
using stretchtest::kRate;
using stretchtest::ratio;
using Settings = ElastiqueTimeStretchEngine::KitSettings;

constexpr int32_t kModes[] = {platform::elastique::kKitModePro, platform::elastique::kKitModeStandard,
                              platform::elastique::kKitModeEco, platform::elastique::kKitModeSolo};

TEST(ElastiquePool, TrackCountsGrowAndShrinkThePairs)
{
    stretchtest::TestHost host(512, kRate, false);
    ElastiqueInstancePool pool(platform::elastique::kKitModeStandard, host);
    pool.setTrackCount(2);
    EXPECT_EQ(pool.pairCount(), 6);
    EXPECT_EQ(pool.queuedMono(), 6);
    EXPECT_EQ(pool.queuedStereo(), 6);

    // Four stereo instances go out; the pool shrinks to one track.
    std::vector<PooledElastiqueInstance*> out;
    for (int32_t i = 0; i < 4; ++i) {
        out.push_back(pool.acquire(2));
        ASSERT_NE(out.back()->instance, nullptr);
        EXPECT_EQ(out.back()->channelCount, 2);
        EXPECT_EQ(out.back()->mode, platform::elastique::kKitModeStandard);
    }
    EXPECT_EQ(pool.queuedStereo(), 2);
    pool.setTrackCount(1);
    EXPECT_EQ(pool.pairCount(), 3);
    // The queued ones went first; the one still missing is a surplus.
    EXPECT_EQ(pool.queuedMono(), 3);
    EXPECT_EQ(pool.queuedStereo(), 0);
    EXPECT_EQ(pool.stereoSurplus(), 1);
    EXPECT_EQ(pool.monoSurplus(), 0);
    // The first stereo record back is destroyed, the others are queued.
    pool.release(out[0]);
    EXPECT_EQ(pool.stereoSurplus(), 0);
    EXPECT_EQ(pool.queuedStereo(), 0);
    for (size_t i = 1; i < out.size(); ++i)
        pool.release(out[i]);
    EXPECT_EQ(pool.queuedStereo(), 3);

    // An empty queue is no error: the record is made on the spot.
    pool.setTrackCount(0);
    EXPECT_EQ(pool.queuedMono(), 0);
    PooledElastiqueInstance* made = pool.acquire(1);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->instance, nullptr);
    EXPECT_EQ(made->channelCount, 1);
    pool.release(made);
    EXPECT_EQ(pool.queuedMono(), 1);
    // Other channel counts come from the mono queue, or are made for
    // themselves and destroyed on release.
    PooledElastiqueInstance* mono = pool.acquire(6);
    EXPECT_EQ(mono->channelCount, 1);
    PooledElastiqueInstance* six = pool.acquire(6);
    EXPECT_EQ(six->channelCount, 6);
    pool.release(six);
    pool.release(mono);
    EXPECT_EQ(pool.queuedMono(), 1);
}

TEST(ElastiquePool, TheCacheIsPublishedAndHasItsPoolsInOrder)
{
    stretchtest::TestHost host(512, kRate, false);
    EXPECT_EQ(ElastiqueInstanceCache::current(), nullptr);
    {
        base::core::SmartPtr<ElastiqueInstanceCache> cache(new ElastiqueInstanceCache(host));
        EXPECT_EQ(ElastiqueInstanceCache::current(), cache.get());
        EXPECT_EQ(cache->standard().mode(), 1);
        EXPECT_EQ(cache->pro().mode(), 0);
        EXPECT_EQ(cache->eco().mode(), 2);
        EXPECT_EQ(cache->solo().mode(), 3);
        for (int32_t mode : kModes)
            EXPECT_EQ(cache->poolOfMode(mode)->mode(), mode);
        EXPECT_EQ(cache->poolOfMode(4), nullptr);
        cache->solo().setTrackCount(1);
        EXPECT_EQ(cache->solo().queuedStereo(), 3);
    }
    EXPECT_EQ(ElastiqueInstanceCache::current(), nullptr);
}

TEST(ElastiqueWorker, SettingsFollowTheRateWithTheirClamps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int64_t rate;
        float pitch, formant;
        int32_t consumed;
        int64_t position;
        float stretch, pitchOut, envelope;
        bool standstill;
    };
    const Case cases[] = {
        {kStretchUnity, 1.0f, 0.0f, 0, 0, 1.0f, 1.0f, 1.0f, false},
        {int64_t{1} << 29, 0.25f, 0.0f, 0, 0, 8.0f, 0.25f, 1.0f, false}, // p x s = 2: both kept
        {int64_t{1} << 35, 0.5f, 0.0f, 0, 0, 0.125f, 1.0f, 1.0f, false}, // p raised to 1
        {kStretchUnity / 200, 1.0f, 0.0f, 0, 0, 6.0f, 1.0f, 1.0f, true}, // near standstill
        {0, 1.0f, 0.0f, 0, 0, 6.0f, 1.0f, 1.0f, true},
        {kStretchUnity, 8.0f, 12.0f, 0, 0, 1.0f, 4.0f, 0.5f, false},
        {kStretchUnity, 0.1f, -30.0f, 0, 0, 1.0f, 0.25f, 4.0f, false},
        {kStretchUnity, nan, nan, 0, 0, 1.0f, 0.25f, 0.25f, false},
        {kStretchUnity, 1.0f, 30.0f, 0, 0, 1.0f, 1.0f, 0.25f, false},
        // Drift: consumed 1000 frames ahead of the timeline slows the
        // consumption by 1000 / 32768.
        {kStretchUnity, 1.0f, 0.0f, 2000, int64_t{1000} << 32, static_cast<float>(1.0 / (1.0 - 1000.0 / 32768.0)), 1.0f,
         1.0f, false},
        {kStretchUnity, 1.0f, 0.0f, 1000, int64_t{1000} << 32, 1.0f, 1.0f, 1.0f, false},
        // The correction is held to half the rate either way.
        {kStretchUnity, 1.0f, 0.0f, 1000000, int64_t{1000} << 32, 2.0f, 1.0f, 1.0f, false},
        {kStretchUnity, 1.0f, 0.0f, 0, int64_t{1000000} << 32, 2.0f / 3.0f, 1.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        const Settings s = ElastiqueTimeStretchEngine::settingsFor(c.rate, c.pitch, c.formant, c.consumed, c.position);
        EXPECT_NEAR(s.stretch, c.stretch, 1e-5f) << "rate " << c.rate << ", pitch " << c.pitch;
        EXPECT_NEAR(s.pitch, c.pitchOut, 1e-6f) << "rate " << c.rate << ", pitch " << c.pitch;
        EXPECT_NEAR(s.envelope, c.envelope, 1e-6f) << "formant " << c.formant;
        EXPECT_EQ(s.standstill, c.standstill) << "rate " << c.rate;
    }
}

// The worker over a cache of its own, at 48 kHz with 512-frame blocks.
class ElastiqueWorkerTest : public ::testing::Test {
protected:
    void SetUp() override { cache.reset(new ElastiqueInstanceCache(host)); }

    stretchtest::TestHost host{512, kRate, false};
    base::core::SmartPtr<ElastiqueInstanceCache> cache;
};

TEST_F(ElastiqueWorkerTest, BorrowsFromItsPoolAndGivesBack)
{
    cache->pro().setTrackCount(1);
    {
        ElastiqueTimeStretchEngine worker(platform::elastique::kKitModePro, 2, kRate, kRate, 77);
        EXPECT_EQ(cache->pro().queuedStereo(), 2);
        ASSERT_NE(worker.pooled(), nullptr);
        EXPECT_EQ(worker.pooled()->instance->integerSetting(), 77);
        EXPECT_EQ(worker.channelCount(), 2);
    }
    EXPECT_EQ(cache->pro().queuedStereo(), 3);
}

// A click at input 0 comes out at output 0 within 1 ms in every mode, and a
// mono sample comes out on both sides.
TEST_F(ElastiqueWorkerTest, AClickAtZeroLeavesAtZeroOnBothSides)
{
    std::vector<float> click(4 * kRate, 0.0f);
    click[0] = 1.0f;
    for (int32_t mode : kModes) {
        ElastiqueTimeStretchEngine worker(mode, 1, kRate, kRate, 128);
        stretchtest::VectorSource source(click);
        const stretchtest::Output out = stretchtest::run(worker, source, kRate);
        size_t peak = 0;
        for (size_t i = 0; i < 4800; ++i)
            if (std::fabs(out.left[i]) > std::fabs(out.left[peak]))
                peak = i;
        EXPECT_LE(peak, 48u) << "mode " << mode;
        EXPECT_GT(std::fabs(out.left[peak]), 0.2f) << "mode " << mode;
        EXPECT_EQ(out.left, out.right) << "mode " << mode;
        EXPECT_EQ(out.framesWritten, kRate);
    }
}

// A sine source of any length, made on the fly.
class ToneSource final : public TimeStretchReader {
public:
    bool read(int32_t frameCount, const float*& left, const float*& right) noexcept VANTOR_NONBLOCKING override
    {
        for (int32_t i = 0; i < frameCount; ++i)
            mBuffer[i] = static_cast<float>(0.4 * std::sin(0.0576 * static_cast<double>(mPosition + i)));
        mPosition += frameCount;
        left = right = mBuffer;
        return true;
    }
    int64_t& nextSliceBoundary(int64_t& result, int64_t, int64_t, int32_t) noexcept VANTOR_NONBLOCKING override
    {
        return result = kNoSliceBoundary;
    }
    void skip(int64_t frameCount) noexcept VANTOR_NONBLOCKING override { mPosition += frameCount; }
    int64_t position() const { return mPosition; }

private:
    int64_t mPosition = 0;
    float mBuffer[32768] = {};
};

// Over 60 s of output the input the kit has consumed stays within a few
// milliseconds of the input the timeline asked for, at rates 0.5, 1 and 2
// and under pitch automation.
TEST_F(ElastiqueWorkerTest, ConsumedInputFollowsTheTimelineFor60Seconds)
{
    struct Case {
        int32_t mode;
        double rate;
        bool pitchAutomation;
    };
    const Case cases[] = {{platform::elastique::kKitModeStandard, 0.5, false},
                          {platform::elastique::kKitModeStandard, 1.0, false},
                          {platform::elastique::kKitModeStandard, 2.0, false},
                          {platform::elastique::kKitModePro, 1.0, true},
                          {platform::elastique::kKitModeEco, 1.25, true}};
    std::vector<float> ring(16384, 0.0f);
    for (const Case& c : cases) {
        ElastiqueTimeStretchEngine worker(c.mode, 1, kRate, kRate, 128);
        ToneSource source;
        StretchOutputWriter out{16384, 0, ring.data()};
        int64_t worst = 0;
        for (int64_t block = 0; block < 60 * kRate / 512; ++block) {
            const float pitch = c.pitchAutomation
                                    ? static_cast<float>(std::pow(2.0, std::sin(static_cast<double>(block) * 0.01) / 2))
                                    : 1.0f;
            worker.process(source, out, 512, ratio(c.rate), pitch, 0.0f, 0);
            const int64_t consumed = static_cast<int64_t>(worker.pooled()->instance->framesConsumed()) << 32;
            if (block > 100)
                worst = std::max(worst, std::abs(consumed - worker.inputPosition()) >> 32);
        }
        EXPECT_LT(worst, 96) << "mode " << c.mode << ", rate " << c.rate; // 2 ms
        EXPECT_EQ(worker.inputPosition(), ratio(c.rate) * 60 * kRate);
        EXPECT_LE(worker.pooled()->instance->shortfallFrames(), 512) << "mode " << c.mode << ", rate " << c.rate;
    }
}

TEST_F(ElastiqueWorkerTest, AFailingSourceIsSkippedToKeepTheTimeline)
{
    ElastiqueTimeStretchEngine worker(platform::elastique::kKitModeStandard, 2, kRate, kRate, 128);
    stretchtest::VectorSource source(stretchtest::sine(440.0, kRate), stretchtest::sine(660.0, kRate));
    source.failFrom = 0; // every read fails
    const stretchtest::Output out = stretchtest::run(worker, source, 4096);
    EXPECT_GT(source.failures, 0);
    EXPECT_EQ(source.position(), worker.pooled()->instance->framesHandedIn());
    for (float v : out.left)
        ASSERT_EQ(v, 0.0f);
}

// An engine block below the worker's 512-frame sub-blocks (the instances
// are made for the engine block) still gets whole sub-blocks.
TEST(ElastiqueWorkerAlone, SmallEngineBlocksServeWholeSubBlocks)
{
    stretchtest::TestHost host(64, kRate, false);
    base::core::SmartPtr<ElastiqueInstanceCache> cache(new ElastiqueInstanceCache(host));
    ElastiqueTimeStretchEngine worker(platform::elastique::kKitModeStandard, 1, kRate, kRate, 128);
    stretchtest::VectorSource source(stretchtest::sine(440.0, 2 * kRate));
    const stretchtest::Output out = stretchtest::run(worker, source, kRate);
    EXPECT_EQ(worker.pooled()->instance->shortfallFrames(), 0);
    EXPECT_NEAR(stretchtest::rms(out.left, 8192, static_cast<size_t>(kRate)), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_TRUE(stretchtest::clean(out.left));
}

// Without a cache the worker makes its record itself, for the current
// engine: without one, the kit refuses the block size of 0 and the worker
// is silent; its record goes with it.
TEST(ElastiqueWorkerAlone, WithoutACacheItMakesItsOwnRecord)
{
    ASSERT_EQ(ElastiqueInstanceCache::current(), nullptr);
    EXPECT_EQ(currentEngineHost().blockSize(), 0);
    EXPECT_EQ(currentEngineHost().sampleRate(), 0);
    EXPECT_FALSE(currentEngineHost().renderingOffline());
    EXPECT_EQ(currentEngineHost().taskPool(), nullptr);
    ElastiqueTimeStretchEngine worker(platform::elastique::kKitModeSolo, 1, kRate, kRate, 128);
    EXPECT_EQ(worker.pooled()->instance, nullptr);
    EXPECT_EQ(worker.pooled()->mode, platform::elastique::kKitModeSolo);
    EXPECT_EQ(worker.pooled()->createResult, platform::elastique::kKitBadArgument);
}

// A block above 1024 frames leaves the record without an instance: the
// worker plays silence (and says so once).
TEST(ElastiqueWorkerAlone, WithoutAnInstanceItPlaysSilence)
{
    stretchtest::TestHost host(2048, kRate, false);
    base::core::SmartPtr<ElastiqueInstanceCache> cache(new ElastiqueInstanceCache(host));
    ElastiqueTimeStretchEngine worker(platform::elastique::kKitModePro, 2, kRate, kRate, 128);
    ASSERT_NE(worker.pooled(), nullptr);
    EXPECT_EQ(worker.pooled()->instance, nullptr);
    EXPECT_EQ(worker.pooled()->createResult, platform::elastique::kKitBadArgument);
    stretchtest::VectorSource source(stretchtest::sine(440.0, kRate));
    std::vector<float> ring(16384, 9.0f);
    StretchOutputWriter out{16384, 0, ring.data()};
    worker.process(source, out, 3000, kStretchUnity, 1.0f, 0.0f, 0);
    EXPECT_EQ(out.writeIndex, 6000);
    for (int32_t i = 0; i < 6000; ++i)
        ASSERT_EQ(ring[static_cast<size_t>(i)], 0.0f);
}

} // namespace
