// A VST 3 instance's processing path on the audio thread neither allocates,
// frees, locks nor blocks: the process context, 64 engine parameter changes
// and 64 MIDI events into the processor, its notes and parameter values out,
// silent blocks through the tail rule, and a restart the plug-in asks for
// from inside process, which waits for the main thread's idle.
#include "pluginhost/vst3/tests/Vst3InstanceTestSupport.h"

#include "pluginhost/core/PluginNotifications.h"
#include "testing/realtime/RealtimeKit.h"

#include <thread>

namespace {

using namespace pluginhost;

using Vst3Realtime = vst3_test::Vst3InstanceHost;

void fill(PluginAudioContext& context)
{
    *context.mParameterChangeCount = 64;
    for (int32_t i = 0; i < 64; ++i)
        context.mParameterChanges[i] = PluginParameterChange{0.01f * static_cast<float>(i),
                                                             static_cast<uint16_t>(i % 2), static_cast<uint16_t>(i)};
    *context.mInputEventCount = 64;
    for (int32_t i = 0; i < 64; ++i)
        context.mInputEvents[i] =
            PluginEvent{PLUGIN_EVENT_MIDI, static_cast<uint16_t>(i * 4), 0.0, {0x90, static_cast<uint8_t>(i), 100}, 3};
    *context.mOutputEventCount = 0;
    PluginTimeInfo time{};
    time.tempo = 120.0;
    time.flags = 0x1;
    time.transportValue1 = -1;
    time.transportValue2 = -1;
    *context.mTimeInfo = time;
}

TEST_F(Vst3Realtime, ABlockWithParametersEventsOutputsAndARestartNeitherAllocatesNorLocks)
{
    vst3_fixture::InstanceProbe& probe = freshProbe("FixtureInstrument");
    probe.outputPointCount = 1;
    probe.outputPointIds[0] = 7;
    probe.outputPointValues[0] = 0.5;
    probe.restartFlagsInProcess = vst3::kLatencyChanged;
    probe.tailSamples = 100;
    auto instance = open("FixtureInstrument");
    instance->onInstanceReady();
    PluginAudioContext& context = contextOf(*instance);
    int32_t active = 0;
    // The engine's audio thread is not the host's main thread.
    std::thread audio([&] {
        ASSERT_TRUE(context.beginProcessing(0));
        context.startProcessing();
        context.endProcessing();
        realtime_kit::RealtimeScope scope("Vst3PluginInstance::process");
        for (int i = 0; i < 200; ++i) {
            context.beginProcessing(0);
            fill(context);
            active += context.process(BLOCK_SIZE, i % 4 != 3, i % 2 == 0) == 1 ? 1 : 0;
            context.endProcessing();
        }
    });
    audio.join();
    EXPECT_EQ(probe.processCalls, 200);
    EXPECT_EQ(probe.inputEvents, 64);
    EXPECT_EQ(*context.mOutputEventCount, 64);
    EXPECT_EQ(active, 150);
    EXPECT_FALSE(instance->mLatencyChanged);
    instance->idle();
    EXPECT_TRUE(instance->mLatencyChanged || instance->isRestartRequested());
    // The engine's values of both parameters and the processor's own reached the controller.
    EXPECT_GE(probe.normalizedCalls, 2);
}

} // namespace
