// The project's engine against a fake document, the scripted device and the
// recording root: opening, the user-interface tick, the overload notice, the
// stall watchdog and the plug-in host's format.

#include "engine/runtime/ZorvaEngine.h"

#include "engine/io/audio/tests/EngineFakes.h"

#include "pluginhost/core/PluginHost.h"

#include "base/core/object/Assert.h"
#include "base/core/system/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using audiotest::RecordingRoot;
using audiotest::ScriptedDevice;
using base::core::SmartPtr;
using zrv::core::ZorvaEngine;

// Counts what the engine asks of its document, so a test can check how often each call came.
// createRootNode() records the new root in made but leaves existing null, so a test that opens the
// engine twice has to set existing itself. The fake keeps plain pointers and never deletes a root.
class FakeDocument final : public zrv::core::EngineDocument {
public:
    engine::RootNode* getRootNode() override { return existing; }
    engine::RootNode* createRootNode() override
    {
        ++created;
        made = new RecordingRoot();
        return made;
    }
    void engineStarted() override { ++started; }
    void deviceStoppedResponding() override { ++stopped; }
    // The value has bits set above the low 32 only, so a position cut to 32 bits would read 0 and
    // the transport test would notice.
    int64_t transportPosition() noexcept VANTOR_NONBLOCKING override { return int64_t{3} << 32; }
    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest&) override
    {
        return nullptr;
    }
    engine::HostTransportModel* getHostTransportModel() noexcept override { return nullptr; }
    void setDeletionContinuation(std::unique_ptr<zrv::core::DocumentDeletionContinuation>) override {}

    RecordingRoot* existing = nullptr;
    RecordingRoot* made = nullptr;
    int created = 0, started = 0, stopped = 0;
};

// Members are destroyed in reverse order, so the engine goes first, while the document and the
// device it was built with still exist. Keep this declaration order.
struct Rig {
    explicit Rig(double rate = 48000.0, int32_t block = 256, ZorvaEngine::Services services = {})
        : device(new ScriptedDevice(rate, block)), engine(document, nullptr, device.get(), services)
    {
    }
    ~Rig()
    {
        // The device lets go of the engine before anything is torn down, so no later callback can
        // reach it. The running flag is static and outlives the rig; left set, it would leak into
        // the next test.
        device->attachEngine(nullptr);
        engine.setState(engine::kEngineIdle);
        engine::Engine::setRunning(false);
    }
    // Call after open(). The cast holds because FakeDocument makes no other kind of root.
    RecordingRoot& root() { return *static_cast<RecordingRoot*>(engine.getRootNode()); }

    FakeDocument document;
    SmartPtr<ScriptedDevice> device;
    ZorvaEngine engine;
};

TEST(ZorvaEngine, TheNodeManagerOpensATransactionUnlessOneIsOpen)
{
    {
        // The inner scope ends the engine's life, so that the last check sees what its node
        // manager leaves behind.
        Rig rig;
        EXPECT_EQ(engine::NodeManager::current(), &rig.engine.getNodeManager());
        EXPECT_TRUE(rig.engine.getNodeManager().isInTransaction());
        EXPECT_TRUE(engine::NodeManager::engineExists());
    }
    EXPECT_EQ(engine::NodeManager::current(), nullptr) << "the manager clears what names it";
}

TEST(ZorvaEngine, OpenTakesTheRootAttachesAndRuns)
{
    Rig rig;
    EXPECT_EQ(rig.engine.getState(), engine::kEngineIdle);
    rig.engine.open();
    EXPECT_EQ(rig.document.created, 1) << "no root yet: one is made";
    EXPECT_EQ(rig.engine.getRootNode(), rig.document.made);
    EXPECT_EQ(rig.document.started, 1);
    EXPECT_EQ(rig.engine.getState(), engine::kEngineRunning);
    EXPECT_TRUE(engine::Engine::isRunning());
    EXPECT_EQ(rig.engine.getStallStart(), 0);
    ASSERT_TRUE(rig.device->callback(256, 0)) << "the device has the engine";
    EXPECT_EQ(rig.root().count(), 1u);

    // Opened again with the root attached to the document: no new one.
    rig.document.existing = rig.document.made;
    rig.engine.open();
    EXPECT_EQ(rig.document.created, 1);
    EXPECT_EQ(rig.engine.getRootNode(), rig.document.existing);
}

TEST(ZorvaEngine, OpenTellsThePluginHostTheFormat)
{
    pluginhost::PluginHost host;
    // The host's loop needs its own thread because run() does not return until quit() is called.
    // The host is declared first and so outlives both the thread and the rig.
    std::thread loop([&] { host.run(); });
    {
        Rig rig(44100.0, 2048, {nullptr, &host});
        rig.engine.open();
        // quit() comes before join(), which would otherwise wait for ever. After the join the
        // host's values can be read from this thread without a race.
        host.quit();
        loop.join();
    }
    EXPECT_EQ(host.getSampleRate(), 44100);
    // The device's blocks of 2048 frames reach the host as 1024.
    EXPECT_EQ(host.getBlockSize(), 1024);
}

// A block ticks when the countdown has run out; the step is 719 frames at
// 48 kHz and 661 at 44.1 kHz, so blocks of exactly that length tick every
// other block (one frame more in the step would skip a tick).
TEST(ZorvaEngine, TheUserInterfaceTicksEvery15msOfAudio)
{
    struct Case {
        double rate;
        int32_t step;
    };
    for (const Case c : {Case{48000.0, 719}, Case{44100.0, 661}}) {
        SCOPED_TRACE(c.rate);
        for (const int32_t block : {c.step, c.step + 1, 256}) {
            SCOPED_TRACE(block);
            Rig rig(c.rate, block);
            rig.engine.open();
            std::vector<int> expected, seen;
            // A model of the engine's countdown. It subtracts the length of the previous block,
            // which is 0 for the first. The step is added and not assigned, so an overshoot
            // carries over and the average stays right. With step 719 and blocks of 256 the
            // countdown is 0, 719, 463, 207, -49 at the start of blocks 0 to 4, so blocks 0 and 4
            // tick.
            int32_t countdown = 0, previous = 0;
            for (int i = 0; i < 40; ++i) {
                expected.push_back(countdown <= 0 ? 1 : 0);
                if (countdown <= 0)
                    countdown += c.step;
                countdown -= previous;
                previous = block;
            }
            for (int i = 0; i < 40; ++i)
                rig.device->callback(block, 0);
            // Fatal on failure, because the loop below reads 40 records by index.
            ASSERT_EQ(rig.root().count(), 40u);
            for (int i = 0; i < 40; ++i)
                seen.push_back(rig.root().record(static_cast<size_t>(i)).uiTick);
            EXPECT_EQ(seen, expected);
            EXPECT_EQ(seen[0], 1) << "the first block ticks";
            // Here the countdown is exactly 0 at block 2, which separates a test for <= 0 from one
            // for < 0.
            if (block == c.step) {
                EXPECT_EQ(seen[2], 1) << "the next tick after exactly the step";
            }
            EXPECT_EQ(rig.engine.timeInfo().blockCounter, 40);
        }
    }
}

TEST(ZorvaEngine, TransportPositionAndOverloadNotice)
{
    Rig rig;
    rig.engine.open();
    int64_t cell = 0;
    // The call fills the caller's cell with the document's position and answers the same address.
    EXPECT_EQ(rig.engine.transportPosition(&cell), &cell);
    EXPECT_EQ(cell, int64_t{3} << 32);
    rig.engine.overloadNotice();
    EXPECT_EQ(rig.root().overload(), ZorvaEngine::kOverloadBlocks);
}

// The device stops calling: checks every 15 ms of (simulated) wall clock.
TEST(ZorvaEngine, AnIntolerableStallStopsTheEngineOnce)
{
    Rig rig;
    rig.device->setStallTolerated(false);
    rig.engine.open();
    const int64_t last = 1'000'000;
    // Stands in for the stamp of a last block, so the whole stall runs on made-up times without
    // waiting.
    rig.engine.setLastBlockTime(last);
    int64_t reportedAt = 0;
    // The checks go on after the report, so a count of 1 at the end shows that the stop is not
    // repeated.
    for (int64_t now = last; now <= last + 8000; now += 15) {
        rig.engine.checkStall(now);
        // Zero can mean "not reported yet" because the simulated times start at 1,000,000.
        if (rig.document.stopped == 1 && reportedAt == 0)
            reportedAt = now;
    }
    EXPECT_EQ(rig.document.stopped, 1);
    // The report has to fall inside a window, not on an exact time, since checks come in steps of
    // 15 ms.
    EXPECT_GT(reportedAt - last, ZorvaEngine::kStallMillis + ZorvaEngine::kStallGraceMillis);
    EXPECT_LT(reportedAt - last, 5500 + ZorvaEngine::kStallGraceMillis);
    EXPECT_EQ(rig.engine.getState(), engine::kEngineIdle);
    EXPECT_FALSE(engine::Engine::isRunning());
}

TEST(ZorvaEngine, ATolerableStallRestartsTheTiming)
{
    // The device keeps its default answer here, which tolerates a stall.
    Rig rig;
    rig.engine.open();
    const int64_t last = 1'000'000;
    rig.engine.setLastBlockTime(last);
    for (int64_t now = last; now <= last + 13000; now += 15)
        rig.engine.checkStall(now);
    EXPECT_EQ(rig.document.stopped, 0);
    EXPECT_EQ(rig.engine.getState(), engine::kEngineRunning);
    EXPECT_EQ(rig.device->mStallQuestions, 2) << "asked once per stall timed out";
    // No block has run, so the later time comes from the watchdog, which starts timing afresh
    // after a tolerated stall.
    EXPECT_GT(rig.engine.getLastBlockTime(), last);
}

TEST(ZorvaEngine, TheWatchdogWaitsWhileADebuggerIsInvolvedOrTheEngineIsNotRunning)
{
    Rig rig;
    rig.device->setStallTolerated(false);
    rig.engine.open();
    rig.engine.setLastBlockTime(1'000);
    // A global flag, held over 19 s of simulated time, well past the point where the stall test
    // stops the engine. It is cleared again before the next part.
    base::core::debuggerAttached.store(true);
    for (int64_t now = 1'000; now <= 20'000; now += 15)
        rig.engine.checkStall(now);
    base::core::debuggerAttached.store(false);
    EXPECT_EQ(rig.document.stopped, 0);

    // This clears the static flag alone. The engine's own state stays at running, and the checks
    // must leave it so.
    engine::Engine::setRunning(false);
    for (int64_t now = 20'000; now <= 40'000; now += 15)
        rig.engine.checkStall(now);
    EXPECT_EQ(rig.document.stopped, 0);
    EXPECT_EQ(rig.engine.getState(), engine::kEngineRunning);

    // Blocks that arrive keep it quiet: the audio thread stamps each one.
    engine::Engine::setRunning(true);
    rig.device->callback(256, 0);
    // The callback stamps real time, so these checks start from the real clock, read after it.
    // They reach 99 x 15 = 1485 ms ahead, too short for a stall.
    const int64_t now = base::core::currentTimeMillis();
    for (int i = 0; i < 100; ++i)
        rig.engine.checkStall(now + i * 15);
    EXPECT_EQ(rig.document.stopped, 0);
}

} // namespace
