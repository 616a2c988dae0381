// The engine class of plugin_device_contents: everything about the plug-in
// that a plug-in device hosts, and the engine's end of the plug-in control
// protocol. The user interface asks through the ten request handlers below;
// the engine answers through the generated report senders, and every request
// that expects an answer gets exactly one, under the request id it carries.
//
// Until a plug-in host serves these contents, no plug-in is ever loaded:
// a load is answered with engine_failed_to_load_plugin, a preset load and a
// state save with their failure reports, an unload with
// engine_unloaded_plugin; the requests without an answer are logged at debug
// level. Paths, sandbox group names, debug actions and window handles are
// checked first (PluginRequestChecks): a refused one gets the request's
// failure report, or a report line where the request has no answer.
//
// The two format classes say which plug-in the contents name. Model thread.
#pragma once

#include "engine/model/core/plugin/PluginInstanceBuses.h"

#include "zorva_core/PluginDeviceContentsBase.h"

#include "base/core/text/String.h"

#include <cstdint>
#include <span>
#include <string>

namespace zrv::core {

class PluginDeviceContents : public PluginDeviceContentsBase {
public:
    // The answers' reasons while no plug-in host serves the contents.
    static constexpr const char* kNoPluginHost = "Error obtaining plugin host proxy: no plug-in host is available";
    static constexpr const char* kPluginNotLoaded = "Plugin not loaded";

    // The plug-in format the host loads: 0 for VST 2, 1 for VST 3.
    virtual int32_t getPluginApi() const = 0;
    // The plug-in's identity in the format's own terms, as the host takes it.
    virtual base::core::String getPluginId() const = 0;

    // A plug-in counts as loaded while a host proxy serves it under an
    // instance id; never, until plug-in hosting provides the proxy.
    bool isPluginLoaded() const { return false; }
    // The plug-in instance id; -1 while none is loaded.
    int32_t getPluginInstanceId() const { return -1; }
    // The request id of the last ask_engine_to_load_plugin; -1 before one.
    int32_t getLoadRequestId() const { return mLoadRequestId; }
    // The live instance's input buses while plug-in hosting serves one (not
    // owned; null detaches); none until then.
    void attachInstanceBuses(PluginInstanceBuses* buses) { mInstanceBuses = buses; }
    // The side-chain component's has_source: the live instance's side-chain
    // input bus is switched to it; nothing without an instance.
    void setSidechainInputInUse(bool inUse);
    // The debug actions the plug-in host offers; none without a host.
    virtual std::span<const base::core::String> getListedDebugActions() const { return {}; }

    // Whether the debug-level lines are written (to the report path). Off
    // unless turned on. Any thread.
    static void setDebugLogging(bool on);
    static bool isDebugLogging();
    // A line about an object of the plug-in model on the report path,
    // "<what> <object id>: <text>"; the debug-level one only while debug
    // logging is on.
    static void reportAbout(const char* what, const ostrel::core::ModelObject& object, const std::string& text);
    static void logDebugAbout(const char* what, const ostrel::core::ModelObject& object, const std::string& text);

    void askEngineToLoadPlugin(int32_t requestId, const base::core::String& pluginLocation, bool is64Bit,
                               bool isDpiAware, const base::core::String& initialPluginState,
                               const base::core::String& sandboxGroupName, bool canHostInEngineProcess) override;
    void askEngineToUnloadPlugin(int32_t requestId) override;
    void askEngineToShowPluginWindow(int64_t parentWindowHandle, bool shouldActivate,
                                     const base::core::String& windowTitle, bool isPositionKnown, int32_t x, int32_t y,
                                     bool isSizeKnown, int32_t width, int32_t height, double displayScalingFactor,
                                     int32_t displayX, int32_t displayY, int32_t displayWidth,
                                     int32_t displayHeight) override;
    void askEngineToHidePluginWindow() override;
    void askEngineToLoadPluginPreset(int32_t requestId, const base::core::String& presetPath) override;
    void askEngineToSavePluginState(int32_t requestId, const base::core::String& presetFilename) override;
    void askEngineToUpdateTrackInfo(const base::core::String& trackTitle, int32_t trackColor, int32_t trackIndex,
                                    const base::core::String& trackUuid) override;
    void askEngineToUpdateHardwareChannelMapping(int32_t inputLeft, int32_t inputRight) override;
    void askEngineToInvokeDebugAction(const base::core::String& name) override;
    void askEngineToRestartProcessingAfterParametersUpdated() override;

protected:
    // A debug-level line about these contents.
    void logDebug(const std::string& text) const;
    // A report line about these contents (a refused request).
    void reportRefusal(const std::string& text) const;

private:
    int32_t mLoadRequestId = -1;
    PluginInstanceBuses* mInstanceBuses = nullptr;
};

} // namespace zrv::core
