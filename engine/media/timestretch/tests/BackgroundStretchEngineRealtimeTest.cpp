// The background stretch engine's operations neither allocate, free, lock
// nor block on the audio thread: playing, an underrun, a stop and its
// play-out, a new sample; and the kit-backed worker, once settled, neither
// on its stretch thread (the R2 modes at a steady stretch).
#include "engine/media/timestretch/BackgroundProcessingTimeStretchEngine.h"
#include "engine/media/timestretch/ElastiqueStretch.h"
#include "engine/media/timestretch/TimeStretchWorkerFactory.h"

#include "StretchEngineTestSupport.h"
#include "StretchTestSupport.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zrv::core;

TEST(Realtime, BackgroundEngineBlocksAreRealtimeSafe)
{
    if (realtime_kit::kUnderThreadSanitizer)
        GTEST_SKIP() << "the pool threads wait on mutexes";
    stretchtest::makeTables();
    stretchtest::RampSample sample;
    stretchtest::Gate gate;
    stretchtest::TestHost host(128);
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> engine(
        new BackgroundProcessingTimeStretchEngine(48000.0f, host, sample.queue));
    engine->setRenderHookForTests(&stretchtest::Gate::pass, &gate);
    std::vector<float> out(256);
    int64_t counter = 1;
    const realtime_kit::Counts before = realtime_kit::totals();
    // Only the audio thread's own calls are marked; the test waits between
    // them for the pool, unmarked.
    const auto marked = [&](auto&& call) {
        realtime_kit::ThreadMark mark;
        call();
    };
    const auto play = [&](int32_t blocks, bool settle) {
        for (int32_t i = 0; i < blocks; ++i) {
            const engine::BlockTimeInfo block = stretchtest::blockOf(128, counter++);
            bool answered = false;
            marked([&] { answered = engine->process(block, out.data(), 0, 128, false); });
            if (!answered)
                return false;
            const int64_t stamp = block.blockCounter + engine->lookaheadBlocks();
            if (settle && engine->playing()) {
                EXPECT_TRUE(stretchtest::eventually([&] { return engine->completedStamp() >= stamp; }));
            }
        }
        return true;
    };
    const auto startSample = [&](int32_t warpMode) {
        marked([&] {
            engine->setWarpMode(warpMode, 1);
            engine->setSample(sample.stream.get(), false, 0, 0, 4.0f, 0.01f);
            engine->setSliceOptions(nullptr, 1, 0, false);
            engine->setVolume(0.9f, 0.01f);
            engine->setGain(1.0f, 0.0f);
            engine->setPan(0.1f, 0.0f);
            engine->setPitch(1.0f, 0.0f);
            engine->setFormant(0.0f, 0.0f);
            engine->setFormantRelativeToPitch(true);
            engine->setElastiqueSetting(128);
            engine->setLookahead(1024);
            engine->setStart(0.1, 0.5);
            engine->setEnd(3.5f);
        });
    };
    startSample(kWarpRaw);
    EXPECT_TRUE(play(30, true));
    startSample(kWarpRepitch);
    EXPECT_TRUE(play(30, true));
    // An underrun, the play-out and a stop.
    gate.close();
    EXPECT_FALSE(play(20, false));
    gate.open();
    EXPECT_TRUE(play(10, true));
    startSample(kWarpSlice);
    EXPECT_TRUE(play(20, true));
    marked([&] { engine->stop(stretchtest::blockOf(128, counter)); });
    EXPECT_TRUE(play(10, true));
    EXPECT_FALSE(engine->isBusy());
    const realtime_kit::Counts done = realtime_kit::totals() - before;
    EXPECT_FALSE(done.any()) << "the engine's audio-thread calls: " << done;
    EXPECT_EQ(engine->underruns(), 1);
}

TEST(Realtime, KitWorkerIsRealtimeSafeOnceSettled)
{
    stretchtest::TestHost host(512, 48000, false);
    base::core::SmartPtr<ElastiqueInstanceCache> cache(new ElastiqueInstanceCache(host));
    const std::vector<float> tone = stretchtest::sine(330.0, 48000 * 4);
    for (int32_t warpMode : {kWarpElastiquePro, kWarpElastique, kWarpElastiqueEco, kWarpElastiqueSolo}) {
        std::unique_ptr<TimeStretchWorker> worker(
            createTimeStretchWorker(warpMode, 2, 48000, 48000, 0.0f, 0.0f, 0, false, 1, 128));
        std::vector<float> ring(16384);
        StretchOutputWriter out{16384, 0, ring.data()};
        // The R3 modes through a sweep of tempo and pitch; the R2 modes,
        // which reconfigure (allocating) when stretch x pitch crosses one of
        // their window sizes' bounds, at a steady stretch.
        const bool finer = warpMode == kWarpElastiquePro || warpMode == kWarpElastiqueSolo;
        stretchtest::VectorSource first(tone, tone), second(tone, tone);
        const auto pass = [&](stretchtest::VectorSource& source) {
            for (int32_t block = 0; block < 120; ++block) {
                const double phase = finer ? std::sin(block * 0.05) * 0.25 : 0.1;
                worker->process(source, out, 512, stretchtest::ratio(std::pow(2.0, phase)),
                                static_cast<float>(std::pow(2.0, -phase)), block > 60 ? 2.0f : 0.0f, 0);
            }
            // Near standstill.
            worker->process(source, out, 512, 1000, 1.0f, 0.0f, 0);
        };
        pass(first);
        realtime_kit::RealtimeScope scope("the kit worker in warp mode " + std::to_string(warpMode));
        pass(second);
    }
}

} // namespace
