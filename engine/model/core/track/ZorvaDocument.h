// The engine class of zorva_document, the root of a mirrored document, and
// the engine document the engine program plays (EngineDocument): it makes
// the project's root node (ZorvaDocumentNode) with the document's instance
// cache, tells the peer that the engine runs or that the device stopped
// responding, answers the transport's position and makes the real-time
// bounce task. The other operations only note their call
// (PendingOperations); the post-recording action is published to the track
// sequencers at once. Model thread, except transportPosition (audio thread).
#pragma once

#include "engine/model/core/track/EngineDocument.h"

#include "zorva_core/ZorvaDocumentBase.h"

#include "base/core/object/Object.h"

namespace zrv::core {

class ElastiqueInstanceCache;

class ZorvaDocument : public ZorvaDocumentBase, public EngineDocument {
public:
    ZorvaDocument();
    ~ZorvaDocument() override;

    // A ZorvaDocumentNode; the first node also makes the document's
    // instance cache, its four pools sized from the elastique counts.
    engine::EngineNode* createNode() override;

    // ---- EngineDocument
    engine::RootNode* getRootNode() override;
    // provideNode: made, stored, initialised and attached.
    engine::RootNode* createRootNode() override;
    // Sends engine_connected.
    void engineStarted() override;
    // Sends device_stopped_responding.
    void deviceStoppedResponding() override;
    // The transport node's position; 0 without a root or transport node.
    int64_t transportPosition() noexcept VANTOR_NONBLOCKING override;
    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest& request) override;

    // The instance cache, or null before the first node.
    ElastiqueInstanceCache* instanceCache() const noexcept { return mInstanceCache.get(); }

    void askEngineToProcessRenderQueue() override;
    void askEngineToRenderForTest(const ::base::core::String& outputFile, double startBeatTime,
                                  double endBeatTime) override;
    void askEngineToHidePluginWindows() override;
    void askEngineToShowPluginWindows() override;
    void applicationHasBecomeActive() override;
    void applicationWillBecomeInactive() override;
    void crashEngineAudioThread() override;
    void askEngineToClearAllBuffers() override;

    // The post-recording action and its time are process-wide values that
    // every track sequencer reads (TrackSequencerProcessor).
    void applyClipLauncherPostRecordingAction(ClipLauncherPostRecordingAction* value) override;
    void applyClipLauncherPostRecordingActionTime(double value) override;

    // The list mirrored into the root node's child container index (0-8,
    // ZorvaDocumentNode.h); null for another index.
    const ostrel::core::OneToManyRelationship* containerList(uint32_t index) const noexcept;

private:
    void publishPostRecordingAction() const;

    base::core::SmartPtr<ElastiqueInstanceCache> mInstanceCache;
};

} // namespace zrv::core
