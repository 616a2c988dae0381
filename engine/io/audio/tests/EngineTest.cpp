// The engine object against a scripted device and a recording root: how a
// host buffer is cut, what each state word does, the floating-point mode of
// a block, the per-block releases and the curve table.

#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/media/tests/MediaQueueControlDouble.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/threads/SmallObjectPool.h"
#include "base/core/threads/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using audiotest::RecordingRoot;
using audiotest::ScriptedDevice;
using audiotest::TestEngine;
using base::core::SmartPtr;

// An opened engine on a scripted device, its root recording.
struct Rig {
    // Members are built in the order of their declaration, so the device exists, with its
    // real-time flag set, before the engine's constructor receives it.
    explicit Rig(double rate = 48000.0, int32_t deviceBlock = 256, int32_t outputs = 2, bool realTime = false,
                 engine::MediaQueueControl* media = nullptr)
        : device(new ScriptedDevice(rate, deviceBlock, outputs)), engine(configured(device.get(), realTime), media)
    {
        // The rig never deletes the root and keeps only a plain pointer. A test that installs
        // another root should not count on this one afterwards.
        root = new RecordingRoot();
        engine.setRootNode(root);
        root->refreshProcessCallback();
        engine.open();
        // An idle engine's blocks never reach the root, so without this state a recording test
        // would see no blocks.
        engine.setState(engine::kEngineRunning);
        // Attached last, so that a callback from the device can only meet an engine that is open
        // and has its root.
        device->attachEngine(&engine);
    }
    // Runs before the members are destroyed. The engine goes before the device, and the device
    // must not keep a pointer to it.
    ~Rig() { device->attachEngine(nullptr); }

    // Returns its argument so that the flag can be set inside the initialiser list, ahead of the
    // engine's construction.
    static ScriptedDevice* configured(ScriptedDevice* device, bool realTime)
    {
        device->setRealTime(realTime);
        return device;
    }

    SmartPtr<ScriptedDevice> device;
    TestEngine engine;
    RecordingRoot* root;
};

class CountingSignal final : public engine::MidiServiceSignal {
public:
    void releaseAfterBlock() noexcept VANTOR_NONBLOCKING override { ++releases; }
    int32_t releases = 0;
};

class ScriptedHook final : public engine::RealtimeRenderTask {
public:
    // The counters belong to the test and are reached through pointers, so they stay readable
    // whatever becomes of the hook after its last block.
    explicit ScriptedHook(int32_t finishAfter, int32_t* prepares, int32_t* finishes)
        : mFinishAfter(finishAfter), mPrepares(prepares), mFinishes(finishes)
    {
    }
    void prepare(engine::BlockTimeInfo&) noexcept VANTOR_NONBLOCKING override { ++*mPrepares; }
    // True asks for another block. With finishAfter 2 the first call gives 1 < 2, true, and the
    // second 2 < 2, false; with 1 the first call already ends the hook.
    bool finish(engine::BlockTimeInfo&) noexcept VANTOR_NONBLOCKING override { return ++*mFinishes < mFinishAfter; }

private:
    int32_t mFinishAfter;
    int32_t* mPrepares;
    int32_t* mFinishes;
};

TEST(Engine, AHostBufferIsCutIntoEngineBlocks)
{
    Rig rig(48000.0, 256);
    ASSERT_EQ(rig.engine.getEngineBlockSize(), 256);
    ASSERT_TRUE(rig.device->callback(1000, 77));
    ASSERT_EQ(rig.root->count(), 4u);
    // 1000 = 3 * 256 + 232: the last block is short instead of padded, and each offset is the sum
    // of the lengths before it.
    const int32_t frames[] = {256, 256, 256, 232};
    const int32_t offsets[] = {0, 256, 512, 768};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rig.root->record(i).frames, frames[i]) << i;
        EXPECT_EQ(rig.root->record(i).offset, offsets[i]) << i;
        EXPECT_EQ(rig.root->record(i).hostTime, 77) << i;
    }
    // The host figure is the length of the whole buffer, not of the block that ran last, which had
    // 232 frames.
    EXPECT_EQ(rig.engine.timeInfo().hostFrames, 1000);
    EXPECT_EQ(rig.engine.timeInfo().totalFrames, 1000);
    EXPECT_EQ(rig.root->begins(), 4);
    // The scripted callback runs on the calling thread, so the engine must have noted the test's
    // own thread as the audio thread.
    EXPECT_EQ(rig.engine.getAudioThreadId(), base::core::currentThreadId());
}

TEST(Engine, OpenChoosesTheBlockAndFillsTheTimeInformation)
{
    struct Case {
        int32_t device;
        int32_t engine;
        size_t blocks;
    };
    // The two larger buffers are halved and 1000 is taken whole. The engine block divides the
    // device block evenly each time, so no short block is left over.
    for (const Case c : {Case{2048, 1024, 2}, Case{1536, 768, 2}, Case{1000, 1000, 1}}) {
        SCOPED_TRACE(c.device);
        // Made anew in each turn and destroyed at its end, so the static getters below must follow
        // the engine of this turn, and after the loop there is none.
        Rig rig(44100.0, c.device);
        EXPECT_EQ(rig.engine.getDeviceBlockSize(), c.device);
        EXPECT_EQ(rig.engine.getEngineBlockSize(), c.engine);
        rig.device->callback(c.device, 0);
        EXPECT_EQ(rig.root->count(), c.blocks);
        EXPECT_EQ(rig.engine.timeInfo().sampleRate, 44100.0);
        EXPECT_DOUBLE_EQ(rig.engine.timeInfo().sampleRateReciprocal, 1.0 / 44100.0);
        EXPECT_EQ(rig.engine.timeInfo().outputLatency, 32);
        EXPECT_EQ(engine::Engine::current(), &rig.engine);
        EXPECT_EQ(engine::Engine::sampleRateInt(), 44100);
        EXPECT_EQ(engine::Engine::blockSize(), c.engine);
        EXPECT_EQ(engine::currentEngineBlockSize(), c.engine) << "what processors size their ports by";
        EXPECT_EQ(engine::currentEngineSampleRate(), 44100.0);
    }
    EXPECT_EQ(engine::Engine::current(), nullptr) << "the destructor clears the current engine";
    EXPECT_EQ(engine::currentEngineBlockSize(), 0);
    EXPECT_EQ(engine::currentEngineSampleRate(), 0.0);
}

// The audio pool leaves one processor of the affinity mask to the device's
// thread.
TEST(Engine, OpenMakesTheAudioAndTaskPools)
{
    Rig rig;
    const int32_t processors = base::core::getNumberOfProcessors();
    // One processor still gives 1 thread, 8 give 7, and 64 are capped at 28.
    const int32_t audioThreads = std::clamp(processors - 1, 1, 28);
    ASSERT_NE(rig.engine.getAudioPool(), nullptr);
    EXPECT_EQ(rig.engine.getAudioPool()->getName(), base::core::String("audio"));
    EXPECT_EQ(rig.engine.getAudioPool()->getThreadCount(), audioThreads);
    ASSERT_NE(rig.engine.getTaskPool(), nullptr);
    // The task pool gives up no processor and has no cap here: its worker count equals the
    // processor count.
    EXPECT_EQ(rig.engine.getTaskPool()->getWorkerCount(), processors);
    rig.engine.open(); // replaced, not added
    EXPECT_EQ(rig.engine.getAudioPool()->getThreadCount(), audioThreads);
}

// The workers never run above the device's thread: one real-time priority
// below it, ordinary below the lowest; under an ordinary thread at its nice
// value.
TEST(Engine, TheAudioPoolRunsBelowTheDevicesThread)
{
    struct Case {
        base::core::ThreadScheduling device;
        base::core::ThreadScheduling workers;
    };
    // Each pair is the real-time flag and the priority. For {true, 1}, one step down would be 0,
    // which is no real-time priority, so the flag drops as well.
    const Case cases[] = {
        {{true, 65}, {true, 64}}, {{true, 2}, {true, 1}},   {{true, 1}, {false, 0}},
        {{false, 0}, {false, 0}}, {{false, 5}, {false, 5}}, {{false, -5}, {false, -5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::Engine::workerScheduling(c.device), c.workers)
            << c.device.realtime << " " << c.device.priority;
}

TEST(Engine, ABufferWithoutABlockFailsOpenAndLeavesTheState)
{
    // Built without the rig, whose constructor opens the engine and would throw before the test
    // could catch anything.
    const SmartPtr<ScriptedDevice> device(new ScriptedDevice(48000.0, 31));
    TestEngine engine(device.get());
    try {
        engine.open();
        FAIL() << "open succeeded";
    } catch (const base::core::IOException& e) {
        const std::string message = e.getMessage().toStdString();
        // Guards the substr below: with a shorter message, size() - 2 would wrap round to a huge
        // start position and throw. The message has to end with the refused buffer size.
        ASSERT_GE(message.size(), 2u);
        EXPECT_EQ(message.substr(message.size() - 2), "31");
    }
    // The failure leaves nothing half made: the state is as before and no audio pool exists.
    EXPECT_EQ(engine.getState(), engine::kEngineIdle);
    EXPECT_EQ(engine.getAudioPool(), nullptr);
}

TEST(Engine, OfflineRenderingElsewhereWritesSilenceToWholePairs)
{
    // Five outputs make the pairs 0/1 and 2/3. Output 4 has no partner and gets no write, hence
    // two writes below.
    Rig rig(48000.0, 256, 5);
    rig.engine.setState(engine::kEngineOfflineElsewhere);
    rig.device->callback(256, 0);
    EXPECT_EQ(rig.root->count(), 0u);
    ASSERT_EQ(rig.device->mWrites.size(), 2u);
    // Compared by address further down: the engine has to hand out the shared silent buffer
    // itself, not some other buffer that happens to be zero.
    const engine::AudioBuffer* silence = engine::AudioOutport::silentPort(2)->buffer();
    for (size_t i = 0; i < 2; ++i) {
        const auto& write = rig.device->mWrites[i];
        EXPECT_EQ(write.first, static_cast<int32_t>(2 * i));
        EXPECT_EQ(write.second, static_cast<int32_t>(2 * i + 1));
        EXPECT_EQ(write.frames, 256);
        EXPECT_EQ(write.offset, 0);
        EXPECT_EQ(write.source, silence);
    }
    EXPECT_TRUE(engine::AudioBuffer::isSilent(*silence, 256));
}

TEST(Engine, APauseRequestIsAcknowledgedAfterOneBlock)
{
    Rig rig;
    rig.engine.setState(engine::kEnginePauseRequested);
    // The first block turns the request into the paused state and releases the semaphore; the
    // second finds the engine paused already and must not release again.
    rig.device->callback(512, 0); // two engine blocks
    EXPECT_EQ(rig.engine.getState(), engine::kEnginePaused);
    // A wait of 0 only polls, and a success uses up the release. The second poll therefore shows
    // whether there was more than one.
    EXPECT_TRUE(rig.engine.pauseSemaphore().waitFor(0));
    EXPECT_FALSE(rig.engine.pauseSemaphore().waitFor(0)) << "released once";
    EXPECT_EQ(rig.root->count(), 0u) << "paused blocks run nothing";
    rig.engine.setState(engine::kEngineRunning);
    rig.device->callback(256, 0);
    EXPECT_EQ(rig.root->count(), 1u);
}

TEST(Engine, AFinishedRenderHookReturnsTheEngineToRunning)
{
    Rig rig;
    int32_t prepares = 0, finishes = 0;
    rig.engine.setRenderHook(new ScriptedHook(2, &prepares, &finishes));
    // Set after the hook is in place, so that no block runs in this state without a hook to call.
    rig.engine.setState(engine::kEngineRunningWithHook);
    rig.device->callback(256, 0);
    EXPECT_EQ(rig.engine.getState(), engine::kEngineRunningWithHook);
    EXPECT_FALSE(rig.engine.hookSemaphore().waitFor(0));
    rig.device->callback(256, 0);
    EXPECT_EQ(rig.engine.getState(), engine::kEngineRunning);
    EXPECT_TRUE(rig.engine.hookSemaphore().waitFor(0));
    EXPECT_FALSE(rig.engine.hookSemaphore().waitFor(0)) << "released once";
    // This third block runs in the plain running state: the hook's counts stay at 2 while the
    // root's reaches 3, as the hooked blocks ran the root too.
    rig.device->callback(256, 0);
    EXPECT_EQ(prepares, 2);
    EXPECT_EQ(finishes, 2);
    EXPECT_EQ(rig.root->count(), 3u);

    // A hook answering false at once: back to 1 after one block.
    int32_t p = 0, f = 0;
    rig.engine.setRenderHook(new ScriptedHook(1, &p, &f));
    rig.engine.setState(engine::kEngineRunningWithHook);
    rig.device->callback(256, 0);
    EXPECT_EQ(rig.engine.getState(), engine::kEngineRunning);
    EXPECT_EQ(f, 1);
}

// Seen from inside a block (the MIDI signal runs within processBlock), and
// an audio thread held there until let go.
class InBlockSignal final : public engine::MidiServiceSignal {
public:
    // Only a reference is kept, so the engine must outlive the signal; the tests declare the rig
    // first for that.
    explicit InBlockSignal(const engine::Engine& engine) : mEngine(engine) {}
    void releaseAfterBlock() noexcept VANTOR_NONBLOCKING override
    {
        // Accumulated with "and": a single call from outside a block leaves the flag false for
        // good.
        seenInBlock = seenInBlock && mEngine.isInBlock();
        ++calls;
        if (!hold.load(std::memory_order_acquire))
            return;
        // Stored with release after the plain fields are written, so a thread that sees held as
        // true also sees those writes.
        held.store(true, std::memory_order_release);
        // Spinning here keeps the host buffer unfinished for as long as the test wants; clearing
        // hold lets the audio thread go on.
        while (hold.load(std::memory_order_acquire)) {}
    }
    bool seenInBlock = true;
    int32_t calls = 0;
    std::atomic<bool> hold{false};
    std::atomic<bool> held{false};

private:
    const engine::Engine& mEngine;
};

TEST(Engine, TheBlockSequenceIsOddOnlyInsideAHostBuffer)
{
    Rig rig;
    InBlockSignal signal(rig.engine);
    rig.engine.setMidiServiceSignal(&signal);
    for (int32_t state :
         {int32_t{engine::kEngineIdle}, int32_t{engine::kEngineRunning}, int32_t{engine::kEnginePaused}}) {
        SCOPED_TRACE(state);
        rig.engine.setState(state);
        // Taken anew for each state, as the sequence runs on. It grows by one on entering a host
        // buffer and by one on leaving, however many engine blocks lie between, hence 2 for 512
        // frames.
        const uint32_t before = rig.engine.getBlockSequence();
        rig.device->callback(512, 0);
        EXPECT_EQ(rig.engine.getBlockSequence(), before + 2);
        EXPECT_FALSE(rig.engine.isInBlock());
    }
    // Three states with two engine blocks each.
    EXPECT_EQ(signal.calls, 6);
    EXPECT_TRUE(signal.seenInBlock);
    EXPECT_TRUE(rig.engine.waitOutsideBlock(0)) << "no block: at once";
    // The signal is destroyed before the rig, so the engine has to let go of it first.
    rig.engine.setMidiServiceSignal(nullptr);
}

TEST(Engine, WaitingOutsideTheBlockWaitsForTheBufferInside)
{
    Rig rig;
    InBlockSignal signal(rig.engine);
    rig.engine.setMidiServiceSignal(&signal);
    // Set before the thread starts, so that its very first block is held.
    signal.hold = true;
    std::thread audio([&] { rig.device->callback(256, 0); });
    // Once held is seen the audio thread is surely inside the buffer, and the checks that follow
    // do not depend on timing.
    while (!signal.held.load()) {}
    EXPECT_TRUE(rig.engine.isInBlock());
    EXPECT_FALSE(rig.engine.waitOutsideBlock(20)) << "the buffer is still inside";
    // The test thread is about to block in the wait, so another thread has to let the audio thread
    // go.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        signal.hold = false;
    });
    // The long limit is only an upper bound for a slow machine; the wait returns when the buffer
    // ends.
    EXPECT_TRUE(rig.engine.waitOutsideBlock(60000));
    EXPECT_FALSE(rig.engine.isInBlock());
    // Read before the audio thread is joined, so the wait itself must make the block's writes
    // visible to this thread.
    EXPECT_EQ(rig.root->count(), 1u) << "what the block did is seen";
    release.join();
    audio.join();
    rig.engine.setMidiServiceSignal(nullptr);
}

TEST(Engine, IdleAndPausedBlocksOnlyRelease)
{
    // Declared before the rig so that it outlives the engine that was given its address.
    mediatest::MediaQueueControlDouble media;
    Rig rig(48000.0, 256, 2, true, &media);
    CountingSignal midi;
    rig.engine.setMidiServiceSignal(&midi);
    EXPECT_EQ(media.starts(), 1) << "a real-time device runs the media queue";
    for (int32_t state : {int32_t{engine::kEngineIdle}, int32_t{engine::kEnginePaused}, int32_t{5}}) {
        SCOPED_TRACE(state);
        rig.engine.setState(state);
        // The counters carry over from one state to the next, so each turn compares differences.
        const int32_t releases = midi.releases;
        const int64_t wakeUps = media.wakeUps();
        rig.device->callback(1024, 0);
        // 1024 frames are four blocks of 256, yet the media queue is woken only once for all of
        // them.
        EXPECT_EQ(midi.releases - releases, 4) << "one per engine block";
        EXPECT_EQ(media.wakeUps() - wakeUps, 1) << "one per host buffer";
        EXPECT_EQ(rig.root->count(), 0u);
        EXPECT_EQ(rig.engine.getState(), state);
        // Not even silence is written in these states, unlike in the offline-elsewhere state.
        EXPECT_TRUE(rig.device->mWrites.empty());
    }
    rig.engine.setMidiServiceSignal(nullptr);
}

// A root that applies the node manager's transactions at each block start,
// as the document's root does.
class ApplyingRoot final : public audiotest::PlainRoot<ApplyingRoot> {
public:
    void beginBlock() noexcept VANTOR_NONBLOCKING override
    {
        // A block may run while there is no node manager, so the pointer is tested before use.
        if (engine::NodeManager* nodes = engine::NodeManager::ofEngine())
            nodes->applyPending();
    }
    void process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING {}
};

class CountingNode final : public engine::EngineNode {
public:
    void handleMessage(int32_t, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override
    {
        // The -1 stands for a message without arguments. The values sent here start at 0, so a
        // lost argument cannot pass for a real one.
        last = arguments != nullptr ? arguments->getInt64(0) : -1;
        ++count;
    }
    int64_t count = 0;
    int64_t last = -1;
};

// Idle (state 0) no block applies: the commits do, so that the model thread
// never waits on a full transaction ring; once played, the blocks apply again.
TEST(Engine, CommitsWhileIdleApplyThemselvesAndPlayedBlocksApplyTheRest)
{
    base::core::initPoolAllocator();
    engine::NodeManager nodes(nullptr);
    Rig rig;
    auto* root = new ApplyingRoot();
    rig.engine.setRootNode(root);
    root->refreshProcessCallback();
    CountingNode node;
    const auto send = [&](int64_t value) {
        // The transaction closes when the lambda returns, so each call is one batch and one
        // commit.
        const engine::NodeManager::Transaction open(nodes);
        nodes.sendMessage(&node, 1, engine::Arguments::makeInt64(value));
    };
    rig.engine.setState(engine::kEngineIdle);
    // No callback runs during this loop. If idle commits left their work to the blocks, the ring
    // would fill and the wait count would rise above zero.
    constexpr int64_t kBatches = 100000;
    for (int64_t i = 0; i < kBatches; ++i)
        send(i);
    EXPECT_EQ(nodes.getTransactionWaitCount(), 0u);
    EXPECT_EQ(node.count, kBatches);
    EXPECT_EQ(node.last, kBatches - 1);

    rig.engine.setState(engine::kEngineRunning);
    send(kBatches);
    EXPECT_EQ(node.count, kBatches) << "left to the next block";
    rig.device->callback(256, 0);
    EXPECT_EQ(node.count, kBatches + 1);
    EXPECT_EQ(node.last, kBatches);
    EXPECT_EQ(nodes.getTransactionWaitCount(), 0u);
    nodes.drainOnModelThread();
    // Node is destroyed before the rig, so the queue is drained and the applying root taken out
    // while node still exists.
    rig.engine.setRootNode(nullptr);
}

TEST(Engine, OpeningOnANonRealTimeDeviceStopsTheMediaQueue)
{
    mediatest::MediaQueueControlDouble media;
    // Started by hand first; otherwise the queue would be stopped from the outset and the last
    // check would prove nothing.
    media.startThread();
    Rig rig(48000.0, 256, 2, false, &media);
    EXPECT_EQ(media.stops(), 1);
    EXPECT_FALSE(media.isRunning());
}

TEST(Engine, LastBlockTimeAndStallStartAreStampedPerBlock)
{
    Rig rig;
    // Both seeds are nonzero and differ from the expected results, so it has to be the block that
    // changes them. The idle state shows that stamping does not depend on the root running.
    rig.engine.setLastBlockTime(1);
    rig.engine.setStallStart(5);
    rig.engine.setState(engine::kEngineIdle);
    const int64_t before = base::core::currentTimeMillis();
    rig.device->callback(256, 0);
    // Equality is allowed, because the block can finish within the same millisecond.
    EXPECT_GE(rig.engine.getLastBlockTime(), before);
    EXPECT_EQ(rig.engine.getStallStart(), 0);
}

// Inside a block: flush-to-zero, denormals-are-zero, every exception masked,
// round to nearest; the device thread's own mode (round up) is back after.
TEST(Engine, BlocksRunInTheAudioFloatModeAndRestoreTheThreads)
{
    Rig rig;
    uint32_t inside = 0, after = 0, own = 0;
    // MXCSR belongs to a thread, so a separate one can take an unusual mode without disturbing the
    // test runner's.
    std::thread audio([&] {
        // 0xE040 clears flush-to-zero, both rounding bits and denormals-are-zero, 0x003F the
        // sticky status flags; 0x4000 then selects rounding up.
        own = (audiotest::readMxcsr() & ~0xE040u & ~0x003Fu) | 0x4000u; // round up, no FTZ/DAZ
        own &= ~0x0100u;                                                // unmask the invalid exception
        audiotest::writeMxcsr(own);
        rig.device->callback(256, 0);
        // The status flags are left out, since arithmetic inside the block may raise them without
        // the mode having changed.
        after = audiotest::readMxcsr() & ~0x003Fu;
    });
    audio.join();
    ASSERT_EQ(rig.root->count(), 1u);
    inside = rig.root->record(0).mxcsr;
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(inside & 0x8000u, 0x8000u) << "flush-to-zero";
    EXPECT_EQ(inside & 0x0040u, 0x0040u) << "denormals-are-zero";
    EXPECT_EQ(inside & 0x1F80u, 0x1F80u) << "every exception masked";
    EXPECT_EQ(inside & 0x6000u, 0u) << "round to nearest";
    EXPECT_EQ(after, own & ~0x003Fu) << "the thread's mode is restored";
#endif
}

TEST(CurveTable, RowsBendFromAPowerThroughALine)
{
    Rig rig; // the first engine builds the table
    const float* table = engine::curveTable();
    ASSERT_NE(table, nullptr);
    for (int32_t i = 0; i < engine::kCurveColumns; ++i) {
        // Dividing by 63 puts the 64 columns on 0 to 1 with both ends included. A row starts at
        // its index times 64.
        const double x = i / 63.0;
        SCOPED_TRACE(i);
        EXPECT_NEAR(table[i], std::pow(x, 4.32), 0.01) << "row 0";
        EXPECT_NEAR(table[511 * 64 + i], x, 0.01) << "row 511";
        // The last row is the first one turned half round: near x = 0.5 the first gives about 0.05
        // and the last about 0.95.
        EXPECT_NEAR(table[1023 * 64 + i], 1.0 - std::pow(1.0 - x, 4.32), 0.01) << "row 1023";
    }
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_NEAR(table[63], 1.0f, 1e-6);
}

} // namespace
