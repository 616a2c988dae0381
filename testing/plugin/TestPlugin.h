// A small plug-in of our own that tests host through the whole in-process
// road (proxy, requests, host loop, audio context), installed as the
// standard of one API kind while a TestPluginApi lives.
//
// TestPluginInstance: stereo in and out (the channel counts may be set
// before the instance is created through TestPluginApi), two parameters:
//   index 0, id 100, "Gain": the output is input x 2 x value (0.5 is unity);
//       text "<gain to two places>x", parsed back the same way;
//   index 1, id 101, "Mode": three steps with the texts "Off", "Low", "High"
//       at 0, 0.5 and 1; other texts fail with PluginException "Unknown mode
//       <text>".
// Parameter changes of the block are applied before it is processed. With
// note output, every MIDI note-on or note-off of the input list comes back
// in the output list as a note-on or note-off event (kind 2 or 3) at the
// same offset; other events are not echoed. Presets are text files of our
// own: "vantor-test-preset 1", "gain=<value>", "mode=<value>", one a line;
// loading anything else fails with IOException "Not a test preset: <path>".
// A location "missing" fails to load; a plug-in id "fail-open" fails to
// open, "fail-resume" to resume.
#pragma once

#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/core/PluginException.h"
#include "testing/plugin/ScriptedPluginInstance.h"

#include <atomic>
#include <cstdint>

namespace standin_plugin {

class TestPluginInstance final : public ScriptedPluginInstance {
public:
    static constexpr int32_t GAIN_INDEX = 0;
    static constexpr int32_t GAIN_ID = 100;
    static constexpr int32_t MODE_INDEX = 1;
    static constexpr int32_t MODE_ID = 101;

    TestPluginInstance(pluginhost::PluginHost& host, int32_t id, int32_t kind, int32_t inputChannels,
                       int32_t outputChannels, bool failOpen);

    void open() override;
    void resume() override;
    void getParameterDisplay(base::core::String& text, pluginhost::PluginParameterInfo& info) override;
    void getParameterDisplayForValue(base::core::String& text, pluginhost::PluginParameterInfo& info,
                                     double normalized) override;
    double getParameterValue(int32_t index, int32_t id) override;
    double getParameterValueFromText(pluginhost::PluginParameterInfo& info, const base::core::String& text) override;
    void buildParameterList() override;
    int32_t process(int32_t frames, bool inputActive, bool realtime) VANTOR_NONBLOCKING override;
    void loadPreset(const base::core::String& path) override;
    void savePreset(const base::core::String& path) override;

    // Main thread, or before processing.
    void setParameter(int32_t index, double value);

    std::atomic<int32_t> processed{0};
    bool failResume = false;

private:
    std::atomic<double> mValues[2] = {0.5, 0.0};
    bool mFailOpen;
};

// What the stand-in standards share: one takes the table's entry for its
// kind while it lives and gives it back after.
class InstalledPluginApi : public pluginhost::PluginApi {
public:
    explicit InstalledPluginApi(int32_t kind) : mKind(kind), mPrevious(&pluginhost::PluginApi::install(*this)) {}
    ~InstalledPluginApi() override { pluginhost::PluginApi::install(*mPrevious); }

    int32_t getKind() const override { return mKind; }

private:
    int32_t mKind;
    pluginhost::PluginApi* mPrevious;
};

// A plug-in file of the stand-in standards: one plug-in, no library, no
// metadata; only the instances differ.
class StandInPlugin : public pluginhost::Plugin {
public:
    StandInPlugin(pluginhost::PluginHost& host, pluginhost::PluginApi& api, const base::core::String& location)
        : Plugin(location), mHost(host), mApi(api)
    {
    }
    bool listPluginIds(std::vector<base::core::String>&) override { return false; }
    pluginhost::PluginApi* getApi() const override { return &mApi; }
    base::core::SmartPtr<pluginhost::PluginMetadata> createMetadata(const base::core::String&) override { return {}; }
    void* getModuleHandle() const override { return nullptr; }

protected:
    pluginhost::PluginHost& mHost;
    pluginhost::PluginApi& mApi;
};

class TestPlugin final : public StandInPlugin {
public:
    using StandInPlugin::StandInPlugin;
    base::core::SmartPtr<pluginhost::PluginInstance> createInstance(int32_t instanceId,
                                                                    const base::core::String& pluginId) override;
};

class TestPluginApi final : public InstalledPluginApi {
public:
    using InstalledPluginApi::InstalledPluginApi;

    void getName(base::core::String& name) const override { name = base::core::String("test"); }
    base::core::SmartPtr<pluginhost::Plugin> loadPlugin(pluginhost::PluginHost& host,
                                                        const base::core::String& location) override;
    const char* getPresetBankExtension() const override { return "vtp"; }

    // The channels of the instances made from now on.
    std::atomic<int32_t> inputChannels{2};
    std::atomic<int32_t> outputChannels{2};
    std::atomic<bool> noteOutput{false};
};

} // namespace standin_plugin
