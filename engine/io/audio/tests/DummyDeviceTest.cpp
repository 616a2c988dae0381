// The dummy device: its format rules, its silent inputs, its failures, and
// its thread's pacing against the monotonic clock (bounds that hold on a
// loaded machine: a deadline is never met early, and the schedule does not
// drift).

#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/dsp/AudioBuffer.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using audiotest::monotonicNanos;
using audiotest::RecordingRoot;
using audiotest::TestEngine;
using base::core::SmartPtr;
using zrv::preferences::DummyAudioHostApiIoDevice;

// Waits (polling) until the root has run `count` blocks; false after 20 s.
bool waitForBlocks(const RecordingRoot& root, size_t count)
{
    const int64_t giveUp = monotonicNanos() + 20'000'000'000;
    while (root.count() < count) {
        if (monotonicNanos() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A dummy device driving an opened engine whose root records the blocks.
struct Rig {
    explicit Rig(int32_t rate, int32_t size, bool realTime, double speed)
        : device(new DummyAudioHostApiIoDevice(rate, size)), engine(device.get())
    {
        device->setRealTime(realTime);
        device->setSpeed(speed);
        root = new RecordingRoot(4096);
        engine.setRootNode(root);
        root->refreshProcessCallback();
        engine.open();
        engine.setState(engine::kEngineRunning);
        device->open();
        device->attachEngine(&engine);
    }
    ~Rig()
    {
        device->stop();
        device->close();
    }

    SmartPtr<DummyAudioHostApiIoDevice> device;
    TestEngine engine;
    RecordingRoot* root;
};

TEST(DummyDevice, FormatRules)
{
    struct Case {
        int32_t rate, size;
        double deviceRate;
        int32_t deviceSize;
    };
    for (const Case c : {Case{48000, 8, 48000.0, 256}, Case{48000, 16, 48000.0, 16}, Case{22050, 480, 44100.0, 480},
                         Case{0, 0, 44100.0, 256}, Case{-5, -1, 44100.0, 256}, Case{96000, 4096, 96000.0, 4096}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.size));
        const SmartPtr<DummyAudioHostApiIoDevice> device(new DummyAudioHostApiIoDevice(c.rate, c.size));
        EXPECT_EQ(device->getSampleRate(), c.deviceRate);
        EXPECT_EQ(device->getBlockSize(), c.deviceSize);
    }
    const SmartPtr<DummyAudioHostApiIoDevice> device(new DummyAudioHostApiIoDevice(48000, 480));
    device->setSpeed(4.0);
    EXPECT_EQ(device->getPeriodNanos(), 2'500'000);
    EXPECT_EQ(device->getKind(), 1);
    EXPECT_EQ(device->getIdentifier(), base::core::String("dummy"));
    EXPECT_EQ(device->getName(), base::core::String("dummy"));
    EXPECT_EQ(device->getInputChannelCount(), 16);
    EXPECT_EQ(device->getOutputChannelCount(), 16);
    EXPECT_FALSE(device->includesOutputLatency(0));
    EXPECT_EQ(device->getInputLatency(3), 0);
    EXPECT_EQ(device->getOutputLatency(), 0);
    EXPECT_TRUE(device->isStallTolerated());
}

TEST(DummyDevice, InputsComeBackAsConstantSilence)
{
    const SmartPtr<DummyAudioHostApiIoDevice> device(new DummyAudioHostApiIoDevice(48000, 256));
    for (int32_t channels : {1, 2, 8}) {
        SCOPED_TRACE(channels);
        const engine::AudioBufferPtr buffer = engine::AudioBuffer::create(256, channels);
        buffer->mode = channels;
        std::fill_n(buffer->samples(), 256 * channels, 0.75f);
        const int32_t list[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        device->readInputs(*buffer, list, channels, 256, 0);
        EXPECT_EQ(buffer->mode, 0);
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(buffer->samples()[i], 0.0f) << i;
        EXPECT_TRUE(engine::AudioBuffer::isSilent(*buffer, 256));
        // Output goes nowhere and leaves the source alone.
        device->writeOutputs(*buffer, list, channels, 256, 0);
        EXPECT_EQ(buffer->mode, 0);
    }
}

TEST(DummyDevice, TheErrorDevicesFailWithTheirMessages)
{
    const SmartPtr<DummyAudioHostApiIoDevice> onOpen(new DummyAudioHostApiIoDevice(48000, 256));
    onOpen->setErrorOnOpen(true);
    try {
        onOpen->open();
        FAIL() << "open succeeded";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage(), base::core::String("Dummy error opening device"));
    }
    EXPECT_FALSE(onOpen->isOpen());

    const SmartPtr<DummyAudioHostApiIoDevice> onStart(new DummyAudioHostApiIoDevice(48000, 256));
    onStart->setErrorOnStartProcessing(true);
    onStart->open();
    EXPECT_TRUE(onStart->isOpen());
    try {
        onStart->start();
        FAIL() << "start succeeded";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage(), base::core::String("Dummy error starting processing"));
    }
    EXPECT_FALSE(onStart->isThreadRunning());
}

// "real-time-4x" at 48 kHz and 480 frames: period 2.5 ms, blocks at 0, 5,
// 7.5, 10 ms ... after the start; none early, and no drift over 200 blocks.
TEST(DummyDevice, FourTimesRealTimeKeepsItsScheduleOnAbsoluteDeadlines)
{
    Rig rig(48000, 480, true, 4.0);
    const int64_t period = 2'500'000;
    const int64_t start = monotonicNanos();
    rig.device->start();
    ASSERT_TRUE(waitForBlocks(*rig.root, 201));
    rig.device->stop();

    EXPECT_LT(rig.root->record(0).monotonic - start, 2'000'000'000) << "the first block runs at start";
    for (size_t k = 1; k <= 200; ++k) {
        SCOPED_TRACE(k);
        const int64_t due = start + static_cast<int64_t>(k + 1) * period;
        // Never before its deadline (the first sleep ends two periods in).
        ASSERT_GE(rig.root->record(k).monotonic, due - 100'000);
    }
    // Late blocks catch up: the 200th is not a whole second behind.
    EXPECT_LT(rig.root->record(200).monotonic - (start + 201 * period), 1'000'000'000);

    // The stamps advance by one period per block (quarter of the block's
    // duration), pulled at most 1/256 of 50 ms off it.
    std::vector<int64_t> steps;
    for (size_t k = 1; k <= 200; ++k)
        steps.push_back(rig.root->record(k).hostTime - rig.root->record(k - 1).hostTime);
    std::nth_element(steps.begin(), steps.begin() + 100, steps.end());
    EXPECT_NEAR(static_cast<double>(steps[100]), static_cast<double>(period), 200'000.0);
}

// "testing" with the transport stopped runs at real-time pace; after play
// it runs without sleeping, and after stop it is paced again at once (not
// by running the periods it skipped back to back).
TEST(DummyDevice, TestingIsPacedWhileStoppedAndUnpacedWhilePlaying)
{
    Rig rig(44100, 256, false, 1.0);
    audiotest::CountingTransport transport;
    const int64_t period = rig.device->getPeriodNanos();
    const int64_t start = monotonicNanos();
    rig.device->start();
    ASSERT_TRUE(waitForBlocks(*rig.root, 6));
    EXPECT_GE(rig.root->record(5).monotonic, start + 6 * period - 100'000) << "paced while stopped";

    rig.device->playHostTransport(transport);
    EXPECT_EQ(transport.plays.load(), 1);
    EXPECT_TRUE(rig.device->isTransportRunning());
    const size_t atPlay = rig.root->count();
    const int64_t playedFrom = monotonicNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t played = rig.root->count() - atPlay;
    const int64_t playedFor = monotonicNanos() - playedFrom;
    EXPECT_GT(static_cast<int64_t>(played), 4 * (playedFor / period + 2)) << "unpaced while playing";

    rig.device->stopHostTransport(transport);
    EXPECT_EQ(transport.stops.load(), 1);
    EXPECT_FALSE(rig.device->isTransportRunning());
    const size_t atStop = rig.root->count();
    const int64_t stoppedFrom = monotonicNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int64_t window = monotonicNanos() - stoppedFrom;
    const size_t paced = rig.root->count() - atStop;
    // Without the resynchronisation the 300 ms of play would come back as
    // about 52 blocks at once; the slack covers a thread held off the
    // processor for a while (it then catches up that long).
    EXPECT_LE(static_cast<int64_t>(paced), window / period + 20)
        << "paced again after stop: " << paced << " blocks in " << window << " ns";
}

// Detaching during a block returns only after the block.
TEST(DummyDevice, DetachingWaitsForTheBlockInProgress)
{
    // Blocks of 23 ms (one engine block each) held 10 ms: the device sleeps
    // between them.
    Rig rig(44100, 1024, true, 1.0);
    rig.root->holdBlocks(10'000'000);
    rig.device->start();
    while (!rig.root->inside())
        std::this_thread::yield();
    const size_t before = rig.root->count();
    rig.device->attachEngine(nullptr);
    const int64_t returned = monotonicNanos();
    // A loaded machine may hold this thread off the processor for a few
    // blocks; whichever block ran last, it had ended before attach returned.
    const size_t after = rig.root->count();
    ASSERT_GE(after, before + 1);
    EXPECT_LE(rig.root->record(before).monotonic, returned) << "the block in progress finished first";
    EXPECT_FALSE(rig.root->inside());
    rig.root->holdBlocks(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.root->count(), after) << "no block without an engine";
}

// The device once had to be stopped before it went; a running thread is now
// stopped and joined by the destructor, and the engine is not called after.
TEST(DummyDevice, DestroyingARunningDeviceStopsItsThread)
{
    Rig rig(48000, 256, true, 1.0);
    SmartPtr<DummyAudioHostApiIoDevice> device(new DummyAudioHostApiIoDevice(48000, 256));
    device->attachEngine(&rig.engine);
    device->start();
    ASSERT_TRUE(waitForBlocks(*rig.root, 2));
    EXPECT_TRUE(device->isThreadRunning());
    device = nullptr; // the last reference: destroyed while running
    const size_t after = rig.root->count();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.root->count(), after) << "no block after the device went";
}

// A block of 2^31 - 1 frames at 44.1 kHz is a period of 13.5 hours, and so is
// a speed of a millionth: a stop wakes the sleeping thread instead of
// joining it at the period's end (the test would hang).
TEST(DummyDevice, AStopWhileTheDeviceSleepsALongPeriodEndsAtOnce)
{
    struct Case {
        int32_t size;
        double speed;
        bool realTime;
    };
    for (const Case c : {Case{2147483647, 1.0, true}, Case{2147483647, 1.0, false}, Case{256, 1e-6, true}}) {
        SCOPED_TRACE(std::to_string(c.size) + " frames, speed " + std::to_string(c.speed));
        const SmartPtr<DummyAudioHostApiIoDevice> device(new DummyAudioHostApiIoDevice(44100, c.size));
        device->setRealTime(c.realTime);
        device->setSpeed(c.speed);
        EXPECT_GT(device->getPeriodNanos(), int64_t{3600} * 1'000'000'000);
        device->open();
        device->start();
        // The first block runs at the start; then the thread sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        device->stop();
        EXPECT_FALSE(device->isThreadRunning());
        device->start(); // a stopped device starts again and stops again
        device->stop();
        EXPECT_FALSE(device->isThreadRunning());
        device->close();
    }
}

TEST(DummyDevice, StopJoinsAndForgetsTheEngine)
{
    Rig rig(48000, 256, true, 1.0);
    rig.device->start();
    ASSERT_TRUE(waitForBlocks(*rig.root, 2));
    rig.device->stop();
    EXPECT_FALSE(rig.device->isThreadRunning());
    const size_t stopped = rig.root->count();
    // Started again without attaching: the thread keeps time, calls nothing.
    rig.device->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(rig.device->isThreadRunning());
    EXPECT_EQ(rig.root->count(), stopped);
    rig.device->attachEngine(&rig.engine);
    EXPECT_TRUE(waitForBlocks(*rig.root, stopped + 2));
    rig.device->close();
    EXPECT_FALSE(rig.device->isOpen());
}

} // namespace
