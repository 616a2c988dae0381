// A plug-in standard's adapter that a test scripts: every operation answers
// what the public members hold and records what the base asked of it; an
// editor window that records its calls; and a proxy handler that records
// every answer and notification batch as a line.
//
// Main thread of the host, as the instance itself, unless said.
#pragma once

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginHostRequest.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/PluginWindow.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace standin_plugin {

// Records its calls as lines ("show", "setSize 500x400", ...).
class ScriptedPluginWindow final : public pluginhost::PluginWindow {
public:
    ScriptedPluginWindow(uint64_t window, uint64_t parent, int32_t left = 0, int32_t top = 0, int32_t width = 0,
                         int32_t height = 0)
        : PluginWindow(width, height), mWindow(window), mParent(parent), x(left), y(top)
    {
    }

    void show() override { calls.push_back("show"); }
    void hide() override { calls.push_back("hide"); }
    void activate() override { calls.push_back("activate"); }
    void setTitle(const base::core::String& title) override { calls.push_back("setTitle " + title.toStdString()); }
    void setPosition(int32_t newX, int32_t newY) override
    {
        x = newX;
        y = newY;
        calls.push_back("setPosition " + std::to_string(newX) + "," + std::to_string(newY));
    }
    // As a real window's message handling, onSetSize (when set) hears of
    // the new size at once.
    void setSize(int32_t width, int32_t height) override
    {
        calls.push_back("setSize " + std::to_string(width) + "x" + std::to_string(height));
        if (onSetSize)
            onSetSize(width, height);
    }
    float getScaleFactor() const override { return scaleFactor; }
    bool isEditorAttached() const override { return attached; }
    uint64_t getNativeHandle() const override { return mWindow; }
    uint64_t getParentHandle() const override { return mParent; }
    bool getPosition(int32_t& left, int32_t& top) const override
    {
        left = x;
        top = y;
        return true;
    }

    std::vector<std::string> calls;
    std::function<void(int32_t, int32_t)> onSetSize;
    float scaleFactor = 1.0f;
    bool attached = true;

private:
    uint64_t mWindow;
    uint64_t mParent;

public:
    // Where the window is (as made, then as setPosition put it).
    int32_t x;
    int32_t y;
};

// Registers a factory of ScriptedPluginWindows while it lives; each made
// window is handed to onMade first (to script it) and kept as last.
class ScriptedWindowFactory {
public:
    ScriptedWindowFactory();
    ~ScriptedWindowFactory();
    ScriptedWindowFactory(const ScriptedWindowFactory&) = delete;
    ScriptedWindowFactory& operator=(const ScriptedWindowFactory&) = delete;

    std::function<void(ScriptedPluginWindow&)> onMade;
    ScriptedPluginWindow* last = nullptr;
    int made = 0;
    uint64_t parent = 0;
};

class ScriptedPluginInstance : public pluginhost::PluginInstance {
public:
    struct Parameter {
        int32_t index;
        int32_t id;
        base::core::String name;
    };

    ScriptedPluginInstance(pluginhost::PluginHost& host, int32_t id, int32_t kind) : PluginInstance(host, id, kind) {}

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
    void close() override { calls.push_back("close"); }
    void startProcessing() override
    {
        calls.push_back("startProcessing");
        processingThreads.push_back(getProcessingThreadId());
    }
    void stopProcessing() override
    {
        calls.push_back("stopProcessing");
        processingThreads.push_back(getProcessingThreadId());
    }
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
    int32_t process(int32_t, bool, bool) override { return processStatus; }
    void getMidiKeyName(base::core::String& text, int32_t channel, int32_t key) override
    {
        text = keyNames[static_cast<size_t>(channel * 128 + key)];
    }
    bool hasEditor() override { return editor; }
    bool canResizeEditor() override { return resizable; }
    bool checkEditorSizeConstraint(int32_t&, int32_t&) override { return true; }
    void closeEditor() override { mWindow.reset(); }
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
    // The parameters of the script, in its order.
    void buildParameterList() override
    {
        for (const Parameter& parameter : parameterScript)
            addTestParameter(parameter.index, parameter.id, parameter.name);
    }
    void updateParameterInfo(pluginhost::PluginParameterInfo&) override { ++parameterInfoUpdates; }
    void restartProcessing() override { ++restarts; }
    void prepareEditor() override { calls.push_back("prepareEditor"); }
    void setEditorScale(double scale) override { calls.push_back("setEditorScale " + std::to_string(scale)); }
    bool getEditorSize(int32_t size[2]) override
    {
        const auto& answer = getWindow() != nullptr && editorSizeAttached ? editorSizeAttached : editorSize;
        if (!answer)
            return false;
        size[0] = (*answer)[0];
        size[1] = (*answer)[1];
        return true;
    }
    void attachEditor() override { calls.push_back("attachEditor"); }
    bool resizeEditor(int32_t width, int32_t height) override
    {
        calls.push_back("resizeEditor " + std::to_string(width) + "x" + std::to_string(height));
        return resizeAccepted;
    }
    void editorSizeChanged(int32_t width, int32_t height) override
    {
        calls.push_back("editorSizeChanged " + std::to_string(width) + "x" + std::to_string(height));
    }

    // Adds a parameter of that index and id (named by setParameterInfo's
    // rule when the name is empty).
    void addTestParameter(int32_t index, int32_t id, const base::core::String& parameterName = base::core::String())
    {
        auto info = newParameterInfo(index, id);
        setParameterInfo(*info, parameterName, base::core::String(), base::core::String(), base::core::String(), false,
                         true, false, false, 0, 0, -1.0);
        addParameter(info);
    }
    // What an adapter does when the plug-in says its buses or latency
    // changed.
    void reportIOChanged()
    {
        if (!areIOChangesIgnored())
            mIOBusesChanged = true;
        onLatencyChangedByPlugin();
    }
    void makeReady() { mReady.store(true); }
    // The window the instance owns, as the scripted kind (null otherwise).
    ScriptedPluginWindow* getScriptedWindow() const { return dynamic_cast<ScriptedPluginWindow*>(getWindow()); }

    base::core::String name{"Fake"};
    base::core::String vendor{"Fakes"};
    bool noteInput = false, noteOutput = false, mpe = false, noteExpressions = false, idsAreIndexes = false;
    int32_t latency = 0;
    int32_t processStatus = 1;
    std::vector<base::core::String> programs;
    std::vector<base::core::String> keyNames = std::vector<base::core::String>(2048);
    base::core::SmartPtr<pluginhost::NotAutomatableParameterValues> notAutomatable;
    pluginhost::PluginAudioBuses inputs, outputs;
    std::vector<Parameter> parameterScript;
    // Editor: whether it exists and may be resized, its size before and
    // after attaching (none: unknown), and what resizeEditor answers.
    bool editor = false;
    bool resizable = false;
    std::optional<std::array<int32_t, 2>> editorSize;
    std::optional<std::array<int32_t, 2>> editorSizeAttached;
    bool resizeAccepted = true;

    std::vector<std::string> calls;
    // The processing thread the base recorded, at each start and stop.
    std::vector<uint32_t> processingThreads;
    std::vector<bool> displayReadSuppressed;
    int attached = 0;
    int parameterInfoUpdates = 0;
    int restarts = 0;

private:
    // Fresh bus objects each time, as an adapter makes them.
    static pluginhost::PluginAudioBuses copy(const pluginhost::PluginAudioBuses& buses);
};

// Records every answer and batch as a line: "reply <trace>", "void reply",
// "error <message>", "batch <trace lines>", "shutdown", "instance
// destroyed". Called on the host's main thread; the lines may be read from
// another thread once it has synchronised with the main thread.
class RecordingProxyHandler final : public pluginhost::PluginHostProxyHandler {
public:
    explicit RecordingProxyHandler(pluginhost::PluginHost& host) : mHost(host) {}

    void sendReply(pluginhost::PluginHostRequest&, base::core::SmartPtr<pluginhost::PluginHostReply> reply) override
    {
        record("reply " + reply->toString().toStdString());
        if (onReply)
            onReply();
    }
    void sendVoidReply(pluginhost::PluginHostRequest&) override { record("void reply"); }
    void sendErrorMessage(pluginhost::PluginHostRequest&, const base::core::String& message) override
    {
        record("error " + message.toStdString());
    }
    void sendNotifications(base::core::SmartPtr<pluginhost::PluginNotifications> batch) override
    {
        record("batch " + batch->toString().toStdString());
        batches.push_back(std::move(batch));
    }
    void shutdown() override { record("shutdown"); }
    void instanceDestroyed() override { record("instance destroyed"); }
    base::core::SmartPtr<pluginhost::PluginAudioContext> createAudioContext(pluginhost::PluginInstance& instance,
                                                                            pluginhost::PluginIOState& state) override
    {
        ++audioContexts;
        return base::core::makeRef<pluginhost::LocalPluginAudioContext>(instance, mHost.getBlockSize(), state);
    }
    pluginhost::PluginHost& getHost() const override { return mHost; }

    std::vector<std::string> events;
    std::vector<base::core::SmartPtr<pluginhost::PluginNotifications>> batches;
    std::function<void()> onReply;
    int audioContexts = 0;

private:
    void record(std::string line) { events.push_back(std::move(line)); }

    pluginhost::PluginHost& mHost;
};

} // namespace standin_plugin
