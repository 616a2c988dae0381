// The plug-in device contents with a real plug-in in the engine's process:
// a plug-in host runs its loop on a thread of the test, the contents take
// the in-process provider, and the stand-in peer records what the engine
// reports of the installed dpf 3BandEQ.

#include "engine/model/core/tests/PluginDeviceLinkFixture.h"

#include "engine/plugin/PluginManager.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/vst2/Vst2Plugin.h"

#include "ostrel/protocol/values/DoubleProtocolValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using zrv::core::PluginDeviceContents;
using zrv::core_test::link::StderrFile;
using zrv::core_test::link::waitUntil;
using namespace zrv::core_test::plugin_link;
namespace build = standin::build;

constexpr const char* k3BandEq = "/usr/lib/vst/3BandEQ-vst.so";
constexpr int32_t kLoad = 3138, kLoaded = 6947, kFailedToLoad = 6948, kComputeText = 10440, kComputedText = 10441;
constexpr int32_t kHasEditor = 4858, kLatency = 3018, kBeginIo = 5350, kInputBus = 6206, kOutputBus = 6207,
                  kEndIo = 5351, kBeginParameters = 2945, kParameter = 2974, kEndParameters = 4956,
                  kBeginPrograms = 3110, kProgramName = 3111, kEndPrograms = 4957, kKeyNames = 4920;

// The host of the process, its loop on a thread of its own.
class HostThread {
public:
    HostThread()
    {
        mThread = std::thread([this] {
            auto host = base::core::makeRef<pluginhost::PluginHost>(false);
            host->setSampleRate(44100);
            host->setBlockSize(256);
            {
                const std::lock_guard<std::mutex> lock(mMutex);
                mHost = host;
            }
            mReady.notify_all();
            host->run();
        });
        std::unique_lock<std::mutex> lock(mMutex);
        mReady.wait(lock, [this] { return static_cast<bool>(mHost); });
    }
    ~HostThread()
    {
        mHost->quit();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mReady;
    // Held here too: a proxy's shutdown may end the loop before quit is called.
    SmartPtr<pluginhost::PluginHost> mHost;
    std::thread mThread;
};

class InProcessHosting : public PluginDeviceLink {
protected:
    static void SetUpTestSuite() { pluginhost::vst2::Vst2PluginApi::install(); }
    void SetUp() override
    {
        if (std::filesystem::exists(k3BandEq))
            mHost.emplace();
        PluginDeviceContents::setProviderChooser(nullptr);
        PluginDeviceLink::SetUp();
        engine::PluginManager::getInstance().setEngineObjectManager(mClient->getObjectManager());
    }
    // The document's disposal queues the instance's destruction; the host
    // runs it before its loop ends, with the plug-in's library still there.
    void TearDown() override
    {
        PluginDeviceLink::TearDown();
        engine::PluginManager::getInstance().setEngineObjectManager(nullptr);
        engine::PluginManager::getInstance().getLocalProvider().shutdownProxy();
        mHost.reset();
    }

    std::optional<HostThread> mHost;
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

TEST_F(InProcessHosting, ThreeBandEqDefinesItselfInOrderThenReportsTheLoad)
{
    if (!std::filesystem::exists(k3BandEq))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    ASSERT_TRUE(send(
        build::invoke(mDocument.vst2, kLoad,
                      {int32(21), text(k3BandEq), flag(true), flag(false), text(""), text("group-1"), flag(true)})));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& call : invocations())
            if (call->getOperationId() == kLoaded || call->getOperationId() == kFailedToLoad)
                return true;
        return false;
    }));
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
    EXPECT_TRUE(waitUntil([&] {
        return err.text().find("Could not compute parameter text from normalized value: ") != std::string::npos;
    })) << err.text();
    const auto calls = invocations();
    for (size_t i = before; i < calls.size(); ++i)
        EXPECT_NE(calls[i]->getOperationId(), kComputedText);
}

} // namespace
