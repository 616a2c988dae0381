// The ASIO device's buffer switch, with an engine converting inputs and
// outputs of every type that has a conversion, neither allocates, frees,
// locks nor blocks; nor does the overload message.
#include "engine/io/audio/asio/AsioDrivers.h"
#include "engine/io/audio/asio/AsioIoDevice.h"
#include "engine/io/audio/tests/AsioTestDrivers.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/dsp/AudioBuffer.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace platform::asio;
using base::core::SmartPtr;
using zrv::preferences::ASIOIoDevice;

// Switches simulated ASIO drivers by hand, one block at a time, while a realtime scope watches the
// calling thread. StereoRoot is the engine's load: as root node it writes a constant to the device
// outputs and reads the inputs, two channels at a time, so a switch passes through the conversions
// of the listed types. The test runs one sequence without and with time info: load, init, open,
// start, attach a running engine, switch, detach, stop, close. The engine is built on the device
// and is destroyed only after it has been detached.
class StereoRoot final : public audiotest::PlainRoot<StereoRoot> {
public:
    StereoRoot(engine::IoDevice& device, int32_t capacity)
        : mDevice(device), mOut(engine::AudioBuffer::create(capacity, 2)), mIn(engine::AudioBuffer::create(capacity, 2))
    {
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        mOut->mode = 2;
        // The buffer has two channels, so a block of 256 frames fills 512 floats.
        for (int32_t k = 0; k < 2 * time->frames; ++k)
            mOut->samples()[k] = 0.25f;
        // Steps by pairs, so the channel count must be even: with 20 channels the last pair is
        // {18, 19}, with 21 it would be {20, 21}, one past the end.
        for (int32_t pair = 0; pair < mDevice.getOutputChannelCount(); pair += 2) {
            const int32_t channels[2] = {pair, pair + 1};
            mDevice.writeOutputs(*mOut, channels, 2, time->frames, time->hostOffset);
        }
        for (int32_t pair = 0; pair < mDevice.getInputChannelCount(); pair += 2) {
            const int32_t channels[2] = {pair, pair + 1};
            mDevice.readInputs(*mIn, channels, 2, time->frames, time->hostOffset);
        }
    }

private:
    engine::IoDevice& mDevice;
    engine::AudioBufferPtr mOut;
    engine::AudioBufferPtr mIn;
};

TEST(AsioRealtime, TheBufferSwitchIsRealtimeSafe)
{
    if (realtime_kit::kUnderThreadSanitizer) // the engine's pool threads wait on mutexes: engine_audio_tests
        GTEST_SKIP() << "the kit's lock entries hide the pool threads' locks from ThreadSanitizer";
    audiotest::AsioTestRegistry registry;
    DriverSettings s;
    s.paced = false;
    const std::vector<ASIOSampleType> types = {
        ASIOSTInt16MSB,   ASIOSTInt24MSB,   ASIOSTInt32MSB,   ASIOSTFloat32MSB,  ASIOSTFloat64MSB,
        ASIOSTInt32MSB16, ASIOSTInt32MSB18, ASIOSTInt32MSB20, ASIOSTInt32MSB24,  ASIOSTInt16LSB,
        ASIOSTInt24LSB,   ASIOSTInt32LSB,   ASIOSTFloat32LSB, ASIOSTFloat64LSB,  ASIOSTInt32LSB16,
        ASIOSTInt32LSB18, ASIOSTInt32LSB20, ASIOSTInt32LSB24, ASIOSTDSDInt8LSB1, ASIOSTDSDInt8MSB1};
    // One channel per type in both directions, so a type added to the list gets its own input and
    // output. The total must stay even for StereoRoot's pairs.
    s.inputs = static_cast<int32_t>(types.size());
    s.outputs = static_cast<int32_t>(types.size());
    s.inputTypes = types;
    s.outputTypes = types;
    s.preferredSize = 256;
    for (const bool timeInfo : {false, true}) {
        s.timeInfo = timeInfo;
        const CLSID id = registry.add(timeInfo ? "Timed" : "Plain", s);
        ASSERT_TRUE(engine::asio::loadDriver(engine::asio::identifierOf(id)));
        ASIODriverInfo info{};
        info.asioVersion = 2;
        ASSERT_EQ(engine::asio::ASIOInit(&info), ASE_OK);
        zrv::preferences::AsioDeviceSettings settings;
        settings.name = base::core::String("Desk");
        settings.sampleRate = 48000.0;
        SmartPtr<ASIOIoDevice> device(new ASIOIoDevice(settings, nullptr));
        device->open();
        device->start();
        auto engineObject = std::make_unique<audiotest::TestEngine>(device.get());
        // The block size is read after open, and becomes the capacity of both buffers in the root.
        auto* root = new StereoRoot(*device, device->getBlockSize());
        engineObject->setRootNode(root);
        root->refreshProcessCallback();
        engineObject->open();
        engineObject->setState(engine::kEngineRunning);
        // Attached once the root's callback is set and the state is running, so the warm-up switch
        // below already processes a block.
        device->attachEngine(engineObject.get());
        SimulatedDriver& driver = *SimulatedDrivers::live(id);
        driver.switchOnce(); // the first block of the pools, outside the scope
        {
            realtime_kit::RealtimeScope scope(timeInfo ? "bufferSwitchTimeInfo" : "bufferSwitch");
            for (int i = 0; i < 16; ++i)
                driver.switchOnce();
            // The engine is still attached here, so the overload message takes its full path
            // inside the scope.
            ASIOIoDevice::asioMessage(kAsioOverload, 0, nullptr, nullptr);
            ASIOIoDevice::asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr);
        }
        // Detached between the scopes, so the second one covers just the path a switch takes
        // without an engine.
        device->attachEngine(nullptr);
        {
            realtime_kit::RealtimeScope scope("a switch without an engine");
            driver.switchOnce();
        }
        device->stop();
        device->close();
        engineObject.reset();
    }
}

} // namespace
