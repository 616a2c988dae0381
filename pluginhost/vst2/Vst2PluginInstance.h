// One VST 2 plug-in as a PluginInstance: the only code that calls the
// effect's dispatcher, process and parameter entries, and the host callback
// every VST 2 plug-in of the process calls back into.
//
// Threads: set-up, open, close, editor, program and parameter texts and idle
// on the host's main thread; process, start and stop on the audio thread
// that the audio context records. The callback comes on any thread and finds
// its instance through the effect's reserved1 word (set at set-up); once the
// instance closes, every opcode answers 0.
//
// What the plug-in reports on the audio thread (automation, edits, IO and
// display changes, misbehaviour) goes into a fixed ring that idle drains on
// the main thread; nothing on the processing path allocates, locks or
// writes: the event list and its 8192-byte store are made once at open, the
// time info lives here and is handed out by address.
//
// Events: at most 256 input events a block reach the plug-in (the rest are
// dropped with "input event buffer overflow" through the host's audio report
// ring); system exclusive only to a plug-in that can receive it. Output
// events are taken only on the audio thread inside the process entry and
// only when the context has an event output; each misuse is reported once.
#pragma once

#include "base/core/system/Realtime.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/vst2/abi/Vst2Abi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace pluginhost::vst2 {

class Vst2Plugin;

class Vst2PluginInstance final : public PluginInstance {
public:
    static constexpr int32_t EVENT_POINTERS = 256;
    static constexpr int32_t EVENT_STORAGE_BYTES = 8192;

    // Main thread. shellId selects a shell's sub-plug-in (0 for none).
    Vst2PluginInstance(PluginHost& host, int32_t instanceId, base::core::SmartPtr<Vst2Plugin> plugin, int32_t shellId);
    // Closes the effect when it is still open.
    ~Vst2PluginInstance() override;

    // Main thread. Takes given (an effect the library made already) or asks
    // the entry for one; throws PluginException "createAEffectInstance
    // returned NULL." without one.
    void setUp(abi::Effect* given);

    // The callback handed to every entry function. Any thread.
    static intptr_t hostCallback(abi::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float option);
    // The process-wide id that callback opcode 2 answers.
    static void setCurrentShellId(int32_t id) noexcept;

    // A ".h2p" text (with its terminating zero) as the plug-in gets it: the
    // characters of a "GScale=" line, from its G to the line break, blanked.
    static void blankGScale(std::vector<uint8_t>& text);

    // Windows virtual-key code to the interface's key code (0 for none).
    static int32_t vst2KeyOf(int32_t windowsKey) noexcept;

    abi::Effect* getEffect() const { return mEffect; }
    const abi::TimeInfo& getTimeInfo() const { return mTimeInfo; }
    int32_t getSilentFrames() const { return mSilentFrames; }
    void setSilentFrames(int32_t frames) { mSilentFrames = frames; }
    bool isShell() const { return mIsShell; }
    int32_t getShellId() const { return mShellId; }
    bool areAllParametersAutomatable() const { return mAllParametersAutomatable; }

    // ---- PluginInstance

    PluginApi* getApi() override;
    bool isLoaded() override { return mEffect != nullptr; }
    void resume() override;
    void getTypes(std::vector<int32_t>& types) override;
    bool hasNoteInput() override;
    bool hasNoteOutput() override { return mSendsMidi; }
    bool acceptsSysEx() override { return mReceivesSysex; }
    bool supportsMpe() override;
    bool supportsEditorScaling() override;
    void setAudioInputBusActive(int32_t, bool) override {}
    void getName(base::core::String& name) override;
    void getVendor(base::core::String& vendor) override;
    void getId(base::core::String& id) override;
    void getCategory(base::core::String& category) override;
    void getVersion(base::core::String& version) override;
    int32_t getLatency() override { return mEffect != nullptr ? mEffect->initialDelay : 0; }
    void attachNativeAudioContext(PluginIOState&) override {}
    void open() override;
    void close() override;
    void startProcessing() override;
    void stopProcessing() override;
    int32_t getProgramCount() override { return mEffect != nullptr ? mEffect->numPrograms : 0; }
    void getProgramName(base::core::String& name, int32_t index) override;
    int32_t getCurrentProgram() override;
    void queueProgramChange(int32_t program, int32_t sampleOffset) override;
    void setCurrentProgram(int32_t program) override;
    void getParameterDisplay(base::core::String& text, PluginParameterInfo& info) override;
    void getParameterDisplayForValue(base::core::String& text, PluginParameterInfo& info, double normalized) override;
    double getParameterValue(int32_t index, int32_t id) override;
    double getParameterValueFromText(PluginParameterInfo& info, const base::core::String& text) override;
    int32_t process(int32_t frames, bool inputActive, bool realtime) VANTOR_NONBLOCKING override;
    void getMidiKeyName(base::core::String& name, int32_t channel, int32_t key) override;
    bool hasEditor() override;
    bool canResizeEditor() override { return false; }
    bool checkEditorSizeConstraint(int32_t&, int32_t&) override { return false; }
    void closeEditor() override;
    void editorWheel(int32_t, int32_t, int32_t) override {}
    // keyCode is a Windows virtual-key code, the index the character of a key
    // from the window (editorKeyFromWindow), else 0. Modifier bits: 0x1
    // shift, 0x2 control, 0x8 alt.
    void editorKeyDown(int32_t keyCode, int32_t modifiers) override;
    void editorKeyUp(int32_t keyCode, int32_t modifiers) override;
    void editorFocus(bool) override {}
    void constrainEditorSize(int32_t[2]) override {}
    void idle() override;
    void editorIdle() override;
    bool needsEditorIdle() override { return true; }
    // A ".fxp" / ".fxb" file; else a container path and an entry name
    // (one line break between) or a preset file handed to a plug-in that
    // loads them itself (opcode 50, "VTS" 2 or 1); else an ".h2p" text as
    // the program chunk. Throws base::core::IOException.
    void loadPreset(const base::core::String& reference) override;
    // A program file for a path ending in ".fxp", a bank file otherwise.
    void savePreset(const base::core::String& path) override;
    bool parameterIdsAreIndexes() override { return true; }
    void getAudioInputBuses(PluginAudioBuses& buses) override;
    void getAudioOutputBuses(PluginAudioBuses& buses) override;
    void buildParameterList() override;
    void updateParameterInfo(PluginParameterInfo& info) override;
    void restartProcessing() override;
    void setEditorScale(double scale) override;
    bool getEditorSize(int32_t size[2]) override;
    void attachEditor() override;
    bool resizeEditor(int32_t, int32_t) override { return false; }

    // Reports waiting in the audio ring that were dropped because it was full.
    int64_t getDroppedAudioReports() const { return mDroppedAudioReports.load(std::memory_order_relaxed); }

private:
    // A report of the plug-in on the audio thread, for the main thread.
    struct AudioReport {
        int32_t opcode;
        int32_t index;
        float value;
    };
    static constexpr uint32_t AUDIO_REPORTS = 256;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float option = 0.0f) const;
    intptr_t dispatchRealtime(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                              float option = 0.0f) const VANTOR_NONBLOCKING;
    base::core::String textOf(int32_t opcode, int32_t index, size_t bytes) const;
    bool canDo(const char* what) const;
    void buses(PluginAudioBuses& buses, bool input);
    void keyEvent(int32_t opcode, int32_t keyCode, int32_t modifiers);
    void dropEditor();

    // The callback's own work, the instance known.
    intptr_t callback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float option);
    // Opcodes 0, 13, 42, 43, 44: on the audio thread queued, else done (on
    // the main thread, posted there from others).
    void reportFromPlugin(int32_t opcode, int32_t index, float value);
    void applyReport(int32_t opcode, int32_t index, float value);
    void drainAudioReports();
    bool onProcessingThread() const VANTOR_NONBLOCKING;

    void fillTimeInfo(const PluginTimeInfo& transport) VANTOR_NONBLOCKING;
    void sendInputEvents() VANTOR_NONBLOCKING;
    void receiveOutputEvents(const abi::Events& events);
    int32_t tailStatus(int32_t frames, bool inputActive) VANTOR_NONBLOCKING;

    base::core::SmartPtr<Vst2Plugin> mPlugin;
    abi::Effect* mEffect = nullptr;
    int32_t mVstVersion = 0;
    abi::TimeInfo mTimeInfo{};
    std::unique_ptr<intptr_t[]> mEventBlock;
    std::unique_ptr<uint8_t[]> mEventStorage;
    int32_t mEventStorageSize = EVENT_STORAGE_BYTES;
    bool mReceivesMidi = false;
    bool mSendsMidi = false;
    bool mReceivesSysex = false;
    bool mIsGenerator = false;
    int32_t mSilentFrames = 0;
    bool mResumed = false;
    std::atomic<bool> mRealtime{true};
    std::atomic<int32_t> mInputLatency{0};
    std::atomic<int32_t> mOutputLatency{0};
    std::atomic<bool> mReportedForeignThreadEvents{false};
    std::atomic<bool> mReportedEventsWithoutOutput{false};
    std::atomic<bool> mPendingEventsWithoutOutputReport{false};
    std::atomic<bool> mNeedsIdle{false};
    std::atomic<bool> mInProcess{false};
    bool mIsShell = false;
    int32_t mShellId;
    bool mAllParametersAutomatable = false;
    bool mInitialising = true;
    std::atomic<bool> mClosed{false};

    std::array<AudioReport, AUDIO_REPORTS> mAudioReports{};
    std::atomic<uint32_t> mAudioReportWrite{0};
    std::atomic<uint32_t> mAudioReportRead{0};
    std::atomic<int64_t> mDroppedAudioReports{0};
};

} // namespace pluginhost::vst2
