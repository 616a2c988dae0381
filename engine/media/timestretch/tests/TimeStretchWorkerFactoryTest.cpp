/*
 * Builds stretch workers through createTimeStretchWorker and checks which class comes back and
 * with which settings. The tests go through make(), whose defaults describe a plain stereo 48 kHz
 * clip, so a test names just the arguments it varies. Results arrive as base pointers and are cast
 * down to reach class-specific getters. No audio is rendered, so the values checked are those a
 * worker holds straight after construction.
 */
#include "engine/media/timestretch/TimeStretchWorkerFactory.h"

#include "engine/media/timestretch/ElastiqueStretch.h"
#include "engine/media/timestretch/SubbandStretch.h"
#include "engine/media/timestretch/Tarsola.h"
#include "engine/media/timestretch/TimeDomainStretchWorkers.h"

#include "StretchEngineTestSupport.h"
#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

using namespace zrv::core;

// The engine rate is fixed at 48000, so sourceRate alone decides whether a worker has to resample.
// The warp option flag is fixed at true, and the closing 128 is the value the kit modes hand on to
// their pooled instance.
std::unique_ptr<TimeStretchWorker> make(int32_t mode, int32_t channels = 2, int32_t sourceRate = 48000,
                                        int32_t grainOption = 1, float endFrames = 96000.0f, float fadeFrames = 480.0f,
                                        int32_t preserveTransients = 1)
{
    return std::unique_ptr<TimeStretchWorker>(createTimeStretchWorker(
        mode, channels, sourceRate, 48000, endFrames, fadeFrames, preserveTransients, true, grainOption, 128));
}

class WorkerFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stretchtest::makeTables();
        cache.reset(new ElastiqueInstanceCache(host));
    }

    // Declared before the cache that is built on it: members are destroyed in reverse order, so
    // the host outlives the cache.
    stretchtest::TestHost host{512, 48000, false};
    base::core::SmartPtr<ElastiqueInstanceCache> cache;
};

TEST_F(WorkerFactoryTest, EveryWarpModeBuildsItsWorker)
{
    // One warp mode with the inputs that influence the choice of class, and a predicate that
    // recognises the expected one. A dynamic_cast predicate also accepts derived classes; the
    // typeid one demands the exact type.
    struct Row {
        int32_t mode;
        int32_t channels;
        int32_t sourceRate;
        std::function<bool(const TimeStretchWorker*)> is;
        const char* what;
    };
    // Mode 0 appears twice because the source rate picks its class: 48000 equals the engine rate,
    // 44100 does not. Mode 4 appears twice because the channel count is a template argument of its
    // worker.
    const Row rows[] = {
        {0, 2, 48000, [](auto* w) { return dynamic_cast<const NeutralRawTimeStrechWorker*>(w) != nullptr; },
         "neutral raw"},
        {0, 2, 44100, [](auto* w) { return dynamic_cast<const RawTimeStrechWorker*>(w) != nullptr; }, "resampling raw"},
        {1, 2, 48000, [](auto* w) { return dynamic_cast<const TARSOLA*>(w) != nullptr; }, "stretch"},
        {2, 2, 48000,
         [](auto* w) {
             return typeid(*w) == typeid(InterpolatingTimeStrechWorker); // not the raw one
         },
         "repitch"},
        {3, 1, 48000, [](auto* w) { return dynamic_cast<const TARSOLA*>(w) != nullptr; }, "stretch_subbands"},
        {4, 2, 48000, [](auto* w) { return dynamic_cast<const MK2TimeStretchWorker<24, 2>*>(w) != nullptr; },
         "subbands 24 stereo"},
        {4, 1, 48000, [](auto* w) { return dynamic_cast<const MK2TimeStretchWorker<24, 1>*>(w) != nullptr; },
         "subbands 24 mono"},
        {5, 2, 48000, [](auto* w) { return dynamic_cast<const Slice2TimeStrechWorker*>(w) != nullptr; }, "slice"},
        {6, 2, 48000, [](auto* w) { return dynamic_cast<const OLATimeStretchWorker*>(w) != nullptr; }, "cyclic"},
        {7, 2, 48000, [](auto* w) { return dynamic_cast<const ComplexTimeStretchWorker*>(w) != nullptr; }, "complex"},
        {8, 2, 48000, [](auto* w) { return dynamic_cast<const OLATimeStretchWorker*>(w) != nullptr; }, "stretch_next"},
    };
    for (const Row& row : rows) {
        const std::unique_ptr<TimeStretchWorker> worker = make(row.mode, row.channels, row.sourceRate);
        ASSERT_NE(worker, nullptr) << row.what;
        const TimeStretchWorker& made = *worker;
        EXPECT_TRUE(row.is(&made)) << row.what << " made " << typeid(made).name();
        EXPECT_EQ(worker->channelCount(), row.channels) << row.what;
        EXPECT_EQ(worker->sourceSampleRate(), row.sourceRate) << row.what;
        EXPECT_EQ(worker->engineSampleRate(), 48000) << row.what;
    }
    // The kit modes borrow from the pool of their kit mode.
    const int32_t kitModes[] = {0, 1, 2, 3};
    // Warp modes 10 to 13 map in order to kit modes 0 to 3, so warp mode 12 must hold a pooled
    // entry of mode 2.
    for (int32_t i = 0; i < 4; ++i) {
        const std::unique_ptr<TimeStretchWorker> worker = make(10 + i);
        const auto* kit = dynamic_cast<const ElastiqueTimeStretchEngine*>(worker.get());
        ASSERT_NE(kit, nullptr) << "warp mode " << 10 + i;
        EXPECT_EQ(kit->pooled()->mode, kitModes[i]);
        EXPECT_EQ(kit->pooled()->channelCount, 2);
        EXPECT_EQ(kit->pooled()->instance->integerSetting(), 128);
    }
    // 9 is the gap between the built-in modes and the kit modes, and 14 is the first number past
    // the kit modes. An unknown mode must give null, so callers have to check the result.
    for (int32_t mode : {9, 14, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
        EXPECT_EQ(make(mode), nullptr) << "warp mode " << mode;
}

TEST_F(WorkerFactoryTest, TheRawWorkersTakeTheEndAndTheFade)
{
    {
        // Fractions are cut, not rounded: 96000.7 becomes 96000 and 480.9 becomes 480, so the fade
        // starts at 95520. The inverse comes from the cut length, 1 / 480.
        const auto worker = make(0, 2, 48000, 1, 96000.7f, 480.9f);
        const auto* raw = dynamic_cast<const NeutralRawTimeStrechWorker*>(worker.get());
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->endFade().end, 96000);
        EXPECT_EQ(raw->endFade().fadeStart, 96000 - 480);
        EXPECT_FLOAT_EQ(raw->endFade().fadeInverse, 1.0f / 480.0f);
        EXPECT_EQ(raw->readFrame(), 0);
    }
    {
        // A zero-length fade starts at the end itself, and its inverse is 1 instead of the result
        // of a division by zero.
        const auto worker = make(0, 2, 44100, 1, 96000.0f, 0.0f);
        const auto* raw = dynamic_cast<const RawTimeStrechWorker*>(worker.get());
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->endFade().fadeStart, raw->endFade().end);
        EXPECT_EQ(raw->endFade().fadeInverse, 1.0f);
    }
    {
        // Not a number and beyond the range: no end, no fade.
        const auto worker = make(0, 2, 48000, 1, std::numeric_limits<float>::quiet_NaN(), 1e30f);
        const auto* raw = dynamic_cast<const NeutralRawTimeStrechWorker*>(worker.get());
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->endFade().end, kNoSliceBoundary);
        EXPECT_EQ(raw->endFade().fadeInverse, 1.0f);
    }
}

TEST_F(WorkerFactoryTest, GrainOptionsReachTheirWorkers)
{
    struct Case {
        int32_t grainOption;
        int64_t threshold; // whole frames of a 48 kHz sample
    };
    // At 48 kHz, 480 frames are 10 ms and 960 are 20 ms; option 3 gives a threshold of zero.
    const Case cases[] = {{0, 480}, {1, 640}, {2, 960}, {3, 0}};
    for (const Case& c : cases) {
        const auto worker = make(7, 2, 48000, c.grainOption);
        const auto* complex = dynamic_cast<const ComplexTimeStretchWorker*>(worker.get());
        ASSERT_NE(complex, nullptr);
        // Thresholds are fixed point with 32 fraction bits, so 480 frames are stored as 480 << 32.
        // The table's field is int64_t because a 32-bit value cannot be shifted that far.
        EXPECT_EQ(complex->jumpThreshold(), c.threshold << 32) << "grain option " << c.grainOption;
        EXPECT_EQ(complex->rotationA(), std::complex<float>(1.0f, 0.0f));
    }
    // The MK2 worker keeps the warp option flag; hard transients take the
    // shorter minimum window.
    const auto soft = make(4, 1, 48000, 1, 0.0f, 0.0f, 1);
    const auto hard = make(4, 1, 48000, 1, 0.0f, 0.0f, 2);
    // A cast to a reference throws std::bad_cast on the wrong class, so no null check is needed
    // here.
    const auto& softMk2 = dynamic_cast<const MK2TimeStretchWorker<24, 1>&>(*soft);
    const auto& hardMk2 = dynamic_cast<const MK2TimeStretchWorker<24, 1>&>(*hard);
    EXPECT_TRUE(softMk2.warpOptionFlag());
    EXPECT_EQ(softMk2.reader().minWindow(), 480);
    EXPECT_EQ(hardMk2.reader().minWindow(), 240);
    EXPECT_EQ(softMk2.nextBoundary(), 0);
}

} // namespace
