// The plug-in host's loop: actions from any thread run on the loop's
// thread in the order queued, quit ends the loop (at once on the main
// thread, for others once it has ended), a failing action does not, deferred
// calls follow the depth rule, a full queue refuses, and idle ticks reach
// ready instances only.

#include "pluginhost/core/PluginHost.h"

#include "base/core/object/Exception.h"

#include "FakePlugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using pluginhost::PluginHost;
using pluginhost::PluginInstance;

TEST(PluginHost, ActionsRunOnTheLoopsThreadInOrder)
{
    PluginHost host;
    std::thread::id loopThread;
    std::vector<int> order; // written on the loop's thread only
    std::vector<std::thread::id> ranOn;
    std::thread loop([&] {
        loopThread = std::this_thread::get_id();
        host.run();
    });
    for (int i = 0; i < 100; ++i)
        host.asyncExec([&, i] {
            order.push_back(i);
            ranOn.push_back(std::this_thread::get_id());
        });
    host.quit();
    loop.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(ranOn[i], loopThread);
    }
}

TEST(PluginHost, ActionsFromManyThreadsAllRunAndKeepEachThreadsOrder)
{
    PluginHost host;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<int> last(kThreads, -1);
    std::atomic<int> outOfOrder{0}, ran{0};
    std::thread loop([&] { host.run(); });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                host.asyncExec([&, t, i] {
                    if (last[t] != i - 1)
                        outOfOrder.fetch_add(1);
                    last[t] = i;
                    ran.fetch_add(1);
                });
        });
    for (auto& poster : posters)
        poster.join();
    host.quit();
    loop.join();
    EXPECT_EQ(ran.load(), kThreads * kEach);
    EXPECT_EQ(outOfOrder.load(), 0);
}

TEST(PluginHost, QuitEndsTheLoopAfterWhatWasQueuedBefore)
{
    PluginHost host;
    int before = 0, after = 0;
    host.asyncExec([&] { ++before; });
    host.quit(); // before run: the next run returns after the first action
    host.run();
    EXPECT_EQ(before, 1);
    // An action queued once the loop has ended waits for the next run.
    host.asyncExec([&] { ++after; });
    EXPECT_EQ(after, 0);
    host.quit();
    host.run();
    EXPECT_EQ(after, 1);
    EXPECT_EQ(before, 1);
}

TEST(PluginHost, AFailingActionIsLoggedAndTheLoopGoesOn)
{
    PluginHost host;
    int ran = 0;
    host.asyncExec([] { throw base::core::IOException(base::core::String("plug-in refused")); });
    host.asyncExec([] { throw std::runtime_error("plain"); });
    host.asyncExec([] { throw 5; });
    host.asyncExec([&] { ++ran; });
    host.asyncExec(std::function<void()>()); // an empty action is no quit
    host.asyncExec([&] { ++ran; });
    host.quit();
    host.run();
    EXPECT_EQ(ran, 2);
}

TEST(PluginHost, TheFormatSlotsHoldWhatTheLoopStored)
{
    PluginHost host;
    EXPECT_EQ(host.getSampleRate(), 0);
    EXPECT_EQ(host.getBlockSize(), 0);
    host.asyncExec([&] {
        host.setSampleRate(48000);
        host.setBlockSize(256);
    });
    host.quit();
    host.run();
    EXPECT_EQ(host.getSampleRate(), 48000);
    EXPECT_EQ(host.getBlockSize(), 256);
}

// A host made and run on a thread of its own, its main thread.
class HostThread {
public:
    HostThread()
    {
        std::promise<void> made;
        mThread = std::thread([this, &made] {
            mHost = std::make_unique<PluginHost>();
            mMainThread = std::this_thread::get_id();
            made.set_value();
            mHost->run();
        });
        made.get_future().wait();
    }
    ~HostThread()
    {
        mHost->quit();
        mThread.join();
    }
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    PluginHost& host() { return *mHost; }
    std::thread::id mainThread() const { return mMainThread; }
    // Runs f on the main thread and waits for it.
    template <typename F>
    void onMainThread(F f)
    {
        std::promise<void> done;
        mHost->asyncExec([&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    std::unique_ptr<PluginHost> mHost;
    std::thread::id mMainThread;
    std::thread mThread;
};

TEST(PluginHost, AnActionQueuedBeforeTheLoopRunsOnceTheHostIsSelected)
{
    PluginHost host;
    int depth = -1;
    host.asyncExec([&] { depth = host.getNestingDepth(); });
    host.quit();
    host.run();
    EXPECT_EQ(depth, 1); // dispatched as a message of the selected host
}

TEST(PluginHost, QuitOnTheMainThreadReturnsAtOnceElsewhereOnceTheLoopEnded)
{
    auto hosted = std::make_unique<HostThread>();
    PluginHost& host = hosted->host();
    bool returned = false;
    std::atomic<bool> slowDone{false};
    hosted->onMainThread([&] {
        host.quit(); // the loop ends after this action
        returned = true;
    });
    EXPECT_TRUE(returned);
    // A second quit from another thread returns once the loop has ended.
    host.quit();
    EXPECT_TRUE(host.isQuitRequested());

    // From another thread: returns only after the loop ran what came before.
    HostThread other;
    other.host().asyncExec([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        slowDone = true;
    });
    other.host().quit();
    EXPECT_TRUE(slowDone.load());
    hosted.reset();
}

TEST(PluginHost, ADeferredCallThatDefersAnotherRunsBothInOnePass)
{
    PluginHost host;
    std::vector<int> order;
    host.deferCall([&] {
        order.push_back(1);
        host.deferCall([&] { order.push_back(3); });
    });
    host.deferCall([&] { order.push_back(2); });
    host.runDeferredCalls();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    host.runDeferredCalls();
    EXPECT_EQ(order.size(), 3u);
}

TEST(PluginHost, DeferredCallsRunAfterTheirActionAndBeforeANestedDispatch)
{
    PluginHost host;
    std::vector<std::string> order;
    host.asyncExec([&] {
        host.deferCall([&] { order.push_back("deferred by first"); });
        host.deferCall([] { throw std::runtime_error("a failing deferred call is logged"); });
        order.push_back("first");
    });
    host.asyncExec([&] { order.push_back("second"); });
    host.asyncExec([&] {
        host.deferCall([&] { order.push_back("deferred by nesting"); });
        // A plug-in pumps the loop from inside a call: the nested dispatch
        // runs the deferred call before the action it dispatches.
        host.asyncExec([&] { order.push_back("nested"); });
        host.dispatchPendingMessages();
        order.push_back("nesting done");
        host.quit(); // queued behind the nested action's wake-up
    });
    host.run();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "deferred by first", "second", "deferred by nesting", "nested",
                                               "nesting done"}));
}

TEST(PluginHost, AQuitMetInANestedDispatchEndsTheOuterLoop)
{
    PluginHost host;
    int after = 0;
    host.asyncExec([&] {
        host.quit();
        host.dispatchPendingMessages();
        ++after; // the nested dispatch returned
    });
    host.asyncExec([&] { ++after; }); // runs in the same drain, before the quit
    host.run();
    EXPECT_EQ(after, 2);
}

TEST(PluginHost, AFullQueueRefusesActionsAndCountsThem)
{
    PluginHost host;
    int ran = 0;
    for (int i = 0; i < PluginHost::ACTION_QUEUE_CAPACITY; ++i)
        ASSERT_TRUE(host.postAction(base::core::SmartPtr<pluginhost::PluginHostAction>(
            new pluginhost::LambdaPluginHostAction([&] { ++ran; }))));
    bool refusedRan = false;
    host.asyncExec([&] { refusedRan = true; });
    host.asyncExec([&] { refusedRan = true; });
    EXPECT_EQ(host.getRefusedActionCount(), 2);
    host.quit();
    host.run();
    EXPECT_EQ(ran, PluginHost::ACTION_QUEUE_CAPACITY);
    EXPECT_FALSE(refusedRan);
}

TEST(PluginHost, ActionsNeverRunAreReleasedWithTheHost)
{
    auto counted = std::make_shared<int>(0);
    {
        PluginHost host;
        host.asyncExec([counted] { ++*counted; });
        EXPECT_EQ(counted.use_count(), 2);
    }
    EXPECT_EQ(counted.use_count(), 1);
    EXPECT_EQ(*counted, 0);
}

TEST(PluginHost, IdleTicksReachReadyInstancesOnly)
{
    fakes::FakeApi vst2(0);
    HostThread hosted;
    PluginHost& host = hosted.host();
    base::core::SmartPtr<PluginInstance> ready, notReady;
    hosted.onMainThread([&] {
        notReady = host.createPluginInstance(1, 0, "/p/a.so", "");
        ready = host.createPluginInstance(2, 0, "/p/a.so", "");
        ready->onInstanceReady();
    });
    auto& readyIdles = static_cast<fakes::FakeInstance*>(ready.get())->idles;
    for (int i = 0; i < 2000 && readyIdles.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(readyIdles.load(), 3);
    EXPECT_EQ(static_cast<fakes::FakeInstance*>(notReady.get())->idles.load(), 0);
}

TEST(PluginHost, RegisteredTimersAndDescriptorsAreDispatchedOnTheMainThread)
{
    HostThread hosted;
    PluginHost& host = hosted.host();
    std::promise<std::thread::id> ticked;
    hosted.onMainThread([&] {
        auto& loop = host.getLoop();
        auto id = std::make_shared<uint32_t>(0);
        *id = loop.addTimer(1, [&, id](int32_t) {
            loop.remove(*id);
            ticked.set_value(std::this_thread::get_id());
        });
    });
    EXPECT_EQ(ticked.get_future().get(), hosted.mainThread());
}

} // namespace
