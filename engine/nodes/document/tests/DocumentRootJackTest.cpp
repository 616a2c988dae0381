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
#include "base/core/threads/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <string>
#include <thread>
#include <utility>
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
    virtual standin::JackServer::Scheduling scheduling() const { return standin::JackServer::Scheduling::Ordinary; }
    void SetUp() override
    {
        ModelThreadTest::SetUp();
        server = std::make_unique<standin::JackServer>(256, scheduling());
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
            standin::closeDevice(device);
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
        document = nullptr;
        // As the test's own objects went at its end.
        trackOutputs.clear();
        tracks.clear();
        master.reset();
        group = nullptr;
        made = nullptr;
        shared = nullptr;
        main = nullptr;
        input = nullptr;
        constant.reset();
        bench.reset();
        onModel([this] { host->unload(); });
        stopModelThread();
        model = nullptr;
        host = nullptr;
        server.reset();
        ModelThreadTest::TearDown();
    }
    SmartPtr<prefs::UserDefinedAudioBus> bus(const char* name, bool stereo, std::vector<int8_t> channels)
    {
        auto audioBus = makeAs<prefs::UserDefinedAudioBus>(preferencesModule()->getUserDefinedAudioBusClass());
        audioBus->setNameRaw(String(name));
        audioBus->setBusTypeRaw(stereo ? prefs::PreferencesAudioBusType::stereo()
                                       : prefs::PreferencesAudioBusType::mono());
        audioBus->setChannelMappingRaw(channels);
        return audioBus;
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
        auto result = server->record(VANTOR_JACK_PROBE, ports, seconds, play);
        EXPECT_EQ(result.code, 0) << result.err;
        return std::move(result.samples);
    }

    // The document: a hardware source feeding a monitored track of the
    // top-level group, whose output feeds the main destination (channels
    // 0/1); a second destination on channels 1/2 plays a constant. With
    // more tracks, each is one more of the first. Played by an engine on
    // the device, in parallel or not. Model thread (through onModel).
    void play(int trackCount, bool parallel)
    {
        bench = std::make_unique<atom_bench::NodeBench>();
        onModel([&] {
            made = bench->object<zrv::core::ZorvaDocument>(root_test::core()->getZorvaDocumentClass());
            document = made.get();
            input = bench->object<zrv::core::EngineHardwareAudioSource>(
                root_test::core()->getEngineHardwareAudioSourceClass());
            input->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
            input->setChannelRoutingRaw(bytes({0, 1}));
            document->insertEngineHardwareAudioSource(input.get(), 0);
            main = bench->object<zrv::core::EngineHardwareAudioDestination>(
                root_test::core()->getEngineHardwareAudioDestinationClass());
            main->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
            main->setChannelRoutingRaw(bytes({0, 1}));
            master = std::make_unique<track_rig::TrackRig>(*bench);
            group = bench->object<zrv::core::TrackGroup>(root_test::core()->getTrackGroupClass());
            group->setActiveRaw(true);
            group->setMasterTrackRaw(master->track.get());
            // Each track: the hardware source as its live input, monitored;
            // its output after the fader feeds the main destination.
            track_rig::Options monitored;
            monitored.monitor = true;
            monitored.autoMonitor = false;
            for (int t = 0; t < trackCount; ++t) {
                auto& rig = tracks.emplace_back(std::make_unique<track_rig::TrackRig>(*bench, monitored));
                rig->selector->setEngineSourceRaw(input.get());
                auto& output =
                    trackOutputs.emplace_back(bench->object<zrv::core::TrackAudioSourceWithCompensationDelay>(
                        root_test::core()->getTrackAudioSourceWithCompensationDelayClass()));
                output->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
                rig->track->setPostFaderSourceWithDelayRaw(output.get());
                group->insertOwnedMainTrack(rig->track.get(), static_cast<uint64_t>(t));
                main->insertSource(output.get(), static_cast<uint64_t>(t));
            }
            document->setTrackGroupRaw(group.get());
            shared = bench->object<zrv::core::EngineHardwareAudioDestination>(
                root_test::core()->getEngineHardwareAudioDestinationClass());
            shared->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
            shared->setChannelRoutingRaw(bytes({1, 2}));
            constant = std::make_unique<root_test::ConstantSource>(*bench, 0.25f, 0.5f);
            shared->insertSource(constant->model.get(), 0);
            document->insertEngineHardwareAudioDestination(main.get(), 0);
            document->insertEngineHardwareAudioDestination(shared.get(), 1);

            engine = std::make_unique<root_test::RigEngine>(device.get());
            engine->open();
            engine->setParallel(parallel);
            auto* root = new zrv::core::ZorvaDocumentNode(*document);
            document->setNode(root);
            root->initialize();
            root->refreshProcessCallback();
            engine->setRootNode(root);
            engine->setState(engine::kEngineRunning);
            device->attachEngine(engine.get());
        });
    }

    std::unique_ptr<standin::JackServer> server;
    SmartPtr<prefs::JackAudioHostApi> host;
    SmartPtr<prefs::JackAudioIoDevice> model;
    SmartPtr<prefs::JackIoDevice> device;
    std::unique_ptr<root_test::RigEngine> engine;
    zrv::core::ZorvaDocument* document = nullptr; // the test's
    // The document's objects (play).
    std::unique_ptr<atom_bench::NodeBench> bench;
    std::unique_ptr<root_test::ConstantSource> constant;
    SmartPtr<zrv::core::EngineHardwareAudioSource> input;
    SmartPtr<zrv::core::EngineHardwareAudioDestination> main;
    SmartPtr<zrv::core::EngineHardwareAudioDestination> shared;
    SmartPtr<zrv::core::ZorvaDocument> made;
    SmartPtr<zrv::core::TrackGroup> group;
    std::unique_ptr<track_rig::TrackRig> master;
    std::vector<std::unique_ptr<track_rig::TrackRig>> tracks;
    std::vector<SmartPtr<zrv::core::TrackAudioSourceWithCompensationDelay>> trackOutputs;
};

TEST_F(DocumentRootJack, AHardwareSourceReachesTheOutputPortsThroughATrackAndSharedPortsSum)
{
    model->insertUserDefinedAudioInputBus(bus("In", true, {0, 1}).get(), 0);
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    model->insertUserDefinedAudioOutputBus(bus("Third", false, {2}).get(), 1);
    ASSERT_NO_FATAL_FAILURE(startDevice());
    play(1, false);
    onModel([&] {
        // The root built the group's and the track's nodes.
        auto* trackNode = dynamic_cast<zrv::core::TrackNode*>(tracks[0]->track->getNode());
        EXPECT_NE(dynamic_cast<zrv::core::TrackGroupNode*>(group->getNode()), nullptr);
        EXPECT_TRUE(trackNode != nullptr && trackNode->hasAudioInput()) << "the hardware source as live input";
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

// The same on a server with real-time scheduling.
class DocumentRootRealtimeJack : public DocumentRootJack {
protected:
    standin::JackServer::Scheduling scheduling() const override { return standin::JackServer::Scheduling::Realtime; }
};

// The kernel ids of this process's threads whose names start with prefix.
std::vector<uint32_t> threadsNamed(const std::string& prefix)
{
    std::vector<uint32_t> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) == 0)
            ids.push_back(static_cast<uint32_t>(std::stoul(task.path().filename().string())));
    }
    return ids;
}

// The engine's "audio" workers run one real-time priority below JACK's
// process thread, the block thread that posts steps to them and waits for
// them: a worker above it could pre-empt the very thread whose block it
// serves. The pool leaves one processor of the affinity mask to that thread.
TEST_F(DocumentRootRealtimeJack, NoPoolWorkerRunsAboveTheProcessThread)
{
    model->insertUserDefinedAudioInputBus(bus("In", true, {0, 1}).get(), 0);
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    ASSERT_NO_FATAL_FAILURE(startDevice());
    play(3, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine->getAudioThreadId() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const uint32_t processThread = engine->getAudioThreadId();
    ASSERT_NE(processThread, 0u) << "no block came";
    const base::core::ThreadScheduling process = base::core::getThreadScheduling(processThread);
    if (!process.realtime)
        GTEST_SKIP() << "real-time scheduling is refused here: JACK's process thread runs at nice " << process.priority;
    const base::core::ThreadScheduling reported = device->getCallbackScheduling();
    EXPECT_EQ(process, reported) << "jack_client_real_time_priority names the process thread's priority";
    EXPECT_LT(process.priority, standin::JackServer::kRealtimePriority) << "clients run below the server";

    const std::vector<uint32_t> workers = threadsNamed("audio-");
    EXPECT_EQ(static_cast<int32_t>(workers.size()), engine::Engine::audioPoolSize());
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    EXPECT_EQ(static_cast<int>(workers.size()), std::clamp(CPU_COUNT(&mask) - 1, 1, 28))
        << "one fewer than the processors the process may run on";
    for (const uint32_t worker : workers) {
        const base::core::ThreadScheduling scheduling = base::core::getThreadScheduling(worker);
        EXPECT_TRUE(scheduling.realtime) << "worker " << worker;
        EXPECT_EQ(scheduling.priority, process.priority - 1) << "worker " << worker << ": one step below";
    }
    stopEngine();
}

} // namespace
