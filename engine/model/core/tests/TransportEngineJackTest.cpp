// The engine program playing a project whose document has a transport, on
// its JACK device, against the stand-in user interface and a JACK server of
// the test's own. jack_transport starting the JACK transport gives
// transport_started once the user interface is ready, and its stop gives
// transport_stopped; the engine's own start request rolls the JACK
// transport; while rolling, the transport's position that the engine
// publishes in the project's shared memory rises.

#include "testing/jack/JackServer.h"
#include "testing/model/EngineConfigurationModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/EnginePeer.h"
#include "testing/peer/Requests.h"
#include "testing/process/ChildProgram.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "standin/zorva_core/EngineSharedMemoryHelper.h"
#include "standin/zorva_core/Transport.h"
#include "standin/zorva_core/ZorvaCoreModule.h"

#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"

#include "base/core/object/Exception.h"

#include <jack/jack.h>
#include <jack/transport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace build = standin::build;
namespace proto = ostrel::protocol;

constexpr int32_t kProject = 5;
constexpr int32_t kTransportClass = 215;
constexpr int32_t kRequestStart = 5807, kStarting = 5808, kReadyToStart = 5812, kStarted = 5811, kRequestStop = 5809,
                  kStopped = 5810;
constexpr int32_t kEngineConnected = 97;
constexpr double kSampleRate = 48000.0;
// 120 quarter notes per minute at 48 kHz.
constexpr double kFramesPerBeat = 24000.0;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the first `what`; empty when it is missing.
std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at == std::string::npos)
        return std::string();
    text.replace(at, what.size(), with);
    return text;
}

// Polls every 2 ms, 20 s at most; answers done().
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

class TransportJackRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFolder = fs::temp_directory_path() / ("vantor-transport-jack-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        try {
            mServer = std::make_unique<standin::JackServer>();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        mObserver = jack_client_open("vantor-transport-observer", JackNoStartServer, nullptr);
        ASSERT_NE(mObserver, nullptr);

        // The project's shared memory, with a record for the transport's
        // position (two doubles: the position in beats and the bar phase).
        const std::string name = "vantor-transport-jack-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mArea = std::make_unique<standin_shm::SharedMemoryArea>(name, 65536, 4);
        mPosition = mArea->allocate(2 * sizeof(double));
        ASSERT_GE(mPosition, 0);
        std::string document = readText(VANTOR_PROJECT_DOCUMENT);
        document = replaced(document, "\"managed_object_ID(14)\": 3,",
                            "\"managed_object_ID(14)\": 3, \"engine_shared_memory_name(7403)\": \"" + name +
                                "\", \"engine_shared_memory_block_size(7405)\": 65536, "
                                "\"engine_shared_memory_num_initial_blocks(7406)\": 4,");
        ASSERT_FALSE(document.empty()) << "the project's root or transport is not where it was";

        std::string configuration = readText(VANTOR_TEST_DATA "/engine-configuration-jack.json");
        configuration = replaced(configuration, "\"active_document_service_id(863)\" : -1",
                                 "\"active_document_service_id(863)\" : " + std::to_string(kProject));
        ASSERT_FALSE(configuration.empty());
        ostrel::core::Model* model = standin::engineConfigurationModel();
        mPeer = std::make_unique<standin::EnginePeer>(standin::readJSON(configuration, model).get(), model);
        base::core::SmartPtr<ostrel::core::ModelObject> project;
        try {
            project = standin::readJSON(document, model);
        } catch (const base::core::Exception& e) {
            FAIL() << e.getMessage().toStdString();
        }
        ASSERT_NE(project, nullptr);
        // The transport's shared-memory helper holds the record's handle.
        std::vector<ostrel::core::ModelObject*> objects;
        project->getAllContainedObjects(objects);
        int32_t lastId = project->getObjectId();
        standin::zrv::core::Transport* transport = nullptr;
        for (ostrel::core::ModelObject* o : objects) {
            lastId = std::max(lastId, o->getObjectId());
            if (auto* t = dynamic_cast<standin::zrv::core::Transport*>(o))
                transport = t;
        }
        ASSERT_NE(transport, nullptr);
        base::core::SmartPtr<ostrel::core::ModelObject> helper =
            standin::zrv::core::ZorvaCoreModule::instance()->getEngineSharedMemoryHelperClass()->makeInstance();
        auto* positionHelper = dynamic_cast<standin::zrv::core::EngineSharedMemoryHelper*>(helper.get());
        ASSERT_NE(positionHelper, nullptr);
        positionHelper->setObjectId(lastId + 1);
        positionHelper->setSharedMemoryIdRaw(mPosition);
        transport->setEngineSharedMemoryHelperRaw(positionHelper);
        mPeer->addProject(kProject, project.get());
        mTransport = mPeer->project(kProject)->mirror().withRoot([](ostrel::core::ModelObject* root) {
            std::vector<ostrel::core::ModelObject*> all;
            root->getAllContainedObjects(all);
            for (ostrel::core::ModelObject* o : all)
                if (o->getClassDefinition()->getKey().mClassId == kTransportClass)
                    return o->getObjectId();
            return -1;
        });
        ASSERT_GT(mTransport, 0);
        const std::vector<std::string> arguments = {VANTOR_ENGINE_PROGRAM, std::to_string(mPeer->port())};
        mEngine = std::make_unique<standin::ChildProgram>(arguments, standin::environmentWith({}),
                                                          (mFolder / "out.txt").string(),
                                                          (mFolder / "err.txt").string(), mFolder.string());
        ASSERT_TRUE(waitFor([&] { return calls(kEngineConnected, -1) >= 1; })) << out() << err() << receivedText();
    }
    void TearDown() override
    {
        if (mPeer)
            mPeer->closeConfigurationLinks();
        if (mEngine) {
            EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 0) << out() << err();
        }
        mEngine.reset();
        if (mPeer)
            mPeer->stop();
        if (mObserver != nullptr)
            jack_client_close(mObserver);
        mServer.reset();
        mArea.reset();
        fs::remove_all(mFolder);
    }

    std::vector<ostrel::core::ModelObject*> sent()
    {
        std::vector<ostrel::core::ModelObject*> requests;
        standin::DocumentPeer* peer = mPeer->project(kProject);
        if (peer == nullptr)
            return requests;
        const std::function<void(ostrel::core::ModelObject*)> open = [&](ostrel::core::ModelObject* r) {
            if (auto* composite = dynamic_cast<proto::CompositeRequest*>(r))
                for (uint64_t i = 0; i < composite->getRequestCount(); ++i)
                    open(composite->getRequest(i));
            else
                requests.push_back(r);
        };
        mReceived = peer->received();
        for (const standin::ReceivedObject& r : mReceived)
            open(r.object.get());
        return requests;
    }
    // Invocations of the operation the engine sent on the object (-1: any).
    size_t calls(int32_t operation, int32_t object)
    {
        size_t n = 0;
        for (ostrel::core::ModelObject* r : sent())
            if (auto* call = dynamic_cast<proto::InvokeOperationRequest*>(r))
                n += call->getOperationId() == operation && (object < 0 || call->getObjectIdAttribute() == object);
        return n;
    }
    bool invoke(int32_t operation) { return project().send(build::invoke(mTransport, operation, {}).get()); }
    standin::DocumentPeer& project() { return *mPeer->project(kProject); }

    // jack_transport reading one command from its input.
    void jackTransport(const std::string& command)
    {
        const standin::JackServer::Result r =
            mServer->run({"/bin/sh", "-c", "printf '" + command + "\\nexit\\n' | jack_transport"});
        ASSERT_EQ(r.code, 0) << command << ": " << r.out << r.err;
    }
    bool rolling() { return jack_transport_query(mObserver, nullptr) == JackTransportRolling; }
    jack_nframes_t transportFrame()
    {
        jack_position_t at{};
        jack_transport_query(mObserver, &at);
        return at.frame;
    }
    // The published position in beats (the record's first double).
    double position() { return mArea->load<double>(mPosition, 0); }

    std::string receivedText()
    {
        std::string text;
        if (standin::DocumentPeer* peer = mPeer->project(kProject))
            for (const standin::ReceivedObject& r : peer->received())
                text += r.json.substr(0, 300) + "\n";
        return text;
    }
    std::string out() const { return readText((mFolder / "out.txt").string()); }
    std::string err() const { return readText((mFolder / "err.txt").string()); }

    fs::path mFolder;
    std::unique_ptr<standin::JackServer> mServer;
    jack_client_t* mObserver = nullptr;
    std::unique_ptr<standin_shm::SharedMemoryArea> mArea;
    int32_t mPosition = -1;
    std::unique_ptr<standin::EnginePeer> mPeer;
    std::unique_ptr<standin::ChildProgram> mEngine;
    std::vector<standin::ReceivedObject> mReceived;
    int32_t mTransport = -1;
};

TEST_F(TransportJackRun, AnotherClientStartsStopsAndLocatesTheJackTransport)
{
    jackTransport("play");
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();

    // The published position rises with the JACK transport's frames.
    const double firstPosition = position();
    const jack_nframes_t firstFrame = transportFrame();
    ASSERT_TRUE(waitFor([&] { return transportFrame() - firstFrame >= kSampleRate / 2; }));
    EXPECT_TRUE(waitFor([&] { return position() > firstPosition + 0.5; })) << firstPosition << " " << position();

    jackTransport("stop");
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
    EXPECT_EQ(calls(kStarted, mTransport), 1u);

    // Stopped, jack_transport's locate moves the JACK transport, and the
    // published position follows it to beat 4 (2 s at 120).
    jackTransport("locate " + std::to_string(static_cast<int>(4 * kFramesPerBeat)));
    EXPECT_TRUE(waitFor([&] { return transportFrame() == static_cast<jack_nframes_t>(4 * kFramesPerBeat); }))
        << transportFrame();
    EXPECT_TRUE(waitFor([&] { return std::fabs(position() - 4.0) < 1e-6; })) << position();
    EXPECT_FALSE(rolling());
}

TEST_F(TransportJackRun, TheEnginesStartRequestRollsTheJackTransport)
{
    EXPECT_FALSE(rolling());
    // The JACK transport starts, and rolls once the user interface is ready
    // (the device holds the JACK transport's sync until then).
    ASSERT_TRUE(invoke(kRequestStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return rolling(); })) << out() << err();
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kRequestStop));
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
    EXPECT_TRUE(waitFor([&] { return !rolling(); }));
}

// The document's tempo (120 quarter notes per minute) drives the position:
// it rises by 2 beats per second of the JACK transport's frames, not by the
// 1.833 of the transport node's first-block tempo of 110.
TEST_F(TransportJackRun, ThePublishedPositionRisesByTwoBeatsPerSecond)
{
    jackTransport("play");
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();
    // Two positions two seconds of the JACK transport's frames apart, the
    // first once the start's latency has passed.
    ASSERT_TRUE(waitFor([&] { return position() >= 1.0; })) << position();
    const double firstPosition = position();
    const jack_nframes_t firstFrame = transportFrame();
    ASSERT_TRUE(waitFor([&] { return transportFrame() - firstFrame >= 2 * kSampleRate; }));
    const double secondPosition = position();
    const jack_nframes_t secondFrame = transportFrame();
    const double seconds = static_cast<double>(secondFrame - firstFrame) / kSampleRate;
    EXPECT_NEAR((secondPosition - firstPosition) / seconds, 2.0, 0.05)
        << firstPosition << " to " << secondPosition << " in " << seconds << " s";
    jackTransport("stop");
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
}

} // namespace
