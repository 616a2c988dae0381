// One loaded plug-in instance inside a plug-in host: the operations every
// plug-in standard's adapter supplies (the pure ones below), and the base
// that does not depend on the standard: identity, readiness and processing
// state, the notification queue, the pending state changes and the restart
// handshake, misbehaviour reports, the parameter tables, remote-control
// pages, the editor window and the debug actions.
//
// Everything runs on the host's main thread except the processing calls
// (callStartProcessing, callProcess, callStopProcessing), which the audio
// context makes on an audio thread. What the plug-in may call from any
// thread (the ...FromPlugin entries, markModified, reportMisbehaviour,
// endRemoteControls, requestTransportPlay) moves to the main thread as a
// task that holds the instance and does nothing once it is destroyed;
// posting it allocates, so an adapter hands what the plug-in reports on an
// audio thread on by its own road.
//
// Notifications: queueNotification appends to the queue once the instance is
// ready and has a handler (dropped otherwise), after processing pending
// state changes; the first one queued defers a flush to the host's next
// message boundary, so everything raised while one request or idle tick is
// handled leaves in one batch, in the order raised.
//
// Pending state changes (flags set as the plug-in reports them): a changed
// parameter list, bus layout or latency asks the engine to restart
// processing (one RequestRestartProcessing until the engine answers, with
// readyToRestartProcessing); bus names alone are compared with a fresh IO
// state; parameter values alone send the whole state again. A plug-in whose
// restarts change nothing 10 times within 5 s is reported once, and its IO
// and latency reports are ignored from then on.
//
// Editor: openEditor sizes (400 x 300 unless the plug-in or the engine says
// otherwise), places (centred in the engine's area unless given a position)
// and opens the one window through PluginWindow's factory; moves and sizes
// of 10..16000 pixels go to the engine. Coordinates are converted between
// physical and logical pixels when the host says so (PluginHost::convertsDpi).
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginParameterInfo.h"
#include "pluginhost/core/PluginWindow.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pluginhost {

class NotAutomatableParameterValues;
class PluginApi;
class PluginHost;
class PluginHostNotification;
class PluginHostProxyHandler;
class RemoteControl;
class RemoteControls;
class RemoteControlsPage;

class PluginInstance : public base::core::Object {
public:
    static constexpr int32_t STATE_CREATED = 0;
    static constexpr int32_t STATE_STOPPED = 1;
    static constexpr int32_t STATE_PROCESSING = 2;
    static constexpr int32_t STATE_DESTROYED = 3;

    static constexpr int32_t DEFAULT_EDITOR_WIDTH = 400;
    static constexpr int32_t DEFAULT_EDITOR_HEIGHT = 300;
    static constexpr int32_t MINIMUM_WINDOW_EXTENT = 10;
    static constexpr int32_t MAXIMUM_WINDOW_EXTENT = 16000;
    static constexpr int32_t NO_OP_CHANGE_LIMIT = 10;
    static constexpr int64_t NO_OP_CHANGE_WINDOW_MILLIS = 5000;

    PluginInstance(PluginHost& host, int32_t instanceId, int32_t apiKind);
    // Clears the link of its audio contexts, releases the stored remote controls, the current control, page and
    // builder, the queue, the pending messages, the IO state, the tables,
    // the parameter list, then deletes the window.
    ~PluginInstance() override;

    PluginHost& getHost() const { return *mHost; }
    int32_t getInstanceId() const { return mInstanceId; }
    int32_t getApiKind() const { return mApiKind; }

    // ---- supplied by each adapter

    virtual PluginApi* getApi() = 0;
    virtual bool isLoaded() = 0;
    // Switches the plug-in on, once, right after creation.
    virtual void resume() = 0;
    // Plug-in types (PLUGIN_TYPE_EFFECT, _INSTRUMENT, _NOTE_EFFECT, _AUDIO_TO_NOTE).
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
    // The title of the open window (nothing when closed).
    virtual void setWindowTitle(const base::core::String& title);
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
    // The plug-in's reports, on the main thread (see the ...FromPlugin
    // entries). The base looks the parameter up by index (id unused): a
    // begin or end queues a BeginOrEndEditParameterNotification, a misuse is
    // reported once per instance; a value change queues an
    // UpdateParameterNotification unless the parameter is unknown, notifications are
    // suppressed, or it is outside an edit while the quirk ignores such
    // changes or a list or value change is pending.
    virtual void parameterValueChanged(int32_t index, int32_t id, double value);
    virtual void beginParameterEdit(int32_t index, int32_t id);
    virtual void endParameterEdit(int32_t index, int32_t id);
    // The engine's debug actions by name; unknown names do nothing.
    virtual void invokeDebugAction(const base::core::String& name);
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

    // ---- identity, readiness and handler

    PluginHostProxyHandler* getHandler() const { return mHandler.get(); }
    void setHandler(base::core::SmartPtr<PluginHostProxyHandler> handler);
    // Set once the creation reply has been sent. Any thread.
    bool isReady() const noexcept { return mReady.load(std::memory_order_acquire); }
    // Right after the creation reply: ready; the misbehaviour messages
    // collected before are queued in order, then the stored remote controls
    // (an empty set when none) are published.
    void onInstanceReady();
    // Any thread.
    int32_t getProcessingState() const noexcept { return mProcessingState.load(std::memory_order_acquire); }
    bool isDestroying() const { return mDestroying; }
    // The destroy sequence (the requests remove the instance from the host
    // afterwards): stops processing when it runs, closes the plug-in, and
    // marks the instance destroyed, which turns posted tasks into no-ops.
    void destroyPlugin();

    // ---- processing calls (audio thread, made by the audio context)

    // Each records the calling thread for its duration; a simulated audio
    // crash (debug, host processes only) crashes here.
    void callStartProcessing();
    int32_t callProcess(int32_t frames, bool inputActive, bool realtime) VANTOR_NONBLOCKING;
    void callStopProcessing();
    // The thread inside a processing call, else 0. Any thread.
    uint32_t getProcessingThreadId() const noexcept { return mProcessingThreadId.load(std::memory_order_acquire); }

    // ---- vendor quirks and reports from the plug-in

    // Once the plug-in is loaded: the quirks of vendors "u-he" (an unchanged
    // latency is no change) and "Acqua" (value changes outside edits are
    // ignored), compared ignoring ASCII case.
    void detectVendorQuirks();
    // Main thread. Marks the latency changed, unless IO changes are ignored
    // or the "u-he" quirk sees the current IO state's latency again.
    void onLatencyChangedByPlugin();
    bool areIOChangesIgnored() const { return mIgnoreIOChanges; }
    // Any thread. Queues a PluginModifiedNotification.
    void markModified();
    // Any thread but the audio threads (it logs and allocates). Logs
    // "<vendor> <name> is misbehaving: <message>" and, once ready, queues a
    // PluginMisbehavingNotification with the message; before readiness the
    // message waits on the main thread and is only logged on other threads.
    void reportMisbehaviour(const base::core::String& message);
    // Any thread. Queues a TransportPlayRequest.
    void requestTransportPlay();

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
    // Empties the tables and has the adapter build the list again, then
    // applies the debug reversal and hidden leading parameters.
    void rebuildParameterList();

    // Any thread: the plug-in's callbacks. Begin and end are dropped while
    // the debug action drops them, and from other threads under the
    // "Acqua" quirk.
    void beginEditFromPlugin(int32_t index, int32_t id);
    void endEditFromPlugin(int32_t index, int32_t id);
    void parameterValueChangedFromPlugin(int32_t index, int32_t id, double value);

    bool areNotificationsSuppressed() const { return mSuppressNotifications; }
    void setNotificationsSuppressed(bool suppressed) { mSuppressNotifications = suppressed; }

    // ---- remote controls

    // A new, empty set becomes the one being built.
    void beginRemoteControls();
    // A new page, appended to the set being built (made when missing).
    void addRemoteControlsPage(const base::core::String& name);
    // A control in slot 0..8 of the current page (set and page made when
    // missing); a slot outside or taken already is logged and ignored.
    void addRemoteControl(int32_t slot, int32_t parameterId);
    // Any thread. Publishes the set being built.
    void endRemoteControls();
    // Once ready: resolved against the parameters and queued as a
    // SetRemoteControlsNotification; before, stored for onInstanceReady.
    void publishRemoteControls(base::core::SmartPtr<RemoteControls> controls);
    // Once ready: queues a SetSelectedRemoteControlsPageIndexNotification;
    // before, nothing.
    void selectRemoteControlsPage(int32_t index);
    // Pages of pageSize controls over the whole parameter list, named
    // "Page <n>" with the tag "tag<n>", each control named after its
    // parameter.
    void simulateRemoteControls(int32_t pageSize);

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
    // What the instance's audio contexts hold of it.
    const base::core::SmartPtr<PluginInstanceLink>& getLink() const { return mLink; }
    // Audio thread. Whether "simulate-audio-crash" was armed; disarms it.
    bool takeSimulatedAudioCrash() noexcept VANTOR_NONBLOCKING
    {
        return mSimulateAudioCrash.load(std::memory_order_relaxed) &&
               mSimulateAudioCrash.exchange(false, std::memory_order_relaxed);
    }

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
    // The engine stopped using the audio context: restarts processing,
    // rebuilds the parameters when they changed (parametersChanged) and the
    // IO state, counts restarts that changed nothing, and clears the flags
    // it saw.
    void readyToRestartProcessing(bool& parametersChanged);
    bool isInStateChanges() const { return mInStateChanges; }
    bool isRestartRequested() const { return mRestartRequested; }

    // Pending state-change flags, as the plug-in reports them.
    bool mLatencyChanged = false;
    bool mIOBusesChanged = false;
    bool mIOBusNamesChanged = false;
    bool mParameterListChanged = false;
    bool mParameterValuesChanged = false;

    // ---- editor window

    // The open editor window, null when closed.
    PluginWindow* getWindow() const { return mWindow.get(); }
    // Opens the editor in a new window inside parent, at (x, y) or centred
    // in the area, sized (w, h) when given and resizable, else as the
    // editor says, else 400 x 300. Nothing while a window is open, and no
    // window when it cannot be made or the editor does not attach.
    void openEditor(int64_t parent, bool activate, const base::core::String& title, bool hasPosition, int32_t x,
                    int32_t y, bool hasSize, int32_t width, int32_t height, double scale, int32_t areaX, int32_t areaY,
                    int32_t areaWidth, int32_t areaHeight);
    // The plug-in asks for a window size.
    void resizeWindowFromPlugin(int32_t width, int32_t height);
    // The window's message handling.
    void onWindowMoved(int32_t x, int32_t y);
    void onWindowResized(int32_t width, int32_t height);
    // A key typed in the editor window: the character it makes (0 for none),
    // its Windows virtual-key code and the modifier bits (0x1 shift, 0x2
    // control, 0x8 alt). editorKeyDown or editorKeyUp gets the key code and
    // the modifiers and may read the character with getEditorKeyCharacter
    // meanwhile.
    void editorKeyFromWindow(bool down, int32_t character, int32_t keyCode, int32_t modifiers);
    // The host's hide-all and show-all.
    void hideEditorForHost();
    void showEditorForHost();
    bool isHiddenByHost() const { return mHiddenByHost; }

protected:
    // Sets a flag for a scope and restores what it held before.
    class FlagScope {
    public:
        FlagScope(bool& flag, bool value) : mFlag(flag), mPrevious(flag) { mFlag = value; }
        ~FlagScope() { mFlag = mPrevious; }
        FlagScope(const FlagScope&) = delete;
        FlagScope& operator=(const FlagScope&) = delete;

    private:
        bool& mFlag;
        bool mPrevious;
    };

    // Runs call now on the main thread; from another thread as a posted task
    // holding the instance, skipped once it is destroyed.
    void runOnMainThread(std::function<void()> call);
    void removeQueuedParameterUpdates();
    // One begin (begin true) or end of an edit: the base's bookkeeping, and
    // the road of the plug-in's callback to it.
    void markEdit(int32_t index, bool begin);
    void editFromPlugin(int32_t index, int32_t id, bool begin);
    // The debug actions that crash or hang the host process; in the engine
    // they only log.
    void simulateCrash(const char* action);
    void simulateHang();
    // Inside editorKeyFromWindow: the key's character; 0 otherwise.
    int32_t getEditorKeyCharacter() const { return mEditorKeyCharacter; }
    // Centres an extent in an area: start + max(0, (area - extent) / 2).
    static int32_t centred(int32_t start, int32_t area, int32_t extent);

    PluginAudioContext* mAudioContext = nullptr;
    PluginNativeAudioContext* mNativeAudioContext = nullptr;
    bool mSuppressNotifications = false;
    PluginHost* mHost;
    int32_t mInstanceId;
    int32_t mApiKind;
    base::core::SmartPtr<PluginHostProxyHandler> mHandler;
    bool mRestartRequested = false;
    bool mDestroying = false;
    bool mHiddenByHost = false;
    bool mEditorSupportsScaling = false;
    std::unique_ptr<PluginWindow> mWindow;
    std::atomic<int32_t> mProcessingState{STATE_CREATED};
    std::vector<base::core::SmartPtr<PluginParameterInfo>> mParameters;
    int32_t mParameterCount = 0;
    std::unordered_map<int32_t, PluginParameterInfo*> mParametersById;
    std::vector<PluginParameterInfo*> mParametersByIndex;
    base::core::SmartPtr<PluginIOState> mIOState;
    bool mIgnoreEqualLatency = false;
    int32_t mNoOpChangeCount = 0;
    bool mIgnoreIOChanges = false;
    bool mReportedNestedBegin = false;
    bool mReportedEndWithoutBegin = false;
    int64_t mFirstNoOpChangeTime = 0;
    std::atomic<uint32_t> mProcessingThreadId{0};
    std::atomic<bool> mSimulateAudioCrash{false};
    bool mInStateChanges = false;
    bool mResizingFromPlugin = false;
    int32_t mEditorKeyCharacter = 0;
    bool mSuppressWindowNotifications = false;
    bool mReverseParameters = false;
    int32_t mHiddenLeadingParameters = 0;
    std::vector<base::core::String> mPendingMisbehaviourMessages;
    std::atomic<bool> mReady{false};
    std::atomic<bool> mDropBeginEndEdits{false};
    std::atomic<bool> mIgnoreValueChangesOutsideEdits{false};
    std::vector<base::core::SmartPtr<PluginHostNotification>> mNotifications;
    base::core::SmartPtr<RemoteControls> mRemoteControlsBuilder;
    base::core::SmartPtr<RemoteControlsPage> mCurrentRemoteControlsPage;
    base::core::SmartPtr<RemoteControl> mCurrentRemoteControl;
    base::core::SmartPtr<RemoteControls> mStoredRemoteControls;
    base::core::SmartPtr<PluginInstanceLink> mLink;
};

} // namespace pluginhost
