// The transport on a real JACK server: jackd of the test's own on the dummy
// back-end (JackServer), the JACK device on a model thread of its own, a
// document root with a transport made in code, run as the
// engine's root on the JACK process thread, and an engine that hands the
// device the transport's host-transport entry. Another client starting the
// JACK transport makes the engine announce transport_starting and, once the
// user interface is ready, transport_started; its stop gives
// transport_stopped; the engine's own start request rolls the JACK
// transport.
#include "engine/model/core/track/ZorvaDocument.h"
#include "engine/model/core/transport/Transport.h"
#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/sequencing/TransportNode.h"

#include "engine/model/preferences/JackAudioHostApi.h"
#include "engine/model/preferences/JackIoDevice.h"
#include "engine/model/preferences/tests/model/ModelThreadTest.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "testing/jack/JackServer.h"

#include "zorva_core/TransportClass.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core/ZorvaDocumentClass.h"
#include "zorva_preferences/JackAudioIoDevice.h"

#include "engine/graph/NodeManager.h"
#include "engine/io/audio/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using modeltests::makeAs;
using zrv::preferences_test::preferencesModule;
namespace prefs = zrv::preferences;

constexpr int32_t kStarting = 5808, kStarted = 5811, kStopped = 5810;

// The engine of the test: the device's block is the engine's, and the
// document's transport is the one a device that follows a host transport
// drives.
class TransportEngine final : public engine::Engine {
public:
    TransportEngine(engine::IoDevice* device, zrv::core::Transport& transport)
        : engine::Engine(device), mTransport(transport)
    {
    }
    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest&) override
    {
        return nullptr;
    }
    int32_t internalBlockSize(int32_t deviceBlockSize) override { return deviceBlockSize; }
    int64_t* transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING override { return cell; }
    void overloadNotice() noexcept VANTOR_NONBLOCKING override {}
    engine::HostTransportModel* getHostTransportModel() noexcept override { return &mTransport.hostTransportModel(); }

private:
    zrv::core::Transport& mTransport;
};

class TransportJack : public zrv::preferences_test::ModelThreadTest {
protected:
    void SetUp() override
    {
        ModelThreadTest::SetUp();
        server = std::make_unique<standin::JackServer>();
        host = makeAs<prefs::JackAudioHostApi>(preferencesModule()->getJackAudioHostApiClass());
        model = makeAs<prefs::JackAudioIoDevice>(preferencesModule()->getJackAudioIoDeviceClass());
        host->setAudioDeviceRaw(model.get());
        startModelThread(*host);
        onModel([this] { nodes = std::make_unique<engine::NodeManager>(modelThread()); });
    }
    void TearDown() override
    {
        if (hasModelThread()) {
            onModel([this] {
                standin::closeDevice(device);
                if (engine)
                    engine->setRootNode(nullptr);
                if (document)
                    document->setNode(nullptr);
                engine.reset();
                device = nullptr;
                document = nullptr;
                transport = nullptr;
                nodes.reset();
                host->unload();
            });
            stopModelThread();
            model = nullptr;
            host = nullptr;
            server.reset();
        }
        ModelThreadTest::TearDown();
    }
    // The device loaded, opened and started (the server may refuse a client
    // for a moment while others start), then the engine on it playing the
    // document root with its transport.
    void startEngine()
    {
        ASSERT_EQ(loadOnModel([this] { host->load(); }), "");
        onModel([this] {
            device = SmartPtr<prefs::JackIoDevice>(dynamic_cast<prefs::JackIoDevice*>(host->createDevice(0)));
            ASSERT_TRUE(device);
            device->open();
            device->start();
            transport =
                zrv::core::ZorvaCoreModule::instance()->getTransportClass()->makeInstanceAs<zrv::core::Transport>();
            document = zrv::core::ZorvaCoreModule::instance()
                           ->getZorvaDocumentClass()
                           ->makeInstanceAs<zrv::core::ZorvaDocument>();
            document->setTransportRaw(transport.get());
            engine = std::make_unique<TransportEngine>(device.get(), *transport);
            engine->open();
            engine->setParallel(false);
            auto* root = new zrv::core::ZorvaDocumentNode(*document);
            document->setNode(root);
            root->initialize();
            root->refreshProcessCallback();
            engine->setRootNode(root);
            engine->setState(engine::kEngineRunning);
            ASSERT_NE(root->transportNode(), nullptr);
            device->attachEngine(engine.get());
        });
        ASSERT_TRUE(device && engine);
    }
    // Another client of the test's server (refused for a moment like a
    // load while other servers start).
    jack_client_t* openOtherClient()
    {
        const prefs::JackApi& jack = host->getLibrary().api();
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            jack_status_t status{};
            if (jack_client_t* other = jack.jack_client_open("other", JackNoStartServer, &status))
                return other;
        }
        return nullptr;
    }
    // The reports delivered on the model thread until the operation was
    // called n times; false after 10 s.
    bool waitForCall(int32_t operation, int n)
    {
        const std::string entry = "call " + std::to_string(operation) + " 0";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int seen = 0;
            onModel([&] {
                nodes->drainOnModelThread();
                seen = static_cast<int>(std::count(recorder.entries.begin(), recorder.entries.end(), entry));
            });
            if (seen >= n)
                return seen == n;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    int32_t jackState(jack_client_t* client) { return host->getLibrary().api().jack_transport_query(client, nullptr); }
    bool waitForJackState(jack_client_t* client, int32_t state)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (jackState(client) != state && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return jackState(client) == state;
    }

    std::unique_ptr<standin::JackServer> server;
    SmartPtr<prefs::JackAudioHostApi> host;
    SmartPtr<prefs::JackAudioIoDevice> model;
    std::unique_ptr<engine::NodeManager> nodes;
    SmartPtr<prefs::JackIoDevice> device;
    SmartPtr<zrv::core::Transport> transport;
    SmartPtr<zrv::core::ZorvaDocument> document;
    std::unique_ptr<TransportEngine> engine;
};

// Another client starts and stops the JACK transport: the engine announces
// the start, holds JACK until the user interface is ready, then plays and
// reports the start; the stop is reported too.
TEST_F(TransportJack, AnotherClientsStartAndStopReachTheUserInterface)
{
    ASSERT_NO_FATAL_FAILURE(startEngine());
    jack_client_t* other = openOtherClient();
    ASSERT_NE(other, nullptr);
    const prefs::JackApi& jack = host->getLibrary().api();
    ASSERT_EQ(jack.jack_activate(other), 0);
    jack.jack_transport_start(other);
    ASSERT_TRUE(waitForCall(kStarting, 1));
    EXPECT_NE(jackState(other), JackTransportRolling) << "held until the user interface is ready";
    onModel([&] { transport->transportReadyToStart(); });
    ASSERT_TRUE(waitForCall(kStarted, 1));
    EXPECT_TRUE(waitForJackState(other, JackTransportRolling));

    jack.jack_transport_stop(other);
    ASSERT_TRUE(waitForCall(kStopped, 1));
    EXPECT_TRUE(waitForCall(kStarting, 1)) << "announced once";
    jack.jack_client_close(other);
}

// The engine's own start request starts the JACK transport, which the
// device announces (not the request itself); ready, JACK rolls and the
// start is reported; the engine's stop request stops JACK.
TEST_F(TransportJack, TheEnginesStartRequestRollsTheJackTransport)
{
    ASSERT_NO_FATAL_FAILURE(startEngine());
    jack_client_t* other = openOtherClient();
    ASSERT_NE(other, nullptr);
    const prefs::JackApi& jack = host->getLibrary().api();
    EXPECT_EQ(jackState(other), JackTransportStopped);
    onModel([&] { transport->requestTransportStart(); });
    ASSERT_TRUE(waitForCall(kStarting, 1));
    onModel([&] { transport->transportReadyToStart(); });
    ASSERT_TRUE(waitForCall(kStarted, 1));
    EXPECT_TRUE(waitForJackState(other, JackTransportRolling));
    EXPECT_TRUE(waitForCall(kStarting, 1)) << "announced once";

    onModel([&] { transport->requestTransportStop(); });
    ASSERT_TRUE(waitForCall(kStopped, 1));
    EXPECT_TRUE(waitForJackState(other, JackTransportStopped));
    jack.jack_client_close(other);
}

} // namespace
