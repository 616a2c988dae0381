// The instance base's processing call on the audio thread neither
// allocates, frees, locks nor blocks (beyond what the adapter's process
// does, which here is nothing).
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginInstance.h"

#include "testing/plugin/ScriptedPluginInstance.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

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

} // namespace
