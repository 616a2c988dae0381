// The engine program playing a project whose document has a transport, on
// the dummy device, against the stand-in user interface: the start
// handshake (request_transport_start, transport_starting, the peer's
// transport_ready_to_start, transport_started), the stop handshake, and
// record written back when a pre-roll ends.

#include "testing/model/EngineConfigurationModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/EnginePeer.h"
#include "testing/peer/Requests.h"
#include "testing/process/ChildProgram.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
constexpr int32_t kTransportClass = 215, kRecord = 1088, kPreRoll = 4864;
constexpr int32_t kRequestStart = 5807, kStarting = 5808, kReadyToStart = 5812, kStarted = 5811, kRequestStop = 5809,
                  kStopped = 5810;
constexpr int32_t kEngineConnected = 97;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at != std::string::npos)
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

// The engine program with the project served under kProject.
class TransportRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFolder = fs::temp_directory_path() / ("vantor-transport-run-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        std::string configuration = readText(VANTOR_TEST_DATA "/engine-configuration-testing.json");
        configuration = replaced(configuration, "\"active_document_service_id(863)\" : -1",
                                 "\"active_document_service_id(863)\" : " + std::to_string(kProject));
        ostrel::core::Model* model = standin::engineConfigurationModel();
        mPeer = std::make_unique<standin::EnginePeer>(standin::readJSON(configuration, model).get(), model);
        base::core::SmartPtr<ostrel::core::ModelObject> project;
        try {
            project = standin::readJSONFile(VANTOR_PROJECT_DOCUMENT, model);
        } catch (const base::core::Exception& e) {
            FAIL() << e.getMessage().toStdString();
        }
        ASSERT_NE(project, nullptr);
        mPeer->addProject(kProject, project.get());
        // The transport's id as the peer's mirror gave it.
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
        mEngine = std::make_unique<standin::ChildProgram>(
            arguments, standin::environmentWith({{"JACK_NO_START_SERVER", "1"}}), (mFolder / "out.txt").string(),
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
        fs::remove_all(mFolder);
    }

    standin::DocumentPeer& project() { return *mPeer->project(kProject); }
    // What the engine sent the project, composites opened, in order.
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
    // The transport's bool changes the engine sent of the property.
    std::vector<bool> changes(int32_t property)
    {
        std::vector<bool> values;
        for (ostrel::core::ModelObject* r : sent())
            if (auto* change = dynamic_cast<proto::BoolValueChangeRequest*>(r))
                if (change->getObjectIdAttribute() == mTransport && change->getPropertyId() == property)
                    values.push_back(change->getValue());
        return values;
    }
    bool invoke(int32_t operation) { return project().send(build::invoke(mTransport, operation, {}).get()); }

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
    std::unique_ptr<standin::EnginePeer> mPeer;
    std::unique_ptr<standin::ChildProgram> mEngine;
    std::vector<standin::ReceivedObject> mReceived; // what sent() looked at, kept alive
    int32_t mTransport = -1;
};

TEST_F(TransportRun, TheStartAndStopHandshakesOnTheDummyDevice)
{
    ASSERT_TRUE(invoke(kRequestStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    EXPECT_EQ(calls(kStarted, mTransport), 0u) << "not before the user interface is ready";
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kRequestStop));
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
    EXPECT_EQ(calls(kStarting, mTransport), 1u);
    EXPECT_EQ(calls(kStarted, mTransport), 1u);
    // A second stop while stopped is no stop.
    ASSERT_TRUE(invoke(kRequestStop));
    ASSERT_TRUE(invoke(kRequestStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 2; })) << out() << err();
    EXPECT_EQ(calls(kStopped, mTransport), 1u);
}

// Armed while stopped with a bar of pre-roll, the transport records from
// the pre-roll's end: the engine writes record back.
TEST_F(TransportRun, RecordArmedWhileStoppedIsWrittenBackWhenThePreRollEnds)
{
    ASSERT_TRUE(project().send(build::attribute<proto::Int32ValueChangeRequest>(mTransport, kPreRoll, 1).get()));
    ASSERT_TRUE(project().send(build::attribute<proto::BoolValueChangeRequest>(mTransport, kRecord, true).get()));
    ASSERT_TRUE(invoke(kRequestStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(waitFor([&] { return !changes(kRecord).empty(); })) << out() << err();
    EXPECT_EQ(changes(kRecord), std::vector<bool>{true});
    ASSERT_TRUE(invoke(kRequestStop));
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
}

} // namespace
