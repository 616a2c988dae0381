// Fake plug-in standards, plug-ins and instances for the host runtime's
// tests (the scripted adapter and window are testing/plugin's). An installed FakeApi replaces the table's entry for
// its kind until it is destroyed.
#pragma once

#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginWindow.h"
#include "testing/plugin/ScriptedPluginInstance.h"
#include "testing/plugin/TestPlugin.h"

#include <atomic>
#include <string>
#include <vector>

namespace fakes {

using FakeWindow = standin_plugin::ScriptedPluginWindow;
using ScriptedInstance = standin_plugin::ScriptedPluginInstance;

// Built by FakePlugin::createInstance; its counters let a test see what the host did with it.
class FakeInstance final : public ScriptedInstance {
public:
    FakeInstance(pluginhost::PluginHost& host, int32_t id, int32_t kind, bool failOpen)
        : ScriptedInstance(host, id, kind), mFailOpen(failOpen)
    {
    }
    void open() override
    {
        // The refusal comes before the count, so opened holds only the opens that succeeded.
        if (mFailOpen)
            throw pluginhost::PluginException(base::core::String("open refused"));
        ++opened;
    }
    // The counter is atomic, so a test may read it while another thread is inside idle.
    void idle() override { idles.fetch_add(1); }
    // Puts a new FakeWindow in place of any window set before.
    void setWindow(uint64_t window, uint64_t parent) { mWindow = std::make_unique<FakeWindow>(window, parent); }

    int opened = 0;
    std::atomic<int> idles{0};

private:
    bool mFailOpen;
};

class FakePlugin final : public standin_plugin::StandInPlugin {
public:
    using StandInPlugin::StandInPlugin;
    base::core::SmartPtr<pluginhost::PluginInstance> createInstance(int32_t instanceId,
                                                                    const base::core::String& pluginId) override
    {
        // The plug-in id alone picks the outcome: "fail-open" gives an instance whose open throws,
        // and any other id, the empty one included, gives one that opens. The kind is that of the
        // FakeApi that loaded this plug-in.
        return base::core::SmartPtr<pluginhost::PluginInstance>(
            new FakeInstance(mHost, instanceId, mApi.getKind(), pluginId == "fail-open"));
    }
};

class FakeApi final : public standin_plugin::InstalledPluginApi {
public:
    using InstalledPluginApi::InstalledPluginApi;

    void getName(base::core::String& name) const override { name = base::core::String("fake"); }
    base::core::SmartPtr<pluginhost::Plugin> loadPlugin(pluginhost::PluginHost& host,
                                                        const base::core::String& location) override
    {
        // Counted before the location is looked at, so a refused load of "missing" raises loads
        // too.
        ++loads;
        if (location == "missing")
            throw pluginhost::PluginException(base::core::String("Could not load ") + location);
        // A new plug-in for each call: nothing is cached here, so loading the same location twice
        // gives two objects and loads == 2.
        return base::core::SmartPtr<pluginhost::Plugin>(new FakePlugin(host, *this, location));
    }
    const char* getPresetBankExtension() const override { return "fake"; }

    int loads = 0;
};

} // namespace fakes
