// The engine's shutdown lets the in-process plug-in provider go: an instance
// of the installed dpf 3BandEQ made through the provider's proxy leaves with
// the process's host before exit. Kept to the static destructors, it would be
// closed after the plug-in library's own statics (AddressSanitizer reports
// the use after free and the child's exit code is not 0).
#include "engine/plugin/PluginManager.h"
#include "engine/runtime/ActiveProject.h"

#include "pluginhost/core/PluginApi.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostProxy.h"
#include "pluginhost/core/PluginHostRequests.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/vst2/Vst2Plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;

constexpr const char* k3BandEq = "/usr/lib/vst/3BandEQ-vst.so";

class Device final : public engine::PluginHostProxyClient {
public:
    void pluginHostDied(pluginhost::PluginHostProxy&) override {}
};

// The creation's answer, awaited with a bound.
class Answer final : public pluginhost::PluginHostAsyncReplyHandler {
public:
    void cancel() override { answer(false); }
    void onReply(SmartPtr<pluginhost::PluginHostReply>) override { answer(true); }
    void onError(const String&) override { answer(false); }
    bool created()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait_for(lock, std::chrono::seconds(60), [this] { return mAnswered; });
        return mCreated;
    }

private:
    void answer(bool created)
    {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mAnswered = true;
            mCreated = created;
        }
        mCondition.notify_all();
    }
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mAnswered = false;
    bool mCreated = false;
};

class Notifications final : public pluginhost::PluginNotificationsHandler {
public:
    void onNotifications(SmartPtr<pluginhost::PluginNotifications>) override {}
};

// The child's run: the host's loop on a thread as the engine's main thread
// runs it, the instance made through the in-process provider, the engine's
// stop, then an ordinary exit that runs the static destructors.
// Answers the exit code of a failed step, 0 when all went; everything it
// made is let go on return.
int run()
{
    pluginhost::vst2::Vst2PluginApi::install();
    engine::LocalPluginHostProxyProvider& provider = engine::PluginManager::getInstance().getLocalProvider();
    SmartPtr<pluginhost::PluginHost> host = makeRef<pluginhost::PluginHost>(false);
    host->setSampleRate(44100);
    host->setBlockSize(256);
    std::thread loop([host] { host->run(); });
    while (pluginhost::PluginHost::getCurrent() == nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Device device;
    const SmartPtr<pluginhost::PluginHostProxy> proxy = provider.acquireProxy(device);
    const auto answer = makeRef<Answer>();
    proxy->createPluginInstance(pluginhost::PluginApi::VST2, String(k3BandEq), String(), String(), answer,
                                makeRef<Notifications>());
    const bool created = answer->created();
    provider.releaseProxy(device);
    zrv::core::ActiveProject::stopAll();
    host->quit();
    loop.join();
    if (!created) {
        std::fputs("the instance was not created\n", stderr);
        return 3;
    }
    if (provider.getProxy() != nullptr) {
        std::fputs("the in-process provider kept its proxy\n", stderr);
        return 4;
    }
    return 0;
}

[[noreturn]] void runThenExit() { std::exit(run()); }

TEST(PluginShutdownDeathTest, TheEnginesStopLetsTheInProcessInstancesGoBeforeExit)
{
    if (!std::filesystem::exists(k3BandEq))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runThenExit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
