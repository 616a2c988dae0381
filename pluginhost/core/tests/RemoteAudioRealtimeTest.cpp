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

TEST(RemoteAudioRealtime, ClaimsAreFreeAndAProcessCallIsOneWriteAndOneRead)
{
    if (realtime_kit::kUnderThreadSanitizer)
        GTEST_SKIP() << "the proxy's other threads wait on mutexes";
    standin::FakePluginHostRun run(2);
    auto proxy = makeRef<pluginhost::RemotePluginHostProxy>();
    proxy->setLog([](const String&) {});
    proxy->startHostProcess(makeRef<NullDeathManager>(), String(standin::fakePluginHostProgram()), String("rt"), 48000,
                            128, false, 8, String("a"), String("b"));
    auto created = makeRef<standin::RecordingReplyHandler>();
    proxy->createPluginInstance(1, String("/p"), String("id"), String(), created, {});
    ASSERT_TRUE(created->waitForAnswer());
    const auto context = proxy->createAudioContext(1, *standin::fakeInstanceIOState());
    // The first call binds the block; from then on nothing is re-pointed.
    ASSERT_TRUE(context->beginProcessing(0));
    context->endProcessing();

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
        auto proxy = makeRef<pluginhost::RemotePluginHostProxy>();
        proxy->setLog([](const String&) {});
        proxy->setExitTimeoutMillis(5000);
        proxy->startHostProcess(makeRef<NullDeathManager>(), String(standin::fakePluginHostProgram()), String("rt"),
                                48000, 128, false, 8, String("a"), String("b"));
        auto created = makeRef<standin::RecordingReplyHandler>();
        proxy->createPluginInstance(1, String("/p"), String("id"), String(), created, {});
        ASSERT_TRUE(created->waitForAnswer());
        const auto context = proxy->createAudioContext(1, *standin::fakeInstanceIOState());
        ASSERT_TRUE(context->beginProcessing(0));
        context->endProcessing();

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
