// The engine configuration as the engine program runs it: the audio system
// loaded and the dummy device opened under the rules for rates and block
// sizes, each outcome sent to the user interface, the device closed for
// active id 0, and the process exits of the configuration's link (a broken
// one closes the device first).

#include "engine/runtime/tests/ConfigurationRun.h"

#include "engine/model/engine_configuration/EngineConfiguration.h"

#include "engine/io/audio/IoDevice.h"

#include "engine/processors/ProcessorReports.h"

#include "testing/peer/Requests.h"

#include "ostrel/client/Client.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using runtimetests::ConfigurationRun;
using runtimetests::dummyConfiguration;
using zrv::engine_configuration::EngineConfiguration;

constexpr int32_t kConfiguration = 1, kActiveId = 863;
// The dummy host interface of the testing configuration and its list call.
constexpr int32_t kDummyHostApi = 4, kListDevices = 5645;

// The outcomes of opening and closing, without the device listing.
std::vector<std::string> outcomes(standin::EnginePeer& peer)
{
    std::vector<std::string> found;
    for (const std::string& invocation : peer.invocations())
        if (invocation.rfind("engine_", 0) == 0)
            found.push_back(invocation);
    return found;
}

std::string failed(const std::string& reason) { return "engine_failed_to_open_audio_device(\"" + reason + "\")"; }

struct DeviceCase {
    const char* identifier;
    const char* rate;
    int blockSize;
    std::string outcome; // the invocation the user interface receives
    bool open;
};

TEST(EngineConfiguration, OpensTheDummyDeviceUnderTheRules)
{
    const DeviceCase cases[] = {
        {"testing", "48000.0", 256, "engine_opened_audio_device(48000, 256)", true},
        {"testing", "96000.0", 64, "engine_opened_audio_device(96000, 64)", true},
        {"testing", "32000.0", 256, "engine_opened_audio_device(44100, 256)", true},
        {"testing", "48000.0", 2048, "engine_opened_audio_device(48000, 2048)", true},
        {"testing", "48000.0", 1100, "engine_opened_audio_device(48000, 1100)", true},
        {"testing", "50000.0", 256, failed("Unsupported sample rate: 50000 must be a multiple of 44100Hz or 48000Hz"),
         false},
        {"testing", "48000.0", 16, failed("Unsupported block size: 16 is not in the range 32 to 2048"), false},
        {"testing", "48000.0", 1031, failed("Unsupported block size: 1031 is not in the range 32 to 2048"), false},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " " + c.rate + " " + std::to_string(c.blockSize));
        ConfigurationRun run(dummyConfiguration(c.identifier, c.rate, c.blockSize));
        ASSERT_TRUE(run.peer().waitForInvocation(c.outcome, 10000)) << testing::PrintToString(run.peer().invocations());
        bool open = false;
        ASSERT_TRUE(run.onModel([&](EngineConfiguration& configuration) {
            open = configuration.getOpenDevice() != nullptr && configuration.getOpenDevice()->isOpen();
        }));
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(outcomes(run.peer()).size(), 1u) << testing::PrintToString(outcomes(run.peer()));
    }
}

// A block of 2^31 - 1 frames is refused before the device starts: had it
// started, its thread would sleep a period of 13.5 hours and the refusal's
// stop would hold the model thread that long. The refusal comes (for a
// device whose start fails too, the rule's: it is checked first), and the
// model thread goes on with the next requests.
TEST(EngineConfiguration, AHugeBlockSizeIsRefusedBeforeTheDeviceStartsAndRequestsGoOn)
{
    const std::string refusal = failed("Unsupported block size: 2147483647 is not in the range 32 to 2048");
    for (const char* identifier : {"testing", "error-on-start-processing"}) {
        SCOPED_TRACE(identifier);
        ConfigurationRun run(dummyConfiguration(identifier, "44100.0", 2147483647));
        ASSERT_TRUE(runtimetests::waitFor([&] { return !outcomes(run.peer()).empty(); }));
        EXPECT_EQ(outcomes(run.peer()).front(), refusal);
        for (const int32_t id : {0, -1})
            run.peer().configuration().send(
                standin::build::attribute<ostrel::protocol::Int32ValueChangeRequest>(kConfiguration, kActiveId, id)
                    .get());
        ASSERT_TRUE(runtimetests::waitFor([&] { return outcomes(run.peer()).size() == 2; }))
            << testing::PrintToString(outcomes(run.peer()));
        EXPECT_EQ(outcomes(run.peer()), (std::vector<std::string>{refusal, refusal})) << "opened again, refused again";
        bool open = true;
        ASSERT_TRUE(
            run.onModel([&](EngineConfiguration& configuration) { open = configuration.getOpenDevice() != nullptr; }));
        EXPECT_FALSE(open);
    }
}

// The user interface's permits for the engine's requests in the list tests.
constexpr int32_t kPermits = 2;

// The device lists the engine sent: one begin per list.
size_t listings(const standin::EnginePeer& peer)
{
    const std::vector<std::string> all = peer.invocations();
    return static_cast<size_t>(std::count(all.begin(), all.end(), "begin_adding_selectable_devices_from_engine()"));
}

void askForTheList(ConfigurationRun& run, int32_t hostApi)
{
    ASSERT_TRUE(run.peer().configuration().send(standin::build::invoke(hostApi, kListDevices, {}).get()));
}

// Waits until the configuration's client has dropped so many calls into
// answers on their way and for want of room.
bool waitForDroppedCalls(ConfigurationRun& run, uint64_t coalesced, uint64_t dropped)
{
    return runtimetests::waitFor([&] {
        bool done = false;
        run.onModel([&](EngineConfiguration& configuration) {
            const ostrel::client::Client* client = ostrel::client::Client::getClientForObject(&configuration);
            done =
                client != nullptr && client->getCoalescedCalls() >= coalesced && client->getDroppedCalls() >= dropped;
        });
        return done;
    });
}

// The user interface asks for the devices again and again while it takes
// none of the engine's requests: the asks coalesce into the list on its way
// instead of adding a list each (and the memory to hold it).
TEST(EngineConfiguration, ListRequestsWhileAListIsOnItsWayCoalesceIntoIt)
{
    ConfigurationRun run(dummyConfiguration("testing", "48000.0", 256), "", {}, kPermits);
    ASSERT_TRUE(run.peer().waitForInvocation("engine_opened_audio_device(48000, 256)", 10000));
    const size_t before = listings(run.peer());
    run.peer().configuration().holdPermits(true);
    constexpr size_t kAsks = 40;
    for (size_t i = 0; i < kAsks; ++i)
        askForTheList(run, kDummyHostApi);
    // Two lists may leave on the permits there were; one waits; the rest of
    // the asks go into it.
    ASSERT_TRUE(waitForDroppedCalls(run, kAsks - 3, 0))
        << run.client().getCoalescedCalls() << " coalesced; lists " << listings(run.peer()) - before;
    run.peer().configuration().holdPermits(false);
    // A request after them all: once it arrives, every list has.
    run.peer().configuration().send(
        standin::build::attribute<ostrel::protocol::Int32ValueChangeRequest>(kConfiguration, kActiveId, 0).get());
    ASSERT_TRUE(run.peer().waitForInvocation("engine_closed_audio_device()", 10000));
    const size_t sent = listings(run.peer()) - before;
    EXPECT_GE(sent, 1u);
    EXPECT_LE(sent, 3u) << "lists for " << kAsks << " asks; the ones the held permits let out, and one on its way";
    // Once the list has gone, the next ask gets a list of its own.
    askForTheList(run, kDummyHostApi);
    EXPECT_TRUE(runtimetests::waitFor([&] { return listings(run.peer()) == before + sent + 1; }));
}

// Asks for the lists of more host interfaces than answers may be on their
// way are dropped, counted and logged: the first drop, and the count once
// an ask is taken again.
TEST(EngineConfiguration, ListRequestsBeyondTheQueueOfAnswersOnTheirWayAreDroppedAndCounted)
{
    constexpr size_t kRoom = ostrel::client::Client::MAX_PENDING_ANSWERS;
    constexpr size_t kExtra = kRoom + 5;
    std::string extras;
    for (size_t i = 0; i < kExtra; ++i) {
        const std::string id = std::to_string(100 + i);
        extras += ", { class : \"zorva_preferences.dummy_audio_host_api(3283)\", object_id : " + id +
                  ", data : { \"managed_object_ID(14)\" : " + id + ", \"name(3513)\" : \"Extra " + id + "\" } }";
    }
    const std::string anchor = "\"selected_audio_device(3511)\" : { object_ref : 5 }\n\t\t\t\t\t\t\t}\n\t\t\t\t\t\t}";
    std::string document = dummyConfiguration("testing", "48000.0", 256);
    const size_t at = document.find(anchor);
    ASSERT_NE(at, std::string::npos);
    document.insert(at + anchor.size(), extras);
    ConfigurationRun run(document, "", {}, kPermits);
    ASSERT_TRUE(run.peer().waitForInvocation("engine_opened_audio_device(48000, 256)", 10000));
    standin::DocumentPeer& peer = run.peer().configuration();
    peer.holdPermits(true);
    // Lists of the loaded interface until the user interface holds every
    // permit; the next list waits, and so does every answer after it (the
    // unloaded interfaces' empty ones too).
    for (int i = 0; i < 10 && peer.heldPermits() < kPermits; ++i) {
        const int32_t held = peer.heldPermits();
        askForTheList(run, kDummyHostApi);
        runtimetests::waitFor([&] { return peer.heldPermits() > held; });
    }
    ASSERT_EQ(peer.heldPermits(), kPermits);
    askForTheList(run, kDummyHostApi);
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < kExtra; ++i)
        askForTheList(run, static_cast<int32_t>(100 + i));
    // One answer of the loaded interface waits: room for kRoom - 1 more.
    const bool dropped = waitForDroppedCalls(run, 0, kExtra - (kRoom - 1));
    const std::string whileFull = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(dropped) << run.client().getDroppedCalls() << " dropped\n" << whileFull;
    peer.holdPermits(false);
    EXPECT_NE(whileFull.find("Dropped a call of ask_engine_to_list_selectable_devices on object "), std::string::npos)
        << whileFull;
    run.peer().configuration().send(
        standin::build::attribute<ostrel::protocol::Int32ValueChangeRequest>(kConfiguration, kActiveId, 0).get());
    ASSERT_TRUE(run.peer().waitForInvocation("engine_closed_audio_device()", 10000));
    const size_t lists = listings(run.peer());
    testing::internal::CaptureStderr();
    askForTheList(run, kDummyHostApi);
    const bool listed = runtimetests::waitFor([&] { return listings(run.peer()) > lists; });
    const std::string after = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(listed);
    EXPECT_NE(after.find(std::to_string(kExtra - (kRoom - 1)) +
                         " calls were dropped while the answers on their way filled the queue"),
              std::string::npos)
        << after;
}

TEST(EngineConfiguration, DevicesThatFailToOpenOrStartAreReportedAndNotKept)
{
    for (const char* identifier : {"error-on-open", "error-on-start-processing"}) {
        SCOPED_TRACE(identifier);
        ConfigurationRun run(dummyConfiguration(identifier, "48000.0", 256));
        ASSERT_TRUE(runtimetests::waitFor([&] { return !outcomes(run.peer()).empty(); }));
        const std::string outcome = outcomes(run.peer()).front();
        EXPECT_EQ(outcome.rfind("engine_failed_to_open_audio_device(\"", 0), 0u) << outcome;
        bool open = true;
        ASSERT_TRUE(
            run.onModel([&](EngineConfiguration& configuration) { open = configuration.getOpenDevice() != nullptr; }));
        EXPECT_FALSE(open);
    }
}

TEST(EngineConfiguration, ActiveIdZeroClosesTheDeviceAndMinusOneOpensItAgain)
{
    ConfigurationRun run(dummyConfiguration("testing", "48000.0", 256));
    ASSERT_TRUE(run.peer().waitForInvocation("engine_opened_audio_device(48000, 256)", 10000));
    run.peer().configuration().send(
        standin::build::attribute<ostrel::protocol::Int32ValueChangeRequest>(kConfiguration, kActiveId, 0).get());
    ASSERT_TRUE(run.peer().waitForInvocation("engine_closed_audio_device()", 10000));
    bool open = true;
    ASSERT_TRUE(
        run.onModel([&](EngineConfiguration& configuration) { open = configuration.getOpenDevice() != nullptr; }));
    EXPECT_FALSE(open);
    run.peer().configuration().send(
        standin::build::attribute<ostrel::protocol::Int32ValueChangeRequest>(kConfiguration, kActiveId, -1).get());
    ASSERT_TRUE(runtimetests::waitFor([&] { return outcomes(run.peer()).size() == 3; }));
    EXPECT_EQ(outcomes(run.peer()).back(), "engine_opened_audio_device(48000, 256)");
}

TEST(EngineConfiguration, ARefusedLoginExitsWithOneAndABrokenLinkWithZero)
{
    {
        testing::internal::CaptureStderr();
        ConfigurationRun run(dummyConfiguration("testing", "48000.0", 256), "No engine wanted");
        EXPECT_EQ(ConfigurationRun::waitForExit(), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Failed to log into engine configuration: No engine wanted"), std::string::npos) << err;
    }
    {
        ConfigurationRun run(dummyConfiguration("testing", "48000.0", 256));
        ASSERT_TRUE(run.peer().waitForInvocation("engine_opened_audio_device(48000, 256)", 10000));
        EXPECT_EQ(runtimetests::gExitCode.load(), -1);
        // The device's state is read on the model thread, which opens and
        // closes it.
        base::core::SmartPtr<engine::IoDevice> device;
        bool open = false;
        ASSERT_TRUE(run.onModel([&](EngineConfiguration& configuration) {
            device.reset(configuration.getOpenDevice());
            open = device && device->isOpen();
        }));
        ASSERT_TRUE(open);
        run.peer().closeConfigurationLinks();
        EXPECT_EQ(ConfigurationRun::waitForExit(), 0);
        // The device is closed before the process would exit.
        bool released = false;
        ASSERT_TRUE(run.onModel([&](EngineConfiguration& configuration) {
            open = device->isOpen();
            released = configuration.getOpenDevice() == nullptr;
        }));
        EXPECT_FALSE(open);
        EXPECT_TRUE(released);
    }
}

} // namespace

// The processors' ring is drained by the configuration manager's period,
// document or not: a report from the audio thread reaches the report path.
TEST(EngineConfigurationManager, ThePeriodDrainsTheProcessorsReports)
{
    engine::drainProcessorReports();
    ASSERT_TRUE(engine::reportWithNumber(engine::processorReports(), "Test processor dropped events: ", 7));
    const base::core::SmartPtr<zrv::core::EngineConfigurationObjectManager> manager(
        new zrv::core::EngineConfigurationObjectManager());
    ::testing::internal::CaptureStderr();
    manager->onThreadPeriod();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Test processor dropped events: 7"), std::string::npos) << err;
    EXPECT_EQ(engine::drainProcessorReports(), 0);
}
