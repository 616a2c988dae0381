// The JACK host interface and device against a real JACK server: each test
// starts jackd of its own on the dummy back-end (JackServer); the jackd2
// tools, the probe client and a second client inside the test play the
// other clients. Model calls run on a document thread of their own, as the
// engine runs them.

#include "engine/model/preferences/ConnectableAudioIoDevice.h"
#include "engine/model/preferences/EngineRestartRequest.h"
#include "engine/model/preferences/JackAudioHostApi.h"
#include "engine/model/preferences/JackIoDevice.h"
#include "engine/model/preferences/tests/model/ModelThreadTest.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/BounceTransports.h"
#include "engine/model/tests/ModelTests.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "engine/model/core/rendering/AudioRenderingSubTask.h"
#include "engine/model/core/rendering/RealtimeBounce.h"
#include "engine/model/core/rendering/RenderingTask.h"
#include "zorva_core/AudioRenderingSubTaskClass.h"
#include "zorva_core/RenderingTaskClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/graph/NodeManager.h"
#include "engine/graph/Processable.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/samples/SampleData.h"
#include "engine/samples/WaveSampleFile.h"

#include "testing/jack/JackServer.h"

#include "zorva_preferences/AudioIoDeviceConnection.h"
#include "zorva_preferences/AudioIoDeviceConnectionState.h"
#include "zorva_preferences/JackAudioIoDevice.h"
#include "zorva_preferences/PreferencesAudioBusType.h"
#include "zorva_preferences/UserDefinedAudioBus.h"
#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/object/Exception.h"
#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using modeltests::RecordingRecorder;
using zrv::preferences::AudioIoDeviceConnectionState;
using zrv::preferences::JackAudioHostApi;
using zrv::preferences::JackIoDevice;
using zrv::preferences::ZorvaPreferencesModule;
using zrv::preferences_test::preferencesModule;

namespace prefs = zrv::preferences;

constexpr double kPi = 3.14159265358979323846;

// Polls until the condition holds or 10 s have passed.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::atomic<int> gRestarts{0};

// What the test roots share: a 1 kHz sine at -6 dBFS, buffers for the
// device's outputs and inputs, the block count, and the transport node the
// device is told of.
template <class Derived>
class SineDeviceRoot : public audiotest::PlainRoot<Derived> {
public:
    static constexpr double kAmplitude = 0.501187233627272; // -6 dBFS
    std::atomic<bool> mReady{false};
    std::atomic<int64_t> mBlocks{0};
    audiotest::CountingTransport mTransportNode;

protected:
    SineDeviceRoot(JackIoDevice& device, int32_t capacity, int32_t inputs)
        : mDevice(device),
          mOut(engine::AudioBuffer::create(capacity, 2)),
          mIn(engine::AudioBuffer::create(capacity, inputs))
    {
    }

    float nextSine() noexcept VANTOR_NONBLOCKING
    {
        const auto value = static_cast<float>(kAmplitude * std::sin(mPhase));
        mPhase += 2.0 * kPi * 1000.0 / 48000.0;
        return value;
    }
    void endSineBlock() noexcept VANTOR_NONBLOCKING { mPhase = std::fmod(mPhase, 2.0 * kPi); }

    JackIoDevice& mDevice;
    engine::AudioBufferPtr mOut;
    engine::AudioBufferPtr mIn;

private:
    double mPhase = 0.0;
};

// The root of the test engine: writes a sine to device channels 0 and 1,
// reads four channels (two of them without ports) and checks those read
// zeros, hands the block's musical time to the device and, when asked,
// tells the device the transport is ready to roll.
class SineRoot final : public SineDeviceRoot<SineRoot> {
public:
    SineRoot(JackIoDevice& device, int32_t capacity) : SineDeviceRoot(device, capacity, 4)
    {
        mTimeSignature.word = (3u << 26) | (2u << 20) | (2u << 14) | (3u << 4) | 3u; // 7/8 as 3+2+2
    }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        const int32_t frames = time->frames;
        float* out = mOut->samples();
        mOut->mode = 2;
        for (int32_t f = 0; f < frames; ++f) {
            const float value = nextSine();
            out[2 * f] = value;
            out[2 * f + 1] = value;
        }
        endSineBlock();
        const int32_t outputs[2] = {0, 1};
        mDevice.writeOutputs(*mOut, outputs, 2, frames, time->hostOffset);

        mIn->mode = 4;
        float* in = mIn->samples();
        for (int32_t k = 0; k < 4 * frames; ++k)
            in[k] = 1.0f;
        const int32_t inputs[4] = {0, 1, 7, 200};
        mDevice.readInputs(*mIn, inputs, 4, frames, time->hostOffset);
        for (int32_t f = 0; f < frames; ++f)
            if (in[4 * f + 2] != 0.0f || in[4 * f + 3] != 0.0f)
                mPortlessNonZero.store(true);

        engine::BlockTimeInfo musical;
        musical.position = int64_t{9} << 31; // 4.5 quarter notes in 32.32
        musical.tempo = &mTempo;
        musical.timeSignatures = &mTimeSignature;
        mDevice.beginBlock(musical);
        if (mReady.load())
            mDevice.playHostTransport(mTransportNode);
        mBlocks.fetch_add(1);
    }

    std::atomic<bool> mPortlessNonZero{false};

private:
    double mTempo = 132.0;
    engine::TimeSignatureEntry mTimeSignature;
};

// The root of the test render: writes a 1 kHz sine at -6 dBFS plus what
// it reads from device channels 0 and 1 to device channels 0 and 1, notes
// whether the inputs carried anything, and when asked tells the device the
// transport is ready to roll or asks it to stop the transport.
class RenderRoot final : public SineDeviceRoot<RenderRoot> {
public:
    RenderRoot(JackIoDevice& device, int32_t capacity) : SineDeviceRoot(device, capacity, 2) {}

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        const int32_t frames = time->frames;
        const int32_t channels[2] = {0, 1};
        mIn->mode = 2;
        float* in = mIn->samples();
        for (int32_t k = 0; k < 2 * frames; ++k)
            in[k] = 1.0f;
        mDevice.readInputs(*mIn, channels, 2, frames, time->hostOffset);
        bool heard = false;
        float* out = mOut->samples();
        mOut->mode = 2;
        for (int32_t f = 0; f < frames; ++f) {
            heard = heard || in[2 * f] != 0.0f;
            const float value = nextSine();
            out[2 * f] = value + in[2 * f];
            out[2 * f + 1] = value + in[2 * f + 1];
        }
        endSineBlock();
        mDevice.writeOutputs(*mOut, channels, 2, frames, time->hostOffset);
        if (heard)
            mInputHeard.store(true);
        if (mReady.load())
            mDevice.playHostTransport(mTransportNode);
        if (mStop.load())
            mDevice.stopHostTransport(mTransportNode);
        mBlocks.fetch_add(1);
    }

    std::atomic<bool> mStop{false};
    std::atomic<bool> mInputHeard{false};
};

// A test engine whose transport moves a beat every 24,000 frames (120 bpm
// at 48 kHz) of the blocks it has run since the transport was placed at 0.
class MovingEngine final : public audiotest::TestEngine {
public:
    using audiotest::TestEngine::TestEngine;
    // While no block runs.
    void placeTransportAtZero() { mStart = timeInfo().totalFrames; }
    int64_t* transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING override
    {
        *cell = ((timeInfo().totalFrames - mStart) << 32) / 24000;
        return cell;
    }

private:
    int64_t mStart = 0;
};

// A JACK server, the host interface as the root of a document on a model
// thread of its own, and its single model device.
class JackDevice : public zrv::preferences_test::ModelThreadTest {
protected:
    void SetUp() override
    {
        ModelThreadTest::SetUp();
        gRestarts.store(0);
        prefs::setEngineRestartPoster([] { gRestarts.fetch_add(1); });
        server = std::make_unique<standin::JackServer>();
        host = makeAs<JackAudioHostApi>(preferencesModule()->getJackAudioHostApiClass());
        model = makeAs<prefs::JackAudioIoDevice>(preferencesModule()->getJackAudioIoDeviceClass());
        host->setAudioDeviceRaw(model.get());
        startModelThread(*host);
    }
    void TearDown() override
    {
        if (other != nullptr)
            host->getLibrary().api().jack_client_close(other);
        if (hasModelThread()) {
            onModel([this] {
                standin::releaseDevice(device, engineObject);
                host->unload();
            });
            stopModelThread();
            model = nullptr;
            host = nullptr;
            server.reset();
        }
        prefs::setEngineRestartPoster(nullptr);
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
    SmartPtr<prefs::AudioIoDeviceConnection> connection(int32_t channel, const char* client, const char* port)
    {
        auto made = makeAs<prefs::AudioIoDeviceConnection>(preferencesModule()->getAudioIoDeviceConnectionClass());
        made->setChannelRaw(channel);
        made->setClientNameRaw(String(client));
        made->setPortNameRaw(String(port));
        return made;
    }
    // Loads the host interface, makes, opens and starts the device. The
    // server can refuse a client for a moment while other servers of the
    // machine start or stop (they share one registry): the load is tried a
    // few times. Call it inside ASSERT_NO_FATAL_FAILURE.
    void startDevice()
    {
        ASSERT_EQ(loadOnModel([this] { host->load(); }), "");
        onModel([this] {
            device = SmartPtr<JackIoDevice>(dynamic_cast<JackIoDevice*>(host->createDevice(0)));
            if (device) {
                device->open();
                device->start();
            }
        });
        ASSERT_TRUE(device);
        ASSERT_TRUE(device->isActive());
    }
    // Attaches an opened test engine of `EngineType` with a root of `Root`.
    template <class EngineType, class Root>
    Root* attachEngineWith(int32_t capacity)
    {
        Root* root = nullptr;
        onModel([&] {
            engineObject = std::make_unique<EngineType>(device.get());
            engineObject->setHostTransportModel(&transport);
            root = new Root(*device, capacity);
            engineObject->setRootNode(root);
            root->refreshProcessCallback();
            engineObject->open();
            engineObject->setState(engine::kEngineRunning);
            device->attachEngine(engineObject.get());
        });
        return root;
    }
    // Attaches an opened test engine with a sine root.
    SineRoot* attachEngine() { return attachEngineWith<audiotest::TestEngine, SineRoot>(device->getBlockSize()); }
    // Attaches an opened engine whose transport moves, with a render root.
    RenderRoot* attachRenderEngine() { return attachEngineWith<MovingEngine, RenderRoot>(1024); }
    // The set-up of the transport's test renders: a stereo output bus, the
    // device started, and another client (`other`, closed at the end) that
    // moves JACK's transport. Call it inside ASSERT_NO_FATAL_FAILURE.
    void startWithOtherClient()
    {
        model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
        ASSERT_NO_FATAL_FAILURE(startDevice());
        other = openOtherClient();
        ASSERT_NE(other, nullptr);
    }
    // JACK's transport rolled by the other client, then a render engine
    // attached that plays it. Call it inside ASSERT_NO_FATAL_FAILURE.
    void attachRenderEngineToRollingTransport(RenderRoot*& root)
    {
        const prefs::JackApi& jack = host->getLibrary().api();
        jack.jack_transport_start(other);
        ASSERT_TRUE(eventually([&] { return jack.jack_transport_query(other, nullptr) == JackTransportRolling; }));
        root = attachRenderEngine();
        ASSERT_TRUE(eventually([&] { return transport.plays.load() == 1; }));
    }
    struct RenderOutcome {
        bool reached = false;
        std::string failure; // "" when the render threw nothing
    };
    // A test render of beats [0, `beats`) into `path` on the model thread,
    // held off the device as the document holds it: the engine is detached,
    // `held` runs, the transport is placed at 0 and the render runs with
    // `raised` (if any) set; `rendered` runs before the engine is attached
    // again.
    RenderOutcome renderHeldOff(const std::string& path, double beats, std::atomic<bool>* raised = nullptr,
                                const std::function<void()>& held = {}, const std::function<void()>& rendered = {})
    {
        RenderOutcome outcome;
        onModel([&] {
            device->attachEngine(nullptr);
            if (held)
                held();
            static_cast<MovingEngine&>(*engineObject).placeTransportAtZero();
            if (raised != nullptr)
                raised->store(true);
            try {
                outcome.reached = engineObject->renderToFileForTest(String(path.c_str()), 0.0, beats);
            } catch (const base::core::Exception& e) {
                outcome.failure = e.getMessage().toStdString();
            }
            if (raised != nullptr)
                raised->store(false);
            if (rendered)
                rendered();
            device->attachEngine(engineObject.get());
        });
        return outcome;
    }
    // Another client of the test's server, refused for a moment like a load
    // while other servers start: opened again, a few times. Null when the
    // server never took it.
    jack_client_t* openOtherClient()
    {
        const prefs::JackApi& jack = host->getLibrary().api();
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            jack_status_t status{};
            if (jack_client_t* opened = jack.jack_client_open("other", JackNoStartServer, &status))
                return opened;
        }
        return nullptr;
    }
    // jack_lsp against the test's server. Like a client load, the tool can be
    // refused for a moment while other servers start on the machine: it is
    // run again, a few times, until it answers.
    standin::JackServer::Result lsp(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), VANTOR_JACK_LSP);
        standin::JackServer::Result result;
        for (int attempt = 0; attempt < 5; ++attempt) {
            result = server->run(arguments);
            if (result.code == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(result.code, 0) << result.err;
        return result;
    }
    std::vector<std::string> ownPorts()
    {
        std::vector<std::string> own;
        for (const std::string& line : lines(lsp().out))
            if (line.rfind("Vantor Studio:", 0) == 0)
                own.push_back(line);
        return own;
    }
    // Runs the probe; its recording of `ports` as channels of floats.
    std::vector<float> record(const std::vector<std::string>& ports, double seconds, int* xruns = nullptr)
    {
        auto result = server->record(VANTOR_JACK_PROBE, ports, seconds);
        EXPECT_EQ(result.code, 0) << result.err;
        if (xruns != nullptr)
            std::sscanf(result.out.c_str(), "frames %*d xruns %d", xruns);
        return std::move(result.samples);
    }

    std::unique_ptr<standin::JackServer> server;
    SmartPtr<JackAudioHostApi> host;
    SmartPtr<prefs::JackAudioIoDevice> model;
    SmartPtr<JackIoDevice> device;
    audiotest::CountingTransport transport;
    std::unique_ptr<audiotest::TestEngine> engineObject;
    jack_client_t* other = nullptr;
};

int countEntry(const RecordingRecorder& recorder, const std::string& entry)
{
    return static_cast<int>(std::count(recorder.entries.begin(), recorder.entries.end(), entry));
}

std::string textAt(const std::vector<SmartPtr<base::core::Object>>& arguments, size_t i)
{
    return dynamic_cast<base::core::Value<String>*>(arguments.at(i).get())->getValue().toStdString();
}

// ---- without a server -----------------------------------------------------------

TEST(JackLibrary, ResolvesEveryRequiredEntryPoint)
{
    SmartPtr<prefs::JackDynamicLibrary> library(new prefs::JackDynamicLibrary());
    library->load();
    ASSERT_TRUE(library->isLoaded());
    EXPECT_EQ(prefs::JackDynamicLibrary::kRequiredCount, 33);
    const prefs::JackApi& api = library->api();
    EXPECT_NE(api.jack_client_open, nullptr);
    EXPECT_NE(api.jack_frames_to_time, nullptr);
    EXPECT_NE(api.jack_port_set_name, nullptr);
    EXPECT_NE(api.jack_port_get_total_latency, nullptr);
    EXPECT_NE(api.jack_port_rename, nullptr) << "jackd2 has the replacement of jack_port_set_name";
    EXPECT_STRNE(api.jack_get_version_string(), "");
}

TEST(JackLibrary, StatusTextsFollowTheirOrder)
{
    struct Case {
        uint32_t status;
        const char* text;
    };
    for (const Case c :
         {Case{0x2 | 0x1, "Invalid option used"}, Case{0x10 | 0x1, "Unable to connect to the JACK server"},
          Case{0x20, "Communication error with the JACK server"}, Case{0x80, "Unable to load internal client"},
          Case{0x100, "Unable to initialize client"}, Case{0x400 | 0x1, "Client's protocol version does not match"},
          Case{0x1 | 0x4, "Overall operation failed"}, Case{0x4, "Client name is not unique"},
          Case{0x800, "Jack Backend Error"}, Case{0x1000 | 0x8, "Jack Client Zombie"},
          Case{0x8 | 0x200, "Jack Server Started"}, Case{0x200, "Jack SHM failure"}, Case{0, "Unknown Jack status"},
          Case{0x40, "Unknown Jack status"}}) {
        EXPECT_STREQ(JackAudioHostApi::statusText(c.status), c.text) << std::hex << c.status;
    }
}

class JackWithoutServer : public zrv::preferences_test::ModelThreadTest {
protected:
    void SetUp() override
    {
        ModelThreadTest::SetUp();
        ::setenv("JACK_DEFAULT_SERVER", ("vantor-none-" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        host = makeAs<JackAudioHostApi>(preferencesModule()->getJackAudioHostApiClass());
    }
    void TearDown() override
    {
        host->unload();
        ModelThreadTest::TearDown();
    }
    SmartPtr<JackAudioHostApi> host;
};

TEST_F(JackWithoutServer, LoadFailsWithTheStatusTextAndConnectKeepsIt)
{
    try {
        host->load();
        FAIL() << "no server runs";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage(), String("Unable to connect to the JACK server"));
    }
    EXPECT_TRUE(host->getIsJackInstalled());
    EXPECT_FALSE(host->getIsConnectedToJack());
    EXPECT_FALSE(host->isLoaded());
    host->connectToJack();
    EXPECT_EQ(host->getErrorMessage(), String("Unable to connect to the JACK server"));
}

TEST_F(JackWithoutServer, ALibraryThatIsMissingOrIncompleteFailsTheLoad)
{
    host->setLibrary(new prefs::JackDynamicLibrary(String("/nonexistent/libjack.so.0")));
    EXPECT_THROW(host->ensureClient(), base::core::DynamicLibraryNotFoundException);
    EXPECT_FALSE(host->getIsJackInstalled());

    // A library without the entry points: installed, but not loaded.
    host->setLibrary(new prefs::JackDynamicLibrary(String("libm.so.6")));
    try {
        host->ensureClient();
        FAIL() << "libm has no JACK entry points";
    } catch (const base::core::IOException& e) {
        EXPECT_NE(e.getMessage().toStdString().find("Could not find symbol with name jack_get_version_string"),
                  std::string::npos)
            << e.getMessage().toStdString();
    }
    EXPECT_TRUE(host->getIsJackInstalled());
    EXPECT_FALSE(host->getLibrary().isLoaded());
}

// ---- against the server ------------------------------------------------------------

TEST_F(JackDevice, BusesBecomePortsThatFollowRenamesAndRemovals)
{
    const auto main = bus("Main", true, {0, 1});
    const auto mic = bus("Mic", false, {4});
    model->insertUserDefinedAudioOutputBus(main.get(), 0);
    model->insertUserDefinedAudioInputBus(mic.get(), 0);
    ASSERT_NO_FATAL_FAILURE(startDevice());
    EXPECT_EQ(ownPorts(),
              (std::vector<std::string>{"Vantor Studio:Mic", "Vantor Studio:Main-L", "Vantor Studio:Main-R"}))
        << "inputs first, then outputs, in model order";
    EXPECT_NE(device->getOutputPort(0), nullptr);
    EXPECT_NE(device->getOutputPort(1), nullptr);
    EXPECT_NE(device->getInputPort(4), nullptr);

    onModel([&] { main->applyName(String("Out")); });
    EXPECT_TRUE(contains(ownPorts(), "Vantor Studio:Out-L"));
    EXPECT_TRUE(contains(ownPorts(), "Vantor Studio:Out-R"));
    EXPECT_FALSE(contains(ownPorts(), "Vantor Studio:Main-L"));

    // A bus added while open registers at once; removing one unregisters.
    const auto aux = bus("Aux", false, {5});
    onModel([&] { model->insertUserDefinedAudioOutputBus(aux.get(), 1); });
    EXPECT_TRUE(contains(ownPorts(), "Vantor Studio:Aux"));
    onModel([&] { model->removeUserDefinedAudioOutputBus(main.get(), 0, false); });
    EXPECT_EQ(ownPorts(), (std::vector<std::string>{"Vantor Studio:Mic", "Vantor Studio:Aux"}));
    EXPECT_EQ(device->getOutputPort(0), nullptr);

    // Close unregisters the rest; the client stays open.
    onModel([&] {
        device->stop();
        device->close();
    });
    EXPECT_TRUE(ownPorts().empty());
    EXPECT_NE(host->getClient(), nullptr);
    EXPECT_FALSE(device->isOpen());
}

TEST_F(JackDevice, ThePortListingLeavesOutTheEnginesOwnClient)
{
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    ASSERT_NO_FATAL_FAILURE(startDevice());
    std::vector<std::string> listing;
    std::vector<std::vector<SmartPtr<base::core::Object>>> arguments;
    onModel([&] {
        recorder.entries.clear();
        recorder.allArguments.clear();
        host->updateClientsAndPorts();
        // The notices of the device's own registrations may come in between.
        for (size_t i = 0; i < recorder.entries.size(); ++i) {
            if (recorder.entries[i] != "call 5815 0") {
                listing.push_back(recorder.entries[i]);
                arguments.push_back(recorder.allArguments[i]);
            }
        }
    });
    // begin (5789), two outputs (5790), two inputs (5799), end (5791).
    EXPECT_EQ(listing, (std::vector<std::string>{"call 5789 0", "call 5790 2", "call 5790 2", "call 5799 2",
                                                 "call 5799 2", "call 5791 0"}));
    ASSERT_EQ(arguments.size(), 6u);
    EXPECT_EQ(textAt(arguments[1], 0), "system");
    EXPECT_EQ(textAt(arguments[1], 1), "capture_1");
    EXPECT_EQ(textAt(arguments[3], 1), "playback_1");

    // Another client's port registration reaches the model thread as
    // clients_or_ports_changed (5815).
    onModel([&] { recorder.entries.clear(); });
    const auto probe = server->run({VANTOR_JACK_PROBE, "--seconds", "0.05", "--play", "system:playback_2"});
    EXPECT_EQ(probe.code, 0) << probe.err;
    EXPECT_TRUE(eventually([&] {
        int found = 0;
        onModel([&] { found = countEntry(recorder, "call 5815 0"); });
        return found > 0;
    }));
}

TEST_F(JackDevice, ConnectionsReportTheirKindAndThePhysicalLatency)
{
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    model->insertUserDefinedAudioInputBus(bus("In", false, {2}).get(), 0);
    ASSERT_NO_FATAL_FAILURE(startDevice());
    const auto physical = connection(0, "system", "playback_1");
    const auto again = connection(0, "system", "playback_1");
    const auto virtualPort = connection(1, "Vantor Studio", "In");
    const auto missing = connection(1, "nobody", "nothing");
    const auto portless = connection(9, "system", "playback_2");
    const auto capture = connection(2, "system", "capture_1");
    onModel([&] {
        model->insertAudioOutputConnection(physical.get(), 0);
        model->insertAudioOutputConnection(again.get(), 1);
        model->insertAudioOutputConnection(virtualPort.get(), 2);
        model->insertAudioOutputConnection(missing.get(), 3);
        model->insertAudioOutputConnection(portless.get(), 4);
        model->insertAudioInputConnection(capture.get(), 0);
    });
    EXPECT_EQ(physical->getConnectionState(), AudioIoDeviceConnectionState::connected_to_physical_port());
    EXPECT_EQ(again->getConnectionState(), AudioIoDeviceConnectionState::connected_to_physical_port())
        << "already connected counts as connected";
    EXPECT_EQ(virtualPort->getConnectionState(), AudioIoDeviceConnectionState::connected_to_virtual_port());
    EXPECT_EQ(missing->getConnectionState(), AudioIoDeviceConnectionState::not_connected());
    EXPECT_EQ(portless->getConnectionState(), AudioIoDeviceConnectionState::not_connected());
    EXPECT_EQ(capture->getConnectionState(), AudioIoDeviceConnectionState::connected_to_physical_port());

    // The latency is JACK's total latency of the own port, as jack_lsp -L
    // shows it.
    const std::vector<std::string> listing = lines(lsp({"-L"}).out);
    int listed = -1;
    for (size_t i = 0; i + 1 < listing.size(); ++i)
        if (listing[i] == "Vantor Studio:Main-L")
            std::sscanf(listing[i + 1].c_str(), " total latency = %d", &listed);
    EXPECT_GT(listed, 0);
    EXPECT_EQ(model->getActiveOutputLatency(), listed);
    EXPECT_EQ(device->getOutputLatency(), listed);
    EXPECT_GT(model->getActiveInputLatency(), 0);
    EXPECT_EQ(device->getInputLatency(0), model->getActiveInputLatency());

    const auto connected = lsp({"-c", "Vantor Studio:Main-L"});
    EXPECT_TRUE(contains(lines(connected.out), "   system:playback_1")) << connected.out << connected.err;
    onModel([&] { model->removeAudioOutputConnection(physical.get(), 0, false); });
    EXPECT_FALSE(contains(lines(lsp({"-c", "Vantor Studio:Main-L"}).out), "   system:playback_1"));
}

// A sine through JACK: the engine's root writes it, the probe records it.
TEST_F(JackDevice, ASineLeavesThroughThePortsUnchanged)
{
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    model->insertUserDefinedAudioInputBus(bus("In", true, {0, 1}).get(), 0);
    ASSERT_NO_FATAL_FAILURE(startDevice());

    // Without an engine the ports carry exact zeros.
    const std::vector<float> silence = record({"Vantor Studio:Main-L", "Vantor Studio:Main-R"}, 0.2);
    ASSERT_EQ(silence.size(), 2u * 9600u);
    for (float value : silence)
        ASSERT_EQ(value, 0.0f);

    SineRoot* root = attachEngine();
    ASSERT_TRUE(eventually([&] { return root->mBlocks.load() > 10; }));
    int xruns = -1;
    const std::vector<float> recorded = record({"Vantor Studio:Main-L", "Vantor Studio:Main-R"}, 2.0, &xruns);
    ASSERT_EQ(recorded.size(), 2u * 96000u);
    // Xruns depend on the machine's load (the dummy back-end runs without
    // real-time scheduling): recorded, not asserted; the continuity check
    // below catches a lost or repeated cycle.
    RecordProperty("xruns", xruns);
    EXPECT_FALSE(root->mPortlessNonZero.load()) << "channels without a port read zeros";

    std::vector<double> left(96000);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<double>(recorded[2 * i]);
        ASSERT_EQ(recorded[2 * i], recorded[2 * i + 1]) << "frame " << i;
    }
    // Phase continuity: every sample follows the sine recurrence, across
    // every cycle boundary.
    const double twoCos = 2.0 * std::cos(2.0 * kPi * 1000.0 / 48000.0);
    for (size_t i = 2; i < left.size(); ++i)
        ASSERT_NEAR(left[i], twoCos * left[i - 1] - left[i - 2], 2e-6) << "frame " << i;
    // Level: the RMS of whole periods (48 frames each).
    double energy = 0.0;
    for (double v : left)
        energy += v * v;
    const double peakDb = 20.0 * std::log10(std::sqrt(2.0 * energy / static_cast<double>(left.size())));
    EXPECT_NEAR(peakDb, -6.0, 0.01);
    // Spectrum: of the bins 10 Hz apart from 100 Hz to 5 kHz, 1 kHz is the
    // peak, and by far.
    auto magnitude = [&](double hz) {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * kPi * hz / 48000.0;
        for (size_t i = 0; i < left.size(); ++i) {
            re += left[i] * std::cos(w * static_cast<double>(i));
            im -= left[i] * std::sin(w * static_cast<double>(i));
        }
        return std::hypot(re, im);
    };
    const double atPeak = magnitude(1000.0);
    for (double hz = 100.0; hz <= 5000.0; hz += 10.0) {
        if (hz != 1000.0) {
            ASSERT_LT(magnitude(hz), atPeak * 1e-3) << hz << " Hz";
        }
    }
}

// The test render on the JACK device, held off the engine as the document
// holds it: the render's blocks read zeros from the inputs while the probe
// plays into them, land in the file rather than in JACK's buffers, and the
// transport slots act at once; JACK's cycles meanwhile stay silent and
// carry the engine again afterwards.
TEST_F(JackDevice, ATestRenderWritesTheBlocksToTheFileAndTheEnginePlaysOnAfterwards)
{
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    model->insertUserDefinedAudioInputBus(bus("In", true, {0, 1}).get(), 0);
    ASSERT_NO_FATAL_FAILURE(startDevice());
    RenderRoot* root = attachRenderEngine();

    standin::JackServer::Recording probe;
    std::thread probing([&] {
        probe = server->record(VANTOR_JACK_PROBE, {"Vantor Studio:Main-L"}, 3.0,
                               {"Vantor Studio:In-L", "Vantor Studio:In-R"}, {"--frequency", "440", "--level", "-12"});
    });
    const bool heard = eventually([&] { return root->mInputHeard.load(); });

    const std::string path = ::testing::TempDir() + server->name() + "-render.wav";
    RenderOutcome render;
    int64_t blocksBefore = 0;
    if (heard) {
        render = renderHeldOff(
            path, 2.0, &root->mReady,
            [&] {
                blocksBefore = root->mBlocks.load();
                root->mInputHeard.store(false);
            },
            [&] {
                EXPECT_FALSE(root->mInputHeard.load()) << "the render's blocks read zeros from the inputs";
                EXPECT_GT(root->mTransportNode.plays.load(), 0) << "the play slot acts at once during the render";
            });
    }
    probing.join();
    ASSERT_TRUE(heard) << "the probe's signal never reached the engine";
    ASSERT_EQ(render.failure, "");
    ASSERT_TRUE(render.reached);
    EXPECT_EQ(probe.code, 0) << probe.err;
    int xruns = -1;
    std::sscanf(probe.out.c_str(), "frames %*d xruns %d", &xruns);
    RecordProperty("xruns", xruns);

    // Two beats at 120 bpm are 48,000 frames: 188 blocks of 256 pass them.
    engine::WaveSampleFile file;
    file.open(String(path.c_str()), 0, engine::SampleFile::OPEN_READ);
    EXPECT_EQ(file.getSampleFormat(), engine::SAMPLE_FORMAT_INT16);
    EXPECT_EQ(file.getSampleRate(), 48000u);
    ASSERT_EQ(file.getChannelCount(), engine::SampleData::MAX_CHANNELS) << "the device's 256 outputs, held to 24";
    ASSERT_EQ(file.getFrameCount(), 188 * 256);
    const SmartPtr<engine::SampleData> data = file.readBlock(0, file.getFrameCount());
    file.close();
    std::remove(path.c_str());
    const float* left = data->getChannel(0);
    const float* right = data->getChannel(1);
    // The sine alone, every sample following its recurrence (16-bit steps
    // allowed): 440 Hz from the inputs would break it at once.
    const double twoCos = 2.0 * std::cos(2.0 * kPi * 1000.0 / 48000.0);
    const auto frames = static_cast<size_t>(file.getFrameCount());
    double peak = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(left[i], right[i]) << "frame " << i;
        peak = std::max(peak, std::fabs(static_cast<double>(left[i])));
        if (i >= 2) {
            const double predicted = twoCos * static_cast<double>(left[i - 1]) - static_cast<double>(left[i - 2]);
            ASSERT_NEAR(static_cast<double>(left[i]), predicted, 2e-4) << "frame " << i;
        }
    }
    EXPECT_NEAR(peak, RenderRoot::kAmplitude, 1e-3);
    for (uint32_t c = 2; c < data->getChannelCount(); ++c)
        for (size_t i = 0; i < frames; ++i)
            ASSERT_EQ(data->getChannel(c)[i], 0.0f) << "channel " << c << " frame " << i;

    // The engine runs JACK's cycles again: the last half second of the
    // recording is the sine plus the probe's 440 Hz at -12 dBFS (whole
    // periods of both, their cross term averages out).
    EXPECT_GT(root->mBlocks.load(), blocksBefore + 188);
    const std::vector<float>& recorded = probe.samples;
    ASSERT_EQ(recorded.size(), 144000u);
    double energy = 0.0;
    for (size_t i = recorded.size() - 24000; i < recorded.size(); ++i)
        energy += static_cast<double>(recorded[i]) * static_cast<double>(recorded[i]);
    const double level = std::pow(10.0, -12.0 / 20.0);
    const double expected = std::sqrt((RenderRoot::kAmplitude * RenderRoot::kAmplitude + level * level) / 2.0);
    EXPECT_NEAR(20.0 * std::log10(std::sqrt(energy / 24000.0)), 20.0 * std::log10(expected), 0.05);
}

// The engine back from a test render finds the JACK transport rolling as
// it left it: no new start (which would send the transport back to its
// start), also when the render failed before its first block; an engine
// attached afresh still announces the rolling transport.
TEST_F(JackDevice, ARollingTransportGoesOnAfterATestRender)
{
    ASSERT_NO_FATAL_FAILURE(startWithOtherClient());
    RenderRoot* root = nullptr;
    ASSERT_NO_FATAL_FAILURE(attachRenderEngineToRollingTransport(root));
    EXPECT_EQ(transport.starts.load(), 1);

    const std::string path = ::testing::TempDir() + server->name() + "-rolling.wav";
    const RenderOutcome render = renderHeldOff(path, 0.5);
    std::remove(path.c_str());
    EXPECT_EQ(render.failure, "");
    EXPECT_TRUE(render.reached);
    const int64_t after = root->mBlocks.load();
    ASSERT_TRUE(eventually([&] { return root->mBlocks.load() > after + 20; }));
    EXPECT_EQ(transport.starts.load(), 1);
    EXPECT_EQ(transport.plays.load(), 1);

    // The writer cannot open the file: the render fails before it sets the
    // capture.
    std::string failure;
    onModel([&] {
        device->attachEngine(nullptr);
        try {
            engineObject->renderToFileForTest(String("/nonexistent-folder/render.wav"), 0.0, 0.5);
        } catch (const base::core::Exception& e) {
            failure = e.getMessage().toStdString();
        }
        device->attachEngine(engineObject.get());
    });
    EXPECT_NE(failure, "");
    const int64_t afterFailure = root->mBlocks.load();
    ASSERT_TRUE(eventually([&] { return root->mBlocks.load() > afterFailure + 20; }));
    EXPECT_EQ(transport.starts.load(), 1);
    EXPECT_EQ(transport.plays.load(), 1);

    onModel([&] {
        device->attachEngine(nullptr);
        device->attachEngine(engineObject.get());
    });
    EXPECT_TRUE(eventually([&] { return transport.plays.load() == 2; }));
    EXPECT_EQ(transport.starts.load(), 2);
}

// A stop during a test render reaches JACK: the rolling JACK transport
// stops, the engine back from the render sees the stop, and the engine's
// next start goes through JACK's start handshake again.
TEST_F(JackDevice, AStopDuringATestRenderStopsTheJackTransport)
{
    ASSERT_NO_FATAL_FAILURE(startWithOtherClient());
    const prefs::JackApi& jack = host->getLibrary().api();
    RenderRoot* root = nullptr;
    ASSERT_NO_FATAL_FAILURE(attachRenderEngineToRollingTransport(root));

    const std::string path = ::testing::TempDir() + server->name() + "-stop.wav";
    EXPECT_EQ(renderHeldOff(path, 0.5, &root->mStop).failure, "");
    std::remove(path.c_str());
    EXPECT_GT(root->mTransportNode.stops.load(), 0) << "the stop slot acts at once during the render";
    ASSERT_TRUE(eventually([&] { return jack.jack_transport_query(other, nullptr) == JackTransportStopped; }));
    EXPECT_TRUE(eventually([&] { return transport.stops.load() == 1; }));

    onModel([&] { device->startHostTransport(transport); });
    EXPECT_TRUE(eventually([&] { return transport.starts.load() == 2; })) << "the engine's start reaches JACK";
    root->mReady.store(true);
    EXPECT_TRUE(eventually([&] { return transport.plays.load() == 2; }));
}

// A test render while JACK waits for the engine to be ready: JACK rolls
// meanwhile and the render plays the transport, so the engine back from it
// sees no new start; the next JACK start is announced afresh and waits for
// the engine again.
TEST_F(JackDevice, ATestRenderDuringTheStartHandshakeLeavesNoHalfDoneStart)
{
    ASSERT_NO_FATAL_FAILURE(startWithOtherClient());
    const prefs::JackApi& jack = host->getLibrary().api();
    RenderRoot* root = attachRenderEngine();
    jack.jack_transport_start(other);
    ASSERT_TRUE(eventually([&] { return transport.starts.load() == 1; }));
    // A few cycles in Starting, held until the engine is ready.
    const int64_t announced = root->mBlocks.load();
    ASSERT_TRUE(eventually([&] { return root->mBlocks.load() > announced + 3; }));
    ASSERT_EQ(jack.jack_transport_query(other, nullptr), JackTransportStarting);

    const std::string path = ::testing::TempDir() + server->name() + "-starting.wav";
    bool rolled = false;
    const RenderOutcome render = renderHeldOff(path, 0.5, &root->mReady, [&] {
        // Held off, the engine holds JACK's start no longer.
        rolled = eventually([&] { return jack.jack_transport_query(other, nullptr) == JackTransportRolling; });
    });
    std::remove(path.c_str());
    ASSERT_TRUE(rolled);
    EXPECT_EQ(render.failure, "");
    EXPECT_TRUE(render.reached);
    EXPECT_GT(root->mTransportNode.plays.load(), 0) << "the render played the transport";
    const int64_t after = root->mBlocks.load();
    ASSERT_TRUE(eventually([&] { return root->mBlocks.load() > after + 20; }));
    EXPECT_EQ(transport.plays.load(), 0) << "no play from the device: the render's play goes on";
    EXPECT_EQ(transport.starts.load(), 1);

    jack.jack_transport_stop(other);
    ASSERT_TRUE(eventually([&] { return transport.stops.load() == 1; }));
    jack.jack_transport_start(other);
    EXPECT_TRUE(eventually([&] { return transport.starts.load() == 2; })) << "the next start is announced";
    EXPECT_EQ(transport.plays.load(), 0);
    root->mReady.store(true);
    EXPECT_TRUE(eventually([&] { return transport.plays.load() == 1; }));
}

TEST_F(JackDevice, AStartFromAnotherClientWaitsUntilTheEngineIsReady)
{
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    onModel([&] { host->setShouldBeTransportSyncMasterRaw(true); });
    ASSERT_NO_FATAL_FAILURE(startDevice());
    SineRoot* root = attachEngine();
    ASSERT_TRUE(eventually([&] { return root->mBlocks.load() > 2; }));
    ASSERT_TRUE(device->isTransportMaster());

    const prefs::JackApi& jack = host->getLibrary().api();
    other = openOtherClient();
    ASSERT_NE(other, nullptr);
    jack.jack_transport_start(other);
    ASSERT_TRUE(eventually([&] { return transport.starts.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(jack.jack_transport_query(other, nullptr), JackTransportStarting) << "held until the engine is ready";
    EXPECT_EQ(root->mTransportNode.plays.load() + transport.plays.load(), 0);

    root->mReady.store(true);
    ASSERT_TRUE(eventually([&] { return jack.jack_transport_query(other, nullptr) == JackTransportRolling; }));
    ASSERT_TRUE(eventually([&] { return transport.plays.load() == 1; }));
    EXPECT_EQ(transport.starts.load(), 1) << "no second transport_starting on Rolling";

    // As timebase master the device reports 7/8 (3+2+2) at 4.5 quarter notes.
    jack_position_t position{};
    ASSERT_TRUE(eventually([&] {
        jack.jack_transport_query(other, &position);
        return (position.valid & JackPositionBBT) != 0;
    }));
    EXPECT_EQ(position.bar, 2);
    EXPECT_EQ(position.beat, 3);
    EXPECT_EQ(position.tick, 0);
    EXPECT_EQ(position.beats_per_bar, 7.0f);
    EXPECT_EQ(position.beat_type, 8.0f);
    EXPECT_EQ(position.ticks_per_beat, 960.0);
    EXPECT_EQ(position.bar_start_tick, 7.0 * 960.0);
    EXPECT_EQ(position.beats_per_minute, 132.0);

    jack.jack_transport_stop(other);
    EXPECT_TRUE(eventually([&] { return transport.stops.load() == 1; }));
}

TEST_F(JackDevice, ATransportAlreadyRollingAnnouncesOnceAndPlays)
{
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    onModel([&] { host->setShouldBeTransportSyncMasterRaw(false); });
    ASSERT_NO_FATAL_FAILURE(startDevice());
    EXPECT_FALSE(device->isTransportMaster());
    const prefs::JackApi& jack = host->getLibrary().api();
    other = openOtherClient();
    ASSERT_NE(other, nullptr);
    // No engine yet: the device's sync answers ready, the transport rolls.
    jack.jack_transport_start(other);
    ASSERT_TRUE(eventually([&] { return jack.jack_transport_query(other, nullptr) == JackTransportRolling; }));
    attachEngine();
    ASSERT_TRUE(eventually([&] { return transport.plays.load() == 1; }));
    EXPECT_EQ(transport.starts.load(), 1);
    jack_position_t position{};
    jack.jack_transport_query(other, &position);
    EXPECT_EQ(position.valid & JackPositionBBT, 0) << "not the timebase master";

    // Becoming master while active registers the timebase callback.
    onModel([&] { host->applyShouldBeTransportSyncMaster(true); });
    EXPECT_TRUE(device->isTransportMaster());
    EXPECT_TRUE(eventually([&] {
        jack.jack_transport_query(other, &position);
        return (position.valid & JackPositionBBT) != 0 && position.bar == 2;
    }));
}

TEST_F(JackDevice, ALaterBufferSizeRestartsTheEngine)
{
    ASSERT_NO_FATAL_FAILURE(startDevice());
    ASSERT_TRUE(eventually([&] { return host->getLastBufferSize() == 256; }));
    EXPECT_EQ(gRestarts.load(), 0) << "the first report only records the size";
    const auto result = server->run({VANTOR_JACK_BUFSIZE, "512"});
    EXPECT_EQ(result.code, 0) << result.err;
    ASSERT_TRUE(eventually([&] { return gRestarts.load() == 1; }));
    EXPECT_EQ(host->getLastBufferSize(), 512);
}

TEST_F(JackDevice, AServerShutdownReachesTheModelThread)
{
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    ASSERT_NO_FATAL_FAILURE(startDevice());
    std::unique_ptr<engine::NodeManager> nodes;
    onModel([&] { nodes = std::make_unique<engine::NodeManager>(modelThread()); });
    server->stop();
    ASSERT_TRUE(eventually([&] {
        bool gone = false;
        onModel([&] { gone = host->getClient() == nullptr; });
        return gone;
    }));
    onModel([&] {
        EXPECT_FALSE(host->getIsConnectedToJack());
        EXPECT_EQ(host->getErrorMessage(), String("Jack client was shutdown"));
        EXPECT_EQ(countEntry(recorder, "call 5817 1"), 1) << "audio_backend_died";
        EXPECT_FALSE(device->isOpen());
        EXPECT_FALSE(device->isActive());
        EXPECT_TRUE(nodes->isImmediateApply());
        nodes.reset();
    });
}

} // namespace

namespace {

// A real-time bounce through the JACK server's own cycles: the engine's
// render hook taps a root that counts its frames, the files are written by
// the process's "Sample writer" thread, and the bounce ends itself at the
// range's end. The count in the file shows that no cycle was lost or
// played twice.
TEST_F(JackDevice, ARealtimeBounceRunsOnTheServersCycles)
{
    char folder[] = "/tmp/vantor-jack-bounce-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/bounce.wav";
    model->insertUserDefinedAudioOutputBus(bus("Main", true, {0, 1}).get(), 0);
    ASSERT_NO_FATAL_FAILURE(startDevice());

    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    auto task = makeAs<zrv::core::RenderingTask>(core->getRenderingTaskClass());
    task->setStartBeatTimeRaw(0.0);
    task->setEndBeatTimeRaw(1.0);
    auto sub = makeAs<zrv::core::AudioRenderingSubTask>(core->getAudioRenderingSubTaskClass());
    sub->setOutputFileRaw(String(path));
    task->insertSubTask(sub.get(), 0);

    audiotest::SongRoot* song = nullptr;
    std::unique_ptr<modeltests::SongTransport<audiotest::SongRoot>> songTransport;
    std::unique_ptr<zrv::core::BounceProgressCallback> callback;
    zrv::core::RealtimeBounceRenderTask* bounce = nullptr;
    onModel([&] {
        engineObject = std::make_unique<audiotest::TestEngine>(device.get());
        song = new audiotest::SongRoot(device->getBlockSize());
        engineObject->setRootNode(song);
        song->refreshProcessCallback();
        engineObject->open();
        songTransport = std::make_unique<modeltests::SongTransport<audiotest::SongRoot>>(*song);
        callback = std::make_unique<zrv::core::BounceProgressCallback>(*task, engineObject->timeInfo(), *songTransport,
                                                                       nullptr);
        engine::RealtimeBounceRequest request;
        request.filePaths = {String(path)};
        request.outputs = {song->output()};
        request.latencies = {0};
        request.callback = callback.get();
        request.sampleFormat = engine::SAMPLE_FORMAT_FLOAT32;
        request.sampleRate = engineObject->getSampleRate();
        request.manager = modelThread();
        bounce = new zrv::core::RealtimeBounceRenderTask(request);
        engineObject->setRenderHook(bounce);
        engineObject->setState(engine::kEngineRunningWithHook);
        device->attachEngine(engineObject.get());
    });
    ASSERT_TRUE(engineObject->hookSemaphore().waitFor(20000));
    EXPECT_EQ(engineObject->getState(), engine::kEngineRunning);
    bounce->waitForFiles();

    engine::WaveSampleFile file;
    file.open(String(path), 0, engine::SampleFile::OPEN_READ);
    ASSERT_EQ(file.getFrameCount(), 24001);
    ASSERT_EQ(file.getChannelCount(), 2u);
    const SmartPtr<engine::SampleData> frames = file.readBlock(0, 24001);
    for (int64_t k = 0; k < 24001; ++k)
        ASSERT_EQ(frames->getChannel(0)[k], static_cast<float>(k) / 65536.0f) << "frame " << k;
    file.close();
    std::remove(path.c_str());
    ::rmdir(folder);
    onModel([&] { engineObject->setRenderHook(nullptr); });
}

} // namespace
