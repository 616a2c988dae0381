// One loaded plug-in instance inside a plug-in host: the operations every
// plug-in standard's adapter supplies (the pure ones below), and the part of
// the base that the protocol needs: identity and readiness, the parameter
// list, the current IO state, the notification queue and the processing of
// pending state changes.
//
// Everything runs on the host's main thread except the processing calls
// (startProcessing, process, stopProcessing), which the audio context makes
// on an audio thread.
//
// Notifications: queueNotification appends to the queue once the instance is
// ready and has a handler (dropped otherwise), after processing pending
// state changes; the first one queued defers a flush to the host's next
// message boundary, so everything raised while one request or idle tick is
// handled leaves in one batch, in the order raised.
//
// Pending state changes (flags set as the plug-in reports them): a changed
// parameter list, bus layout or latency asks the engine to restart
// processing (one RequestRestartProcessing until the engine answers); bus
// names alone are compared with a fresh IO state; parameter values alone
// send the whole state again.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginParameterInfo.h"
#include "pluginhost/core/PluginWindow.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pluginhost {

class NotAutomatableParameterValues;
class PluginApi;
class PluginHost;
class PluginHostNotification;
class PluginHostProxyHandler;

class PluginInstance : public base::core::Object {
public:
    static constexpr int32_t STATE_CREATED = 0;
    static constexpr int32_t STATE_STOPPED = 1;
    static constexpr int32_t STATE_PROCESSING = 2;
    static constexpr int32_t STATE_DESTROYED = 3;

    PluginInstance(PluginHost& host, int32_t instanceId, int32_t apiKind);
    ~PluginInstance() override;

    PluginHost& getHost() const { return *mHost; }
    int32_t getInstanceId() const { return mInstanceId; }
    int32_t getApiKind() const { return mApiKind; }

    // ---- supplied by each adapter

    virtual PluginApi* getApi() = 0;
    virtual bool isLoaded() = 0;
    // Switches the plug-in on, once, right after creation.
    virtual void resume() = 0;
    // Plug-in types (PLUGIN_TYPE_EFFECT, _INSTRUMENT, _NOTE_EFFECT).
    virtual void getTypes(std::vector<int32_t>& types) = 0;
    virtual bool hasNoteInput() = 0;
    virtual bool hasNoteOutput() = 0;
    virtual bool acceptsSysEx() = 0;
    virtual bool supportsMpe() = 0;
    virtual bool supportsNoteExpressions() { return false; }
    virtual bool supportsEditorScaling() = 0;
    virtual void setAudioInputBusActive(int32_t bus, bool active) = 0;
    virtual void getName(base::core::String& name) = 0;
    virtual void getVendor(base::core::String& vendor) = 0;
    virtual void getId(base::core::String& id) = 0;
    virtual void getCategory(base::core::String& category) = 0;
    virtual void getVersion(base::core::String& version) = 0;
    // In samples.
    virtual int32_t getLatency() = 0;
    // The adapter's chance to hang its own data into the new audio context
    // of the state.
    virtual void attachNativeAudioContext(PluginIOState& state) = 0;
    // Initialises the plug-in after construction; throws when it cannot.
    virtual void open() = 0;
    // Final shutdown of the plug-in.
    virtual void close() = 0;
    // Audio thread.
    virtual void startProcessing() = 0;
    virtual void stopProcessing() = 0;
    virtual int32_t getProgramCount() = 0;
    virtual void getProgramName(base::core::String& name, int32_t index) = 0;
    virtual int32_t getCurrentProgram() = 0;
    // A program change inside the next block.
    virtual void queueProgramChange(int32_t program, int32_t sampleOffset) = 0;
    virtual void setCurrentProgram(int32_t program) = 0;
    // The text of the parameter's current value.
    virtual void getParameterDisplay(base::core::String& text, PluginParameterInfo& info) = 0;
    // The text of a normalized value; throws when the standard cannot.
    virtual void getParameterDisplayForValue(base::core::String& text, PluginParameterInfo& info,
                                             double normalized) = 0;
    // The current normalized value.
    virtual double getParameterValue(int32_t index, int32_t id) = 0;
    // Throws PluginException when the text cannot be parsed.
    virtual double getParameterValueFromText(PluginParameterInfo& info, const base::core::String& text) = 0;
    // Audio thread. One block through the audio context; the status goes
    // back to it.
    virtual int32_t process(int32_t frames, bool inputActive, bool realtime) = 0;
    // Empty when the key has no name.
    virtual void getMidiKeyName(base::core::String& name, int32_t channel, int32_t key) = 0;
    virtual bool hasEditor() = 0;
    virtual bool canResizeEditor() = 0;
    // Adjusts a proposed size; false when none fits.
    virtual bool checkEditorSizeConstraint(int32_t& width, int32_t& height) = 0;
    // Channel context of the track the instance sits on.
    virtual void updateTrackInfo(const base::core::String& /*name*/, int32_t /*color*/, int32_t /*index*/,
                                 const base::core::String& /*uuid*/)
    {
    }
    virtual void updateHardwareChannelMapping(int32_t /*inputLeft*/, int32_t /*inputRight*/) {}
    // Closes the editor and deletes the window.
    virtual void closeEditor() = 0;
    virtual void editorWheel(int32_t x, int32_t y, int32_t delta) = 0;
    virtual void editorKeyDown(int32_t keyCode, int32_t modifiers) = 0;
    virtual void editorKeyUp(int32_t keyCode, int32_t modifiers) = 0;
    virtual void editorFocus(bool focused) = 0;
    // Replaces a proposed editor size (width, height) by an accepted one.
    virtual void constrainEditorSize(int32_t size[2]) = 0;
    // Every 40 ms while ready: pending state changes (with a handler), then
    // the editor's idle when it needs one.
    virtual void idle();
    virtual void editorIdle() {}
    virtual bool needsEditorIdle() { return false; }
    // A preset or bank file, or the initial state; throws when it cannot.
    virtual void loadPreset(const base::core::String& path) = 0;
    virtual void savePreset(const base::core::String& path) = 0;
    // True when parameter ids are the indexes (then no id map exists).
    virtual bool parameterIdsAreIndexes() = 0;
    // Values of parameters outside the list that changed, or null.
    virtual base::core::SmartPtr<NotAutomatableParameterValues> getNotAutomatableParameterValues();
    virtual void getAudioInputBuses(PluginAudioBuses& buses) = 0;
    virtual void getAudioOutputBuses(PluginAudioBuses& buses) = 0;
    // Fills the parameter list through newParameterInfo and addParameter.
    virtual void buildParameterList() = 0;
    // (Re)reads one parameter's description through setParameterInfo.
    virtual void updateParameterInfo(PluginParameterInfo& info) = 0;
    // Re-initialises processing after a reported change.
    virtual void restartProcessing() {}
    // Creates the editor object before it is opened.
    virtual void prepareEditor() {}
    virtual void setEditorScale(double scale) = 0;
    // The preferred editor size (width, height); false when unknown.
    virtual bool getEditorSize(int32_t size[2]) = 0;
    // Attaches the editor to the window.
    virtual void attachEditor() = 0;
    virtual bool resizeEditor(int32_t width, int32_t height) = 0;
    // The window was resized by the user.
    virtual void editorSizeChanged(int32_t /*width*/, int32_t /*height*/) {}

    // ---- readiness and handler

    // Set once the creation reply has been sent.
    bool isReady() const { return mReady; }
    virtual void onInstanceReady() { mReady = true; }
    PluginHostProxyHandler* getHandler() const { return mHandler.get(); }
    void setHandler(base::core::SmartPtr<PluginHostProxyHandler> handler);
    int32_t getProcessingState() const { return mProcessingState; }

    // The open editor window, null when closed.
    PluginWindow* getWindow() const { return mWindow.get(); }

    // ---- parameters

    // A new record (list position -1), described by updateParameterInfo.
    base::core::SmartPtr<PluginParameterInfo> newParameterInfo(int32_t index, int32_t id);
    // Stores the description; an empty name becomes "Param <id>".
    void setParameterInfo(PluginParameterInfo& info, const base::core::String& name,
                          const base::core::String& shortName, const base::core::String& category,
                          const base::core::String& unit, bool isReadOnly, bool isAutomatable, bool isBoolean,
                          bool isInteger, int32_t intMin, int32_t intMax, double defaultNormalized);
    // Appends the record to the list and the lookup tables. A negative index
    // is kept in the list but not in the index table.
    void addParameter(base::core::SmartPtr<PluginParameterInfo> info);
    PluginParameterInfo* findParameterById(int32_t id) const;
    PluginParameterInfo* findParameterByIndex(int32_t index) const;
    const std::vector<base::core::SmartPtr<PluginParameterInfo>>& getParameters() const { return mParameters; }

    bool areNotificationsSuppressed() const { return mSuppressNotifications; }
    void setNotificationsSuppressed(bool suppressed) { mSuppressNotifications = suppressed; }

    // ---- IO state

    // The current IO state, null before the first refresh.
    PluginIOState* getIOState() const { return mIOState.get(); }
    // A new IO state from the instance becomes the current one, with its
    // audio context.
    void refreshIOState();
    // Queues a BusNamesChangedNotification for the buses a fresh state
    // names otherwise (nothing when the layout or latency changed too).
    void checkIOBusNames();
    PluginAudioContext* getAudioContext() const { return mAudioContext; }

    // ---- notifications and state changes

    void queueNotification(base::core::SmartPtr<PluginHostNotification> notification);
    // One batch of everything queued to the handler (nothing once
    // destroyed, without a handler or with an empty queue).
    void flushNotifications();
    const std::vector<base::core::SmartPtr<PluginHostNotification>>& getQueuedNotifications() const
    {
        return mNotifications;
    }
    void processPendingStateChanges();
    bool isInStateChanges() const { return mInStateChanges; }
    bool isRestartRequested() const { return mRestartRequested; }

    // Pending state-change flags, as the plug-in reports them.
    bool mLatencyChanged = false;
    bool mIOBusesChanged = false;
    bool mIOBusNamesChanged = false;
    bool mParameterListChanged = false;
    bool mParameterValuesChanged = false;

protected:
    void removeQueuedParameterUpdates();

    PluginAudioContext* mAudioContext = nullptr;
    void* mNativeAudioContext = nullptr;
    bool mSuppressNotifications = false;
    PluginHost* mHost;
    int32_t mInstanceId;
    int32_t mApiKind;
    base::core::SmartPtr<PluginHostProxyHandler> mHandler;
    bool mRestartRequested = false;
    std::unique_ptr<PluginWindow> mWindow;
    int32_t mProcessingState = STATE_CREATED;
    std::vector<base::core::SmartPtr<PluginParameterInfo>> mParameters;
    std::unordered_map<int32_t, PluginParameterInfo*> mParametersById;
    std::vector<PluginParameterInfo*> mParametersByIndex;
    base::core::SmartPtr<PluginIOState> mIOState;
    bool mInStateChanges = false;
    bool mReady = false;
    std::vector<base::core::SmartPtr<PluginHostNotification>> mNotifications;
};

} // namespace pluginhost
