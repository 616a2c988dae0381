// A VST 2 instance's processing path on the audio thread neither allocates,
// frees, locks nor blocks: the time info, parameter changes, input events up
// to and beyond the pointer table, output events, and what the plug-in
// reports from inside process (automation, IO changes, events without an
// event output), which waits for the main thread's idle.
#include "Vst2TestSupport.h"

#include "pluginhost/core/PluginNotifications.h"
#include "testing/realtime/RealtimeKit.h"

namespace {

using namespace pluginhost;
using vst2_test::Vst2Host;

using Vst2Realtime = Vst2Host;

void fill(PluginAudioContext& context, int32_t events)
{
    *context.mParameterChangeCount = 64;
    for (int32_t i = 0; i < 64; ++i)
        context.mParameterChanges[i] = PluginParameterChange{0.5f, static_cast<uint16_t>(i % 2), 0};
    *context.mInputEventCount = events;
    for (int32_t i = 0; i < events; ++i)
        context.mInputEvents[i] = PluginEvent{PLUGIN_EVENT_MIDI, static_cast<uint16_t>(i), 0.0, {0x90, 60, 100}, 3};
    *context.mTimeInfo = PluginTimeInfo{};
}

TEST_F(Vst2Realtime, ABlockWithParametersEventsAndReportsNeitherAllocatesNorLocks)
{
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EVENTS);
    probe.sendInProcess = 10;
    probe.automateInProcess = 1;
    probe.ioChangedInProcess = 1;
    auto instance = open(VST2_FIXTURE_EVENTS);
    instance->onInstanceReady();
    PluginAudioContext& context = started(*instance);
    int32_t status = 0;
    {
        realtime_kit::RealtimeScope scope("Vst2PluginInstance::process");
        for (int i = 0; i < 200; ++i) {
            context.beginProcessing(0);
            fill(context, 256);
            *context.mOutputEventCount = 0;
            status += context.process(BLOCK_SIZE, true, i % 2 == 0);
            context.endProcessing();
        }
    }
    EXPECT_EQ(status, 200);
    EXPECT_EQ(probe.midiReceived, 256);
    EXPECT_EQ(*context.mOutputEventCount, 10);
    // 200 automations and 200 IO changes: the ring of 256 kept what fits.
    EXPECT_EQ(instance->getDroppedAudioReports(), 400 - 256);
    instance->idle();
    bool restart = false, update = false;
    for (const auto& notification : instance->getQueuedNotifications()) {
        restart = restart || notification->getType() == RequestRestartProcessingNotification::TYPE;
        update = update || notification->getType() == UpdateParameterNotification::TYPE;
    }
    EXPECT_TRUE(restart);
    EXPECT_TRUE(update);
}

TEST_F(Vst2Realtime, EventsWithoutAnEventOutputAreReportedOnlyAtIdle)
{
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_MDA);
    probe.sendInProcess = 5;
    auto instance = open(VST2_FIXTURE_MDA);
    instance->onInstanceReady();
    PluginAudioContext& context = started(*instance);
    {
        realtime_kit::RealtimeScope scope("Vst2PluginInstance::process");
        for (int i = 0; i < 10; ++i) {
            context.beginProcessing(0);
            fill(context, 0);
            context.process(BLOCK_SIZE, false, true);
            context.endProcessing();
        }
    }
    instance->idle();
    int reports = 0;
    for (const auto& notification : instance->getQueuedNotifications())
        reports += notification->getType() == PluginMisbehavingNotification::TYPE ? 1 : 0;
    EXPECT_EQ(reports, 1);
}

} // namespace
