// The engine class of zorva_document, the root of a mirrored document. Its
// root node, the forwarding of its members and the carrying out of the
// operations come with the document's node; until then it makes no node,
// its changes are only stored and each operation only notes its call
// (PendingOperations); the post-recording action is published to the track
// sequencers at once. Model thread.
#pragma once

#include "zorva_core/ZorvaDocumentBase.h"

namespace zrv::core {

class ZorvaDocument : public ZorvaDocumentBase {
public:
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
};

} // namespace zrv::core
