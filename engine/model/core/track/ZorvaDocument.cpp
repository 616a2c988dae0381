#include "engine/model/core/track/ZorvaDocument.h"

#include "engine/model/core/track/PendingOperations.h"

#include "engine/nodes/sequencing/TrackSequencer.h"

#include "zorva_core/ClipLauncherPostRecordingAction.h"

#include <atomic>

namespace zrv::core {

void ZorvaDocument::askEngineToProcessRenderQueue()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "zorva_document.ask_engine_to_process_render_queue");
}

void ZorvaDocument::askEngineToRenderForTest(const ::base::core::String&, double, double)
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "zorva_document.ask_engine_to_render_for_test");
}

void ZorvaDocument::askEngineToHidePluginWindows()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "zorva_document.ask_engine_to_hide_plugin_windows");
}

void ZorvaDocument::askEngineToShowPluginWindows()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "zorva_document.ask_engine_to_show_plugin_windows");
}

void ZorvaDocument::applicationHasBecomeActive()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "zorva_document.application_has_become_active");
}

void ZorvaDocument::applicationWillBecomeInactive()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "zorva_document.application_will_become_inactive");
}

void ZorvaDocument::crashEngineAudioThread()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "zorva_document.crash_engine_audio_thread");
}

void ZorvaDocument::askEngineToClearAllBuffers()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "zorva_document.ask_engine_to_clear_all_buffers");
}

void ZorvaDocument::applyClipLauncherPostRecordingAction(ClipLauncherPostRecordingAction* value)
{
    ZorvaDocumentBase::applyClipLauncherPostRecordingAction(value);
    publishPostRecordingAction();
}

void ZorvaDocument::applyClipLauncherPostRecordingActionTime(double value)
{
    ZorvaDocumentBase::applyClipLauncherPostRecordingActionTime(value);
    publishPostRecordingAction();
}

void ZorvaDocument::publishPostRecordingAction() const
{
    const ClipLauncherPostRecordingAction* action = getClipLauncherPostRecordingAction();
    TrackSequencerProcessor::setPostRecordingAction(action != nullptr ? action->getValueId() : 0,
                                                    getClipLauncherPostRecordingActionTime());
}

const ostrel::core::OneToManyRelationship* ZorvaDocument::containerList(uint32_t index) const noexcept
{
    switch (index) {
    case 0: return &mEngineHardwareAudioSources;
    case 1: return &mEngineHardwareAudioDestinations;
    case 2: return &mControlScriptNoteSources;
    case 3: return &mDirectMidiNoteDestinations;
    case 4: return &mPerUserEngineSettings;
    case 5: return &mRecordedFileNameProviders;
    case 6: return &mPortObservers;
    case 7: return &mMidiClockMasterComponents;
    case 8: return &mHardwareControllers;
    default: return nullptr;
    }
}

} // namespace zrv::core
