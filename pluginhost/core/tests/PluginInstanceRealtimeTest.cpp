// The instance base's processing call and the in-process audio context's
// binding and calls on the audio thread neither allocate, free, lock nor
// block (beyond what the adapter's process does: here the test plug-in's
// gain, parameter changes and note echo).
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginInstance.h"

#include "testing/plugin/ScriptedPluginInstance.h"
#include "testing/plugin/TestPlugin.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PluginInstanceRealtime, TheProcessCallRecordsItsThreadWithoutAllocatingOrLocking)
{
    pluginhost::PluginHost host;
    auto instance = base::core::makeRef<standin_plugin::ScriptedPluginInstance>(host, 1, 1);
    instance->callStartProcessing();
    int32_t status = 0;
    {
        realtime_kit::RealtimeScope scope("PluginInstance::callProcess");
        for (int i = 0; i < 1000; ++i)
            status += instance->callProcess(64, true, true);
    }
    instance->callStopProcessing();
    EXPECT_EQ(status, 1000);
    EXPECT_EQ(instance->getProcessingThreadId(), 0u);
}

TEST(PluginInstanceRealtime, TheLocalAudioContextBindsAndProcessesWithoutAllocatingOrLocking)
{
    standin_plugin::TestPluginApi api(pluginhost::PluginApi::VST3);
    api.noteOutput = true;
    std::vector<double> memory(pluginhost::audio_layout::memorySize(2) / sizeof(double) + 1);
    pluginhost::setPluginAudioMemory(memory.data(), 2);
    pluginhost::PluginHost host;
    host.setBlockSize(128);
    auto handler = base::core::makeRef<standin_plugin::RecordingProxyHandler>(host);
    auto instance = host.createPluginInstance(1, pluginhost::PluginApi::VST3, base::core::String("t"), {});
    instance->setHandler(handler);
    instance->rebuildParameterList();
    instance->refreshIOState();
    pluginhost::PluginAudioContext& context = *instance->getIOState()->mAudioContext;
    // Start and stop outside the scope: the scripted adapter records them.
    context.beginProcessing(0);
    context.startProcessing();
    context.endProcessing();
    int32_t status = 0;
    {
        realtime_kit::RealtimeScope scope("LocalPluginAudioContext");
        for (int i = 0; i < 1000; ++i) {
            context.beginProcessing(i % 7 == 0 ? 1 : 0);
            *context.mInputEventCount = 0;
            *context.mParameterChangeCount = 0;
            status += context.process(128, true, true);
            context.endProcessing();
        }
    }
    context.beginProcessing(0);
    context.stopProcessing();
    context.endProcessing();
    EXPECT_EQ(status, 1000);
    pluginhost::setPluginAudioMemory(nullptr, 0);
}

} // namespace
