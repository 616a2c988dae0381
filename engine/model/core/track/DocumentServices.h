// What the document root publishes to the process and what it asks of the
// layers above the model:
// - the process-wide values of the document (the latest writer wins): the
//   project directory, an immutable string behind an atomic shared pointer
//   (the engine never changes its working directory), and atomic scalars;
//   the launch quantization (launchQuantizationOrdinal), the post-recording
//   action (TrackSequencerProcessor) and the assigning-preset flag
//   (ValueAtom) live with their readers;
// - the plug-in windows: the operations go to every plug-in host proxy
//   provider through the control the engine program installs (none: they
//   do nothing);
// - the continuation the engine configuration hands a document it
//   disconnects, run once the document is deleted.
//
// Threads: the values any thread (readers see a later value at some later
// block); the rest the model thread.
#pragma once

#include "base/core/system/Realtime.h"

#include <memory>
#include <string>

namespace zrv::core {

// The project's directory (empty before a document publishes one); a
// publication is also the folder of numbered recordings
// (setRecordingProjectFolder).
std::shared_ptr<const std::string> currentProjectDirectory() noexcept;
void publishProjectDirectory(std::string directory);
// Read by the hardware audio sources' nodes at every recording query.
bool compensateLatencyForAudioRecording() noexcept VANTOR_NONBLOCKING;
void publishCompensateLatencyForAudioRecording(bool compensate) noexcept;
bool isAssigningPluginPreset() noexcept;
void publishAssigningPluginPreset(bool assigning) noexcept;

// Each call goes to every plug-in host proxy provider: the in-process one
// first, then the remote ones in their map's order.
class PluginWindowControl {
public:
    virtual void showAllWindows() = 0;
    virtual void hideAllWindows() = 0;
    virtual void applicationActivated() = 0;
    virtual void applicationDeactivated() = 0;

protected:
    ~PluginWindowControl() = default;
};

// Not owned; null: none.
void setPluginWindowControl(PluginWindowControl* control) noexcept;
PluginWindowControl* pluginWindowControl() noexcept;

// Run (once) after the document it was given to is deleted.
class DocumentDeletionContinuation {
public:
    virtual ~DocumentDeletionContinuation() = default;
    virtual void run() = 0;
};

} // namespace zrv::core
