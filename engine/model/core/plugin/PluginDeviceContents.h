// The engine class of plugin_device_contents: everything about the plug-in
// that a plug-in device hosts, and the engine's end of the plug-in control
// protocol. The user interface asks through the ten request handlers below;
// the engine answers through the generated report senders.
//
// A load takes a host proxy from a provider of the plug-in manager (the
// in-process one for a 64-bit plug-in allowed in the engine whose DPI mode is
// the engine's, else the remote one of its bitness, DPI mode and sandbox
// group) and creates the instance; the host's replies and notification
// batches arrive on host threads and run here as device actions on the model
// thread, skipped once the contents are detached. What the node needs goes
// as node messages (PluginDeviceContentsMessages.h); an unload and a restart
// of processing are handshakes with the node (13/14, 11/12).
//
// Paths, sandbox group names, debug actions and window handles are checked
// first (PluginRequestChecks): a refused one gets the request's failure
// report, or a report line where the request has no answer.
//
// The two format classes say which plug-in the contents name. Model thread,
// except the handlers' entry points, which only post.
#pragma once

#include "engine/model/core/plugin/PluginInstanceBuses.h"

#include "engine/plugin/PluginManager.h"
#include "zorva_core/PluginDeviceContentsBase.h"

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHostProxy.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginNotifications.h"

#include "base/core/text/String.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace zrv::core {

class PluginDeviceContents;
class PluginDeviceParameterAtom;

// Where one instance's notification batches go: a device action for the
// contents while they are attached. Any thread.
class PluginDeviceContentsNotificationsHandler final : public pluginhost::PluginNotificationsHandler {
public:
    explicit PluginDeviceContentsNotificationsHandler(PluginDeviceContents* contents) : mContents(contents) {}
    void onNotifications(base::core::SmartPtr<pluginhost::PluginNotifications> batch) override;
    // Model thread: later batches are dropped.
    void forgetContents();

private:
    std::mutex mMutex; // held while a batch takes its reference to the contents
    PluginDeviceContents* mContents;
};

class PluginDeviceContents : public PluginDeviceContentsBase,
                             public pluginhost::PluginHostNotificationListener,
                             public engine::PluginHostProxyClient {
public:
    using ReplyRoutine = void (PluginDeviceContents::*)(int32_t requestId,
                                                        base::core::SmartPtr<pluginhost::PluginHostReply> reply);
    using ErrorRoutine = void (PluginDeviceContents::*)(int32_t requestId, const base::core::String& message);
    using ValueList = pluginhost::NotAutomatableParameterValues;

    // Which provider a load takes: the plug-in manager's local one when
    // inProcess, else its remote one of the key. A test sets its own; null
    // restores the manager's.
    using ProviderChooser = base::core::SmartPtr<engine::PluginHostProxyProvider> (*)(
        bool inProcess, bool is64Bit, bool dpiAware, const base::core::String& sandboxGroupName);
    static void setProviderChooser(ProviderChooser chooser);
    // Who makes the node of the contents (a test's double); null restores the
    // engine's, makePluginDeviceContentsNode. Model thread.
    using NodeMaker = engine::EngineNodePtr (*)(PluginDeviceContents& contents);
    static void setNodeMaker(NodeMaker maker);

    ~PluginDeviceContents() override;

    // The plug-in format the host loads: 0 for VST 2, 1 for VST 3.
    virtual int32_t getPluginApi() const = 0;
    // The plug-in's identity in the format's own terms, as the host takes it.
    virtual base::core::String getPluginId() const = 0;

    // A host proxy serves the plug-in under an instance id.
    bool isPluginLoaded() const { return mHostProxy && mInstanceId != -1; }
    // The plug-in instance id; -1 while none is live.
    int32_t getPluginInstanceId() const { return mInstanceId; }
    // The instance these contents created and still have to destroy; -1.
    int32_t getCreatedInstanceId() const { return mCreatedInstanceId; }
    pluginhost::PluginHostProxy* getHostProxy() const { return mHostProxy.get(); }
    engine::PluginHostProxyProvider* getHostProxyProvider() const { return mHostProxyProvider.get(); }
    bool isUnloading() const { return mUnloadingProvider != nullptr; }
    bool isDetached() const { return mIsDetached; }
    pluginhost::PluginIOState* getIoState() const { return mIoState.get(); }
    pluginhost::PluginIOState* getPendingIoState() const { return mPendingIoState.get(); }
    pluginhost::PluginAudioContext* getAudioContext() const { return mAudioContext.get(); }
    // The values collected for the node until the end of the next batch.
    const ValueList* getPendingNotAutomatableValues() const { return mPendingNotAutomatableValues.get(); }
    // The request id of the last ask_engine_to_load_plugin; -1 before one.
    int32_t getLoadRequestId() const { return mLoadRequestId; }
    // The parameter at a position of "parameters"; null outside the list.
    PluginDeviceParameterAtom* getParameterAt(int32_t position) const;
    // The input buses of the live instance, for tests standing a double in
    // (not owned; null: the host proxy's).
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

    // --- the model object ------------------------------------------------------
    bool disposeNode();
    bool onLastReferenceReleased() override { return disposeNode(); }
    void onDetached(ostrel::core::ModelObject* ancestor, bool deleting) override;
    engine::EngineNodePtr createNode() override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;

    // --- the property hooks ----------------------------------------------------
    void applySupportsMpe(bool value) override;
    void insertParameter(PluginDeviceParameterAtom* item, uint64_t index) override;
    void removeParameter(PluginDeviceParameterAtom* item, uint64_t index, bool deleted) override;
    void removeAllParameters() override;
    void applySelectedProgramIndex(int32_t value) override;
    void applyTransportTimeAlignmentDelay(int32_t value) override;
    void setMidiNoteDestination(EngineDeviceMidiNoteDestination* target) override;
    void applyAutoSuspend(AutoSuspendMode* value) override;
    void applyForceMpe(bool value) override;
    void applyMpePitchBendRange(int32_t value) override;
    void applyPluginWindowTitle(const base::core::String& value) override;

    // --- the requests ----------------------------------------------------------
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

    // --- the host's answers (device actions) -------------------------------------
    void onPluginInstanceCreated(int32_t requestId, base::core::SmartPtr<pluginhost::PluginHostReply> reply);
    void onCreatePluginInstanceFailed(int32_t requestId, const base::core::String& message);
    void onPluginUnloaded(int32_t requestId, base::core::SmartPtr<pluginhost::PluginHostReply> reply);
    void onUnloadPluginFailed(int32_t requestId, const base::core::String& message);
    void onPresetLoaded(int32_t requestId, base::core::SmartPtr<pluginhost::PluginHostReply> reply);
    void onLoadPresetFailed(int32_t requestId, const base::core::String& message);
    void onPluginStateSaved(int32_t requestId, base::core::SmartPtr<pluginhost::PluginHostReply> reply);
    void onSavePluginStateFailed(int32_t requestId, const base::core::String& message);
    void onReadyToRestartProcessing(int32_t requestId, base::core::SmartPtr<pluginhost::PluginHostReply> reply);
    void onParameterTextComputed(int32_t requestId, base::core::SmartPtr<pluginhost::PluginHostReply> reply);
    void onComputeParameterTextFailed(int32_t requestId, const base::core::String& message);
    void onParameterValueComputed(int32_t requestId, base::core::SmartPtr<pluginhost::PluginHostReply> reply);
    void onComputeParameterValueFailed(int32_t requestId, const base::core::String& message);
    void ignoreError(int32_t requestId, const base::core::String& message);
    // A handler of this object for one request.
    base::core::SmartPtr<pluginhost::PluginHostAsyncReplyHandler> replyHandler(int32_t requestId, ReplyRoutine onReply,
                                                                               ErrorRoutine onError);

    // --- the host's state -----------------------------------------------------------
    void applyInstanceState(int32_t requestId, const pluginhost::PluginInstanceState& state, bool isRestartingAudio);
    void applyIoState(base::core::SmartPtr<pluginhost::PluginIOState> ioState);
    void defineIo(const pluginhost::PluginIOState& ioState);
    // The key names as set_key_names sends them: one channel's text when all
    // sixteen are alike, else the sixteen joined.
    static base::core::String keyNamesText(const pluginhost::PluginInstanceState& state);
    // A batch's notifications in order, then the collected values to the node.
    void runNotifications(const pluginhost::PluginNotifications& batch);

    // --- the notifications ------------------------------------------------------------
    void updateParameter(const pluginhost::UpdateParameterNotification& n) override;
    void updateAllParameters(const pluginhost::UpdateAllParametersNotification& n) override;
    void beginOrEndEditParameter(const pluginhost::BeginOrEndEditParameterNotification& n) override;
    void windowClosed(const pluginhost::PluginWindowClosedNotification& n) override;
    void windowMoved(const pluginhost::PluginWindowMovedNotification& n) override;
    void windowSized(const pluginhost::PluginWindowSizedNotification& n) override;
    void modified(const pluginhost::PluginModifiedNotification& n) override;
    void requestRestartProcessing(const pluginhost::RequestRestartProcessingNotification& n) override;
    void misbehaving(const pluginhost::PluginMisbehavingNotification& n) override;
    void busNamesChanged(const pluginhost::BusNamesChangedNotification& n) override;
    void
    updateNotAutomatableParameterValue(const pluginhost::UpdateNotAutomatableParameterValueNotification& n) override;
    void createParameterContextMenu(const pluginhost::CreateParameterContextMenuNotification& n) override;
    void showParameterContextMenu(const pluginhost::ShowParameterContextMenuNotification& n) override;
    void invokeParameterMenuItemAction(const pluginhost::InvokeParameterMenuItemActionNotification& n) override;
    void setRemoteControls(const pluginhost::SetRemoteControlsNotification& n) override;
    void
    setSelectedRemoteControlsPageIndex(const pluginhost::SetSelectedRemoteControlsPageIndexNotification& n) override;
    void transportPlayRequest(const pluginhost::TransportPlayRequest& n) override;

    // The provider's host died (model thread).
    void pluginHostDied(pluginhost::PluginHostProxy& deadProxy) override;

    using PluginDeviceContentsBase::setRemoteControls;
    using PluginDeviceContentsBase::setSelectedRemoteControlsPageIndex;

protected:
    // A debug-level line about these contents.
    void logDebug(const std::string& text) const;
    // A report line about these contents (a refused request).
    void reportRefusal(const std::string& text) const;

private:
    // Destroys the instance these contents created and lets the proxy and
    // its provider go (disposal, and a load over a loaded instance).
    void tearDownInstance();
    void sendToNode(int32_t id, engine::ArgumentsPtr arguments);
    void mergeNotAutomatable(int32_t parameterIndex, float value);

    int32_t mInstanceId = -1;
    int32_t mCreatedInstanceId = -1;
    base::core::SmartPtr<engine::PluginHostProxyProvider> mHostProxyProvider;
    base::core::SmartPtr<engine::PluginHostProxyProvider> mUnloadingProvider;
    base::core::SmartPtr<pluginhost::PluginHostProxy> mHostProxy;
    base::core::SmartPtr<pluginhost::PluginAudioContext> mAudioContext;
    base::core::SmartPtr<pluginhost::PluginIOState> mIoState;
    base::core::SmartPtr<pluginhost::PluginIOState> mPendingIoState;
    base::core::SmartPtr<PluginDeviceContentsNotificationsHandler> mNotificationsHandler;
    bool mIsDetached = false;
    int32_t mLoadRequestId = -1;
    base::core::SmartPtr<ValueList> mPendingNotAutomatableValues;
    PluginInstanceBuses* mInstanceBuses = nullptr;
};

} // namespace zrv::core
