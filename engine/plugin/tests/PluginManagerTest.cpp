// The plug-in manager and its providers: keys, sharing one proxy between
// devices, when a host is kept and when it goes, and host deaths on and off
// the model thread (remote hosts are fake-plugin-host processes).
#include "engine/plugin/PluginManager.h"

#include "testing/fake-plugin-host/FakePluginHostRun.h"

#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "pluginhost/core/LocalPluginHostProxy.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequests.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using engine::PluginManager;
using pluginhost::PluginHostProxy;

// Collects the death notices a provider sends to a device. The mutex is needed because a test
// thread polls deaths() while the model thread may be adding one.
class RecordingDevice final : public engine::PluginHostProxyClient {
public:
    void pluginHostDied(PluginHostProxy& deadProxy) override
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mDeaths.push_back(&deadProxy);
    }
    std::vector<PluginHostProxy*> deaths() const
    {
        // The list is copied under the lock, so the caller compares a snapshot that later notices
        // can't change.
        const std::lock_guard<std::mutex> lock(mMutex);
        return mDeaths;
    }

private:
    mutable std::mutex mMutex;
    std::vector<PluginHostProxy*> mDeaths;
};

// Passed to PluginManager as a function. The sharing test expects these same values in the host's
// argument list, so a change here must be made there too.
PluginManager::EngineValues testEngineValues()
{
    PluginManager::EngineValues values;
    values.sampleRate = 48000;
    values.blockSize = 128;
    values.audioDeviceKind = 8;
    values.audioDeviceText1 = String("system");
    values.audioDeviceText2 = String("JACK");
    return values;
}

TEST(RemoteProviderKey, JoinsGroupBitnessAndDpiMode)
{
    struct Case {
        int32_t is64Bit;
        bool dpiAware;
        const char* key;
    };
    // The order of the parts is fixed: group, then -32 for a 32-bit host, then -dpi-aware. A
    // 64-bit host without DPI awareness adds nothing, so {1, false} with "g" stays "g".
    const Case cases[] = {{1, false, "g"}, {0, false, "g-32"}, {0, true, "g-32-dpi-aware"}, {1, true, "g-dpi-aware"}};
    for (const Case& c : cases)
        EXPECT_EQ(engine::makeRemoteProviderKey(c.is64Bit, c.dpiAware, String("g")).toStdString(), c.key);
}

// A provider over proxies that are never started: proxyDied and the
// release rules without host processes.
class CountingProvider final : public engine::MultiDevicePluginHostProxyProvider {
public:
    // Stands in for a host connection. It stores each request's type and answers with an empty
    // reference, which lets a test see what the provider sent.
    class StubProxy final : public PluginHostProxy {
    public:
        void forgetPluginInstance(int32_t) override {}
        SmartPtr<pluginhost::PluginAudioContext> createAudioContext(int32_t, pluginhost::PluginIOState&) override
        {
            return {};
        }
        SmartPtr<pluginhost::PluginHostReply> sendRequest(SmartPtr<pluginhost::PluginHostRequest> request,
                                                          SmartPtr<pluginhost::PluginHostAsyncReplyHandler>) override
        {
            requests.push_back(request->getType());
            return {};
        }
        std::vector<int32_t> requests;
    };

    SmartPtr<PluginHostProxy> createProxy() override
    {
        ++created;
        return makeRef<StubProxy>();
    }
    void onProxyReleased() override { ++released; }

    int32_t created = 0;
    int32_t released = 0;
};

TEST(MultiDeviceProvider, ADeathOfAReplacedProxyChangesNothing)
{
    const auto provider = makeRef<CountingProvider>();
    RecordingDevice first;
    RecordingDevice second;
    // Holding this reference past the death keeps the old proxy's address in use, so the later
    // check that the new proxy differs can't fail through address reuse.
    const SmartPtr<PluginHostProxy> old = provider->acquireProxy(first);
    EXPECT_EQ(provider->acquireProxy(second).get(), old.get());
    provider->acquireProxy(second); // no duplicate
    EXPECT_EQ(provider->getDeviceCount(), 2u);
    EXPECT_EQ(provider->created, 1);

    // The death of the current proxy notifies both devices and also removes them. A device that
    // wants to go on must acquire again, as first does below.
    provider->proxyDied(*old);
    EXPECT_EQ(first.deaths(), std::vector<PluginHostProxy*>{old.get()});
    EXPECT_EQ(second.deaths(), std::vector<PluginHostProxy*>{old.get()});
    EXPECT_EQ(provider->getProxy(), nullptr);
    EXPECT_EQ(provider->getDeviceCount(), 0u);
    EXPECT_EQ(provider->released, 1);

    const SmartPtr<PluginHostProxy> current = provider->acquireProxy(first);
    EXPECT_NE(current.get(), old.get());
    // A second, late notice for the old proxy. The provider has to compare it with the proxy it
    // holds now; otherwise first would lose its new proxy and released would reach 2 too early.
    provider->proxyDied(*old);
    EXPECT_EQ(provider->getProxy(), current.get());
    EXPECT_EQ(first.deaths().size(), 1u);
    EXPECT_EQ(provider->released, 1);

    // A device that is not there changes nothing; the last one shuts down.
    provider->releaseProxy(second);
    EXPECT_EQ(provider->getProxy(), current.get());
    provider->releaseProxy(first);
    EXPECT_EQ(provider->getProxy(), nullptr);
    // Exactly one shutdown request, so the release by second, which was no longer registered, sent
    // nothing. The cast holds because createProxy makes only StubProxy objects.
    EXPECT_EQ(static_cast<CountingProvider::StubProxy&>(*current).requests,
              std::vector<int32_t>{pluginhost::ShutdownRequest::TYPE});
    // One release came from the death and one from the last device leaving; the stale notice added
    // none.
    EXPECT_EQ(provider->released, 2);
}

// The local provider differs from the remote one here: losing its last device leaves the proxy in
// place, and only shutdownProxy clears it.
TEST(LocalProvider, KeepsItsProxyWhenTheLastDeviceLeaves)
{
    PluginManager manager(testEngineValues);
    RecordingDevice device;
    EXPECT_THROW(manager.getLocalProvider().acquireProxy(device), base::core::IOException); // no host yet
    EXPECT_EQ(manager.getLocalProvider().getProxy(), nullptr);

    // The same acquireProxy call that threw above succeeds once a PluginHost object exists, so the
    // failed attempt must leave no state behind.
    const auto host = makeRef<pluginhost::PluginHost>();
    const SmartPtr<PluginHostProxy> proxy = manager.getLocalProvider().acquireProxy(device);
    EXPECT_NE(dynamic_cast<pluginhost::LocalPluginHostProxy*>(proxy.get()), nullptr);
    manager.getLocalProvider().releaseProxy(device);
    EXPECT_EQ(manager.getLocalProvider().getProxy(), proxy.get());
    manager.getLocalProvider().shutdownProxy();
    EXPECT_EQ(manager.getLocalProvider().getProxy(), nullptr);
}

// Only the 64-bit path leads to a program that runs. The 32-bit path doesn't exist, which gives
// the tests a host that fails to start.
class RemoteProviderTest : public ::testing::Test {
protected:
    RemoteProviderTest() : manager(testEngineValues)
    {
        manager.setExecutables(String("/nonexistent/host32"), String(standin::fakePluginHostProgram()));
    }

    // Declared before manager so that it is destroyed after it: the fake host's run is still there
    // while the manager is torn down.
    standin::FakePluginHostRun run{2};
    PluginManager manager;
};

TEST_F(RemoteProviderTest, DevicesOfOneGroupShareAHostUntilTheLastLeaves)
{
    const auto provider = manager.getRemoteProvider(1, false, String("g"));
    EXPECT_EQ(manager.getRemoteProvider(1, false, String("g")).get(), provider.get());
    // Asking for a provider registers it under its key without starting a host. That is why g-32
    // can be found below although its executable is missing.
    EXPECT_NE(manager.getRemoteProvider(0, false, String("g")).get(), provider.get());
    EXPECT_EQ(manager.findRemoteProvider(String("g")), provider.get());
    EXPECT_NE(manager.findRemoteProvider(String("g-32")), nullptr);

    RecordingDevice first;
    RecordingDevice second;
    const SmartPtr<PluginHostProxy> proxy = provider->acquireProxy(first);
    EXPECT_EQ(provider->acquireProxy(second).get(), proxy.get());
    auto& remote = static_cast<pluginhost::RemotePluginHostProxy&>(*proxy);
    EXPECT_TRUE(run.recordHas("argv [host] [g] [48000] [128] [" + remote.getBaseName().toStdString() +
                              "] [2] [not-dpi-aware] [8] [system] [JACK]"));

    // With second still registered the host must stay up, and the provider must stay findable
    // under its key.
    provider->releaseProxy(first);
    EXPECT_FALSE(remote.isDead());
    EXPECT_EQ(manager.findRemoteProvider(String("g")), provider.get());
    remote.ping();

    // The last release shuts the host down and takes the provider out of the manager. The local
    // references keep provider and proxy alive, so both can still be inspected.
    provider->releaseProxy(second);
    EXPECT_TRUE(remote.isDead());
    EXPECT_TRUE(run.recordHas("shutdown"));
    EXPECT_EQ(manager.findRemoteProvider(String("g")), nullptr);
    EXPECT_EQ(provider->getProxy(), nullptr);

    // The next device of the group gets a new provider and a new host.
    const auto next = manager.getRemoteProvider(1, false, String("g"));
    EXPECT_NE(next.get(), provider.get());
    const SmartPtr<PluginHostProxy> again = next->acquireProxy(first);
    // A different base name shows that a new connection was made and the dead one was not reused.
    EXPECT_NE(static_cast<pluginhost::RemotePluginHostProxy&>(*again).getBaseName(), remote.getBaseName());
    manager.forEachProvider(&engine::PluginHostProxyProvider::shutdownProxy);
    EXPECT_EQ(manager.findRemoteProvider(String("g")), nullptr);
    EXPECT_EQ(manager.getRemoteProviderCount(), 1u); // g-32 never served
}

TEST_F(RemoteProviderTest, AHostThatCannotStartLeavesTheProviderIdle)
{
    RecordingDevice device;
    const auto thirtyTwo = manager.getRemoteProvider(0, false, String("g"));
    // The start fails before the device is registered, so the count stays 0 and no proxy is kept.
    // A later acquire begins from a clean state.
    EXPECT_THROW(thirtyTwo->acquireProxy(device), base::core::IOException);
    EXPECT_EQ(thirtyTwo->getProxy(), nullptr);
    EXPECT_EQ(thirtyTwo->getDeviceCount(), 0u);

    // Here the program does start but leaves before connecting, so the failure comes from the
    // later step. The provider must end up just as empty.
    run.setScript("exit-before-connect");
    const auto provider = manager.getRemoteProvider(1, false, String("g"));
    EXPECT_THROW(provider->acquireProxy(device), base::core::IOException);
    EXPECT_EQ(provider->getProxy(), nullptr);
}

// A death on the reply thread reaches the provider as a ProxyDiedAction on
// the engine document's model thread; without an engine it is dropped.
TEST_F(RemoteProviderTest, ADeathOffTheModelThreadRunsThroughProxyDiedAction)
{
    ostrel::core::EventDrivenThread thread("model", 4);
    const SmartPtr<ostrel::core::DefaultObjectManager> objects(new ostrel::core::DefaultObjectManager());
    objects->setRootObjectOnThread(nullptr, &thread);
    thread.start();
    // Runs work on the model thread. The action is on the stack and captures by reference, so this
    // relies on syncExec returning only when the work is done; the code after each call reads its
    // results.
    const auto onModel = [&](const std::function<void()>& work) {
        ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) { work(); });
        objects->syncExec(action);
    };

    for (const bool engineRuns : {false, true}) {
        SCOPED_TRACE(engineRuns);
        manager.setEngineObjectManager(engineRuns ? objects.get() : nullptr);
        run.setScript("bad-async-id");
        // Made anew in each pass, so the second pass starts with no recorded deaths.
        RecordingDevice device;
        SmartPtr<engine::RemotePluginHostProxyProvider> provider;
        SmartPtr<PluginHostProxy> proxy;
        onModel([&] {
            provider = manager.getRemoteProvider(1, true, String("crashing"));
            proxy = provider->acquireProxy(device);
            proxy->createPluginInstance(1, String("/p.vst3"), String("id"), String(), {}, {});
        });
        auto& remote = static_cast<pluginhost::RemotePluginHostProxy&>(*proxy);
        ASSERT_TRUE(standin::waitFor([&] { return remote.isDead(); }));
        // The proxy is marked dead before the notice has crossed to the model thread, so isDead
        // alone is not enough. Without an engine no notice comes, and there is nothing to wait
        // for.
        if (engineRuns) {
            ASSERT_TRUE(standin::waitFor([&] { return !device.deaths().empty(); }));
        }
        // Checking on the model thread puts these reads after the death action, which runs there
        // too. A poll from the test thread could see the device notified while the provider was
        // still being cleared.
        onModel([&] {
            if (engineRuns) {
                EXPECT_EQ(device.deaths(), std::vector<PluginHostProxy*>{proxy.get()});
                EXPECT_EQ(provider->getProxy(), nullptr);
                EXPECT_EQ(manager.findRemoteProvider(String("crashing-dpi-aware")), nullptr);
            } else {
                EXPECT_TRUE(device.deaths().empty());
                EXPECT_EQ(provider->getProxy(), proxy.get());
                // As the death was dropped, the provider still lists this device and holds the
                // dead proxy. Releasing clears both before the device goes out of scope and before
                // the next pass asks for the same key.
                provider->releaseProxy(device); // shuts the dead proxy down
            }
            // The proxy is already dead in both passes, and in the one without an engine already
            // shut down, so shutdown has to tolerate repetition.
            proxy->shutdown();
            proxy.reset();
            provider.reset();
        });
    }
    // The manager is a fixture member and outlives the local objects, so its pointer to them is
    // cleared first.
    manager.setEngineObjectManager(nullptr);
    thread.quit();
}

} // namespace
