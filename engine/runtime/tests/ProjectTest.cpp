// The active project in this process: the configuration names a project,
// the engine connects to it with its device's format, builds the project's
// engine on the document's root and plays it; a switch to another project
// disconnects the first one in order before connecting the next, and
// active id 0 stops the project and closes the device.

#include "engine/runtime/tests/ConfigurationRun.h"
#include "engine/runtime/tests/model/TestProject.h"

#include "engine/runtime/ActiveProject.h"
#include "engine/runtime/EngineClients.h"

#include "engine/io/audio/Engine.h"
#include "engine/media/MediaQueue.h"

#include "testing/peer/Requests.h"

#include "zorva_runtime_test/ZorvaRuntimeTestModule.h"

#include "standin/zorva_runtime_test/ZorvaRuntimeTestModule.h"

#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using runtimetests::ConfigurationRun;
using runtimetests::dummyConfiguration;
using runtimetests::waitFor;
using zrv::engine_configuration::EngineConfiguration;
using zrv::runtime_test::TestProject;

constexpr int32_t kConfiguration = 1, kActiveId = 863;

// The engine's model with the test module added once.
void addTestModule()
{
    if (zrv::runtime_test::ZorvaRuntimeTestModule::instance() == nullptr)
        ostrel::core::addNewModule<zrv::runtime_test::ZorvaRuntimeTestModule>(runtimetests::engineModel());
}

// The peer's model of the test project (a model of its own).
ostrel::core::Model* projectPeerModel()
{
    static const SmartPtr<ostrel::core::Model> model = [] {
        const SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        ostrel::core::addNewModule<standin::zrv::runtime_test::ZorvaRuntimeTestModule>(m.get());
        return m;
    }();
    return model.get();
}

SmartPtr<ostrel::core::ModelObject> projectDocument()
{
    return standin::readJSON(R"json({ class : "zorva_runtime_test.test_project(9201)", object_id : 1,
        data : { "managed_object_ID(14)" : 1 } })json",
                             projectPeerModel());
}

// What the model thread sees of the project client.
struct ProjectState {
    int32_t id = 0;
    bool engine = false;
    int32_t state = -1;
    size_t blocks = 0;
};

ProjectState projectState(ConfigurationRun& run)
{
    ProjectState state;
    run.onModel([&](EngineConfiguration&) {
        zrv::core::EngineDocumentClient* client = zrv::core::ActiveProject::projectClient();
        if (client == nullptr)
            return;
        state.id = client->getProjectId();
        if (zrv::core::ZorvaEngine* engine = client->getEngine()) {
            state.engine = true;
            state.state = engine->getState();
            if (auto* project = dynamic_cast<TestProject*>(client->getRootObject()))
                state.blocks = project->blocks();
        }
    });
    return state;
}

void setActive(ConfigurationRun& run, int32_t id)
{
    run.peer().configuration().send(
        standin::build::attribute<ostrel::protocol::Int32ValueChangeRequest>(kConfiguration, kActiveId, id).get());
}

TEST(ActiveProject, ConnectsPlaysAndSwitchesInOrder)
{
    addTestModule();
    testing::internal::CaptureStdout();
    {
        ConfigurationRun run(dummyConfiguration("testing", "48000.0", 256, 42), "", [](standin::EnginePeer& peer) {
            peer.addProject(42, projectDocument().get(), projectPeerModel());
            peer.addProject(43, projectDocument().get(), projectPeerModel());
        });
        ASSERT_TRUE(run.peer().waitForProjectConnections(1, 10000));
        const standin::ProjectConnection first = run.peer().projectConnections().front();
        EXPECT_EQ(first.id, 42);
        EXPECT_EQ(first.firstByte, 1);
        EXPECT_EQ(first.sampleRate, 48000);
        EXPECT_EQ(first.blockSize, 256);
        ASSERT_TRUE(waitFor([&] {
            const ProjectState s = projectState(run);
            return s.id == 42 && s.engine && s.state == engine::kEngineRunning && s.blocks > 10;
        })) << "blocks reach the project's root node";

        setActive(run, 43);
        ASSERT_TRUE(run.peer().waitForProjectConnections(2, 10000));
        EXPECT_EQ(run.peer().projectConnections()[1].id, 43);
        ASSERT_TRUE(waitFor([&] {
            const ProjectState s = projectState(run);
            return s.id == 43 && s.engine && s.blocks > 10;
        }));
        EXPECT_EQ(zrv::core::ActiveProject::disconnectingId(), -1);

        setActive(run, 0);
        ASSERT_TRUE(run.peer().waitForInvocation("engine_closed_audio_device()", 10000));
        EXPECT_EQ(projectState(run).id, 0) << "no project client is left";
    }
    runtimetests::expectLinesInOrder(
        testing::internal::GetCapturedStdout(),
        {"Connecting to active project 42...\n", "Connected to project 42\n", "Set active project to 43\n",
         "Disconnecting from project 42...\n", "Stopped project client\n", "Test project deleted\n",
         "Project disconnecting from has been deleted\n", "Disconnected from project 42\n",
         "Connecting to active project 43...\n", "Connected to project 43\n", "Set active project to 0\n",
         "Disconnecting from project 43...\n", "Stopped project client\n", "Test project deleted\n",
         "Project disconnecting from has been deleted\n", "Disconnected from project 43\n",
         "Closing audio device ...\n"});
}

// A switch away from an engine the stall watchdog set idle (state 0, the
// running flag cleared): the old document still goes, so the switch
// finishes and the next project connects and plays on the same device.
// (AddressSanitizer: the device, still calling, never reaches the deleted
// engine.)
TEST(ActiveProject, ASwitchAwayFromAStalledEngineFinishes)
{
    addTestModule();
    testing::internal::CaptureStdout();
    {
        ConfigurationRun run(dummyConfiguration("testing", "48000.0", 256, 42), "", [](standin::EnginePeer& peer) {
            peer.addProject(42, projectDocument().get(), projectPeerModel());
            peer.addProject(43, projectDocument().get(), projectPeerModel());
        });
        ASSERT_TRUE(run.peer().waitForProjectConnections(1, 10000));
        ASSERT_TRUE(waitFor([&] {
            const ProjectState s = projectState(run);
            return s.id == 42 && s.engine && s.blocks > 10;
        }));
        run.onModel([&](EngineConfiguration&) {
            zrv::core::ZorvaEngine* engine = zrv::core::ActiveProject::projectClient()->getEngine();
            engine->setState(engine::kEngineIdle);
            engine::Engine::setRunning(false);
        });

        setActive(run, 43);
        ASSERT_TRUE(run.peer().waitForProjectConnections(2, 10000)) << "the switch never finished";
        EXPECT_EQ(run.peer().projectConnections()[1].id, 43);
        ASSERT_TRUE(waitFor([&] {
            const ProjectState s = projectState(run);
            return s.id == 43 && s.engine && s.state == engine::kEngineRunning && s.blocks > 10;
        }));
        EXPECT_EQ(zrv::core::ActiveProject::disconnectingId(), -1);
    }
    runtimetests::expectLinesInOrder(testing::internal::GetCapturedStdout(),
                                     {"Disconnecting from project 42...\n", "Stopped project client\n",
                                      "Test project deleted\n", "Project disconnecting from has been deleted\n",
                                      "Disconnected from project 42\n", "Connected to project 43\n"});
}

// The continuation runs inside the document's destructor: a configuration
// manager without its thread (the process ending) neither ends the process
// nor throws out of it.
TEST(ActiveProject, TheContinuationThrowsNothingWhenItsManagerHasNoThread)
{
    const SmartPtr<ostrel::core::DefaultObjectManager> manager(new ostrel::core::DefaultObjectManager());
    zrv::engine_configuration::AfterOldDocumentDeletedRunnable continuation(manager.get(), 42);
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(continuation.run());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Project disconnecting from has been deleted"),
              std::string::npos);
}

// The project's engine drives the process's media queue: its thread runs
// for the real-time device and ends with everything else.
TEST(ActiveProject, TheProjectsEngineDrivesTheProcessMediaQueue)
{
    addTestModule();
    engine::MediaQueue& media = engine::processMediaQueue();
    {
        ConfigurationRun run(dummyConfiguration("real-time", "48000.0", 256, 42), "", [](standin::EnginePeer& peer) {
            peer.addProject(42, projectDocument().get(), projectPeerModel());
        });
        ASSERT_TRUE(run.peer().waitForProjectConnections(1, 10000));
        ASSERT_TRUE(waitFor([&] {
            const ProjectState s = projectState(run);
            return s.id == 42 && s.engine && s.blocks > 0;
        }));
        engine::MediaQueueControl* driven = nullptr;
        run.onModel([&](EngineConfiguration&) {
            if (zrv::core::EngineDocumentClient* client = zrv::core::ActiveProject::projectClient())
                driven = client->getEngine()->getMediaQueue();
        });
        EXPECT_EQ(driven, &media);
        EXPECT_TRUE(media.isRunning());
    }
    EXPECT_FALSE(media.isRunning()) << "stopping everything stops the media queue's thread";
}

TEST(ActiveProject, ARefusedLoginDropsTheClientAndRetries)
{
    addTestModule();
    ConfigurationRun run(dummyConfiguration("testing", "48000.0", 256, 42), "",
                         [](standin::EnginePeer& peer) { peer.refuseProject(42, "Not yet"); });
    ASSERT_TRUE(run.peer().waitForProjectConnections(2, 10000));
    EXPECT_EQ(projectState(run).engine, false);
    // Once the project is there, the next retry connects and plays it.
    run.peer().addProject(42, projectDocument().get(), projectPeerModel());
    ASSERT_TRUE(waitFor([&] {
        const ProjectState s = projectState(run);
        return s.id == 42 && s.engine && s.blocks > 0;
    }));
}

} // namespace
