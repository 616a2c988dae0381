// One VST 3 plug-in as a PluginInstance: the component, its audio processor
// and edit controller, the host object the plug-in talks back to (Vst3Host),
// the parameter-change and event lists of a process call and the queue of
// values from the processor to the editor.
//
// Creation (instantiate): the component from the factory, initialised with
// the host; the controller from the component or the processor (one object,
// separateController false) or created from its class id, else from the
// module's "Component Controller Class"; separate objects are connected and
// the component's state copied to the controller through a memory stream.
// open sets processing up (32-bit samples, the host's block size and rate),
// negotiates bus arrangements (anything but the known two-speaker layouts,
// mono and empty becomes stereo), activates input bus 0 only, every event
// and output bus, and switches the component on.
//
// Threads: everything on the host's main thread except startProcessing,
// process and stopProcessing, which run on the audio thread that the audio
// context records. process never allocates or locks: the two event lists
// are made at construction and cleared every block, parameter points come
// from the process-wide queue pool (topped up by idle), the ids of the
// parameters are looked up in a sorted table built with the parameter list.
// Values the processor sends out reach the controller through
// ProcessorToEditorParamUpdateQueue, drained by idle.
//
// Parameters, programs and the editor are answered from the controller and
// the view; presets go through Vst3PresetFile or the maker's preset loading;
// parameter context menus come from the engine (Vst3ParameterContextMenu).
#pragma once

#include "base/core/system/Realtime.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/vst3/ProcessorToEditorParamUpdateQueue.h"
#include "pluginhost/vst3/Vst3EventConversion.h"
#include "pluginhost/vst3/abi/Vst3Controller.h"
#include "pluginhost/vst3/abi/Vst3Extensions.h"
#include "pluginhost/vst3/abi/Vst3Processing.h"
#include "pluginhost/vst3/abi/Vst3View.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace pluginhost {

class Vst3EventList;
class Vst3Host;
class Vst3ParameterChanges;
class Vst3Plugin;

// The instance's view of an audio context: the ProcessData of a block and
// its ProcessContext, the bus buffers pointed at the context's channels on
// every re-binding. At most MAXIMUM_BUSES buses of a direction.
class Vst3NativeAudioContext final : public PluginNativeAudioContext {
public:
    static constexpr int32_t MAXIMUM_BUSES = 64;

    Vst3NativeAudioContext(const PluginIOState& state, Vst3ParameterChanges& input, Vst3ParameterChanges& output);

    void contextRebound(PluginAudioContext& context) VANTOR_NONBLOCKING override { bindChannelBuffers(context); }
    // Each bus's channel pointers at its running offset into the context's
    // input (output) pointers; a bus past the context's channels gets none.
    void bindChannelBuffers(PluginAudioContext& context) VANTOR_NONBLOCKING;

    vst3::ProcessData mData{};
    vst3::ProcessContext mProcessContext{};

private:
    std::vector<vst3::AudioBusBuffers> mInputBuffers;
    std::vector<vst3::AudioBusBuffers> mOutputBuffers;
};

class Vst3PluginInstance final : public PluginInstance, private Vst3ProgramTarget {
public:
    static constexpr uint32_t PROCESS_CONTEXT_STATE = 0x2600;
    static constexpr double DEFAULT_TEMPO = 110.0;
    static constexpr int32_t DEVICE_CODES = 9;

    // Main thread. classId: 32 hexadecimal digits.
    Vst3PluginInstance(PluginHost& host, base::core::SmartPtr<Vst3Plugin> plugin, int32_t instanceId,
                       const base::core::String& classId);
    ~Vst3PluginInstance() override;

    // Main thread, right after construction. Throws PluginException with
    // the reason when the plug-in cannot be created.
    void instantiate();

    // Detaches the host under its lock.
    bool onLastReferenceReleased() override;

    // ---- PluginInstance
    PluginApi* getApi() override;
    bool isLoaded() override { return mComponent != nullptr; }
    void resume() override {}
    void getTypes(std::vector<int32_t>& types) override;
    bool hasNoteInput() override;
    bool hasNoteOutput() override;
    bool acceptsSysEx() override { return false; }
    bool supportsMpe() override { return false; }
    bool supportsNoteExpressions() override;
    bool supportsEditorScaling() override;
    void setAudioInputBusActive(int32_t bus, bool active) override;
    void getName(base::core::String& name) override;
    void getVendor(base::core::String& vendor) override;
    void getId(base::core::String& id) override { id = mClassIdText; }
    void getCategory(base::core::String& category) override;
    void getVersion(base::core::String& version) override;
    int32_t getLatency() override;
    void attachNativeAudioContext(PluginIOState& state) override;
    void open() override;
    void close() override;
    void startProcessing() override;
    void stopProcessing() override;
    // The program-change parameter's step count plus one while unit 0 has a
    // program list, else 0.
    int32_t getProgramCount() override;
    // From the unit's program list; "Program <index + 1>" when it names none.
    void getProgramName(base::core::String& name, int32_t index) override;
    // No current program is kept.
    int32_t getCurrentProgram() override { return -1; }
    // Both carry the program into the next block (a program outside the
    // count is ignored).
    void queueProgramChange(int32_t program, int32_t sampleOffset) override;
    void setCurrentProgram(int32_t program) override;
    void getParameterDisplay(base::core::String& text, PluginParameterInfo& info) override;
    void getParameterDisplayForValue(base::core::String& text, PluginParameterInfo& info, double normalized) override;
    double getParameterValue(int32_t index, int32_t id) override;
    double getParameterValueFromText(PluginParameterInfo& info, const base::core::String& text) override;
    // A value of a parameter without an entry goes out as a
    // not-automatable value; nothing while initialising.
    void parameterValueChanged(int32_t index, int32_t id, double value) override;
    base::core::SmartPtr<NotAutomatableParameterValues> getNotAutomatableParameterValues() override;
    // "show-first-param-context-menu" and
    // "invoke-first-item-in-first-param-context-menu", then the base's.
    void invokeDebugAction(const base::core::String& name) override;
    int32_t process(int32_t frames, bool inputActive, bool realtime) VANTOR_NONBLOCKING override;
    void getMidiKeyName(base::core::String& name, int32_t, int32_t) override { name = {}; }
    bool hasEditor() override;
    bool canResizeEditor() override;
    bool checkEditorSizeConstraint(int32_t& width, int32_t& height) override;
    void updateTrackInfo(const base::core::String& name, int32_t color, int32_t index,
                         const base::core::String& uuid) override;
    void updateHardwareChannelMapping(int32_t inputLeft, int32_t inputRight) override;
    void closeEditor() override;
    void editorWheel(int32_t x, int32_t y, int32_t delta) override;
    // modifiers: 0x1 shift, 0x2 control, 0x8 alt.
    void editorKeyDown(int32_t keyCode, int32_t modifiers) override;
    void editorKeyUp(int32_t keyCode, int32_t modifiers) override;
    void editorFocus(bool focused) override;
    void constrainEditorSize(int32_t size[2]) override;
    // Base changes, then the queue pool's upkeep and the processor's values
    // into the controller.
    void idle() override;
    void loadPreset(const base::core::String& path) override;
    void savePreset(const base::core::String& path) override;
    bool parameterIdsAreIndexes() override { return false; }
    void getAudioInputBuses(PluginAudioBuses& buses) override { getBuses(buses, vst3::kInput); }
    void getAudioOutputBuses(PluginAudioBuses& buses) override { getBuses(buses, vst3::kOutput); }
    // The id maps, the not-automatable list, the MIDI maps and the program
    // parameter from the controller (at most MAXIMUM_PARAMETERS indexes).
    void buildParameterList() override;
    void updateParameterInfo(PluginParameterInfo& info) override;
    // The program list of unit 0 (kNoProgramListId when none); drops the
    // program-change parameter.
    void readProgramListId();
    void restartProcessing() override;
    void prepareEditor() override { ensureView(); }
    void setEditorScale(double scale) override;
    bool getEditorSize(int32_t size[2]) override;
    // attached() with the window's X11 id as "X11EmbedWindowID".
    void attachEditor() override;
    bool resizeEditor(int32_t width, int32_t height) override;
    void editorSizeChanged(int32_t width, int32_t height) override;

    // ---- the host object's calls into the instance (under its lock)

    // Any thread, the audio thread included: the parameter index of an id,
    // -1 when the controller does not list it.
    int32_t parameterIndexForId(vst3::ParamID id) const VANTOR_NONBLOCKING;
    // Any thread: the context menu of a parameter (one reference, the
    // caller's), made on the main thread; null once the instance is gone.
    vst3::IContextMenu* createParameterContextMenu(vst3::ParamID id);
    // Main thread: sends the menu's show (position in screen pixels of the
    // editor) and choices (-1: closed without one) to the engine.
    void showParameterContextMenu(vst3::ParamID id, int32_t x, int32_t y);
    void invokeParameterMenuItem(vst3::ParamID id, int32_t actionId);
    // Any thread: the restart flags as change flags, at once on the main
    // thread, else at the next idle (without allocating).
    void restartFromPlugin(int32_t flags);
    // Any thread: the editor window's size (on the main thread).
    void resizeFromPlugin(int32_t width, int32_t height);
    vst3::IPlugView* getView() const { return mView; }
    void addRemoteControlsPageText(const base::core::String& text);
    void nameRemoteControl(const base::core::String& name);
    void selectRemoteControlsPageFromPlugin(int32_t index);

    // ---- for tests and benchmarks
    Vst3Host& getVst3Host() const { return *mVst3Host; }
    vst3::IComponent* getComponent() const { return mComponent; }
    vst3::IAudioProcessor* getAudioProcessor() const { return mAudioProcessor; }
    vst3::IEditController* getEditController() const { return mEditController; }
    bool hasSeparateController() const { return mSeparateController; }
    bool hasMidiMapping() const { return mMidiMapping != nullptr; }
    int32_t getSilentSamples() const { return mSilentSamples; }
    const Vst3EventMaps& getEventMaps() const { return *mEventMaps; }
    ProcessorToEditorParamUpdateQueue* getEditorQueue() const { return mEditorQueue.get(); }
    struct NotAutomatableParameter {
        int32_t index;
        vst3::ParamID id;
        bool operator==(const NotAutomatableParameter&) const = default;
    };
    const std::vector<NotAutomatableParameter>& getNotAutomatableParameters() const { return mNotAutomatable; }
    vst3::ProgramListID getProgramListId() const { return mProgramListId; }
    PluginParameterInfo* getProgramChangeParameter() const { return mProgramChange.get(); }
    bool isProgramRequestPending() const { return mProgramRequest.isPending(); }
    // The PluginHost's device code as the audio-device listener gets it;
    // -1 for a code outside 0-8.
    static int32_t mapDeviceCode(int32_t code);
    // Modifier bits 1 shift, 2 control, 8 alt as VST 3 bits 1 shift, 4
    // command, 2 alternate.
    static int16_t vst3ModifiersOf(int32_t modifiers);

    static constexpr int32_t MAXIMUM_PARAMETERS = 65535;

private:
    void findEditController();
    void copyComponentState();
    void tellAudioDevice();
    void negotiateBusArrangements();
    void activateBuses();
    void activateBusesOfType(vst3::MediaType type, vst3::BusDirection direction);
    int32_t countMainBuses(vst3::MediaType type, vst3::BusDirection direction);
    bool hasEventBus(vst3::BusDirection direction);
    base::core::String getFirstSubCategory();
    void getBuses(PluginAudioBuses& buses, vst3::BusDirection direction);
    vst3::IPlugView* ensureView();
    void createView();
    bool hasNoteExpressionType(vst3::NoteExpressionTypeID type);
    void fillEventMaps();
    void buildMidiMaps(int32_t count);
    bool describeParameter(int32_t index, vst3::ParameterInfo& info);
    void describe(PluginParameterInfo& record, const vst3::ParameterInfo& info);
    // getParamNormalized; a value outside 0..1 is reported and 0 answered.
    double normalizedValue(vst3::ParamID id);
    vst3::IContextMenu* makeParameterContextMenu(vst3::ParamID id);
    void drainEditorQueue();
    void applyRestartFlags(int32_t flags);
    void releaseView();
    template <typename Interface>
    Interface* query(vst3::FUnknown* from);

    // Audio thread.
    void tellRecordingState(const PluginTimeInfo& time) VANTOR_NONBLOCKING;
    void fillProcessContext(vst3::ProcessContext& context, const PluginTimeInfo& time) VANTOR_NONBLOCKING;
    void sendOutputsToEditor() VANTOR_NONBLOCKING;
    int32_t tailStatus(int32_t frames, bool inputActive) VANTOR_NONBLOCKING;
    void setProgramFromProcessing(int32_t program, int32_t sampleOffset) VANTOR_NONBLOCKING override;

    base::core::SmartPtr<Vst3Plugin> mPlugin;
    Vst3Host* mVst3Host;
    vst3::IComponent* mComponent = nullptr;
    vst3::IAudioProcessor* mAudioProcessor = nullptr;
    vst3::IEditController* mEditController = nullptr;
    vst3::IEditController2* mEditController2 = nullptr;
    vst3::IEditControllerHostEditing* mHostEditing = nullptr;
    vst3::IUnitInfo* mUnitInfo = nullptr;
    vst3::IUnitData* mUnitData = nullptr;
    vst3::IProgramListData* mProgramListData = nullptr;
    vst3::INoteExpressionController* mNoteExpressionController = nullptr;
    vst3::IMidiMapping* mMidiMapping = nullptr;
    vst3::IInfoListener* mInfoListener = nullptr;
    vst3::IPlugView* mView = nullptr;
    vst3::IPlugViewContentScaleSupport* mViewScaleSupport = nullptr;
    vst3::IPlugViewContentScaleSupport* mViewScaleSupport2 = nullptr;
    vst3::IPresetFileLoading* mPresetFileLoading = nullptr;
    vst3::IPresetContainerFileLoading* mPresetContainerFileLoading = nullptr;
    vst3::IConnectionPoint* mComponentConnection = nullptr;
    vst3::IConnectionPoint* mControllerConnection = nullptr;
    vst3::IRecordingStateListener* mRecordingListener = nullptr;
    vst3::IAudioDeviceInfoListener* mAudioDeviceListener = nullptr;
    Vst3ParameterChanges* mInputParameterChanges;
    Vst3ParameterChanges* mOutputParameterChanges;
    Vst3EventList* mInputEvents;
    Vst3EventList* mOutputEvents;
    bool mSeparateController = true;
    const bool mRealtime = true;
    bool mRecordFlagA = false;
    bool mRecordFlagB = false;
    bool mInitialising = true;
    int32_t mSilentSamples = 0;
    char mClassId[16] = {};
    base::core::String mClassIdText;
    vst3::ProgramListID mProgramListId = vst3::kNoProgramListId;

    // Parameter tables, rebuilt with the list on the main thread while the
    // instance does not process.
    std::vector<std::pair<vst3::ParamID, int32_t>> mIndexById; // sorted by id
    std::vector<vst3::ParamID> mIdByIndex;
    std::vector<NotAutomatableParameter> mNotAutomatable;
    std::vector<float> mValueCache;
    std::vector<uint8_t> mHasParameterInfo; // per index: an entry in the base's table
    // The MIDI assignments of event bus 0 (channel, controller 0-129, id).
    struct MidiAssignment {
        int32_t channel;
        int32_t controller;
        vst3::ParamID id;
    };
    std::vector<MidiAssignment> mMidiAssignments;
    std::vector<vst3::ParamID> mOtherBusMidiIds; // assigned on event buses after the first

    base::core::SmartPtr<PluginParameterInfo> mProgramChange;
    vst3::ParamID mProgramChangeId = vst3::kNoParamId;
    int32_t mProgramChangeSteps = 0;
    Vst3ProgramRequest mProgramRequest;
    // Raised by a program change in process, turned into the base's values
    // change by idle.
    std::atomic<bool> mProgramChangedInProcess{false};
    bool mMidiParameterReported = false;
    bool mDuplicatesReported = false;
    bool mPitchBendOnAutomatable = false;
    std::atomic<int32_t> mPendingRestartFlags{0};
    std::unique_ptr<Vst3EventMaps> mEventMaps;
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> mEditorQueue;
    Vst3InputRoute mRoute;
};

} // namespace pluginhost
