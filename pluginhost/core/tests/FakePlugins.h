// Fake plug-in standards, plug-ins, instances and editor windows for the
// host runtime's tests. An installed FakeApi replaces the table's entry for
// its kind until it is destroyed.
#pragma once

#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginWindow.h"

#include <atomic>
#include <string>
#include <vector>

namespace fakes {

class FakeWindow final : public pluginhost::PluginWindow {
public:
    FakeWindow(uint64_t window, uint64_t parent) : mWindow(window), mParent(parent) {}
    uint64_t getNativeHandle() const override { return mWindow; }
    uint64_t getParentHandle() const override { return mParent; }

private:
    uint64_t mWindow;
    uint64_t mParent;
};

// Every operation of an adapter, answering what its public members hold.
class ScriptedInstance : public pluginhost::PluginInstance {
public:
    ScriptedInstance(pluginhost::PluginHost& host, int32_t id, int32_t kind) : PluginInstance(host, id, kind) {}

    pluginhost::PluginApi* getApi() override { return nullptr; }
    bool isLoaded() override { return true; }
    void resume() override {}
    void getTypes(std::vector<int32_t>& types) override { types.push_back(pluginhost::PLUGIN_TYPE_EFFECT); }
    bool hasNoteInput() override { return noteInput; }
    bool hasNoteOutput() override { return noteOutput; }
    bool acceptsSysEx() override { return false; }
    bool supportsMpe() override { return mpe; }
    bool supportsNoteExpressions() override { return noteExpressions; }
    bool supportsEditorScaling() override { return false; }
    void setAudioInputBusActive(int32_t, bool) override {}
    void getName(base::core::String& text) override { text = name; }
    void getVendor(base::core::String& text) override { text = vendor; }
    void getId(base::core::String& text) override { text = base::core::String("fake-id"); }
    void getCategory(base::core::String& text) override { text = base::core::String(); }
    void getVersion(base::core::String& text) override { text = base::core::String("1"); }
    int32_t getLatency() override { return latency; }
    void attachNativeAudioContext(pluginhost::PluginIOState&) override { ++attached; }
    void open() override {}
    void close() override {}
    void startProcessing() override {}
    void stopProcessing() override {}
    int32_t getProgramCount() override { return static_cast<int32_t>(programs.size()); }
    void getProgramName(base::core::String& text, int32_t index) override { text = programs.at(index); }
    int32_t getCurrentProgram() override { return 0; }
    void queueProgramChange(int32_t, int32_t) override {}
    void setCurrentProgram(int32_t) override {}
    void getParameterDisplay(base::core::String& text, pluginhost::PluginParameterInfo& info) override
    {
        text = base::core::String("display ") + base::core::String::valueOf(info.mIndex);
        displayReadSuppressed.push_back(areNotificationsSuppressed());
    }
    void getParameterDisplayForValue(base::core::String& text, pluginhost::PluginParameterInfo&, double) override
    {
        text = base::core::String();
    }
    double getParameterValue(int32_t index, int32_t) override { return 0.25 * index; }
    double getParameterValueFromText(pluginhost::PluginParameterInfo&, const base::core::String&) override { return 0; }
    int32_t process(int32_t, bool, bool) override { return 0; }
    void getMidiKeyName(base::core::String& text, int32_t channel, int32_t key) override
    {
        text = keyNames[channel * 128 + key];
    }
    bool hasEditor() override { return false; }
    bool canResizeEditor() override { return false; }
    bool checkEditorSizeConstraint(int32_t&, int32_t&) override { return true; }
    void closeEditor() override {}
    void editorWheel(int32_t, int32_t, int32_t) override {}
    void editorKeyDown(int32_t, int32_t) override {}
    void editorKeyUp(int32_t, int32_t) override {}
    void editorFocus(bool) override {}
    void constrainEditorSize(int32_t[2]) override {}
    void loadPreset(const base::core::String&) override {}
    void savePreset(const base::core::String&) override {}
    bool parameterIdsAreIndexes() override { return idsAreIndexes; }
    base::core::SmartPtr<pluginhost::NotAutomatableParameterValues> getNotAutomatableParameterValues() override
    {
        return notAutomatable;
    }
    void getAudioInputBuses(pluginhost::PluginAudioBuses& buses) override { buses = copy(inputs); }
    void getAudioOutputBuses(pluginhost::PluginAudioBuses& buses) override { buses = copy(outputs); }
    void buildParameterList() override {}
    void updateParameterInfo(pluginhost::PluginParameterInfo&) override { ++parameterInfoUpdates; }
    void setEditorScale(double) override {}
    bool getEditorSize(int32_t[2]) override { return false; }
    void attachEditor() override {}
    bool resizeEditor(int32_t, int32_t) override { return false; }

    // Adds a parameter of that index and id, named after the index.
    void addTestParameter(int32_t index, int32_t id)
    {
        auto info = newParameterInfo(index, id);
        setParameterInfo(*info, base::core::String(), base::core::String(), base::core::String(), base::core::String(),
                         false, true, false, false, 0, 0, -1.0);
        addParameter(info);
    }
    void makeReady() { mReady = true; }

    base::core::String name{"Fake"};
    base::core::String vendor{"Fakes"};
    bool noteInput = false, noteOutput = false, mpe = false, noteExpressions = false, idsAreIndexes = false;
    int32_t latency = 0;
    std::vector<base::core::String> programs;
    std::vector<base::core::String> keyNames = std::vector<base::core::String>(2048);
    base::core::SmartPtr<pluginhost::NotAutomatableParameterValues> notAutomatable;
    pluginhost::PluginAudioBuses inputs, outputs;
    std::vector<bool> displayReadSuppressed;
    int attached = 0;
    int parameterInfoUpdates = 0;

private:
    // Fresh bus objects each time, as an adapter makes them.
    static pluginhost::PluginAudioBuses copy(const pluginhost::PluginAudioBuses& buses)
    {
        pluginhost::PluginAudioBuses result;
        for (const auto& bus : buses) {
            auto fresh = base::core::makeRef<pluginhost::PluginAudioBus>(bus->mName, 0, 0);
            fresh->mChannels = bus->mChannels;
            result.push_back(fresh);
        }
        return result;
    }
};

class FakeInstance final : public ScriptedInstance {
public:
    FakeInstance(pluginhost::PluginHost& host, int32_t id, int32_t kind, bool failOpen)
        : ScriptedInstance(host, id, kind), mFailOpen(failOpen)
    {
    }
    void open() override
    {
        if (mFailOpen)
            throw pluginhost::PluginException(base::core::String("open refused"));
        ++opened;
    }
    void idle() override { idles.fetch_add(1); }
    void setWindow(uint64_t window, uint64_t parent) { mWindow = std::make_unique<FakeWindow>(window, parent); }

    int opened = 0;
    std::atomic<int> idles{0};

private:
    bool mFailOpen;
};

class FakePlugin final : public pluginhost::Plugin {
public:
    FakePlugin(pluginhost::PluginHost& host, pluginhost::PluginApi& api, const base::core::String& location)
        : Plugin(location), mHost(host), mApi(api)
    {
    }
    base::core::SmartPtr<pluginhost::PluginInstance> createInstance(int32_t instanceId,
                                                                    const base::core::String& pluginId) override
    {
        return base::core::SmartPtr<pluginhost::PluginInstance>(
            new FakeInstance(mHost, instanceId, mApi.getKind(), pluginId == "fail-open"));
    }
    bool listPluginIds(std::vector<base::core::String>&) override { return false; }
    pluginhost::PluginApi* getApi() const override { return &mApi; }
    base::core::SmartPtr<pluginhost::PluginMetadata> createMetadata(const base::core::String&) override { return {}; }
    void* getModuleHandle() const override { return nullptr; }

private:
    pluginhost::PluginHost& mHost;
    pluginhost::PluginApi& mApi;
};

class FakeApi final : public pluginhost::PluginApi {
public:
    explicit FakeApi(int32_t kind) : mKind(kind), mPrevious(&pluginhost::PluginApi::install(*this)) {}
    ~FakeApi() override { pluginhost::PluginApi::install(*mPrevious); }

    int32_t getKind() const override { return mKind; }
    void getName(base::core::String& name) const override { name = base::core::String("fake"); }
    base::core::SmartPtr<pluginhost::Plugin> loadPlugin(pluginhost::PluginHost& host,
                                                        const base::core::String& location) override
    {
        ++loads;
        if (location == "missing")
            throw pluginhost::PluginException(base::core::String("Could not load ") + location);
        return base::core::SmartPtr<pluginhost::Plugin>(new FakePlugin(host, *this, location));
    }
    const char* getPresetBankExtension() const override { return "fake"; }

    int loads = 0;

private:
    int32_t mKind;
    pluginhost::PluginApi* mPrevious;
};

} // namespace fakes
