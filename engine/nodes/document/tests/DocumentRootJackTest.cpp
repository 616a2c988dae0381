// The root node end to end on a real JACK server: jackd of the test's own
// on the dummy back-end (JackServer), the JACK host interface and device on
// a model thread of their own, the root as the engine's root on the JACK
// process thread, and the probe client playing 1 kHz into the engine's
// input ports while it records the output ports. A hardware source feeds a
// track of the document's top-level group (its live input, monitored), whose
// output feeds a hardware destination; a second destination shares one
// output port.
#include "engine/nodes/document/tests/DocumentRootRig.h"
#include "engine/nodes/tracks/TrackGroupNode.h"
#include "engine/nodes/tracks/TrackNode.h"
#include "engine/nodes/tracks/tests/TrackRig.h"

#include "engine/model/core/routing/SourceSelector.h"

#include "engine/model/preferences/JackAudioHostApi.h"
#include "engine/model/preferences/JackIoDevice.h"
#include "engine/model/preferences/tests/model/ModelThreadTest.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "testing/jack/JackServer.h"

#include "zorva_preferences/JackAudioIoDevice.h"
#include "zorva_preferences/PreferencesAudioBusType.h"
#include "zorva_preferences/UserDefinedAudioBus.h"

#include "zorva_core/TrackAudioSourceWithCompensationDelay.h"

#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/object/Exception.h"
#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using root_test::bytes;
using zrv::preferences_test::preferencesModule;
namespace prefs = zrv::preferences;

constexpr double kPi = 3.14159265358979323846;

// The magnitude of one frequency in a channel.
double magnitude(const std::vector<double>& x, double hz)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * kPi * hz / 48000.0;
    for (size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(w * static_cast<double>(i));
        im -= x[i] * std::sin(w * static_cast<double>(i));
    }
    return std::hypot(re, im);
}

class DocumentRootJack : public zrv::preferences_test::ModelThreadTest {
protected:
    void SetUp() override
    {
        ModelThreadTest::SetUp();
        server = std::make_unique<standin::JackServer>();
        host = makeAs<prefs::JackAudioHostApi>(preferencesModule()->getJackAudioHostApiClass());
        model = makeAs<prefs::JackAudioIoDevice>(preferencesModule()->getJackAudioIoDeviceClass());
        host->setAudioDeviceRaw(model.get());
        startModelThread(*host);
    }
    // Stops the device and lets go of the engine and its root. Model thread
    // (through onModel); again in TearDown, then without effect.
    void stopEngine()
    {
        onModel([this] {
            if (device) {
                device->attachEngine(nullptr);
                device->stop();
                device->close();
            }
            if (engine)
                engine->setRootNode(nullptr);
            if (document != nullptr && engine)
                document->setNode(nullptr);
            engine.reset();
            device = nullptr;
        });
    }
    void TearDown() override
    {
        stopEngine();
        onModel([this] { host->unload(); });
        stopModelThread();
        model = nullptr;
        host = nullptr;
        server.reset();
        ModelThreadTest::TearDown();
    }
    SmartPtr<prefs::UserDefinedAudioBus> bus(const char* name, bool stereo, std::vector<int8_t> channels)
    {
        auto made = makeAs<prefs::UserDefinedAudioBus>(preferencesModule()->getUserDefinedAudioBusClass());
        made->setNameRaw(String(name));
        made->setBusTypeRaw(stereo ? prefs::PreferencesAudioBusType::stereo() : prefs::PreferencesAudioBusType::mono());
        made->setChannelMappingRaw(channels);
        return made;
    }
    void startDevice()
    {
        ASSERT_EQ(loadOnModel([this] { host->load(); }), "");
        onModel([this] {
            device = SmartPtr<prefs::JackIoDevice>(dynamic_cast<prefs::JackIoDevice*>(host->createDevice(0)));
            if (device) {
                device->open();
                device->start();
            }
        });
        ASSERT_TRUE(device);
    }
    // The probe plays 1 kHz into `play` and records `ports`.
    std::vector<float> playAndRecord(const std::vector<std::string>& play, const std::vector<std::string>& ports,
                                     double seconds)
    {
        const std::string out = "/tmp/" + server->name() + ".root.rec";
        std::vector<std::string> arguments{VANTOR_JACK_PROBE, "--seconds", std::to_string(seconds), "--out", out};
        for (const std::string& port : play) {
            arguments.emplace_back("--play");
            arguments.push_back(port);
        }
        for (const std::string& port : ports) {
            arguments.emplace_back("--record");
            arguments.push_back(port);
        }
        const auto result = server->run(arguments);
        EXPECT_EQ(result.code, 0) << result.err;
        std::ifstream in(out, std::ios::binary);
        std::vector<float> samples;
        for (float value; in.read(reinterpret_cast<char*>(&value), sizeof value);)
            samples.push_back(value);
        std::remove(out.c_str());
        return samples;
    }

    std::unique_ptr<standin::JackServer> server;
    SmartPtr<prefs::JackAudioHostApi> host;
    SmartPtr<prefs::JackAudioIoDevice> model;
    SmartPtr<prefs::JackIoDevice> device;
    std::unique_ptr<root_test::RigEngine> engine;
    zrv::core::ZorvaDocument* document = nullptr; // the test's
};

TEST_F(DocumentRootJack, AHardwareSourceReachesTheOutputPortsThroughATrackAndSharedPortsSum)
{
    model->insertUserDefinedAudioInputBus(bus("In", true, {0, 1}).get(), 0);
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    model->insertUserDefinedAudioOutputBus(bus("Third", false, {2}).get(), 1);
    ASSERT_NO_FATAL_FAILURE(startDevice());

    atom_bench::NodeBench bench;
    std::unique_ptr<root_test::ConstantSource> constant;
    SmartPtr<zrv::core::EngineHardwareAudioSource> input;
    SmartPtr<zrv::core::EngineHardwareAudioDestination> main;
    SmartPtr<zrv::core::EngineHardwareAudioDestination> shared;
    SmartPtr<zrv::core::ZorvaDocument> made;
    SmartPtr<zrv::core::TrackGroup> group;
    std::unique_ptr<track_rig::TrackRig> master;
    std::unique_ptr<track_rig::TrackRig> track;
    SmartPtr<zrv::core::TrackAudioSourceWithCompensationDelay> trackOutput;
    onModel([&] {
        made = bench.object<zrv::core::ZorvaDocument>(root_test::core()->getZorvaDocumentClass());
        document = made.get();
        input =
            bench.object<zrv::core::EngineHardwareAudioSource>(root_test::core()->getEngineHardwareAudioSourceClass());
        input->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        input->setChannelRoutingRaw(bytes({0, 1}));
        document->insertEngineHardwareAudioSource(input.get(), 0);
        main = bench.object<zrv::core::EngineHardwareAudioDestination>(
            root_test::core()->getEngineHardwareAudioDestinationClass());
        main->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        main->setChannelRoutingRaw(bytes({0, 1}));
        // The track: the hardware source as its live input, monitored; its
        // output after the fader feeds the main destination.
        track_rig::Options monitored;
        monitored.monitor = true;
        monitored.autoMonitor = false;
        master = std::make_unique<track_rig::TrackRig>(bench);
        track = std::make_unique<track_rig::TrackRig>(bench, monitored);
        track->selector->setEngineSourceRaw(input.get());
        trackOutput = bench.object<zrv::core::TrackAudioSourceWithCompensationDelay>(
            root_test::core()->getTrackAudioSourceWithCompensationDelayClass());
        trackOutput->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        track->track->setPostFaderSourceWithDelayRaw(trackOutput.get());
        group = bench.object<zrv::core::TrackGroup>(root_test::core()->getTrackGroupClass());
        group->setActiveRaw(true);
        group->setMasterTrackRaw(master->track.get());
        group->insertOwnedMainTrack(track->track.get(), 0);
        document->setTrackGroupRaw(group.get());
        main->insertSource(trackOutput.get(), 0);
        shared = bench.object<zrv::core::EngineHardwareAudioDestination>(
            root_test::core()->getEngineHardwareAudioDestinationClass());
        shared->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        shared->setChannelRoutingRaw(bytes({1, 2}));
        constant = std::make_unique<root_test::ConstantSource>(bench, 0.25f, 0.5f);
        shared->insertSource(constant->model.get(), 0);
        document->insertEngineHardwareAudioDestination(main.get(), 0);
        document->insertEngineHardwareAudioDestination(shared.get(), 1);

        engine = std::make_unique<root_test::RigEngine>(device.get());
        engine->open();
        engine->setParallel(false);
        auto* root = new zrv::core::ZorvaDocumentNode(*document);
        document->setNode(root);
        root->initialize();
        root->refreshProcessCallback();
        engine->setRootNode(root);
        engine->setState(engine::kEngineRunning);
        // The root built the group's and the track's nodes.
        auto* trackNode = dynamic_cast<zrv::core::TrackNode*>(track->track->getNode());
        EXPECT_NE(dynamic_cast<zrv::core::TrackGroupNode*>(group->getNode()), nullptr);
        EXPECT_TRUE(trackNode != nullptr && trackNode->hasAudioInput()) << "the hardware source as live input";
        device->attachEngine(engine.get());
    });

    const std::vector<float> recorded =
        playAndRecord({"Vantor Studio:In-L", "Vantor Studio:In-R"},
                      {"Vantor Studio:Main-L", "Vantor Studio:Main-R", "Vantor Studio:Third"}, 2.0);
    ASSERT_EQ(recorded.size(), 3u * 96000u);
    // The last second: the sine has reached the outputs by then.
    std::vector<double> left, right, third;
    for (size_t i = 48000; i < 96000; ++i) {
        left.push_back(static_cast<double>(recorded[3 * i]));
        right.push_back(static_cast<double>(recorded[3 * i + 1]) - 0.25);
        third.push_back(static_cast<double>(recorded[3 * i + 2]));
    }
    double energy = 0.0;
    for (double v : left)
        energy += v * v;
    const double peakDb = 20.0 * std::log10(std::sqrt(2.0 * energy / static_cast<double>(left.size())));
    EXPECT_NEAR(peakDb, -6.0, 0.1) << "the probe's -6 dBFS sine through source, track (unity gain, centre) and "
                                      "destination";
    const double atPeak = magnitude(left, 1000.0);
    for (double hz : {500.0, 1500.0, 2000.0, 3000.0})
        EXPECT_LT(magnitude(left, hz), atPeak * 1e-3) << hz << " Hz";
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(right[i], left[i], 1e-3) << "the shared port: the track's right channel plus 0.25, frame " << i;
        ASSERT_EQ(third[i], 0.5) << "the other destination's own port, frame " << i;
    }
    stopEngine();
    document = nullptr;
}

} // namespace
