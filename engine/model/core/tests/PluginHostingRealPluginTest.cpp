// The plug-in device contents with a real plug-in, in the engine's process
// (a plug-in host runs its loop on a thread of the test and the contents take
// the in-process provider) and through the host program (a remote provider
// of a manager of the test's, whose host process is started on the load):
// the stand-in peer records what the engine reports of the installed dpf
// 3BandEQ, which is the same either way, and of the host's death; and of a
// VST 3 fixture of our own in the engine's process.

#include "engine/model/core/tests/PluginDeviceLinkFixture.h"

#include "engine/model/core/plugin/PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/Vst3PluginDeviceParameterAtom.h"

#include "engine/model/core/tests/PluginHostThread.h"
#include "engine/plugin/PluginManager.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/RemotePluginHostProxy.h"
#include "pluginhost/vst2/Vst2Plugin.h"
#include "pluginhost/vst3/Vst3Host.h"
#include "pluginhost/vst3/Vst3Plugin.h"
#include "pluginhost/vst3/Vst3PluginInstance.h"
#include "testing/fake-plugin-host/FakePluginHostRun.h"

#include "ostrel/protocol/values/DoubleProtocolValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using zrv::core::PluginDeviceContents;
using zrv::core_test::link::StderrFile;
using namespace zrv::core_test::plugin_link;
namespace build = standin::build;

constexpr const char* k3BandEq = "/usr/lib/vst/3BandEQ-vst.so";
// How long an answer of a host may take on a loaded machine.
constexpr std::chrono::seconds kBound{60};
constexpr int32_t kLoad = 3138, kLoaded = 6947, kFailedToLoad = 6948, kCrashed = 6949, kComputeText = 10440,
                  kComputedText = 10441, kValueFromPlugin = 5341, kBeginEdit = 2959, kEndEdit = 2960;
constexpr int32_t kHasEditor = 4858, kLatency = 3018, kBeginIo = 5350, kInputBus = 6206, kOutputBus = 6207,
                  kEndIo = 5351, kBeginParameters = 2945, kParameter = 2974, kEndParameters = 4956,
                  kBeginPrograms = 3110, kProgramName = 3111, kEndPrograms = 4957, kKeyNames = 4920;

// Where the contents' instance runs.
struct Where {
    const char* name;
    bool inProcess;
};
void PrintTo(const Where& where, std::ostream* out) { *out << where.name; }

// The remote provider of the out-of-process runs: a manager of the test's
// with the host program and the engine's values a running engine would give.
engine::PluginManager& remoteManager()
{
    static engine::PluginManager manager([] {
        engine::PluginManager::EngineValues values;
        values.sampleRate = 44100;
        values.blockSize = 256;
        return values;
    });
    return manager;
}

SmartPtr<engine::PluginHostProxyProvider> chooseRemote(bool, bool is64Bit, bool dpiAware,
                                                       const base::core::String& group)
{
    return remoteManager().getRemoteProvider(is64Bit ? 1 : 0, dpiAware, group);
}

// The link with bounded waits for what a host's answers make the engine send.
class HostedLink : public PluginDeviceLink {
protected:
    // The last invocation of the operation, once the peer has one.
    SmartPtr<proto::InvokeOperationRequest> waitForOperation(int32_t operation) const
    {
        SmartPtr<proto::InvokeOperationRequest> found;
        standin::waitFor(
            [&] {
                for (const auto& call : invocations())
                    if (call->getOperationId() == operation)
                        found = call;
                return static_cast<bool>(found);
            },
            kBound);
        return found;
    }
    // True once the load was answered, either way.
    bool waitForLoadAnswer() const
    {
        return standin::waitFor(
            [&] {
                for (const auto& call : invocations())
                    if (call->getOperationId() == kLoaded || call->getOperationId() == kFailedToLoad)
                        return true;
                return false;
            },
            kBound);
    }
};

class Hosting : public HostedLink, public ::testing::WithParamInterface<Where> {
protected:
    static void SetUpTestSuite() { pluginhost::vst2::Vst2PluginApi::install(); }
    void SetUp() override
    {
        if (!std::filesystem::exists(k3BandEq))
            GTEST_SKIP() << "dpf-plugins-vst is not installed";
        if (GetParam().inProcess) {
            mHost.emplace(44100, 256);
            PluginDeviceContents::setProviderChooser(nullptr);
        } else {
            mAudio.emplace(4);
            remoteManager().setExecutables(base::core::String(), base::core::String(VANTOR_PLUGIN_HOST_64));
            PluginDeviceContents::setProviderChooser(&chooseRemote);
        }
        PluginDeviceLink::SetUp();
        engine::PluginManager::getInstance().setEngineObjectManager(mClient->getObjectManager());
        remoteManager().setEngineObjectManager(mClient->getObjectManager());
        mServed = true;
    }
    // The document's disposal queues the instance's destruction; the host
    // runs it before its loop ends, with the plug-in's library still there.
    // A host process ends with its provider's last device.
    void TearDown() override
    {
        if (!mServed)
            return;
        PluginDeviceLink::TearDown();
        engine::PluginManager::getInstance().setEngineObjectManager(nullptr);
        remoteManager().setEngineObjectManager(nullptr);
        engine::PluginManager::getInstance().getLocalProvider().shutdownProxy();
        PluginDeviceContents::setProviderChooser(nullptr);
        mHost.reset();
        mAudio.reset();
    }

    // Loads the 3BandEQ into the VST 2 device (allowed in the engine only
    // for the in-process runs) and waits for the load's answer.
    void load(int32_t requestId)
    {
        ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoad,
                                       {int32(requestId), text(k3BandEq), flag(true), flag(false), text(""),
                                        text("group-1"), flag(GetParam().inProcess)})));
        ASSERT_TRUE(waitForLoadAnswer());
    }

    bool mServed = false;
    std::optional<zrv::core_test::PluginHostThread> mHost;
    // This process's plug-in audio memory, which a host process maps.
    std::optional<standin::FakePluginHostRun> mAudio;
};

// Runs of one operation (buses, parameters, program names) as one entry.
std::vector<int32_t> collapsed(const std::vector<SmartPtr<proto::InvokeOperationRequest>>& calls)
{
    std::vector<int32_t> ids;
    for (const auto& call : calls) {
        const int32_t id = call->getOperationId();
        if (ids.empty() || ids.back() != id)
            ids.push_back(id);
    }
    return ids;
}

TEST_P(Hosting, ThreeBandEqDefinesItselfInOrderThenReportsTheLoad)
{
    load(21);
    const std::vector<int32_t> ids = collapsed(invocations());
    const std::vector<int32_t> head = {kHasEditor,     kLatency,     kBeginIo,         kInputBus,  kOutputBus,
                                       kEndIo,         kLatency,     kBeginParameters, kParameter, kEndParameters,
                                       kBeginPrograms, kProgramName, kEndPrograms,     kKeyNames};
    ASSERT_GE(ids.size(), head.size() + 1);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    // Then the load's report (the remote controls the engine sets after it).
    const auto loaded = std::find(ids.begin(), ids.end(), kLoaded);
    ASSERT_NE(loaded, ids.end());
    EXPECT_EQ(loaded - ids.begin(), static_cast<std::ptrdiff_t>(head.size()));
    onChain([](zrv::core::DeviceChain* chain) {
        zrv::core::Vst2PluginDeviceContents* contents = vst2Contents(chain);
        ASSERT_NE(contents, nullptr);
        EXPECT_TRUE(contents->isPluginLoaded());
    });

    // A VST 2 plug-in computes no text from a value: the host's error is
    // logged and the peer gets no answer.
    const StderrFile err;
    const size_t before = invocations().size();
    ASSERT_TRUE(send(build::invoke(mDocument.vst2Parameters[0], kComputeText,
                                   {int32(22), build::value<proto::DoubleProtocolValue>(0.5)})));
    EXPECT_TRUE(standin::waitFor(
        [&] {
            return err.text().find("Could not compute parameter text from normalized value: ") != std::string::npos;
        },
        kBound))
        << err.text();
    const auto calls = invocations();
    for (size_t i = before; i < calls.size(); ++i)
        EXPECT_NE(calls[i]->getOperationId(), kComputedText);
}

// Killing the host process: the contents report plugin_host_crashed under
// the load's request id and hold no proxy, provider or instance any more.
class HostProgramHosting : public Hosting {};

TEST_P(HostProgramHosting, AKilledHostIsReportedWithTheLoadRequestIdAndResetsTheContents)
{
    load(34);
    pid_t pid = -1;
    onChain([&](zrv::core::DeviceChain* chain) {
        zrv::core::Vst2PluginDeviceContents* contents = vst2Contents(chain);
        ASSERT_NE(contents, nullptr);
        ASSERT_TRUE(contents->isPluginLoaded());
        auto* provider = dynamic_cast<engine::RemotePluginHostProxyProvider*>(contents->getHostProxyProvider());
        ASSERT_NE(provider, nullptr);
        auto* proxy = dynamic_cast<pluginhost::RemotePluginHostProxy*>(provider->getProxy());
        ASSERT_NE(proxy, nullptr);
        pid = proxy->getHostProcessId();
    });
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const SmartPtr<proto::InvokeOperationRequest> crashed = waitForOperation(kCrashed);
    ASSERT_NE(crashed.get(), nullptr);
    EXPECT_EQ(int32Argument(*crashed, 0), 34);
    onChain([](zrv::core::DeviceChain* chain) {
        zrv::core::Vst2PluginDeviceContents* contents = vst2Contents(chain);
        ASSERT_NE(contents, nullptr);
        EXPECT_FALSE(contents->isPluginLoaded());
        EXPECT_EQ(contents->getCreatedInstanceId(), -1);
        EXPECT_EQ(contents->getHostProxyProvider(), nullptr);
    });
    EXPECT_EQ(remoteManager().getRemoteProviderCount(), 0u) << "the dead host's provider left the manager";
}

std::string whereName(const ::testing::TestParamInfo<Where>& where) { return where.param.name; }

INSTANTIATE_TEST_SUITE_P(InAndOutOfProcess, Hosting,
                         ::testing::Values(Where{"InProcess", true}, Where{"HostProgram", false}), whereName);
INSTANTIATE_TEST_SUITE_P(OutOfProcess, HostProgramHosting, ::testing::Values(Where{"HostProgram", false}), whereName);

// The VST 3 fixture in the engine's process: a text computed from a value is
// answered with the plug-in's text; an edit in its editor arrives as
// begin_parameter_edit and end_parameter_edit of the contents and the
// value's update_value_from_plugin of the parameter.
class Vst3InProcessHosting : public HostedLink {
protected:
    static void SetUpTestSuite() { pluginhost::Vst3PluginApi::install(); }
    void SetUp() override
    {
        mHost.emplace(44100, 256);
        PluginDeviceContents::setProviderChooser(nullptr);
        PluginDeviceLink::SetUp();
        engine::PluginManager::getInstance().setEngineObjectManager(mClient->getObjectManager());
    }
    void TearDown() override
    {
        PluginDeviceLink::TearDown();
        engine::PluginManager::getInstance().setEngineObjectManager(nullptr);
        engine::PluginManager::getInstance().getLocalProvider().shutdownProxy();
        mHost.reset();
    }

    std::optional<zrv::core_test::PluginHostThread> mHost;
};

TEST_F(Vst3InProcessHosting, TheFixtureComputesTheTextOfAValueAndAnEditorEditReachesThePeer)
{
    // The document's device names another module's class and its first
    // atom another parameter: made the fixture's first class and its
    // parameter 100 "Gain" at index 0.
    onChain([](zrv::core::DeviceChain* chain) {
        zrv::core::Vst3PluginDeviceContents* contents = vst3Contents(chain);
        ASSERT_NE(contents, nullptr);
        contents->setVstDeviceIdRaw(base::core::String());
        auto* gain = dynamic_cast<zrv::core::Vst3PluginDeviceParameterAtom*>(contents->getParameterAt(0));
        ASSERT_NE(gain, nullptr);
        gain->setPluginParamIndexRaw(0);
        gain->setParamIdRaw(100);
    });
    const std::string fixture = std::string(VANTOR_VST3_FIXTURE_DIR) + "/FixtureCombined.vst3";
    ASSERT_TRUE(send(build::invoke(
        mDocument.vst3, kLoad,
        {int32(41), text(fixture.c_str()), flag(true), flag(false), text(""), text("group-1"), flag(true)})));
    ASSERT_TRUE(waitForLoadAnswer());
    for (const auto& call : invocations())
        ASSERT_NE(call->getOperationId(), kFailedToLoad);

    ASSERT_TRUE(send(build::invoke(mDocument.vst3Parameters[0], kComputeText,
                                   {int32(42), build::value<proto::DoubleProtocolValue>(0.75)})));
    const SmartPtr<proto::InvokeOperationRequest> computed = waitForOperation(kComputedText);
    ASSERT_NE(computed.get(), nullptr);
    EXPECT_EQ(int32Argument(*computed, 0), 42);
    EXPECT_EQ(stringArgument(*computed, 1), "high");

    // An edit in the plug-in's editor (on the host's main thread, as an
    // editor's are) reaches the peer.
    int32_t instanceId = -1;
    onChain([&](zrv::core::DeviceChain* chain) { instanceId = vst3Contents(chain)->getPluginInstanceId(); });
    ASSERT_GT(instanceId, 0);
    const size_t before = invocations().size();
    pluginhost::PluginHost::getCurrent()->asyncExec([instanceId] {
        auto* instance = dynamic_cast<pluginhost::Vst3PluginInstance*>(
            pluginhost::PluginHost::getCurrent()->getPluginInstance(instanceId).get());
        if (instance == nullptr)
            return;
        pluginhost::Vst3Host& editor = instance->getVst3Host();
        editor.beginEdit(100);
        editor.performEdit(100, 0.25);
        editor.endEdit(100);
    });
    ASSERT_TRUE(standin::waitFor(
        [&] {
            const auto calls = invocations();
            return calls.size() >= before + 3;
        },
        kBound));
    std::vector<int32_t> edit;
    const auto calls = invocations();
    for (size_t i = before; i < calls.size(); ++i) {
        edit.push_back(calls[i]->getOperationId());
        if (calls[i]->getOperationId() == kValueFromPlugin) {
            EXPECT_EQ(calls[i]->getObjectIdAttribute(), mDocument.vst3Parameters[0]);
            auto* value = dynamic_cast<proto::DoubleProtocolValue*>(calls[i]->getArgument(0));
            ASSERT_NE(value, nullptr);
            EXPECT_DOUBLE_EQ(value->getValue(), 0.25);
        }
    }
    // The atom's value goes out after the contents' two calls of the batch.
    EXPECT_EQ(edit, (std::vector<int32_t>{kBeginEdit, kEndEdit, kValueFromPlugin}));
}

} // namespace
