// The WASAPI device's buffer pass (padding query, buffers got and released,
// the engine's blocks written in the negotiated format) neither allocates,
// frees, locks nor blocks.

#include "engine/model/preferences/AudioIoDevice.h"
#include "engine/model/preferences/WasapiAudioHostApi.h"
#include "engine/model/preferences/WindowsAudioIoDevice.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/dsp/AudioBuffer.h"

#include "platform/wasapi/SimulatedEndpoints.h"

#include "testing/realtime/RealtimeKit.h"

#include "zorva_preferences/AudioIoDeviceClass.h"
#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::core::SmartPtr;
using base::core::String;
using platform::wasapi::SimulatedEndpoints;

namespace prefs = zrv::preferences;

// Writes a constant stereo signal to device channels 0 and 1.
class ToneRoot final : public audiotest::PlainRoot<ToneRoot> {
public:
    // process() writes 2 * frames floats without a check against capacity, so capacity must cover
    // the longest block. Creating the buffer here keeps the allocation out of the measured pass.
    ToneRoot(prefs::WindowsAudioIoDevice& device, int32_t capacity)
        : mDevice(device), mOut(engine::AudioBuffer::create(capacity, 2))
    {
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        float* out = mOut->samples();
        mOut->mode = 2;
        // Both channels hold the same constant, so one run over 2 * frames floats fills them
        // whatever their layout: 256 floats for a block of 128 frames.
        for (int32_t f = 0; f < 2 * time->frames; ++f)
            out[f] = 0.25f;
        const int32_t channels[2] = {0, 1};
        mDevice.writeOutputs(*mOut, channels, 2, time->frames, time->hostOffset);
        ++blocks;
    }
    int64_t blocks = 0;

private:
    prefs::WindowsAudioIoDevice& mDevice;
    engine::AudioBufferPtr mOut;
};

TEST(WasapiRealtime, TheBufferPassIsRealtimeSafeInEveryFormat)
{
    if (realtime_kit::
            kUnderThreadSanitizer) // the engine's pool threads wait on mutexes: zorva_preferences_wasapi_tests
        GTEST_SKIP() << "the kit's lock entries hide the pool threads' locks from ThreadSanitizer";
    base::core::initPoolAllocator();
    zrv::preferences_test::testModel();
    auto* module = prefs::ZorvaPreferencesModule::instance();
    // Each line is the one format the endpoint accepts, so every turn drives another sample
    // format: 16, 24 and 32 bit integers, then 32 bit floats.
    for (const char* accept : {"accept exclusive pcm 2 48000 16", "accept exclusive extensible-pcm 2 48000 24",
                               "accept exclusive pcm 2 48000 32", "accept exclusive float 2 48000 32"}) {
        SCOPED_TRACE(accept);
        SimulatedEndpoints::reset();
        SimulatedEndpoints::loadText(
            std::string("endpoint rt render\nproperty friendly_name \"Out\"\n") + accept + "\n", "test");
        const auto host = modeltests::makeAs<prefs::WasapiAudioHostApi>(module->getWasapiAudioHostApiClass());
        const auto output = modeltests::makeAs<prefs::AudioIoDevice>(module->getAudioIoDeviceClass());
        // The identifier, the rate and the exclusive mode have to agree with the endpoint's text
        // above: rt, 48000, exclusive.
        output->setIdentifierRaw(String("rt"));
        output->setSelectedSampleRateRaw(48000.0);
        output->setSelectedBlockSizeRaw(128);
        host->setExclusiveModeRaw(true);
        host->setSelectedAudioOutputDeviceRaw(output.get());
        host->load();
        SmartPtr<prefs::WindowsAudioIoDevice> device(dynamic_cast<prefs::WindowsAudioIoDevice*>(host->createDevice(0)));
        device->open();
        // The block count below rests on this size, as does ToneRoot's buffer; a failed assertion
        // leaves the test before the engine is made.
        ASSERT_EQ(device->getBlockSize(), 128);

        audiotest::TestEngine engineObject(device.get());
        auto* root = new ToneRoot(*device, device->getBlockSize());
        engineObject.setRootNode(root);
        root->refreshProcessCallback();
        engineObject.open();
        engineObject.setState(engine::kEngineRunning);
        // Attached last, when the engine has its root and is running, so that the first pass
        // already calls process().
        device->attachEngine(&engineObject);
        // Warm up once (first-use work of the engine), then measure passes
        // that each find the buffer played out.
        ASSERT_EQ(device->processBuffer(), prefs::WindowsAudioIoDevice::Pass::GO_ON);
        const auto buffer = static_cast<uint32_t>(device->getBufferSize());
        for (int pass = 0; pass < 4; ++pass) {
            // Playing out the whole buffer makes room for the next pass, and the count returned
            // shows that the pass before had filled it. It runs ahead of the scope, so the
            // simulation's own work is not measured.
            ASSERT_EQ(SimulatedEndpoints::consume("rt", buffer), buffer);
            realtime_kit::RealtimeScope scope("the WASAPI buffer pass");
            EXPECT_EQ(device->processBuffer(), prefs::WindowsAudioIoDevice::Pass::GO_ON);
        }
        // One warm-up pass and four measured ones at one block each make 5.
        EXPECT_EQ(root->blocks, 5);
        // The engine is detached before the device closes, and the device is let go before the
        // host unloads.
        device->attachEngine(nullptr);
        device->close();
        device = nullptr;
        host->unload();
    }
    SimulatedEndpoints::reset();
}

} // namespace
