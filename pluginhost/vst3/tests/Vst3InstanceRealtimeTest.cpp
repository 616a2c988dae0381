// A VST 3 instance's processing path on the audio thread neither allocates,
// frees, locks nor blocks: the process context, 64 engine parameter changes
// and 64 MIDI events into the processor, its notes and parameter values out,
// silent blocks through the tail rule, and a restart the plug-in asks for
// from inside process, which waits for the main thread's idle; programs
// asked for on the main thread and by MIDI program changes.
#include "pluginhost/vst3/tests/Vst3InstanceTestSupport.h"

#include "pluginhost/core/PluginNotifications.h"
#include "testing/realtime/RealtimeKit.h"

#include <atomic>
#include <thread>
#include <vector>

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

// The program request crosses from the main thread into blocks on the
// audio thread, as do MIDI program changes, without allocating or locking.
TEST_F(Vst3Realtime, ProgramRequestsAndProgramChangesReachTheProcessorWithoutAllocating)
{
    vst3_fixture::InstanceProbe& probe = freshProbe("FixtureInstrument");
    probe.parameterInfo = [](vst3::int32 index, vst3::ParameterInfo& info) -> vst3::tresult {
        if (index < 0 || index > 1)
            return vst3::kInvalidArgument;
        info = vst3::ParameterInfo{};
        info.id = index == 0 ? 100 : 50;
        info.flags = index == 0 ? vst3::ParameterInfo::kCanAutomate : vst3::ParameterInfo::kIsProgramChange;
        info.stepCount = index == 0 ? 0 : 7;
        return vst3::kResultOk;
    };
    probe.parameterCount = 2;
    probe.unitInfo = true;
    probe.programListId = 1;
    auto instance = open("FixtureInstrument");
    instance->onInstanceReady();
    ASSERT_EQ(instance->getProgramCount(), 8);
    PluginAudioContext& context = contextOf(*instance);
    std::atomic<int32_t> asked{-1};
    std::atomic<int32_t> taken{-1};
    std::vector<double> seen;
    seen.reserve(64);
    std::thread audio([&] {
        ASSERT_TRUE(context.beginProcessing(0));
        context.startProcessing();
        context.endProcessing();
        realtime_kit::RealtimeScope scope("Vst3PluginInstance::process with programs");
        for (int32_t i = 0; i < 16; ++i) {
            // A spin: yielding would count as a blocking call.
            while (asked.load() != i) {}
            context.beginProcessing(0);
            *context.mParameterChangeCount = 0;
            *context.mOutputEventCount = 0;
            // Odd blocks: a MIDI program change instead of the request.
            *context.mInputEventCount = i % 2;
            context.mInputEvents[0] = PluginEvent{PLUGIN_EVENT_MIDI, 3, 0.0, {0xC0, 7}, 2};
            context.process(BLOCK_SIZE, true, true);
            context.endProcessing();
            seen.push_back(probe.lastInputValue);
            taken = i;
        }
    });
    for (int32_t i = 0; i < 16; ++i) {
        if (i % 2 == 0)
            instance->setCurrentProgram(i / 2);
        asked = i;
        while (taken.load() != i)
            std::this_thread::yield();
    }
    audio.join();
    ASSERT_EQ(seen.size(), 16u);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(seen[static_cast<size_t>(i)], i % 2 == 0 ? (i / 2) / 7.0 : 1.0) << i;
    EXPECT_FALSE(instance->isProgramRequestPending());
}

} // namespace
