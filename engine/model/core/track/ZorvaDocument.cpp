#include "engine/model/core/track/ZorvaDocument.h"

#include "engine/model/core/rendering/RealtimeBounce.h"
#include "engine/model/core/track/PendingOperations.h"

#include "engine/media/timestretch/ElastiqueStretch.h"
#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/sequencing/TrackSequencer.h"
#include "engine/nodes/sequencing/TransportNode.h"

#include "zorva_core/ClipLauncherPostRecordingAction.h"

#include <atomic>

namespace zrv::core {

ZorvaDocument::ZorvaDocument() = default;

ZorvaDocument::~ZorvaDocument() = default;

engine::EngineNode* ZorvaDocument::createNode()
{
    auto* node = new ZorvaDocumentNode(*this);
    if (!mInstanceCache) {
        mInstanceCache = base::core::SmartPtr<ElastiqueInstanceCache>(new ElastiqueInstanceCache());
        mInstanceCache->standard().setTrackCount(getElastiqueTrackCount());
        mInstanceCache->pro().setTrackCount(getElastiqueProTrackCount());
        mInstanceCache->eco().setTrackCount(getElastiqueEcoTrackCount());
        mInstanceCache->solo().setTrackCount(getElastiqueSoloTrackCount());
    }
    return node;
}

engine::RootNode* ZorvaDocument::getRootNode() { return dynamic_cast<ZorvaDocumentNode*>(getNode()); }

engine::RootNode* ZorvaDocument::createRootNode() { return dynamic_cast<ZorvaDocumentNode*>(provideNode()); }

void ZorvaDocument::engineStarted() { engineConnected(); }

void ZorvaDocument::deviceStoppedResponding() { ZorvaDocumentBase::deviceStoppedResponding(); }

int64_t ZorvaDocument::transportPosition() noexcept VANTOR_NONBLOCKING
{
    // Only createNode makes the document's node.
    const auto* root = static_cast<const ZorvaDocumentNode*>(getNode());
    const TransportNode* transport = root != nullptr ? root->transportNode() : nullptr;
    return transport != nullptr ? transport->getPosition() : 0;
}

engine::RealtimeRenderTask* ZorvaDocument::createRealtimeBounceTask(const engine::RealtimeBounceRequest& request)
{
    return new RealtimeBounceRenderTask(request);
}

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
