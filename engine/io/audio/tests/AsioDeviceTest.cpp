// The ASIO device over simulated drivers: the zeroing of outputs between
// switches, the sample-position and rate rules of open and start, the
// messages, and the clean-up of every failed open and start. Unpaced
// drivers switch on the test's thread (switchOnce), one buffer at a time;
// one test runs a paced driver on its own thread.
#include "engine/io/audio/asio/AsioDrivers.h"
#include "engine/io/audio/asio/AsioIoDevice.h"
#include "engine/io/audio/tests/AsioTestDrivers.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/dsp/AudioBuffer.h"

#include "platform/asio/SimulatedDrivers.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::asio;
using base::core::SmartPtr;
using zrv::preferences::ASIOIoDevice;

// Records what the device reports to its model device.
class RecordingModel final : public zrv::preferences::AsioDeviceModel {
public:
    // Plain fields suffice, as the test reads them on the thread that called open.
    void setActiveLatencies(int32_t input, int32_t output) override
    {
        inputLatency = input;
        outputLatency = output;
    }
    // Atomic, so the count also holds when a driver's message arrives on another thread.
    void requestEngineRestart() override { restarts.fetch_add(1); }
    // -1 means that nothing has been reported yet; no latency in these tests is negative.
    int32_t inputLatency = -1;
    int32_t outputLatency = -1;
    std::atomic<int32_t> restarts{0};
};

// Writes `value` to the device outputs listed in `channels` (up to 8), and
// reads input 0 into `lastInput`, every block.
class WritingRoot final : public audiotest::PlainRoot<WritingRoot> {
public:
    WritingRoot(engine::IoDevice& device, int32_t capacity)
        : mDevice(device), mOut(engine::AudioBuffer::create(capacity, 1)), mIn(engine::AudioBuffer::create(capacity, 1))
    {
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        mOut->mode = 0;
        // Eight samples are enough in mode 0: the device still writes `value` to all 64 frames of
        // a half, as the check of frame 63 below shows. The buffer's capacity must be at least 8.
        for (int k = 0; k < 8; ++k)
            mOut->samples()[k] = value;
        // The mono buffer goes to one output per call, so a bad channel in the list does not
        // affect the calls for the others.
        for (int32_t i = 0; i < count; ++i)
            mDevice.writeOutputs(*mOut, &channels[i], 1, time->frames, time->hostOffset);
        const int32_t input = 0;
        mDevice.readInputs(*mIn, &input, 1, time->frames, time->hostOffset);
        lastInput = mIn->samples()[0];
        // Counted last, so a thread that sees the new count knows the block's writes and reads are
        // done.
        blocks.fetch_add(1);
    }
    // These plain fields are read by process, so set them between switches of an unpaced driver,
    // or before start when the driver has its own thread.
    float value = 0.5f;
    int32_t channels[8] = {};
    int32_t count = 0;
    float lastInput = 0.0f;
    std::atomic<int32_t> blocks{0};

private:
    engine::IoDevice& mDevice;
    engine::AudioBufferPtr mOut;
    engine::AudioBufferPtr mIn;
};

class CountingEngine final : public audiotest::TestEngine {
public:
    using audiotest::TestEngine::TestEngine;
    // Atomic because the paced test sends the overload from a thread other than the one running
    // the switches.
    void overloadNotice() noexcept VANTOR_NONBLOCKING override { overloads.fetch_add(1); }
    std::atomic<int32_t> overloads{0};
};

// Settings for a driver that switches only when a test calls switchOnce. The single entry in the
// type lists serves all channels, so outputs hold 4-byte samples unless a test replaces the list.
DriverSettings unpaced(int32_t outputs = 4)
{
    DriverSettings s;
    s.inputs = 2;
    s.outputs = outputs;
    s.inputTypes = {ASIOSTInt32LSB};
    s.outputTypes = {ASIOSTInt32LSB};
    s.paced = false;
    s.preferredSize = 64;
    // The two latencies differ, so a device that swaps input and output is noticed. The stamp test
    // counts on the 96.
    s.inputLatency = 32;
    s.outputLatency = 96;
    return s;
}

class AsioDevice : public ::testing::Test {
protected:
    // The order matters: detach first so that no switch reaches the engine, then stop and close.
    // The engine was built on a raw device pointer, so it is destroyed before the last reference
    // to the device is dropped. The device may be null, either because makeDevice failed or
    // because the test released it.
    void TearDown() override
    {
        if (device) {
            device->attachEngine(nullptr);
            device->stop();
            device->close();
        }
        engineObject.reset();
        device = nullptr;
    }

    // Loads and initialises the driver, then makes the device (model rate
    // and block size as given).
    void makeDevice(const CLSID& clsid, double rate = 48000.0, int32_t blockSize = 0, bool overrideTiming = false)
    {
        // The driver must be loaded and initialised before the device is constructed, since the
        // device answers channel counts even before open. A failed assertion leaves just this
        // helper, hence the ASSERT_NO_FATAL_FAILURE around its callers.
        ASSERT_TRUE(engine::asio::loadDriver(engine::asio::identifierOf(clsid)));
        ASIODriverInfo info{};
        info.asioVersion = 2;
        ASSERT_EQ(engine::asio::ASIOInit(&info), ASE_OK);
        zrv::preferences::AsioDeviceSettings settings;
        settings.identifier = engine::asio::identifierOf(clsid);
        settings.name = base::core::String("Desk");
        settings.sampleRate = rate;
        // 0 leaves the size to the driver, whose preferred 64 frames are then used.
        settings.blockSize = blockSize;
        settings.overrideDriverTiming = overrideTiming;
        // The model goes in as a raw pointer; the fixture's own reference keeps it alive for as
        // long as the device.
        device = SmartPtr<ASIOIoDevice>(new ASIOIoDevice(settings, model.get()));
    }
    // Call it after open, because the root's buffers take the negotiated block size. The engine
    // gets its root, is opened and set running before the device learns of it, so the next switch
    // can process a block. The returned pointer is for use while engineObject lives.
    WritingRoot* attachEngine()
    {
        engineObject = std::make_unique<CountingEngine>(device.get());
        auto* root = new WritingRoot(*device, device->getBlockSize());
        engineObject->setRootNode(root);
        root->refreshProcessCallback();
        engineObject->open();
        engineObject->setState(engine::kEngineRunning);
        device->attachEngine(engineObject.get());
        return root;
    }
    // Dereferences the live instance, so the driver must still be loaded: after close or a failed
    // open, use SimulatedDrivers::counters instead.
    SimulatedDriver& driver(const CLSID& clsid) { return *SimulatedDrivers::live(clsid); }

    // Reads one 4-byte sample of an output half (the `false` selects outputs) in native byte
    // order, so it fits Int32LSB and other 4-byte types but not the Int16 or Float64 outputs.
    int32_t sampleAt(const CLSID& clsid, int32_t output, int32_t half, int32_t frame = 0)
    {
        int32_t v;
        std::memcpy(&v, driver(clsid).buffer(false, output, half) + 4 * frame, 4);
        return v;
    }
    // Marks the first sample of a half. The default is neither 0 nor the 1073741824 that a written
    // 0.5 gives, so a later read tells untouched from zeroed and from written.
    void poke(const CLSID& clsid, int32_t output, int32_t half, int32_t value = 0x1234567)
    {
        std::memcpy(driver(clsid).buffer(false, output, half), &value, 4);
    }

    // Declared first and so destroyed last, after the engine, device and model.
    audiotest::AsioTestRegistry registry;
    SmartPtr<RecordingModel> model{new RecordingModel()};
    SmartPtr<ASIOIoDevice> device;
    std::unique_ptr<CountingEngine> engineObject;
};

TEST_F(AsioDevice, OpenNegotiatesCreatesZeroedBuffersAndReportsTheLatencies)
{
    DriverSettings s = unpaced();
    // One type per output, mixing one that has an output conversion with three that have none.
    s.outputTypes = {ASIOSTInt16LSB, ASIOSTFloat32MSB, ASIOSTFloat64LSB, ASIOSTDSDInt8LSB1};
    s.clockSources = {"Internal", "Word Clock"};
    const CLSID id = registry.add("Desk", s);
    ASSERT_NO_FATAL_FAILURE(makeDevice(id));
    EXPECT_EQ(ASIOIoDevice::current(), device.get());
    // Channel counts are known before open; block size and latencies are checked after it.
    EXPECT_EQ(device->getInputChannelCount(), 2);
    EXPECT_EQ(device->getOutputChannelCount(), 4);
    testing::internal::CaptureStdout();
    device->open();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASIO ClockSources:\n - Internal\n - Word Clock\n");
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(device->getBlockSize(), 64) << "the driver's preferred size";
    EXPECT_EQ(device->getSampleRate(), 48000.0);
    EXPECT_TRUE(device->supportsOutputReady());
    EXPECT_EQ(model->inputLatency, 32);
    EXPECT_EQ(model->outputLatency, 96);
    EXPECT_EQ(device->getOutputLatency(), 96);
    // The simulated driver hands out 0xA5 garbage: every output half with a
    // size is zeroed, Float64 and DSD too.
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t half = 0; half < 2; ++half) {
            // Bytes in one half: 64 frames take 128 bytes as Int16 and 512 as Float64.
            const int32_t bytes = sampleBytes(s.outputType(c)) * 64;
            const uint8_t* b = driver(id).buffer(false, c, half);
            EXPECT_EQ(std::count(b, b + bytes, 0), bytes) << "output " << c << " half " << half;
        }
    // Float32 MSB, Float64 and DSD have no output conversion: the engine's
    // writes leave them as they are; Int16 LSB is written.
    device->start();
    WritingRoot* root = attachEngine();
    root->value = 1.0f;
    root->channels[0] = 0;
    root->channels[1] = 1;
    root->channels[2] = 2;
    root->channels[3] = 3;
    root->count = 4;
    // The marker shows that a write to an output without a conversion is skipped, not replaced by
    // silence.
    poke(id, 1, 0);
    ASSERT_TRUE(driver(id).switchOnce());
    // 1.0 clamps to 32767 = 0x7FFF, stored low byte first.
    EXPECT_EQ(driver(id).buffer(false, 0, 0)[0], 0xFF);
    EXPECT_EQ(driver(id).buffer(false, 0, 0)[1], 0x7F) << "Int16 LSB of 1.0 is 32767";
    EXPECT_EQ(sampleAt(id, 1, 0), 0x1234567);
    // Still the zeros from open, as neither the engine nor the switch has put anything here.
    for (const int32_t c : {2, 3}) {
        const uint8_t* b = driver(id).buffer(false, c, 0);
        EXPECT_EQ(std::count(b, b + sampleBytes(s.outputType(c)) * 64, 0), sampleBytes(s.outputType(c)) * 64) << c;
    }
}

// A written output is remembered per half. When that half comes round again without a new write it
// is zeroed once and forgotten, which keeps old audio from repeating without clearing the outputs
// in all switches. The halves alternate, so a given half returns in every second switch.
TEST_F(AsioDevice, AnOutputWrittenOnceIsZeroedOnceInThatHalfAndWithoutAnEngineEveryOutputEverySwitch)
{
    const CLSID id = registry.add("Desk", unpaced());
    ASSERT_NO_FATAL_FAILURE(makeDevice(id));
    device->open();
    device->start();
    // No engine: every output's current half is zeroed in every switch.
    for (int32_t c = 0; c < 4; ++c)
        poke(id, c, 0);
    ASSERT_TRUE(driver(id).switchOnce()); // half 0
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(sampleAt(id, c, 0), 0) << c;
    ASSERT_TRUE(driver(id).switchOnce()); // half 1

    // Two switches without an engine have passed, so the next one is half 0 again.
    WritingRoot* root = attachEngine();
    root->channels[0] = 3;
    root->count = 1;
    poke(id, 1, 0);                       // output 1: never written, never zeroed with an engine
    ASSERT_TRUE(driver(id).switchOnce()); // half 0: output 3 written
    EXPECT_EQ(root->blocks.load(), 1);
    // 0.5 * 2^31 = 1073741824. The first and last frames are checked so that a partly filled half
    // is noticed.
    EXPECT_EQ(sampleAt(id, 3, 0), 1073741824);
    EXPECT_EQ(sampleAt(id, 3, 0, 63), 1073741824);
    root->count = 0;
    ASSERT_TRUE(driver(id).switchOnce()); // half 1: nothing written
    EXPECT_EQ(sampleAt(id, 3, 0), 1073741824) << "the other half is not touched";
    ASSERT_TRUE(driver(id).switchOnce()); // half 0: not written again, so zeroed
    EXPECT_EQ(sampleAt(id, 3, 0), 0);
    EXPECT_EQ(sampleAt(id, 3, 0, 63), 0);
    EXPECT_EQ(sampleAt(id, 1, 0), 0x1234567) << "an output that held nothing is left alone";
    // The half has just been zeroed, so this marker must survive its next turn.
    poke(id, 3, 0);
    ASSERT_TRUE(driver(id).switchOnce()); // half 1
    ASSERT_TRUE(driver(id).switchOnce()); // half 0
    EXPECT_EQ(sampleAt(id, 3, 0), 0x1234567) << "zeroed once, not in every later switch";
    // Seven switches have run by now, so this asks for at least one call per switch.
    EXPECT_GT(driver(id).outputReadyCalls(), 6);
}

// Output 299 is the last valid index of 300. It is written in the same block as 300 and -1, so the
// skipped channels must neither stop the valid write nor mark anything for zeroing.
TEST_F(AsioDevice, MoreThan256OutputsAreTrackedAndZeroedAndBadChannelsAreSkipped)
{
    const CLSID id = registry.add("Big", unpaced(300));
    ASSERT_NO_FATAL_FAILURE(makeDevice(id));
    device->open();
    device->start();
    WritingRoot* root = attachEngine();
    root->channels[0] = 299;
    root->channels[1] = 300; // past the driver's outputs
    root->channels[2] = -1;
    root->count = 3;
    ASSERT_TRUE(driver(id).switchOnce());
    EXPECT_EQ(sampleAt(id, 299, 0), 1073741824);
    root->count = 0;
    // The first of these switches is half 1; the second returns to half 0, where the stale block
    // must be cleared.
    ASSERT_TRUE(driver(id).switchOnce());
    ASSERT_TRUE(driver(id).switchOnce());
    EXPECT_EQ(sampleAt(id, 299, 0), 0);
}

TEST_F(AsioDevice, InputsConvertIntoTheBufferFromTheCurrentHalf)
{
    const CLSID id = registry.add("Desk", unpaced());
    ASSERT_NO_FATAL_FAILURE(makeDevice(id));
    device->open();
    device->start();
    WritingRoot* root = attachEngine();
    driver(id).setBeforeSwitch([](SimulatedDriver& d, int32_t half) {
        // The halves carry different values so that reading the wrong one fails: -1073741824 /
        // 2^31 = -0.5 in half 0 and 536870912 / 2^31 = 0.25 in half 1.
        const int32_t value = half == 0 ? int32_t{-1073741824} : int32_t{536870912};
        for (int32_t f = 0; f < d.bufferFrames(); ++f)
            std::memcpy(d.buffer(true, 0, half) + 4 * f, &value, 4);
    });
    ASSERT_TRUE(driver(id).switchOnce());
    EXPECT_EQ(root->lastInput, -0.5f);
    ASSERT_TRUE(driver(id).switchOnce());
    EXPECT_EQ(root->lastInput, 0.25f);
}

// The counter starts from the driver's first position: 4096 + 64 = 4160 after one switch, 4224
// after two. The complaint is kept until stop and not printed from the switch.
TEST_F(AsioDevice, AFirstPositionOtherThanZeroIsLoggedOnceAndBecomesTheFrameCountsBase)
{
    for (const bool timeInfo : {false, true}) {
        SCOPED_TRACE(timeInfo ? "bufferSwitchTimeInfo" : "bufferSwitch");
        DriverSettings s = unpaced();
        s.startPosition = 4096;
        s.timeInfo = timeInfo;
        const CLSID id = registry.add(timeInfo ? "Timed" : "Plain", s);
        ASSERT_NO_FATAL_FAILURE(makeDevice(id));
        device->open();
        device->start();
        ASSERT_TRUE(driver(id).switchOnce());
        EXPECT_EQ(device->getFrameCounter(), 4096 + 64);
        ASSERT_TRUE(driver(id).switchOnce());
        EXPECT_EQ(device->getFrameCounter(), 4096 + 128);
        testing::internal::CaptureStdout();
        // The second stop must be harmless and must not print the message again.
        device->stop();
        device->stop();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ASIO Driver (Desk) is misbehaving: device samplePosition was not reset to 0 after ASIOStart, "
                  "taking 4096 as initial device samplePosition\n");
        device->close();
        // Released before the next round; otherwise the old device would be destroyed only after
        // makeDevice had loaded the next driver and constructed its device.
        device = nullptr;
    }
}

TEST_F(AsioDevice, WithoutAPositionTheRunningCountStandsInAndNothingIsLogged)
{
    DriverSettings s = unpaced();
    s.positionValid = false;
    // A position that would show if it were used: the counter would then read 4288 and not 192.
    s.startPosition = 4096;
    const CLSID id = registry.add("Desk", s);
    ASSERT_NO_FATAL_FAILURE(makeDevice(id));
    device->open();
    device->start();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(driver(id).switchOnce());
    EXPECT_EQ(device->getFrameCounter(), 3 * 64);
    testing::internal::CaptureStdout();
    device->stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(AsioDevice, StampsRunOutputLatencyAheadOfTheSmoothedClock)
{
    const CLSID id = registry.add("Desk", unpaced());
    ASSERT_NO_FATAL_FAILURE(makeDevice(id));
    device->open();
    device->start();
    // Keeps the host time of the block it was given. A plain field will do, as switchOnce runs
    // process on the test's thread.
    struct StampRoot final : audiotest::PlainRoot<StampRoot> {
        void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING { stamp = time->hostTime; }
        int64_t stamp = 0;
    };
    // The same order as in attachEngine, which cannot be used here because it installs a
    // WritingRoot.
    engineObject = std::make_unique<CountingEngine>(device.get());
    auto* root = new StampRoot();
    engineObject->setRootNode(root);
    root->refreshProcessCallback();
    engineObject->open();
    engineObject->setState(engine::kEngineRunning);
    device->attachEngine(engineObject.get());
    // The clock is read on both sides of the switch, so the device's own reading lies between
    // them. Adding (64 + 96) / 48000 s, about 3333333 ns, to both gives the bounds for the stamp
    // without any tolerance.
    const auto before = static_cast<int64_t>(base::core::currentTimeNanos(true));
    ASSERT_TRUE(driver(id).switchOnce());
    const auto after = static_cast<int64_t>(base::core::currentTimeNanos(true));
    // First call: now plus one buffer (64 frames), plus 96 frames of latency.
    const int64_t ahead = (64 + 96) * int64_t{1000000000} / 48000;
    EXPECT_GE(root->stamp, before + ahead);
    EXPECT_LE(root->stamp, after + ahead);
}

struct RateCase {
    const char* what;
    // 0 leaves the choice to the driver; for driverRate, 0 means that the driver has no rate yet.
    double modelRate;
    double driverRate;
    std::vector<double> accepted;
    double expected; // 0: open fails with "invalid sample-rate in ASIO::open"
};

// The model's rate comes first, then the driver's current one, then 44100 and 48000 in that order.
// A model rate that is refused gives no fallback: 16000 fails although this driver accepts both it
// and 48000. A driver that takes just 96000 fails too when neither side names a rate, since 96000
// is not among those tried.
TEST_F(AsioDevice, TheRateComesFromTheModelTheDriverOrTheFirstAcceptedOf44100And48000)
{
    const std::vector<RateCase> cases = {
        {"model rate set", 96000.0, 48000.0, {48000.0, 96000.0}, 96000.0},
        {"model rate 0 keeps the driver's", 0.0, 88200.0, {88200.0}, 88200.0},
        {"driver rate 0 tries 44100 first", 0.0, 0.0, {44100.0, 48000.0}, 44100.0},
        {"then 48000", 0.0, 0.0, {48000.0}, 48000.0},
        {"16000 is refused", 16000.0, 48000.0, {16000.0, 48000.0}, 0.0},
        {"nothing accepted", 0.0, 0.0, {96000.0}, 0.0},
    };
    int n = 0;
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.what);
        DriverSettings s = unpaced();
        s.sampleRate = c.driverRate;
        s.rates = c.accepted;
        // The number gives each case its own name in the registry, which keeps the drivers of
        // earlier cases.
        const CLSID id = registry.add("Rate " + std::to_string(++n), s);
        ASSERT_NO_FATAL_FAILURE(makeDevice(id, c.modelRate));
        if (c.expected > 0.0) {
            device->open();
            EXPECT_EQ(device->getSampleRate(), c.expected);
            // The driver is asked as well, so a rate that the device reports but never set would
            // fail.
            EXPECT_EQ(driver(id).currentRate(), c.expected);
            device->close();
        } else {
            try {
                device->open();
                ADD_FAILURE() << "open succeeded";
            } catch (const base::core::IOException& e) {
                EXPECT_EQ(e.getMessage().toStdString(), "invalid sample-rate in ASIO::open");
            }
            // The failed open cleans up by itself: this is checked before the device is closed or
            // released.
            EXPECT_EQ(ASIOIoDevice::current(), nullptr);
            EXPECT_EQ(SimulatedDrivers::counters(id).alive, 0) << "the driver is unloaded";
        }
        device = nullptr;
    }
}

struct FailureCase {
    // Key into the driver's `failures`, naming the call that returns the error.
    const char* call;
    const char* message;
    bool atStart;
};

// The injected errors strike at different depths, from the rate and buffer size queries to buffers
// already created and, for start, a device already open. The end state must be the same in all
// cases, or the next driver could not be loaded.
TEST_F(AsioDevice, EveryFailedOpenOrStartRaisesItsMessageAndLeavesNoDriverLoadedOrDeviceCurrent)
{
    const std::vector<FailureCase> cases = {
        {"createBuffers", "ASIOCreateBuffers returned error code: Invalid Mode", false},
        {"getChannelInfo", "ASIOGetChannelInfo returned error code: Invalid Mode", false},
        {"getLatencies", "ASIOGetLatencies returned error code: Invalid Mode", false},
        {"setSampleRate", "ASIOSetSampleRate returned error code: Invalid Mode", false},
        {"getBufferSize", "ASIOGetBufferSize returned error code: Invalid Mode", false},
        {"start", "ASIOStart returned error code: Invalid Mode", true},
    };
    int n = 0;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.call);
        DriverSettings s = unpaced();
        s.failures[c.call] = ASE_InvalidMode;
        const CLSID id = registry.add("Failing " + std::to_string(++n), s);
        ASSERT_NO_FATAL_FAILURE(makeDevice(id));
        // Whatever open prints before it fails is swallowed here and dropped below, as it is not
        // part of the check.
        testing::internal::CaptureStdout();
        try {
            // Both calls share one try block: a failing open skips start, and reaching ADD_FAILURE
            // means that the injected error was lost.
            device->open();
            device->start();
            ADD_FAILURE() << "no failure";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), c.message);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ASIOIoDevice::current(), nullptr);
        EXPECT_EQ(engine::asio::loadedDriver(), nullptr);
        EXPECT_EQ(engine::asio::currentDriverIndex(), -1);
        EXPECT_EQ(SimulatedDrivers::counters(id).alive, 0);
        device->close(); // what the engine configuration does next: harmless
        device = nullptr;
    }
    // Another driver loads at once.
    const CLSID other = registry.add("Other", unpaced());
    EXPECT_TRUE(engine::asio::loadDriver(engine::asio::identifierOf(other)));
    // No device holds this driver and TearDown finds a null device, so it has to be released here.
    engine::asio::ASIOExit();
}

TEST_F(AsioDevice, TheDestructorOfAnUnclosedDeviceUnloadsItsDriver)
{
    const CLSID id = registry.add("Desk", unpaced());
    ASSERT_NO_FATAL_FAILURE(makeDevice(id));
    device->open();
    device->start();
    // Drops the reference while the driver is running, with neither stop nor close called.
    // TearDown then has no device to handle.
    device = nullptr;
    EXPECT_EQ(ASIOIoDevice::current(), nullptr);
    EXPECT_EQ(SimulatedDrivers::counters(id).alive, 0);
}

// Answers and printed lines are checked per message, their side effects after the loop. An engine
// is attached so that the overload has a receiver.
TEST_F(AsioDevice, MessagesAnswerAsTheirTableSays)
{
    const CLSID id = registry.add("Desk", unpaced());
    ASSERT_NO_FATAL_FAILURE(makeDevice(id));
    device->open();
    device->start();
    attachEngine();
    struct Case {
        int32_t selector;
        // With kAsioSelectorSupported this is the selector being asked about; the other rows pass
        // 0.
        int32_t value;
        int32_t answer;
        const char* line;
    };
    const std::vector<Case> cases = {
        {kAsioSelectorSupported, 1, 1, ""},
        {kAsioSelectorSupported, 2, 1, ""},
        {kAsioSelectorSupported, 3, 1, ""},
        {kAsioSelectorSupported, 4, 1, ""},
        {kAsioSelectorSupported, 15, 1, ""},
        {kAsioSelectorSupported, 7, 0, ""},
        {kAsioSelectorSupported, 5, 0, ""},
        {kAsioEngineVersion, 0, 2, ""},
        {kAsioResetRequest, 0, 1, "ASIO reset request\n"},
        {kAsioBufferSizeChange, 0, 1, "ASIO kAsioBufferSizeChange\n"},
        {kAsioResyncRequest, 0, 0, "ASIO kAsioResyncRequest\n"},
        {kAsioSupportsTimeInfo, 0, 1, ""},
        {kAsioOverload, 0, 0, ""},
        {kAsioLatenciesChanged, 0, 0, ""},
        {99, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // Captured anew for each row, so a line printed by one message cannot be credited to
        // another.
        testing::internal::CaptureStdout();
        EXPECT_EQ(driver(id).sendMessage(c.selector, c.value), c.answer) << c.selector << "/" << c.value;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.selector;
    }
    // One restart for the whole table, although the reset request and the buffer size change are
    // both answered with 1.
    EXPECT_EQ(model->restarts.load(), 1);
    EXPECT_EQ(engineObject->overloads.load(), 1);
    // The engine object stays alive after the detach, so its counter can show that the next
    // overload does not reach it.
    device->attachEngine(nullptr);
    driver(id).sendMessage(kAsioOverload, 0);
    EXPECT_EQ(engineObject->overloads.load(), 1) << "a detached engine hears nothing";
    testing::internal::CaptureStdout();
    driver(id).announceRateChange(44100.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASIO sampleRateDidChange\n");
}

// Here switches and test run on different threads, so the order of calls carries the
// synchronisation: the root is set up before start, its counter is atomic, and the output buffer
// is read after stop.
TEST_F(AsioDevice, APacedDriverRunsTheEngineOnItsThreadUntilStopped)
{
    DriverSettings s = unpaced();
    s.paced = true;
    s.timeInfo = true;
    const CLSID id = registry.add("Desk", s);
    // The model asks for 32 frames where the driver prefers 64; the shorter block makes switches
    // more frequent.
    ASSERT_NO_FATAL_FAILURE(makeDevice(id, 48000.0, 32));
    device->open();
    WritingRoot* root = attachEngine();
    root->channels[0] = 0;
    root->channels[1] = 1;
    root->count = 2;
    // Started after the root's fields are set, since process reads them on the driver's thread
    // from the first switch on.
    device->start();
    // Fifty blocks of 32 frames at 48000 Hz last about 33 ms; the limit of ten seconds just keeps
    // a stalled driver from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (root->blocks.load() < 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(root->blocks.load(), 50);
    driver(id).sendMessage(kAsioOverload, 0); // from another thread than the switches
    device->attachEngine(nullptr);
    // Once the detach has returned, no block may still be running or begin, or the count would
    // move. The driver goes on switching meanwhile: 10 ms is about 15 blocks of 32 frames.
    const int32_t detached = root->blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(root->blocks.load(), detached);
    // Ends the switches before the buffer is read, so the check does not race with the driver's
    // thread.
    device->stop();
    // Output 0 held 0.5 while the engine ran, so a zero here comes from the switches after the
    // detach.
    EXPECT_EQ(sampleAt(id, 0, 0), 0) << "without the engine the outputs went silent";
    EXPECT_EQ(engineObject->overloads.load(), 1);
}

} // namespace
