// The fixture base of the tests that run the engine program against the
// stand-in user interface: a folder of the test's own for the program's
// output, the engine peer serving a project, the program started on the
// peer's port, and what the engine sent the project.
//
//     class TransportRun : public engine_run_test::EngineProgramRun {
//         void SetUp() override { makeFolder("vantor-transport-run"); servePeer(configurationFile); ...;
//                                 startEngine(program, project, environment); }
//     };
#pragma once

#include "testing/model/EngineConfigurationModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/EnginePeer.h"
#include "testing/peer/Requests.h"
#include "testing/process/ChildProgram.h"

#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"

#include "standin/zorva_core/EngineSharedMemoryHelper.h"
#include "standin/zorva_core/Transport.h"
#include "standin/zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace engine_run_test {

constexpr int32_t kProject = 5;
constexpr int32_t kTransportClass = 215;
constexpr int32_t kRequestStart = 5807, kStarting = 5808, kReadyToStart = 5812, kStarted = 5811, kRequestStop = 5809,
                  kStopped = 5810;
constexpr int32_t kEngineConnected = 97;

using standin::readText;

// Replaces the first `what`; empty when it is missing.
inline std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at == std::string::npos)
        return std::string();
    text.replace(at, what.size(), with);
    return text;
}

// Polls every 2 ms, 20 s at most; answers done().
inline bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// The project document's text with its root (managed object 3) naming a
// shared-memory area `name` (four blocks of 64 KiB); empty when the root is
// not where it was.
inline std::string withSharedMemoryArea(const std::string& document, const std::string& name)
{
    return replaced(document, "\"managed_object_ID(14)\": 3,",
                    "\"managed_object_ID(14)\": 3, \"engine_shared_memory_name(7403)\": \"" + name +
                        "\", \"engine_shared_memory_block_size(7405)\": 65536, "
                        "\"engine_shared_memory_num_initial_blocks(7406)\": 4,");
}

// A new shared-memory helper holding the record's handle, its object id
// past every id of the project; null when it could not be made.
inline base::core::SmartPtr<standin::zrv::core::EngineSharedMemoryHelper>
newSharedMemoryHelper(ostrel::core::ModelObject* project, int32_t record)
{
    std::vector<ostrel::core::ModelObject*> objects;
    project->getAllContainedObjects(objects);
    int32_t lastId = project->getObjectId();
    for (ostrel::core::ModelObject* o : objects)
        lastId = std::max(lastId, o->getObjectId());
    const base::core::SmartPtr<ostrel::core::ModelObject> made =
        standin::zrv::core::ZorvaCoreModule::instance()->getEngineSharedMemoryHelperClass()->makeInstance();
    base::core::SmartPtr<standin::zrv::core::EngineSharedMemoryHelper> helper(
        dynamic_cast<standin::zrv::core::EngineSharedMemoryHelper*>(made.get()));
    if (helper != nullptr) {
        helper->setObjectId(lastId + 1);
        helper->setSharedMemoryIdRaw(record);
    }
    return helper;
}

// Gives the project's transport a shared-memory helper holding the handle
// of its position record (two doubles: the position in beats and the bar
// phase). Call it inside ASSERT_NO_FATAL_FAILURE.
inline void givePositionRecord(ostrel::core::ModelObject* project, int32_t record)
{
    std::vector<ostrel::core::ModelObject*> objects;
    project->getAllContainedObjects(objects);
    standin::zrv::core::Transport* transport = nullptr;
    for (ostrel::core::ModelObject* o : objects)
        if (auto* t = dynamic_cast<standin::zrv::core::Transport*>(o))
            transport = t;
    ASSERT_NE(transport, nullptr);
    const auto helper = newSharedMemoryHelper(project, record);
    ASSERT_NE(helper, nullptr);
    transport->setEngineSharedMemoryHelperRaw(helper.get());
}

class EngineProgramRun : public ::testing::Test {
protected:
    // The program's ended (its exit code checked), the peer stopped, the
    // folder removed.
    void TearDown() override
    {
        stopEngine();
        std::filesystem::remove_all(mFolder);
    }

    // A fresh folder named after prefix, the process and the test.
    void makeFolder(const std::string& prefix)
    {
        mFolder =
            std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
    }
    // The engine peer over the configuration file, made to serve kProject.
    // Call it inside ASSERT_NO_FATAL_FAILURE.
    // edits: further (what, with) replacements of the configuration's text.
    void servePeer(const std::string& configurationFile,
                   const std::vector<std::pair<std::string, std::string>>& edits = {})
    {
        std::string configuration = replaced(readText(configurationFile), "\"active_document_service_id(863)\" : -1",
                                             "\"active_document_service_id(863)\" : " + std::to_string(kProject));
        for (const auto& [what, with] : edits)
            configuration = replaced(configuration, what, with);
        ASSERT_FALSE(configuration.empty()) << configurationFile;
        ostrel::core::Model* model = standin::engineConfigurationModel();
        mPeer = std::make_unique<standin::EnginePeer>(standin::readJSON(configuration, model).get(), model);
    }
    // The project served under kProject, the transport's id as the peer's
    // mirror gave it, and the program started on the peer's port; waits for
    // the engine to connect. Call it inside ASSERT_NO_FATAL_FAILURE.
    void startEngine(const std::string& program, ostrel::core::ModelObject* served,
                     const std::map<std::string, std::string>& environment)
    {
        mPeer->addProject(kProject, served);
        mTransport = objectOfClass(kTransportClass);
        ASSERT_GT(mTransport, 0);
        const std::vector<std::string> arguments = {program, std::to_string(mPeer->port())};
        mEngine = std::make_unique<standin::ChildProgram>(arguments, standin::environmentWith(environment),
                                                          (mFolder / "out.txt").string(),
                                                          (mFolder / "err.txt").string(), mFolder.string());
        ASSERT_TRUE(waitFor([&] { return calls(kEngineConnected, -1) >= 1; })) << out() << err() << receivedText();
    }
    // The links closed, the program's end awaited (exit code 0), the peer
    // stopped; again without effect.
    void stopEngine()
    {
        if (mPeer)
            mPeer->closeConfigurationLinks();
        if (mEngine) {
            EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 0) << out() << err();
        }
        mEngine.reset();
        if (mPeer)
            mPeer->stop();
    }

    standin::DocumentPeer& project() { return *mPeer->project(kProject); }
    // The id of the first object of the class in the peer's mirror of the
    // project, -1 for none.
    int32_t objectOfClass(int32_t classId)
    {
        return project().mirror().withRoot([&](ostrel::core::ModelObject* root) {
            std::vector<ostrel::core::ModelObject*> all;
            root->getAllContainedObjects(all);
            for (ostrel::core::ModelObject* o : all)
                if (o->getClassDefinition()->getKey().mClassId == classId)
                    return o->getObjectId();
            return -1;
        });
    }
    // What the engine sent the project, composites opened, in order.
    std::vector<ostrel::core::ModelObject*> sent()
    {
        std::vector<ostrel::core::ModelObject*> requests;
        standin::DocumentPeer* peer = mPeer->project(kProject);
        if (peer == nullptr)
            return requests;
        const std::function<void(ostrel::core::ModelObject*)> open = [&](ostrel::core::ModelObject* r) {
            if (auto* composite = dynamic_cast<ostrel::protocol::CompositeRequest*>(r))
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
            if (auto* call = dynamic_cast<ostrel::protocol::InvokeOperationRequest*>(r))
                n += call->getOperationId() == operation && (object < 0 || call->getObjectIdAttribute() == object);
        return n;
    }
    bool invoke(int32_t operation) { return project().send(standin::build::invoke(mTransport, operation, {}).get()); }

    std::string receivedText()
    {
        std::string text;
        if (mPeer)
            if (standin::DocumentPeer* peer = mPeer->project(kProject))
                for (const standin::ReceivedObject& r : peer->received())
                    text += r.json.substr(0, 300) + "\n";
        return text;
    }
    std::string out() const { return readText((mFolder / "out.txt").string()); }
    std::string err() const { return readText((mFolder / "err.txt").string()); }

    std::filesystem::path mFolder;
    std::unique_ptr<standin::EnginePeer> mPeer;
    std::unique_ptr<standin::ChildProgram> mEngine;
    std::vector<standin::ReceivedObject> mReceived; // what sent() looked at, kept alive
    int32_t mTransport = -1;
};

} // namespace engine_run_test
