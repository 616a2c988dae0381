// The plug-in host's loop: actions from any thread run on the loop's
// thread in the order queued, quit ends the loop, and a failing action does
// not.

#include "pluginhost/core/PluginHost.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using pluginhost::PluginHost;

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
    host.asyncExec([&] { ++after; });
    host.run();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    // The action queued after the quit waits for the next run.
    host.quit();
    host.run();
    EXPECT_EQ(after, 1);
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

} // namespace
