// The plug-in cache by standard and location, instance creation and the
// instance registry: growth, refused ids and lookups from other threads.

#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginObjectRegistry.h"

#include "FakePlugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using base::core::SmartPtr;
using base::core::String;
using pluginhost::PluginException;
using pluginhost::PluginHost;
using pluginhost::PluginInstance;

// Catches the base exception type, so loader and registry errors both end up as text. Anything
// else escapes and fails the test. The fixed answer for no exception makes a call that wrongly
// succeeds show up as a plain text mismatch.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const base::core::Exception& e) {
        return e.getMessage().toStdString();
    }
    return "(nothing thrown)";
}

TEST(PluginHostCache, AnUnknownApiIsRefused)
{
    PluginHost host;
    EXPECT_EQ(messageOf([&] { host.getPlugin(7, "/x/y.so"); }), "Unknown plugin API type: 7");
    // Instance id 1 is valid, so the message can come from nothing but the unknown kind 7.
    EXPECT_EQ(messageOf([&] { host.createPluginInstance(1, 7, "/x/y.so", ""); }), "Unknown plugin API type: 7");
    EXPECT_TRUE(host.getPlugins().empty());
}

// The cache key is the pair of kind and exact location. Three different pairs therefore give three
// entries: "/p/a.so" under 0 and under 1, and "/p/a.SO" under 0.
TEST(PluginHostCache, TheSameLocationIsLoadedOncePerApi)
{
    // Declared before the host so that they are destroyed after it; the host's plug-ins come from
    // these objects.
    fakes::FakeApi vst2(0), vst3(1);
    PluginHost host;
    const SmartPtr<pluginhost::Plugin> first = host.getPlugin(0, "/p/a.so");
    EXPECT_EQ(host.getPlugin(0, "/p/a.so"), first);
    EXPECT_EQ(vst2.loads, 1);
    const SmartPtr<pluginhost::Plugin> other = host.getPlugin(1, "/p/a.so");
    EXPECT_NE(other, first);
    EXPECT_EQ(vst3.loads, 1);
    EXPECT_NE(host.getPlugin(0, "/p/a.SO"), first); // locations compare exactly
    EXPECT_EQ(vst2.loads, 2);
    EXPECT_EQ(host.getPlugins().size(), 3u);
    EXPECT_EQ(messageOf([&] { host.getPlugin(0, "missing"); }), "Could not load missing");
    // The load that threw must not leave an entry behind, so the count stays at 3.
    EXPECT_EQ(host.getPlugins().size(), 3u);
}

TEST(PluginHostRegistry, GrowsToTwiceItsCapacityOrTheIdPlusFive)
{
    fakes::FakeApi vst2(0);
    PluginHost host;
    EXPECT_EQ(host.getInstances().getCapacity(), 4);
    struct Step {
        int32_t id;
        int32_t capacity;
    };
    // An id needs a slot of its own number, so it fits while it is below the capacity. Id 7 takes
    // 4 to max(8, 12) = 12, and 9 fits. Id 12 is one past the last slot and takes 12 to max(24,
    // 17) = 24. Id 3 fits again, and nothing shrinks.
    for (const Step step : {Step{1, 4}, Step{7, 12}, Step{9, 12}, Step{12, 24}, Step{3, 24}}) {
        SCOPED_TRACE(step.id);
        const SmartPtr<PluginInstance> instance = host.createPluginInstance(step.id, 0, "/p/a.so", "");
        EXPECT_EQ(host.getInstances().getCapacity(), step.capacity);
        EXPECT_EQ(host.getPluginInstance(step.id), instance);
        // Creation opens the instance exactly once. The static_cast relies on the fake API making
        // FakeInstance objects.
        EXPECT_EQ(static_cast<fakes::FakeInstance*>(instance.get())->opened, 1);
    }
    // Earlier slots survive growth; the vector keeps creation order.
    const auto& instances = host.getInstances().getObjects();
    ASSERT_EQ(instances.size(), 5u);
    const int32_t order[] = {1, 7, 9, 12, 3};
    for (size_t i = 0; i < instances.size(); ++i) {
        EXPECT_EQ(instances[i]->getInstanceId(), order[i]);
        EXPECT_EQ(host.getPluginInstance(order[i]), instances[i]);
    }
    // Three ways to miss: an empty slot inside the capacity, a negative id, and an id past the
    // end. Each must answer null without touching memory outside the slots.
    EXPECT_EQ(host.getPluginInstance(2), nullptr);
    EXPECT_EQ(host.getPluginInstance(-3), nullptr);
    EXPECT_EQ(host.getPluginInstance(1000), nullptr);
    // Five instances share one loaded library, because creation goes through the same cache as
    // getPlugin.
    EXPECT_EQ(vst2.loads, 1);
}

// Valid ids run from 1 to 1 << 20 inclusive. The upper bound also limits how far a single id can
// stretch the slot array.
TEST(PluginHostRegistry, IdsOutsideTheRangeOrInUseAreRefusedBeforeLoading)
{
    fakes::FakeApi vst2(0);
    PluginHost host;
    // Besides both edges of the range this takes the two ends of int32_t; adding 5 to 0x7fffffff
    // would overflow if the growth were worked out before the check.
    for (const int32_t id : {0, -1, (1 << 20) + 1, 0x7fffffff, static_cast<int32_t>(0x80000000u)})
        EXPECT_EQ(messageOf([&] { host.createPluginInstance(id, 0, "/p/a.so", ""); }),
                  "invalid instance id " + std::to_string(id));
    // No load and no growth: the id is checked before either can happen.
    EXPECT_EQ(vst2.loads, 0);
    EXPECT_EQ(host.getInstances().getCapacity(), 4);
    host.createPluginInstance(1 << 20, 0, "/p/a.so", "");
    // Twice the capacity is just 8, so the id decides: 1048576 + 5 = 1048581.
    EXPECT_EQ(host.getInstances().getCapacity(), (1 << 20) + 5);
    EXPECT_EQ(messageOf([&] { host.createPluginInstance(1 << 20, 0, "/p/a.so", ""); }),
              "instance id 1048576 is already in use");
    EXPECT_EQ(host.getInstances().getObjects().size(), 1u);
}

// The library is loaded before the instance is opened, so a failed open has a cached plug-in to
// keep but no instance. The same id then works on a second try, without a second load.
TEST(PluginHostRegistry, AFailedOpenRegistersNothingAndKeepsTheLibrary)
{
    fakes::FakeApi vst2(0);
    PluginHost host;
    EXPECT_EQ(messageOf([&] { host.createPluginInstance(5, 0, "/p/a.so", "fail-open"); }), "open refused");
    EXPECT_EQ(host.getPluginInstance(5), nullptr);
    EXPECT_TRUE(host.getInstances().getObjects().empty());
    EXPECT_EQ(host.getPlugins().size(), 1u);
    host.createPluginInstance(5, 0, "/p/a.so", "");
    EXPECT_EQ(vst2.loads, 1);
}

TEST(PluginHostRegistry, RemovedInstancesLeaveTheirSlotEmpty)
{
    fakes::FakeApi vst2(0);
    PluginHost host;
    const SmartPtr<PluginInstance> kept = host.createPluginInstance(2, 0, "/p/a.so", "");
    SmartPtr<PluginInstance> removed = host.createPluginInstance(3, 0, "/p/a.so", "");
    EXPECT_EQ(host.removePluginInstance(3), removed);
    EXPECT_EQ(host.removePluginInstance(3), nullptr);
    EXPECT_EQ(host.getPluginInstance(3), nullptr);
    // The pointers returned by the calls above were temporaries and are gone, so the one reference
    // left is the local variable's.
    EXPECT_EQ(removed->getRefCount(), 1); // the registry let go
    EXPECT_EQ(host.getInstances().getObjects().size(), 1u);
    host.createPluginInstance(3, 0, "/p/a.so", ""); // the id is free again
}

// Readers on another thread while the main thread grows the registry and
// removes instances: a lookup answers null or a live, counted instance.
TEST(PluginHostRegistry, LookupsFromAnotherThreadSeeLiveInstancesOnly)
{
    fakes::FakeApi vst2(0);
    PluginHost host;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            for (int32_t id = 1; id <= 300; ++id) {
                // The local pointer holds its own reference. The instance therefore stays alive
                // through the check even if the main thread removes it right after the lookup.
                const SmartPtr<PluginInstance> instance = host.getPluginInstance(id);
                if (instance) {
                    EXPECT_EQ(instance->getInstanceId(), id);
                }
            }
        }
    });
    // Even rounds create all 300 ids and odd rounds remove them. Round 19 is odd, so the registry
    // ends empty.
    for (int round = 0; round < 20; ++round)
        for (int32_t id = 1; id <= 300; ++id) {
            if (round % 2 == 0)
                host.createPluginInstance(id, 0, "/p/a.so", "");
            else
                host.removePluginInstance(id);
        }
    stop.store(true);
    // The reader uses host and stop by reference, so it must have ended before the final checks
    // and before either goes out of scope.
    reader.join();
    EXPECT_TRUE(host.getInstances().getObjects().empty());
    // 4, 9, 18, 36, 72, 144, 288, 576: ids 4, 9, ... 288 each grew it.
    EXPECT_EQ(host.getInstances().getCapacity(), 576);
}

TEST(PluginHost, StoresTheHostInfoAndIsTheCurrentHost)
{
    {
        PluginHost host;
        EXPECT_EQ(PluginHost::getCurrent(), &host);
        EXPECT_EQ(host.getAudioDeviceKind(), 9);
        EXPECT_TRUE(host.getAudioDeviceText1().isEmpty());
        host.setHostInfo(3, "JACK", "system");
        EXPECT_EQ(host.getAudioDeviceKind(), 3);
        EXPECT_EQ(host.getAudioDeviceText1(), "JACK");
        EXPECT_EQ(host.getAudioDeviceText2(), "system");
    }
    // The host withdraws itself as the current one when it is destroyed, so no stale pointer stays
    // behind for the next test.
    EXPECT_EQ(PluginHost::getCurrent(), nullptr);
}

} // namespace
