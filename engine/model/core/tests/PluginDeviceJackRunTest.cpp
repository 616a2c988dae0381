// The plug-in device contents node playing a real plug-in through the JACK
// device: jackd of the test's own on the dummy back-end (JackServer), the
// JACK device on a model thread of its own, the installed dpf Kars in the
// engine's process and through the host program, in the graph the root runs
// on the JACK process thread. The probe, another client of the server,
// records the device's main pair: exact zeros before any note, sound while
// a note is held, exact zeros again after its release.
#include "engine/model/core/tests/PluginDeviceRunRig.h"

#include "engine/model/preferences/JackAudioHostApi.h"
#include "engine/model/preferences/JackIoDevice.h"
#include "engine/model/preferences/tests/model/ModelThreadTest.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/jack/JackServer.h"

#include "zorva_preferences/JackAudioIoDevice.h"
#include "zorva_preferences/PreferencesAudioBusType.h"
#include "zorva_preferences/UserDefinedAudioBus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using zrv::preferences_test::preferencesModule;
using namespace zrv::core_test::plugin_run;
namespace prefs = zrv::preferences;

constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";

class KarsOnJack : public zrv::preferences_test::ModelThreadTest,
                   public ::testing::WithParamInterface<Where>,
                   protected PluginInstanceRig {
protected:
    void SetUp() override
    {
        ModelThreadTest::SetUp();
        if (!std::filesystem::exists(kKars))
            GTEST_SKIP() << kKars << " is not installed";
        server = std::make_unique<standin::JackServer>(kBlock);
        host = makeAs<prefs::JackAudioHostApi>(preferencesModule()->getJackAudioHostApiClass());
        model = makeAs<prefs::JackAudioIoDevice>(preferencesModule()->getJackAudioIoDeviceClass());
        host->setAudioDeviceRaw(model.get());
        auto main = makeAs<prefs::UserDefinedAudioBus>(preferencesModule()->getUserDefinedAudioBusClass());
        main->setNameRaw(String("Main"));
        main->setBusTypeRaw(prefs::PreferencesAudioBusType::stereo());
        main->setChannelMappingRaw({0, 1});
        model->insertUserDefinedAudioOutputBus(main.get(), 0);
        startModelThread(*host);
        ASSERT_NO_FATAL_FAILURE(loadPlugin(kKars, GetParam().inProcess));
        // The server can refuse a client for a moment while other servers
        // of the machine start: the load is tried a few times.
        ASSERT_EQ(loadOnModel([this] { host->load(); }), "");
        onModel([this] {
            device = SmartPtr<prefs::JackIoDevice>(dynamic_cast<prefs::JackIoDevice*>(host->createDevice(0)));
            if (!device)
                return;
            device->open();
            device->start();
            engineObject = std::make_unique<audiotest::TestEngine>(device.get());
            root = new PluginRoot(*mNode, *device);
            engineObject->setRootNode(root);
            root->refreshProcessCallback();
            engineObject->open();
            engineObject->setState(engine::kEngineRunning);
            device->attachEngine(engineObject.get());
        });
        ASSERT_TRUE(device);
        ASSERT_TRUE(device->isActive());
        ASSERT_EQ(device->getBlockSize(), kBlock);
    }

    void TearDown() override
    {
        if (hasModelThread()) {
            onModel([this] {
                standin::releaseDevice(device, engineObject);
                host->unload();
            });
            stopModelThread();
        }
        releasePlugin();
        model = nullptr;
        host = nullptr;
        server.reset();
        ModelThreadTest::TearDown();
    }

    // The probe's recording of the main pair over `seconds`, interleaved.
    std::vector<float> record(double seconds)
    {
        auto result = server->record(VANTOR_JACK_PROBE, {"Vantor Studio:Main-L", "Vantor Studio:Main-R"}, seconds);
        EXPECT_EQ(result.code, 0) << result.err;
        return std::move(result.samples);
    }
    static float peakOf(const std::vector<float>& samples)
    {
        float peak = 0.0f;
        for (float value : samples)
            peak = std::max(peak, std::isfinite(value) ? std::fabs(value) : 1e9f);
        return peak;
    }

    std::unique_ptr<standin::JackServer> server;
    SmartPtr<prefs::JackAudioHostApi> host;
    SmartPtr<prefs::JackAudioIoDevice> model;
    SmartPtr<prefs::JackIoDevice> device;
    std::unique_ptr<audiotest::TestEngine> engineObject;
    PluginRoot* root = nullptr; // the engine's
};

TEST_P(KarsOnJack, ANoteFromTheGraphSoundsAtTheJackPortsAndItsReleaseEndsInSilence)
{
    ASSERT_TRUE(root->runBlocks(20)) << "the JACK device does not run the graph";
    ASSERT_TRUE(root->waitForSilence(20));
    const std::vector<float> before = record(0.3);
    ASSERT_EQ(before.size(), 2u * 14400u);
    EXPECT_EQ(peakOf(before), 0.0f) << "sound before any note";

    root->noteOn();
    ASSERT_TRUE(root->waitForSound()) << "no sound from the node after the note on";
    const std::vector<float> held = record(0.5);
    ASSERT_EQ(held.size(), 2u * 24000u);
    EXPECT_GT(peakOf(held), 1e-3f) << "the note does not reach the JACK ports";
    EXPECT_LT(peakOf(held), 4.0f);

    root->noteOff();
    ASSERT_TRUE(root->waitForSilence(200)) << "still sounding after the release";
    const std::vector<float> after = record(0.3);
    ASSERT_EQ(after.size(), 2u * 14400u);
    EXPECT_EQ(peakOf(after), 0.0f) << "sound at the ports after the release";
    EXPECT_FALSE(root->nonFinite());
}

INSTANTIATE_TEST_SUITE_P(InAndOutOfProcess, KarsOnJack,
                         ::testing::Values(Where{"InProcess", true}, Where{"HostProgram", false}), whereName);

} // namespace
