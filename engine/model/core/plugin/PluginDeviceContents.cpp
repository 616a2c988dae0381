// The requests answer at once: no plug-in host serves the contents yet, so
// nothing is ever loaded. What the user interface passes is checked before
// anything else happens, and every request that carries a request id is
// answered exactly once.

#include "engine/model/core/plugin/PluginDeviceContents.h"

#include "engine/model/core/plugin/PluginRequestChecks.h"

#include "base/core/system/Report.h"

#include <algorithm>
#include <atomic>

namespace zrv::core {

namespace {

std::atomic<bool> gDebugLogging{false};

constexpr const char* kWhat = "Plug-in device contents";

} // namespace

void PluginDeviceContents::setSidechainInputInUse(bool inUse)
{
    if (mInstanceBuses)
        mInstanceBuses->setAudioInputBusActiveState(PluginInstanceBuses::kSidechainInputBus, inUse);
}

void PluginDeviceContents::setDebugLogging(bool on) { gDebugLogging.store(on, std::memory_order_relaxed); }

bool PluginDeviceContents::isDebugLogging() { return gDebugLogging.load(std::memory_order_relaxed); }

void PluginDeviceContents::reportAbout(const char* what, const ostrel::core::ModelObject& object,
                                       const std::string& text)
{
    base::core::report(
        base::core::String(std::string(what) + " " + std::to_string(object.getObjectId()) + ": " + text));
}

void PluginDeviceContents::logDebugAbout(const char* what, const ostrel::core::ModelObject& object,
                                         const std::string& text)
{
    if (isDebugLogging())
        reportAbout(what, object, text);
}

void PluginDeviceContents::logDebug(const std::string& text) const { logDebugAbout(kWhat, *this, text); }

void PluginDeviceContents::reportRefusal(const std::string& text) const { reportAbout(kWhat, *this, text); }

void PluginDeviceContents::askEngineToLoadPlugin(int32_t requestId, const base::core::String& pluginLocation,
                                                 bool /*is64Bit*/, bool /*isDpiAware*/,
                                                 const base::core::String& /*initialPluginState*/,
                                                 const base::core::String& sandboxGroupName,
                                                 bool /*canHostInEngineProcess*/)
{
    mLoadRequestId = requestId;
    if (const std::string fault = PluginRequestChecks::checkAbsolutePath(pluginLocation, "plugin_location");
        !fault.empty()) {
        engineFailedToLoadPlugin(requestId, base::core::String("Refused plug-in location: " + fault));
        return;
    }
    if (!PluginRequestChecks::sandboxGroupToken(sandboxGroupName)) {
        engineFailedToLoadPlugin(requestId,
                                 base::core::String("Refused sandbox_group_name: it cannot name a host process"));
        return;
    }
    engineFailedToLoadPlugin(requestId, base::core::String(kNoPluginHost));
}

void PluginDeviceContents::askEngineToUnloadPlugin(int32_t requestId)
{
    // Nothing is loaded: the unload is done.
    engineUnloadedPlugin(requestId);
}

void PluginDeviceContents::askEngineToShowPluginWindow(int64_t parentWindowHandle, bool, const base::core::String&,
                                                       bool, int32_t, int32_t, bool, int32_t, int32_t, double, int32_t,
                                                       int32_t, int32_t, int32_t)
{
    // 0 asks for a window of its own.
    if (parentWindowHandle != 0 && !PluginRequestChecks::isX11WindowId(parentWindowHandle)) {
        reportRefusal("Refused to show the plug-in window: parent_window_handle " + std::to_string(parentWindowHandle) +
                      " is no X11 window id");
        return;
    }
    logDebug("Not showing the plug-in window: no plug-in is loaded");
}

void PluginDeviceContents::askEngineToHidePluginWindow()
{
    logDebug("Not hiding the plug-in window: no plug-in is loaded");
}

void PluginDeviceContents::askEngineToLoadPluginPreset(int32_t requestId, const base::core::String& presetPath)
{
    const std::string fault = PluginRequestChecks::checkAbsolutePath(presetPath, "preset_path");
    engineFailedToLoadPreset(requestId, base::core::String(fault.empty() ? std::string(kPluginNotLoaded) : fault));
}

void PluginDeviceContents::askEngineToSavePluginState(int32_t requestId, const base::core::String& presetFilename)
{
    const std::string fault = PluginRequestChecks::checkAbsolutePath(presetFilename, "preset_filename");
    engineFailedToSavePluginState(requestId, base::core::String(fault.empty() ? std::string(kPluginNotLoaded) : fault));
}

void PluginDeviceContents::askEngineToUpdateTrackInfo(const base::core::String&, int32_t, int32_t,
                                                      const base::core::String&)
{
    logDebug("Not passing the track info on: no plug-in is loaded");
}

void PluginDeviceContents::askEngineToUpdateHardwareChannelMapping(int32_t, int32_t)
{
    logDebug("Not passing the hardware channel mapping on: no plug-in is loaded");
}

void PluginDeviceContents::askEngineToInvokeDebugAction(const base::core::String& name)
{
    if (!PluginRequestChecks::isListedDebugAction(name, getListedDebugActions())) {
        // The name is the peer's: at most 64 characters of it go into the line.
        reportRefusal("Refused debug action \"" + name.substring(0, std::min(name.length(), 64)).toStdString() +
                      "\": the plug-in host does not list it");
        return;
    }
    logDebug("Not invoking debug action \"" + name.toStdString() + "\": no plug-in is loaded");
}

void PluginDeviceContents::askEngineToRestartProcessingAfterParametersUpdated()
{
    // No input/output state is ever pending without a plug-in.
    logDebug("Restarting processing after parameters updated");
}

} // namespace zrv::core
