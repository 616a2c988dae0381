// What the VST 3 instance tests share: the instance test host with the VST 3
// standard installed, the instance fixtures' paths and probes, and opened
// VST 3 instances.
#pragma once

#include "pluginhost/vst3/Vst3Plugin.h"
#include "pluginhost/vst3/Vst3PluginInstance.h"

#include "testing/fixture-plugins/vst3/InstanceProbe.h"
#include "testing/plugin/InstanceTestHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <vector>

namespace vst3_test {

inline base::core::String fixturePath(const char* name)
{
    return base::core::String(std::string(VANTOR_VST3_FIXTURE_DIR) + "/" + name + ".vst3");
}

class Vst3InstanceHost : public standin_plugin::InstanceTestHost {
protected:
    Vst3InstanceHost() : InstanceTestHost(&pluginhost::Vst3PluginApi::install) {}

    pluginhost::Vst3Plugin& load(const char* name)
    {
        auto plugin = host.getPlugin(pluginhost::PluginApi::VST3, fixturePath(name));
        return static_cast<pluginhost::Vst3Plugin&>(*plugin);
    }
    // The module's probe, reset to its defaults.
    vst3_fixture::InstanceProbe& freshProbe(const char* name)
    {
        auto* probe = static_cast<vst3_fixture::InstanceProbe*>(dlsym(load(name).getModuleHandle(), "vantorVst3Probe"));
        EXPECT_NE(probe, nullptr);
        *probe = vst3_fixture::InstanceProbe{};
        return *probe;
    }

    // Created and opened through the host, with its parameters, IO state
    // and in-process audio context.
    base::core::SmartPtr<pluginhost::Vst3PluginInstance> open(const char* name, int32_t id = 1)
    {
        return InstanceHost::open<pluginhost::Vst3PluginInstance>(pluginhost::PluginApi::VST3, fixturePath(name), {},
                                                                  id);
    }
};

} // namespace vst3_test
