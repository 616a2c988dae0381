// The engine class of engine_configuration, the root of the
// engine-configuration document.
//
// - Seven members are published as process-wide settings (EngineSettings.h):
//   recording_correction_offset, always_play_metronome_during_pre_roll,
//   should_check_document_invariants, are_engine_assertions_enabled (the base
//   library's assertion switch), should_trace_in_plugin_host,
//   should_debug_plugin_host and play_partial_notes. Each apply writes the
//   setting first, also when the value is the stored one, then stores the
//   value when it differs; becomeCurrent copies all seven once the document
//   has been read.
// - active_document_service_id: the apply stores the value when it differs,
//   logs "Set active project to " and the id, then runs the project switch
//   (-1: device open without a project, 0: device closed, any other id:
//   that project), also for the id already stored.
// - The current configuration: one per process, set by becomeCurrent once the
//   client has read the document, cleared by the destructor. Engine code on
//   other threads reaches it only through postRestartEngineAction
//   (RestartEngineAction.h).
// - native_parent_window_handle carries the X11 window id of the user
//   interface's window that owns the device's windows (0 for none).
// - Hardware-controller events (HardwareControllerEvent.h): post appends
//   an event to the configuration's own 1024-record report ring when asked
//   (the events that direct MIDI mappings fire), then, under the target
//   lock, to the ring of the registered target (the document root node's,
//   which the audio thread drains). Each drain of the report ring, inside
//   one change set, takes at most 16 and sends them to the user interface
//   through the controls' senders. The first drain that finds records
//   dropped by a full ring logs the count once.
// - The direct MIDI input mappings are connected to their live inputs once
//   the document is read and when a list is inserted, and disconnected
//   before a list is removed and before the configuration goes
//   (DirectMidiInputMappings.h).
// - The audio system: the host interface that the preferences select is
//   loaded (the previous one unloaded first) and lists its devices; the
//   device it makes is opened, started and held to the engine's rules for
//   rates (multiples of 44100 or 48000 Hz) and block sizes (32 .. 2048, cut
//   into engine blocks). Every outcome reaches the user interface:
//   engine_opened_audio_device, engine_closed_audio_device or
//   engine_failed_to_open_audio_device with the reason (also logged). A
//   device that failed a rule is stopped, closed and released before the
//   failure is reported, so no failed device stays open.
//
// Everything here runs on the document's model thread unless it says
// otherwise.
#pragma once

#include "zorva_engine_configuration/EngineConfigurationBase.h"

#include "engine/nodes/hardware/HardwareControllerEvent.h"

#include "engine/model/preferences/AudioSystemLoader.h"

#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace engine {
class IoDevice;
} // namespace engine

namespace ostrel::core {
class ObjectManager;
} // namespace ostrel::core

namespace zrv::preferences {
class AudioHostApi;
} // namespace zrv::preferences

namespace zrv::engine_configuration {

using zrv::core::HardwareControllerEvent;
using zrv::core::HardwareControllerEventRing;

class EngineConfigurationRequestBuffer;

class EngineConfiguration : public EngineConfigurationBase, public zrv::preferences::AudioSystemLoader {
public:
    // What the engine program does when the active project changes: id -1
    // opens the audio device without a project, 0 closes it, any other id
    // connects to that project (disconnecting the current one first). Called
    // on the model thread by the apply of active_document_service_id and by
    // becomeCurrent.
    using ProjectSwitch = void (*)(EngineConfiguration& configuration, int32_t id);
    // Installs the switch (null: none). Start-up thread, before any document
    // is read; tests may replace it while no document is applying.
    static void setProjectSwitch(ProjectSwitch projectSwitch);

    EngineConfiguration();
    ~EngineConfiguration() override;

    // The configuration made current by becomeCurrent, or null. Model thread
    // of the engine-configuration document.
    static EngineConfiguration* current();

    // The client has logged in and read the document: makes this the
    // current configuration (remembering its object manager for the
    // restart action), copies the seven published members into their
    // settings, then runs the project switch with the active id.
    void becomeCurrent();

    void applyActiveDocumentServiceId(int32_t value) override;
    void applyRecordingCorrectionOffset(int32_t value) override;
    void applyAlwaysPlayMetronomeDuringPreRoll(bool value) override;
    void applyShouldCheckDocumentInvariants(bool value) override;
    void applyAreEngineAssertionsEnabled(bool value) override;
    void applyShouldTraceInPluginHost(bool value) override;
    void applyShouldDebugPluginHost(bool value) override;
    void applyPlayPartialNotes(bool value) override;

    // With VANTOR_ALLOW_CRASH_REQUESTS=1 (base::core::crashRequestsAllowed):
    // logs one line, then raises a fault on this thread, so that the crash
    // handler writes the crash report and the process ends. Otherwise the
    // request is ignored, and reported the first time.
    void crashEngine() override;
    uint64_t getIgnoredCrashRequests() const { return mIgnoredCrashRequests; }
    // Asks the MIDI client to enumerate the system's devices again.
    void connectedHardwareChanged() override;

    enum class PluginHostBits { Bits32, Bits64 };
    // The plug-in host program that plugin_host_executable_32 or _64 names,
    // for the code that starts it (with an argument vector, never through a
    // shell): the path when it is absolute and names an existing regular
    // file that this process may execute, logged as "Plug-in host program
    // (64-bit): " and the path; else empty, with the reason logged.
    base::core::String pluginHostProgram(PluginHostBits bits) const;

    // ---- the audio system ---------------------------------------------------
    // Makes the selected host interface the loaded one: unloads another
    // loaded one, then loads the selected one ("Loading audio system ...")
    // and lets it list its devices. A failed load sets the host interface's
    // error_message, is logged ("Error loading audio system " and the
    // message) and raises base::core::IOException; nothing is loaded then.
    void loadAudioSystem() override;
    // loadAudioSystem with base::core::IOException ignored, while no device
    // is open.
    void loadAudioSystemQuietly();
    bool isAudioDeviceOpen() const override { return mOpenDevice != nullptr; }
    // Opens the device of the loaded host interface unless one is open,
    // checks the rules (rate, block size), then starts it; sends
    // engine_opened_audio_device (rate, size). A failure is logged ("Error opening audio io device: " and the
    // message), sent as engine_failed_to_open_audio_device and raised as
    // base::core::IOException; a device made before the failure is stopped,
    // closed and released first.
    void openAudioDevice();
    // Stops, closes and releases the open device ("Closing audio device
    // ..."), sends engine_closed_audio_device, then loads the audio system
    // quietly.
    void closeAudioDevice();
    // The open, started device, or null.
    engine::IoDevice* getOpenDevice() const { return mOpenDevice.get(); }
    // The host interface loaded now, or null.
    zrv::preferences::AudioHostApi* getLoadedHostApi() const { return mLoadedHostApi.get(); }
    // The host interface that the preferences select, or null.
    zrv::preferences::AudioHostApi* getSelectedHostApi() const;

    static constexpr int32_t REPORTS_PER_DRAIN = 16;

    // Appends the event to the report ring when alsoToModel, then, under
    // the target lock (compare-and-swap with pause, the spin count doubling
    // up to its limit), to the target's ring when one is registered.
    // Answers false when a ring it went to was full (the event is dropped
    // there and counted). Any thread; never blocks.
    bool post(const HardwareControllerEvent& event, bool alsoToModel) noexcept VANTOR_NONBLOCKING
    {
        bool kept = !alsoToModel || mReports.append(event);
        const base::core::SpinLockGuard guard(mTargetLock);
        if (mTarget != nullptr)
            kept = mTarget->append(event) && kept;
        return kept;
    }
    // The ring that takes every posted event as well (null: none), not
    // owned; stored under the target lock, so that a poster never meets a
    // ring after this returns. Any thread.
    void setHardwareEventTarget(HardwareControllerEventRing* target) noexcept
    {
        const base::core::SpinLockGuard guard(mTargetLock);
        mTarget = target;
    }
    // Takes up to REPORTS_PER_DRAIN records, in one change set, and sends
    // each through its control: begin and end touch, press and release
    // (the value as pressure), the absolute position (setValue), or the
    // relative amount into the control's run in the request buffer. A
    // record whose controller or control is gone, or whose control is of
    // another kind, is skipped. Answers how many records were taken. Model
    // thread: the object manager's periodic hook.
    int32_t drainHardwareControlEvents();
    uint64_t getDroppedHardwareControlEventCount() const noexcept { return mReports.dropped(); }

    // The buffer of relative runs of the client that serves this document,
    // made and attached on first use; null when no client serves it.
    EngineConfigurationRequestBuffer* getRequestBuffer();

    void onReadComplete(ostrel::core::ReadOptions* options) override;
    void insertDirectMidiInputMappings(DirectMidiInputMappings* item, uint64_t index) override;
    void removeDirectMidiInputMappings(DirectMidiInputMappings* item, uint64_t index, bool deleted) override;
    void removeAllDirectMidiInputMappings() override;

private:
    void sendReport(const HardwareControllerEvent& event);
    void disconnectMappings();
    void publishSettings() const;
    void switchProject();

    void unloadAudioSystem();
    // Stops, closes and releases the open device; false when none was open.
    bool releaseOpenDevice();

    HardwareControllerEventRing mReports;
    base::core::SpinLock mTargetLock;
    HardwareControllerEventRing* mTarget = nullptr;
    base::core::SmartPtr<zrv::preferences::AudioHostApi> mLoadedHostApi;
    base::core::SmartPtr<engine::IoDevice> mOpenDevice;
    bool mDropsLogged = false;
    uint64_t mIgnoredCrashRequests = 0;
    base::core::SmartPtr<EngineConfigurationRequestBuffer> mRequestBuffer;
};

} // namespace zrv::engine_configuration
