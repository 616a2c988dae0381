// The test fixture over InstanceHost: one block of plug-in audio memory, and
// contexts bound (and started) on the test's thread, a failed bind being a
// test failure.
#pragma once

#include "testing/plugin/InstanceHost.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace standin_plugin {

class InstanceTestHost : public ::testing::Test, public InstanceHost {
protected:
    static constexpr int32_t BLOCKS = 1;

    explicit InstanceTestHost(void (*install)()) : InstanceHost(install, BLOCKS) {}

    // Binds the context so that its lists can be filled before a block.
    pluginhost::PluginAudioContext& bound(pluginhost::PluginInstance& instance)
    {
        pluginhost::PluginAudioContext& context = contextOf(instance);
        EXPECT_TRUE(context.beginProcessing(0));
        context.endProcessing();
        return context;
    }

    // Started on this thread, as the audio context does before the first block.
    pluginhost::PluginAudioContext& started(pluginhost::PluginInstance& instance)
    {
        pluginhost::PluginAudioContext& context = contextOf(instance);
        EXPECT_TRUE(context.beginProcessing(0));
        context.startProcessing();
        context.endProcessing();
        return context;
    }
};

} // namespace standin_plugin
