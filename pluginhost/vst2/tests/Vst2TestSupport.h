// What the VST 2 tests share: the instance test host with the VST 2 standard
// installed, the fixture libraries' probes, and opened VST 2 instances.
#pragma once

#include "pluginhost/vst2/Vst2Plugin.h"
#include "pluginhost/vst2/Vst2PluginInstance.h"

#include "testing/fixture-plugins/vst2/FixtureProbe.h"
#include "testing/plugin/InstanceTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace vst2_test {

// The fixture's probe, cleared, found in the library the host loaded.
inline vst2_fixture::Probe& probeOf(pluginhost::Plugin& plugin)
{
    auto* probe = static_cast<vst2_fixture::Probe*>(dlsym(plugin.getModuleHandle(), "vantorFixtureProbe"));
    EXPECT_NE(probe, nullptr);
    return *probe;
}

class Vst2Host : public standin_plugin::InstanceTestHost {
protected:
    Vst2Host() : InstanceTestHost(&pluginhost::vst2::Vst2PluginApi::install) {}

    pluginhost::Plugin& load(const char* path)
    {
        return *host.getPlugin(pluginhost::PluginApi::VST2, base::core::String(path));
    }
    // The fixture's probe, cleared.
    vst2_fixture::Probe& freshProbe(const char* path)
    {
        vst2_fixture::Probe& probe = probeOf(load(path));
        probe = vst2_fixture::Probe{};
        return probe;
    }

    // Created and opened through the host, with its parameters, IO state
    // and in-process audio context.
    base::core::SmartPtr<pluginhost::vst2::Vst2PluginInstance> open(const char* path, const char* pluginId = "",
                                                                    int32_t id = 1)
    {
        return InstanceHost::open<pluginhost::vst2::Vst2PluginInstance>(
            pluginhost::PluginApi::VST2, base::core::String(path), base::core::String(pluginId), id);
    }
};

} // namespace vst2_test
