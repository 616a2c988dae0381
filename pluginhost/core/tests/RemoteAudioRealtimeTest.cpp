// A remote instance's processing calls on the audio thread: the worker claim
// and release neither allocate, free, lock nor block, a process call costs
// the pipe's write and read and nothing else, and a host that is gone is
// answered as a failed call without an exception, allocation or lock.
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/RemotePluginAudioContext.h"
#include "pluginhost/core/RemotePluginHostProxy.h"
#include "testing/fake-plugin-host/FakePluginHostRun.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

namespace {

using base::core::makeRef;
using base::core::String;

class NullDeathManager final : public pluginhost::RemotePluginHostProxyManager {
public:
    void hostDied(pluginhost::RemotePluginHostProxy&, const String&, bool) override {}
};

// A started host with one instance and that instance's context, bound once
// (from then on nothing is re-pointed). Check context before use.
struct OneInstance {
    OneInstance()
    {
        proxy->setLog([](const String&) {});
        proxy->setExitTimeoutMillis(5000);
        proxy->startHostProcess(makeRef<NullDeathManager>(), String(standin::fakePluginHostProgram()), String("rt"),
                                48000, 128, false, 8, String("a"), String("b"));
        auto created = makeRef<standin::RecordingReplyHandler>();
        proxy->createPluginInstance(1, String("/p"), String("id"), String(), created, {});
        if (!created->waitForAnswer())
            return;
        context = proxy->createAudioContext(1, *standin::fakeInstanceIOState());
        if (context && !context->beginProcessing(0))
            context.reset();
        if (context)
            context->endProcessing();
    }

    base::core::SmartPtr<pluginhost::RemotePluginHostProxy> proxy = makeRef<pluginhost::RemotePluginHostProxy>();
    base::core::SmartPtr<pluginhost::PluginAudioContext> context;
};

TEST(RemoteAudioRealtime, ClaimsAreFreeAndAProcessCallIsOneWriteAndOneRead)
{
    if (realtime_kit::kUnderThreadSanitizer)
        GTEST_SKIP() << "the proxy's other threads wait on mutexes";
    standin::FakePluginHostRun run(2);
    OneInstance one;
    ASSERT_TRUE(one.context);
    const auto& proxy = one.proxy;
    const auto& context = one.context;

    {
        realtime_kit::RealtimeScope scope("the worker claim and release");
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(context->beginProcessing(0));
            context->endProcessing();
        }
    }

    constexpr int calls = 100;
    realtime_kit::Counts used;
    {
        const realtime_kit::ThreadMark mark;
        const realtime_kit::Counts before = realtime_kit::totals();
        for (int i = 0; i < calls; ++i) {
            context->beginProcessing(0);
            EXPECT_EQ(context->process(128, true, true), 128);
            context->endProcessing();
        }
        used = realtime_kit::totals() - before;
    }
    EXPECT_EQ(used.allocations, 0) << used;
    EXPECT_EQ(used.frees, 0) << used;
    EXPECT_EQ(used.locks, 0) << used;
    EXPECT_LE(used.blockingCalls, 2 * calls) << used;
    proxy->shutdown();
}

// The host crashes, or hangs past the answer bound, under a process call.
TEST(RemoteAudioRealtime, AGoneHostIsAFailedCallWithoutExceptionAllocationOrLock)
{
    if (realtime_kit::kUnderThreadSanitizer)
        GTEST_SKIP() << "the proxy's other threads wait on mutexes";
    for (const char* script : {"crash-in-process", "hang-in-process"}) {
        SCOPED_TRACE(script);
        standin::FakePluginHostRun run(2, script);
        OneInstance one;
        ASSERT_TRUE(one.context);
        const auto& proxy = one.proxy;
        const auto& context = one.context;

        int32_t result = 0;
        bool thrown = false;
        bool refusedAfter = false;
        realtime_kit::Counts used;
        {
            const realtime_kit::ThreadMark mark;
            const realtime_kit::Counts before = realtime_kit::totals();
            try {
                if (context->beginProcessing(0)) {
                    result = context->process(128, true, true);
                    context->endProcessing();
                }
                refusedAfter = !context->beginProcessing(0);
            } catch (...) {
                thrown = true;
            }
            used = realtime_kit::totals() - before;
        }
        EXPECT_FALSE(thrown);
        EXPECT_EQ(result, pluginhost::PluginAudioContext::PROCESS_FAILED);
        EXPECT_TRUE(context->hasFailed());
        EXPECT_TRUE(refusedAfter);
        EXPECT_TRUE(proxy->hasAudioFailure());
        EXPECT_EQ(used.allocations, 0) << used;
        EXPECT_EQ(used.frees, 0) << used;
        EXPECT_EQ(used.locks, 0) << used;
        EXPECT_TRUE(standin::waitFor([&] { return proxy->isDead(); })) << "the reply thread kills the host";
        proxy->shutdown();
    }
}

} // namespace
