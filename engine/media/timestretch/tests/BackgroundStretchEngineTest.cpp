#include "engine/media/timestretch/BackgroundProcessingTimeStretchEngine.h"

#include "engine/media/timestretch/TimeDomainStretchWorkers.h"
#include "engine/media/timestretch/TimeStretchWorkerFactory.h"

#include "StretchEngineTestSupport.h"
#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace zrv::core;
using stretchtest::blockOf;
using stretchtest::eventually;
using Engine = BackgroundProcessingTimeStretchEngine;

constexpr int32_t kBlock = 128;
constexpr uint32_t kLookahead = 1024; // 8 blocks

class BackgroundEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stretchtest::makeTables();
        engine.reset(new Engine(48000.0f, host, sample.queue));
        engine->setRenderHookForTests(&stretchtest::Gate::pass, &gate);
    }
    void TearDown() override
    {
        gate.open();
        engine = nullptr;
    }

    int64_t length() const { return sample.stream->getFrameCount(); }

    // The raw mode over the whole sample at a rate of 1, from startSeconds
    // (reverse: the clip ends at the sample's first frame).
    void start(int32_t warpMode = kWarpRaw, bool reverse = false, double startSeconds = 0.0)
    {
        engine->setWarpMode(warpMode, 1);
        const float endSeconds = reverse ? 0.0f : static_cast<float>(length()) / 48000.0f;
        engine->setSample(sample.stream.get(), reverse, 0, 0, endSeconds, 0.0f);
        engine->setVolume(1.0f, 0.0f);
        engine->setGain(1.0f, 0.0f);
        engine->setLookahead(kLookahead);
        engine->setStart(startSeconds, 0.5); // 0.5 s of source per beat at 2 beats per second: rate 1
    }

    // One block; settle: wait until its task has completed.
    bool block(bool settle = true, bool add = false)
    {
        const engine::BlockTimeInfo time = blockOf(kBlock, counter);
        std::vector<float> frames(2 * kBlock, add ? 0.5f : -7.0f);
        const bool result = engine->process(time, frames.data(), 0, kBlock, add);
        if (result)
            out.insert(out.end(), frames.begin(), frames.end());
        const int64_t stamp = counter + engine->lookaheadBlocks();
        ++counter;
        if (settle && result && engine->playing() && !host.offline.load()) {
            EXPECT_TRUE(eventually([&] { return engine->completedStamp() >= stamp; }));
        }
        return result;
    }

    // Left of output frame t, and of sample frame f.
    float left(int64_t t) const { return out.at(static_cast<size_t>(2 * t)); }
    static float ramp(int64_t f) { return mediatest::rampValue(f, 0); }

    stretchtest::RampSample sample;
    stretchtest::Gate gate;
    stretchtest::TestHost host{kBlock};
    base::core::SmartPtr<Engine> engine;
    std::vector<float> out;
    int64_t counter = 1;
};

TEST_F(BackgroundEngineTest, PlaysTheSampleOneLookAheadLate)
{
    start();
    for (int32_t i = 0; i < 40; ++i)
        ASSERT_TRUE(block());
    EXPECT_EQ(engine->lookaheadBlocks(), kLookahead / kBlock);
    for (int64_t t = 0; t < static_cast<int64_t>(kLookahead); ++t)
        ASSERT_EQ(left(t), 0.0f) << t;
    for (int64_t t = kLookahead; t < 40 * kBlock; ++t) {
        ASSERT_EQ(left(t), ramp(t - kLookahead)) << t;
        ASSERT_EQ(out[static_cast<size_t>(2 * t + 1)], mediatest::rampValue(t - kLookahead, 1)) << t;
    }
    EXPECT_EQ(engine->lastRate(), kStretchUnity);
    EXPECT_EQ(engine->position(), 40 * kBlock);
    EXPECT_EQ(engine->underruns(), 0);
    // Adding mixes into what the buffer held.
    out.clear();
    ASSERT_TRUE(block(true, true));
    EXPECT_EQ(left(0), 0.5f + ramp(40 * kBlock - kLookahead));
}

TEST_F(BackgroundEngineTest, NoUnderrunBeforeTheFirstCompletion)
{
    gate.close();
    start();
    for (int32_t i = 0; i < 30; ++i)
        ASSERT_TRUE(block(false));
    EXPECT_EQ(engine->completedStamp(), 0);
    EXPECT_EQ(engine->underruns(), 0);
    // The configure job has run and published nothing; the first render
    // job waits at the gate.
    ASSERT_TRUE(gate.waitForEntered(1));
    EXPECT_EQ(engine->completedStamp(), 0);
    EXPECT_NE(engine->workerForTests(), nullptr);
    gate.open();
    EXPECT_TRUE(eventually([&] { return engine->completedStamp() == 29 + engine->lookaheadBlocks() + 1; }));
}

TEST_F(BackgroundEngineTest, ALateTaskIsAnUnderrunThatStopsTheEngine)
{
    start();
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(block());
    const int32_t before = sample.queue.statistics().readUnderrunCountdown();
    gate.close();
    // The next render job waits; its stamp comes due lookaheadBlocks later.
    int32_t answered = 0;
    while (block(false))
        ++answered;
    EXPECT_EQ(answered, static_cast<int32_t>(engine->lookaheadBlocks()));
    EXPECT_EQ(engine->underruns(), 1);
    EXPECT_GT(sample.queue.statistics().readUnderrunCountdown(), before);
    EXPECT_TRUE(engine->resetPending());
    EXPECT_EQ(engine->pendingStampCount(), 0);
    for (int32_t i = 0; i < Engine::kRingFloats; ++i)
        ASSERT_EQ(engine->ring()[i], 0.0f) << i;
    // Stopped: it plays out the (zeroed) look-ahead, then is idle.
    EXPECT_TRUE(engine->isBusy());
    gate.open();
    out.clear();
    for (uint32_t i = 0; i < kLookahead / kBlock; ++i)
        ASSERT_TRUE(block());
    EXPECT_FALSE(engine->isBusy());
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST_F(BackgroundEngineTest, OfflineTasksRunInline)
{
    host.offline.store(true);
    start();
    for (int32_t i = 0; i < 30; ++i) {
        ASSERT_TRUE(block(false));
        EXPECT_EQ(engine->completedStamp(), counter - 1 + engine->lookaheadBlocks());
    }
    EXPECT_EQ(engine->underruns(), 0);
    EXPECT_EQ(gate.entered(), 30);
    for (int64_t t = kLookahead; t < 30 * kBlock; ++t)
        ASSERT_EQ(left(t), ramp(t - kLookahead)) << t;
}

TEST_F(BackgroundEngineTest, StopPlaysOutTheLookAheadThenGoesIdle)
{
    start();
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(block());
    const int64_t clearStamp = counter + engine->lookaheadBlocks();
    engine->stop(blockOf(kBlock, counter));
    EXPECT_TRUE(engine->isBusy());
    EXPECT_EQ(engine->pendingFrames(), kLookahead);
    out.clear();
    for (int32_t i = 0; i < 16; ++i)
        ASSERT_TRUE(block());
    EXPECT_FALSE(engine->isBusy());
    // The frames written before the stop, then silence.
    for (int64_t t = 0; t < static_cast<int64_t>(kLookahead); ++t)
        ASSERT_EQ(left(t), ramp(20 * kBlock - kLookahead + t)) << t;
    for (int64_t t = kLookahead; t < 16 * kBlock; ++t)
        ASSERT_EQ(left(t), 0.0f) << t;
    // The clear job has published its stamp and let the worker go.
    ASSERT_TRUE(eventually([&] { return engine->completedStamp() == clearStamp; }));
    EXPECT_EQ(engine->workerForTests(), nullptr);
    EXPECT_FALSE(engine->primeLocationForTests().isEnabled());
}

TEST_F(BackgroundEngineTest, ReverseStartCountsFromTheEnd)
{
    start(kWarpRaw, true, 0.5);
    EXPECT_EQ(engine->sourceStart(), length() - 1 - 24000);
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(block());
    // Playback begins at sample frame 24000 and runs towards frame 0.
    for (int64_t t = kLookahead; t < 20 * kBlock; ++t)
        ASSERT_EQ(left(t), ramp(24000 - (t - kLookahead))) << t;
    EXPECT_EQ(engine->endPosition(), length());
    // The prime window is mirrored around the start.
    const engine::SimpleSamplePrimeLocation& prime = engine->primeLocationForTests();
    EXPECT_TRUE(prime.isEnabled());
    EXPECT_LE(prime.getFirstBlock(), 0);
    EXPECT_GE(prime.getLastBlock(), 0);
}

TEST_F(BackgroundEngineTest, RateFollowsTheBeatsAndSnapsToOne)
{
    struct Case {
        double secondsPerBeat;
        int64_t rate;
    };
    const Case cases[] = {
        {0.5, kStretchUnity},                // exactly 1
        {0.5 * (1.0 + 5e-6), kStretchUnity}, // within 1e-5: handed on as 1
        {-0.5, kStretchUnity},               // the magnitude counts
        {1.0, 2 * kStretchUnity},            // twice as fast
        {0.0, 0},                            // no tempo relation: rate 0
        {0.5 * (1.0 + 3e-5), stretchtest::ratio(1.0 + 3e-5)},
    };
    for (const Case& c : cases) {
        start();
        engine->setStart(0.0, c.secondsPerBeat);
        ASSERT_TRUE(block());
        // The block's beats per sample is truncated to 32.32: 5.4e-6 low.
        EXPECT_NEAR(static_cast<double>(engine->lastRate()), static_cast<double>(c.rate),
                    1e-5 * static_cast<double>(c.rate))
            << "seconds per beat " << c.secondsPerBeat;
        if (c.rate == kStretchUnity) {
            EXPECT_EQ(engine->lastRate(), kStretchUnity) << c.secondsPerBeat;
        }
        engine->stop(blockOf(kBlock, counter));
    }
}

TEST_F(BackgroundEngineTest, AnUnchangedWarpModeKeepsTheWorker)
{
    start(kWarpRepitch);
    ASSERT_TRUE(block());
    const TimeStretchWorker* first = engine->workerForTests();
    ASSERT_NE(dynamic_cast<const InterpolatingTimeStrechWorker*>(first), nullptr);
    start(kWarpRepitch, false, 0.25);
    ASSERT_TRUE(block());
    EXPECT_EQ(engine->workerForTests(), first);
    start(kWarpSlice);
    ASSERT_TRUE(block());
    EXPECT_NE(dynamic_cast<const Slice2TimeStrechWorker*>(engine->workerForTests()), nullptr);
    EXPECT_EQ(engine->workerWarpModeForTests(), kWarpSlice);
    // A mode without a worker plays silence.
    start(9);
    for (int32_t i = 0; i < 12; ++i)
        ASSERT_TRUE(block());
    EXPECT_EQ(engine->workerForTests(), nullptr);
    for (size_t i = out.size() - 2 * 4 * kBlock; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f);
}

TEST_F(BackgroundEngineTest, LookAheadIsHeldInsideTheRing)
{
    struct Case {
        uint32_t asked, kept;
    };
    const Case cases[] = {{0, 0},
                          {1024, 1024},
                          {8192 - kBlock - 1, 8192 - kBlock - 1},
                          {8192 - kBlock, 8192 - kBlock - 1},
                          {100000, 8192 - kBlock - 1},
                          {0xFFFFFFFFu, 8192 - kBlock - 1}};
    for (const Case& c : cases) {
        engine->setLookahead(c.asked);
        EXPECT_EQ(engine->lookaheadFrames(), c.kept) << c.asked;
        EXPECT_EQ(engine->lookaheadBlocks(), c.kept / kBlock) << c.asked;
    }
}

TEST_F(BackgroundEngineTest, RunningOutOfTasksCountsAsAnUnderrun)
{
    gate.close();
    start();
    int32_t answered = 0;
    while (block(false) && answered < 1000)
        ++answered;
    // One render task per block (the configure task has run and gone)
    // until the pool is empty.
    EXPECT_LE(answered, Engine::kTaskCount);
    EXPECT_GE(answered, Engine::kTaskCount - 2);
    EXPECT_EQ(engine->exhaustions(), 1);
    EXPECT_EQ(engine->underruns(), 1);
    EXPECT_FALSE(engine->playing());
}

TEST_F(BackgroundEngineTest, ATaskKeepsItsEngineAlive)
{
    gate.close();
    start();
    ASSERT_TRUE(block(false));
    ASSERT_TRUE(gate.waitForEntered(1));
    const Engine* raw = engine.get();
    EXPECT_GT(raw->getRefCount(), 1);
    engine = nullptr; // the player lets go; the waiting tasks still hold it
    gate.open();
    // The pool finishes the tasks and the last one frees the engine, whose
    // prime location lets go of the sample.
    EXPECT_TRUE(eventually([&] { return sample.stream->getRefCount() == 1; }));
}

} // namespace
