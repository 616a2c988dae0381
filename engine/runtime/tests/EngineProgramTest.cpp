// The engine program itself against the stand-in user interface in this
// process: the start-up log, the control-surface link, the configuration's
// device, a refused project login retried about a second later, render
// mode's project connection, and how the process ends: the link's end, a
// stop signal, a crash, a kill and what the next start removes of it.

#include "engine/runtime/tests/RuntimeTests.h"

#include "engine/runtime/EngineProcess.h"

#include "testing/model/CommonAtomsModel.h"
#include "testing/peer/Documents.h"
#include "testing/peer/EnginePeer.h"
#include "testing/peer/ProjectMemory.h"
#include "testing/process/ChildProgram.h"

#include "platform/asio/SimulatedDrivers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using runtimetests::dummyConfiguration;
using runtimetests::expectLinesInOrder;
using runtimetests::peerModel;
using runtimetests::readText;
using runtimetests::replaced;
using runtimetests::waitFor;

namespace fs = std::filesystem;

size_t lineCount(const std::string& text)
{
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// One engine program in a working folder of its own.
class EngineProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFolder = fs::temp_directory_path() / ("vantor-engine-test-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override
    {
        mEngine.reset();
        if (mPeer)
            mPeer->stop();
        mPeer.reset();
        mMemory.reset();
        fs::remove_all(mFolder);
    }

    void servePeer(const std::string& configuration, const std::string& refusal = "")
    {
        mPeer = std::make_unique<standin::EnginePeer>(standin::readJSON(configuration, peerModel()).get(), peerModel(),
                                                      0, refusal);
    }
    // Project 1, the first-sound project with the shared memory its
    // document names, active from the start on the dummy device.
    void servePlayingProject()
    {
        ostrel::core::Model* model = peerModel();
        standin::addCommonAtomsModule(model);
        servePeer(dummyConfiguration("testing", "48000.0", 256, 1));
        const SmartPtr<ostrel::core::ModelObject> project =
            standin::readJSONFile(runtimetests::dataPath("first-sound-project.json"), model);
        mMemory = std::make_unique<standin::ProjectMemory>(project.get());
        mPeer->addProject(1, project.get());
    }
    // Connected to the project, whose status record the engine writes.
    bool waitUntilPlaying() const
    {
        return waitFor([&] {
            return out().find("Connected to project 1\n") != std::string::npos && mMemory->changeTimes().size() > 20;
        });
    }
    std::unique_ptr<standin::ChildProgram> startEngine(const std::string& leaf, std::vector<std::string> arguments,
                                                       std::map<std::string, std::string> environment = {}) const
    {
        arguments.insert(arguments.begin(), VANTOR_ENGINE_PROGRAM);
        environment.emplace("JACK_NO_START_SERVER", "1");
        return std::make_unique<standin::ChildProgram>(arguments, standin::environmentWith(environment),
                                                       (mFolder / (leaf + "out.txt")).string(),
                                                       (mFolder / (leaf + "err.txt")).string(), mFolder.string());
    }
    void start(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {})
    {
        mEngine = startEngine("", std::move(arguments), std::move(environment));
    }
    std::string out(const std::string& leaf = "") const { return readText((mFolder / (leaf + "out.txt")).string()); }
    std::string err(const std::string& leaf = "") const { return readText((mFolder / (leaf + "err.txt")).string()); }
    bool crashReportWritten() const { return fs::exists(mFolder / "VANTOR_ENGINE.info"); }
    static bool pluginAudioAreaExists(const standin::ChildProgram& engine)
    {
        return fs::exists("/dev/shm/" + zrv::core::pluginAudioAreaName(engine.pid()));
    }
    // Whether the ended engine left its plug-in audio area behind.
    bool pluginAudioAreaLeft() const { return pluginAudioAreaExists(*mEngine); }

    fs::path mFolder;
    std::unique_ptr<standin::ProjectMemory> mMemory;
    std::unique_ptr<standin::EnginePeer> mPeer;
    std::unique_ptr<standin::ChildProgram> mEngine;
};

TEST_F(EngineProgram, StartsOpensTheDeviceAndEndsWithTheLink)
{
    servePeer(dummyConfiguration("testing", "48000.0", 256));
    start({std::to_string(mPeer->port())});
    ASSERT_TRUE(mPeer->waitForInvocation("engine_opened_audio_device(48000, 256)", 20000)) << out() << err();
    EXPECT_TRUE(waitFor([&] { return mPeer->controlSurfaceLinks() == 1; })) << "the first socket stays open";
    const std::vector<std::string> invocations = mPeer->invocations();
    ASSERT_EQ(invocations.size(), 16u) << testing::PrintToString(invocations);
    EXPECT_EQ(invocations.front().rfind("begin_", 0), 0u) << invocations.front();
    EXPECT_EQ(invocations[14].rfind("finish_", 0), 0u) << invocations[14];
    mPeer->closeConfigurationLinks();
    EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 0) << out() << err();
    EXPECT_FALSE(pluginAudioAreaLeft());
    expectLinesInOrder(out(), {"Detected instruction set: ", "\nRegistering modules...\n",
                               "Connecting to server :" + std::to_string(mPeer->port()) + "\n",
                               "Loading audio system ...\n", "Opening audio device ...\n"});
    EXPECT_FALSE(crashReportWritten());
}

// The ASIO host interface selected, with the layer's test driver registered
// in the key store of the engine's configuration folder and configured by
// the driver file beside it.
TEST_F(EngineProgram, OpensTheRegisteredAsioDriver)
{
    const fs::path config = mFolder / "config";
    const platform::keystore::KeyStore store((config / "vantor-studio" / "keystore").string());
    platform::asio::CLSID clsid;
    ASSERT_EQ(platform::asio::CLSIDFromString("{5A510001-0A51-7E57-8000-000000000064}", &clsid), platform::asio::S_OK);
    std::ofstream((mFolder / "desk.dll").string()) << "simulated";
    platform::asio::registerDriver(store, "Vantor Test ASIO", clsid, (mFolder / "desk.dll").string());
    std::ofstream(platform::asio::SimulatedDrivers::driverFileFor(store))
        << "driver " << platform::asio::clsidText(clsid) << "\n"
        << "  inputs 2\n  outputs 2\n  output-types 18\n  latencies 64 64\n  rates 44100 48000\n"
        << "  message 200 3 0\n"; // a reset request once the engine runs
    std::string configuration = dummyConfiguration("5a510001-0a51-7e57-8000-000000000064", "48000.0", 256);
    configuration = replaced(configuration, "zorva_preferences.dummy_audio_host_api(3283)",
                             "zorva_preferences.asio_audio_host_api(1494)");
    configuration = replaced(configuration, "\"name(3513)\" : \"Dummy\"", "\"name(3513)\" : \"ASIO\"");
    servePeer(configuration);
    start({std::to_string(mPeer->port())}, {{"XDG_CONFIG_HOME", config.string()}});
    ASSERT_TRUE(mPeer->waitForInvocation("engine_opened_audio_device(48000, 256)", 20000)) << out() << err();
    EXPECT_TRUE(mPeer->waitForInvocation("restart_engine()", 20000)) << out() << err();
    mPeer->closeConfigurationLinks();
    EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 0) << out() << err();
    EXPECT_NE(out().find("ASIO reset request\n"), std::string::npos) << out();
    EXPECT_FALSE(crashReportWritten());
}

TEST_F(EngineProgram, ARefusedProjectLoginIsRetriedAboutASecondLater)
{
    servePeer(dummyConfiguration("testing", "48000.0", 256, 42));
    mPeer->refuseProject(42, "Project 42 is still loading");
    start({std::to_string(mPeer->port())});
    ASSERT_TRUE(mPeer->waitForProjectConnections(2, 20000)) << out() << err();
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(mPeer->waitForProjectConnections(3, 20000)) << out() << err();
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - first);
    EXPECT_GE(gap.count(), 800);
    EXPECT_LE(gap.count(), 5000);
    for (const standin::ProjectConnection& connection : mPeer->projectConnections()) {
        EXPECT_EQ(connection.id, 42);
        EXPECT_EQ(connection.firstByte, 1);
        EXPECT_EQ(connection.sampleRate, 48000);
        EXPECT_EQ(connection.blockSize, 256);
    }
    mPeer->closeConfigurationLinks();
    EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 0);
    EXPECT_NE(err().find("Login refused for project 42"), std::string::npos) << err();
    expectLinesInOrder(out(), {"\nOpening audio device ...\n", "Connecting to active project 42...\n"});
}

TEST_F(EngineProgram, RenderModeConnectsToItsProjectAtOnce)
{
    servePeer(dummyConfiguration("testing", "48000.0", 256));
    start({std::to_string(mPeer->port()), "--render", "7", "44100", "512", "/opt/host32", "/opt/host64"});
    ASSERT_TRUE(mPeer->waitForProjectConnections(1, 20000)) << out() << err();
    const standin::ProjectConnection connection = mPeer->projectConnections().front();
    EXPECT_EQ(connection.id, 7);
    EXPECT_EQ(connection.firstByte, 1);
    EXPECT_EQ(connection.sampleRate, 44100);
    EXPECT_EQ(connection.blockSize, 512);
    // The peer has no project 7: the refused login ends render mode with 1.
    EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 1) << out() << err();
    EXPECT_EQ(mPeer->controlSurfaceLinks(), 0u);
    EXPECT_NE(err().find("Login failed: No project 7 is open"), std::string::npos) << err();
}

TEST_F(EngineProgram, FailedConnectionsAndLoginsExitWithOne)
{
    {
        SCOPED_TRACE("nothing listens");
        servePeer(dummyConfiguration("testing", "48000.0", 256));
        const std::string port = std::to_string(mPeer->port());
        mPeer->stop();
        start({port});
        EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 1);
        EXPECT_EQ(lineCount(err()), 1u) << err();
        EXPECT_NE(err().find("Could not connect to the user interface at 127.0.0.1:" + port), std::string::npos)
            << err();
        EXPECT_FALSE(crashReportWritten());
    }
    {
        SCOPED_TRACE("the configuration's login refused");
        servePeer(dummyConfiguration("testing", "48000.0", 256), "Engine not wanted");
        start({std::to_string(mPeer->port())});
        EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 1);
        EXPECT_NE(err().find("Failed to log into engine configuration: Engine not wanted"), std::string::npos) << err();
        EXPECT_FALSE(crashReportWritten());
        EXPECT_FALSE(pluginAudioAreaLeft());
    }
}

TEST_F(EngineProgram, AMalformedPortReachesTheCrashHandler)
{
    start({"12x"});
    const int code = mEngine->wait(std::chrono::seconds(20));
    EXPECT_EQ(code, 128 + SIGABRT) << err();
    EXPECT_TRUE(crashReportWritten());
}

// ---- how a stop ends the engine

// The entries of /dev/shm whose names carry the process id as a whole
// "-PID" part: what a process names after itself.
std::vector<std::string> namedAfter(pid_t pid)
{
    const std::string id = std::to_string(pid);
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        for (size_t at = name.find("-" + id); at != std::string::npos; at = name.find("-" + id, at + 1)) {
            const size_t end = at + 1 + id.size();
            if (end == name.size() || name[end] == '-' || name[end] == '.')
                found.push_back(name);
        }
    }
    return found;
}

// SIGTERM from a launcher and SIGINT from a terminal end a playing engine as
// the end of its link does: the project stopped, the device closed, the
// area's name removed, exit code 0, and nothing of the engine left in
// /dev/shm.
TEST_F(EngineProgram, AStopSignalEndsAPlayingEngineInOrder)
{
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        servePlayingProject();
        start({std::to_string(mPeer->port())});
        ASSERT_TRUE(waitUntilPlaying()) << out() << err();
        ASSERT_TRUE(pluginAudioAreaLeft()) << "the area exists while the engine runs";
        ASSERT_EQ(::kill(mEngine->pid(), signal), 0);
        EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 0) << out() << err();
        EXPECT_FALSE(pluginAudioAreaLeft());
        EXPECT_EQ(namedAfter(mEngine->pid()), std::vector<std::string>{});
        expectLinesInOrder(out(), {"Connected to project 1\n", std::string("Stopping on ") + name + "...\n",
                                   "Closing audio device ...\n"});
        EXPECT_FALSE(crashReportWritten());
        mEngine.reset();
        mPeer->stop();
        mPeer.reset();
        mMemory.reset();
    }
}

// A crash removes the area's name before it writes its report.
TEST_F(EngineProgram, ACrashRemovesThePluginAudioArea)
{
    servePeer(dummyConfiguration("testing", "48000.0", 256));
    start({std::to_string(mPeer->port())});
    ASSERT_TRUE(mPeer->waitForInvocation("engine_opened_audio_device(48000, 256)", 20000)) << out() << err();
    ASSERT_TRUE(pluginAudioAreaLeft());
    ASSERT_EQ(::kill(mEngine->pid(), SIGSEGV), 0);
    EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 128 + SIGSEGV) << out() << err();
    EXPECT_TRUE(crashReportWritten());
    EXPECT_FALSE(pluginAudioAreaLeft());
}

// A killed engine can remove nothing; the next engine's start removes what
// it left, told by the creator's lock, and keeps the area of an engine that
// still runs.
TEST_F(EngineProgram, TheNextStartRemovesTheAreaAKilledEngineLeft)
{
    servePeer(dummyConfiguration("testing", "48000.0", 256));
    const std::string port = std::to_string(mPeer->port());
    start({port});
    ASSERT_TRUE(mPeer->waitForInvocation("engine_opened_audio_device(48000, 256)", 20000)) << out() << err();
    ASSERT_EQ(::kill(mEngine->pid(), SIGKILL), 0);
    EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 128 + SIGKILL);
    ASSERT_TRUE(pluginAudioAreaLeft());

    const std::unique_ptr<standin::ChildProgram> second = startEngine("second-", {port});
    ASSERT_TRUE(waitFor([&] { return pluginAudioAreaExists(*second); })) << out("second-") << err("second-");
    // Removed by the second engine's start, or by that of another test's
    // engine starting at the same moment: so the second's log need not tell.
    EXPECT_FALSE(pluginAudioAreaLeft()) << out("second-");
    const std::unique_ptr<standin::ChildProgram> third = startEngine("third-", {port});
    ASSERT_TRUE(waitFor([&] { return pluginAudioAreaExists(*third); })) << out("third-") << err("third-");
    EXPECT_TRUE(pluginAudioAreaExists(*second)) << "the running engine keeps its area";

    // Both logged in before their links end.
    for (const char* leaf : {"second-", "third-"})
        ASSERT_TRUE(waitFor([&] { return out(leaf).find("Opening audio device ...\n") != std::string::npos; }))
            << leaf << out(leaf) << err(leaf);
    mPeer->closeConfigurationLinks();
    EXPECT_EQ(second->wait(std::chrono::seconds(20)), 0) << out("second-") << err("second-");
    EXPECT_EQ(third->wait(std::chrono::seconds(20)), 0) << out("third-") << err("third-");
    EXPECT_FALSE(pluginAudioAreaExists(*second));
    EXPECT_FALSE(pluginAudioAreaExists(*third));
}

// ---- the control-surface service link

bool anyMessage(const std::vector<standin::surface::EngineMessage>& messages,
                const std::function<bool(const standin::surface::EngineMessage&)>& match)
{
    return std::any_of(messages.begin(), messages.end(), match);
}

TEST_F(EngineProgram, TheControlSurfaceServiceIsServedAtTheTickWithoutAudio)
{
    namespace surface = standin::surface;
    using Message = surface::EngineMessage;
    servePeer(dummyConfiguration("testing", "48000.0", 256));
    start({std::to_string(mPeer->port())});
    ASSERT_TRUE(mPeer->waitForInvocation("engine_opened_audio_device(48000, 256)", 20000)) << out() << err();
    ASSERT_TRUE(waitFor([&] { return mPeer->controlSurfaceLinks() == 1; }));

    ASSERT_TRUE(mPeer->sendToControlSurface(surface::addDummyDevices({"Script In"}, {"Script Out"})));
    ASSERT_TRUE(mPeer->waitForControlSurface(
        [](const std::vector<Message>& m) {
            return anyMessage(m, [](const Message& x) {
                return x.type == 3 && x.inputs == std::vector<std::string>{"Script In"} &&
                       x.outputs == std::vector<std::string>{"Script Out"};
            });
        },
        10000))
        << out() << err();

    const uint32_t noteOn = 0x90 | 60 << 8 | 100 << 16;
    ASSERT_TRUE(mPeer->sendToControlSurface(surface::openInput(0, "Script In")));
    ASSERT_TRUE(mPeer->sendToControlSurface(surface::injectMessage(0, 0x90, 60, 100)));
    ASSERT_TRUE(mPeer->sendToControlSurface(surface::evaluateExpression(0x90, 60, 100, {3, 23, 21, 0x90})));
    EXPECT_TRUE(mPeer->waitForControlSurface(
        [&](const std::vector<Message>& m) {
            return anyMessage(
                       m,
                       [&](const Message& x) {
                           return x.type == 1 && x.values == std::vector<int32_t>{0, 1, static_cast<int32_t>(noteOn)};
                       }) &&
                   anyMessage(m, [](const Message& x) { return x.type == 7 && x.values == std::vector<int32_t>{1}; });
        },
        10000))
        << out() << err();
    EXPECT_FALSE(mPeer->controlSurfaceStreamBroken());

    mPeer->closeConfigurationLinks();
    EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 0) << out() << err();
    EXPECT_FALSE(crashReportWritten());
}

TEST_F(EngineProgram, AMalformedServiceMessageClosesOnlyTheServiceLink)
{
    namespace surface = standin::surface;
    servePeer(dummyConfiguration("testing", "48000.0", 256));
    start({std::to_string(mPeer->port())});
    ASSERT_TRUE(mPeer->waitForInvocation("engine_opened_audio_device(48000, 256)", 20000)) << out() << err();
    ASSERT_TRUE(waitFor([&] { return mPeer->controlSurfaceLinks() == 1; }));

    ASSERT_TRUE(mPeer->sendToControlSurface(surface::closeOutput(3)));
    ASSERT_TRUE(mPeer->sendToControlSurface(surface::undefinedType(8)));
    ASSERT_TRUE(waitFor([&] { return mPeer->closedControlSurfaceLinks() == 1; })) << out() << err();
    ASSERT_TRUE(waitFor([&] { return err().find("Unknown message type 8") != std::string::npos; }));
    const std::string log = err();
    EXPECT_NE(log.find("MIDI service link closed: Unknown message type 8 last message type: 5\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Illegal state"), std::string::npos) << log;

    // The configuration's link is untouched: its end still ends the engine
    // with 0, and nothing crashed meanwhile.
    mPeer->closeConfigurationLinks();
    EXPECT_EQ(mEngine->wait(std::chrono::seconds(20)), 0) << out() << err();
    EXPECT_FALSE(crashReportWritten());
}

} // namespace
