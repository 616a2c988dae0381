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

#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using runtimetests::ConfigurationRun;
using runtimetests::dummyConfiguration;
using zrv::engine_configuration::EngineConfiguration;

constexpr int32_t kConfiguration = 1, kActiveId = 863;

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
