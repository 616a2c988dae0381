// The engine class of zorva_document, the root of a mirrored document, and
// the engine document the engine program plays (EngineDocument).
//
// - Node: a ZorvaDocumentNode; the first also makes the document's instance
//   cache, its four pools sized from the elastique counts (a count changed
//   later resizes its pool once the cache exists). Once the node is
//   attached, every descendant's node resolves its references.
// - Lists: the nine lists of the root's child containers (0-8,
//   ZorvaDocumentNode.h) are kept in step through the node manager while the
//   document has a node: an inserted item's node (made when missing; a
//   per-user settings node gets its settings node) joins the container
//   after the list insert (port observers: before it), a removed one leaves
//   it before the list removal, and a remove-all has every member leave,
//   last first, before the list empties (the root clears no container).
// - Messages to the root: 0 launch quantization, 1 total processing delay,
//   2 crash request, 3 clear all buffers, 4 solo as cue (packs are freed
//   unsent without a node). Report 5 from the root (a rendering task, beats,
//   seconds) becomes that task's add_warp_marker.
// - Process-wide values (DocumentServices.h): published by the appliers and
//   when the initial state has been read.
// - Render queue: the unfinished tasks in list order, offline with the
//   engine held exclusive (paused, "audio" pool at kind 4, media queue
//   stopped, render-step flag) unless one of them is real-time, in which case
//   all run as real-time bounces on the engine's render hook. Each task is
//   finished (finished_rendering) whatever happens: a cancelled one renders
//   nothing, a failing one reports its outputs' errors ("file\n   message"
//   per failed output) and the error that stopped it, and the engine is
//   restored afterwards (state 1, pool at kind 1, media queue running,
//   render-step flag cleared). Waits on the audio thread are bounded: a
//   device that does not answer a pause counts as paused, and a real-time
//   bounce whose device stops calling fails its task.
// - Test render: to an absolute path of a new or regular file, written to a
//   temporary file beside it and renamed; a refused path or a failed render
//   is logged, and engine_finished_test_rendering is sent either way.
// - Deletion: the last reference schedules it ("Scheduling project
//   delete", the node disposed of); destroy logs "Deleting project",
//   deletes the document ("Project deleted") and then runs the continuation
//   the engine configuration left, once.
//
// Threads: the model thread, except transportPosition and the real-time
// bounce's marker posts (audio thread).
#pragma once

#include "engine/model/core/track/DocumentServices.h"
#include "engine/model/core/track/EngineDocument.h"

#include "zorva_core/ZorvaDocumentBase.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "base/core/threads/Thread.h"

#include <cstdint>
#include <memory>

namespace engine {
class Engine;
class NodeOwner;
} // namespace engine

namespace zrv::core {

class ElastiqueInstanceCache;
class RenderingTask;
class ZorvaDocumentNode;

class ZorvaDocument : public ZorvaDocumentBase, public EngineDocument {
public:
    // The report of a real-time bounce's warp marker: {pointer rendering
    // task, double beats, double seconds}.
    static constexpr int32_t kWarpMarkerReport = 5;
    // How long a pause request waits for the audio thread, and how long a
    // device may stay silent during a real-time bounce.
    static constexpr int64_t kPauseWaitMillis = 1000;
    static constexpr int64_t kSilentDeviceMillis = 2000;

    ZorvaDocument();
    // Lets go of track_group and media_manager, writes "Project deleted",
    // then the instance cache goes.
    ~ZorvaDocument() override;

    engine::EngineNodePtr createNode() override;
    void nodeAttached(engine::EngineNode* node) override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;
    // The initial state is in: the project directory, the latency
    // compensation and the post-recording action published.
    void onReadComplete(ostrel::core::ReadOptions* options) override;
    bool onLastReferenceReleased() override;
    void destroy() override;

    // ---- EngineDocument
    engine::RootNode* getRootNode() override;
    engine::RootNode* createRootNode() override;
    void engineStarted() override;
    void deviceStoppedResponding() override;
    int64_t transportPosition() noexcept VANTOR_NONBLOCKING override;
    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest& request) override;
    engine::HostTransportModel* getHostTransportModel() noexcept override;

    // ---- operations
    void askEngineToProcessRenderQueue() override { processRenderQueue(); }
    void askEngineToRenderForTest(const ::base::core::String& outputFile, double startBeatTime,
                                  double endBeatTime) override
    {
        renderForTest(outputFile, startBeatTime, endBeatTime);
    }
    void askEngineToHidePluginWindows() override;
    void askEngineToShowPluginWindows() override;
    void applicationHasBecomeActive() override;
    void applicationWillBecomeInactive() override;
    void crashEngineAudioThread() override;
    void askEngineToClearAllBuffers() override;

    void processRenderQueue();
    void renderQueuedTask(RenderingTask& task, bool realTime);
    // Answers whether the file was written.
    bool renderForTest(const ::base::core::String& outputFile, double startBeatTime, double endBeatTime);

    // ---- appliers
    void applyProjectDirPath(const ::base::core::String& value) override;
    void applyLaunchQuantization(LaunchQuantization* value) override;
    void applyTotalProcessingDelay(int32_t value) override;
    void applySoloAsCue(bool value) override;
    void applyCompensateLatencyForAudioRecording(bool value) override;
    void applyIsAssigningPreset(bool value) override;
    void applyIsAssigningPluginPreset(bool value) override;
    // The post-recording action and its time are process-wide values that
    // every track sequencer reads (TrackSequencerProcessor).
    void applyClipLauncherPostRecordingAction(ClipLauncherPostRecordingAction* value) override;
    void applyClipLauncherPostRecordingActionTime(double value) override;
    void applyElastiqueTrackCount(int32_t value) override;
    void applyElastiqueEcoTrackCount(int32_t value) override;
    void applyElastiqueProTrackCount(int32_t value) override;
    void applyElastiqueSoloTrackCount(int32_t value) override;

    // ---- the nine lists of the root's containers
    void insertEngineHardwareAudioSource(EngineHardwareAudioSource* item, uint64_t index) override;
    void removeEngineHardwareAudioSource(EngineHardwareAudioSource* item, uint64_t index, bool deleted) override;
    void removeAllEngineHardwareAudioSources() override;
    void insertEngineHardwareAudioDestination(EngineHardwareAudioDestination* item, uint64_t index) override;
    void removeEngineHardwareAudioDestination(EngineHardwareAudioDestination* item, uint64_t index,
                                              bool deleted) override;
    void removeAllEngineHardwareAudioDestinations() override;
    void insertControlScriptNoteSource(ControlScriptNoteSource* item, uint64_t index) override;
    void removeControlScriptNoteSource(ControlScriptNoteSource* item, uint64_t index, bool deleted) override;
    void removeAllControlScriptNoteSources() override;
    void insertDirectMidiNoteDestination(DirectMidiNoteDestination* item, uint64_t index) override;
    void removeDirectMidiNoteDestination(DirectMidiNoteDestination* item, uint64_t index, bool deleted) override;
    void removeAllDirectMidiNoteDestinations() override;
    void insertPerUserEngineSettings(PerUserEngineSettings* item, uint64_t index) override;
    void removePerUserEngineSettings(PerUserEngineSettings* item, uint64_t index, bool deleted) override;
    void removeAllPerUserEngineSettings() override;
    void insertRecordedFileNameProvider(EngineRecordedFileNameProvider* item, uint64_t index) override;
    void removeRecordedFileNameProvider(EngineRecordedFileNameProvider* item, uint64_t index, bool deleted) override;
    void removeAllRecordedFileNameProviders() override;
    void insertPortObserver(PortObserver* item, uint64_t index) override;
    void removePortObserver(PortObserver* item, uint64_t index, bool deleted) override;
    void removeAllPortObservers() override;
    void insertMidiClockMasterComponent(MidiClockMasterComponent* item, uint64_t index) override;
    void removeMidiClockMasterComponent(MidiClockMasterComponent* item, uint64_t index, bool deleted) override;
    void removeAllMidiClockMasterComponents() override;
    void insertHardwareController(HardwareControllerMappings* item, uint64_t index) override;
    void removeHardwareController(HardwareControllerMappings* item, uint64_t index, bool deleted) override;
    void removeAllHardwareControllers() override;

    // The list mirrored into the root node's child container index (0-8,
    // ZorvaDocumentNode.h); null for another index.
    const ostrel::core::OneToManyRelationship* containerList(uint32_t index) const noexcept;

    // The instance cache, or null before the first node.
    ElastiqueInstanceCache* instanceCache() const noexcept { return mInstanceCache.get(); }
    // Taken; run once after the document is deleted (a previous one is
    // dropped unrun).
    void setDeletionContinuation(std::unique_ptr<DocumentDeletionContinuation> continuation) override;
    bool hasDeletionContinuation() const noexcept { return mContinuation != nullptr; }

private:
    void publishPostRecordingAction() const;
    ZorvaDocumentNode* rootNode() const;
    // The item's node joins container at the item's place among the members
    // with nodes (made first when it has none). Nothing without a node.
    void itemInserted(uint32_t container, engine::NodeOwner* owner, uint64_t index);
    void itemRemoving(uint32_t container, uint64_t index);
    void allItemsRemoving(uint32_t container);
    void forEachPluginProvider(void (PluginWindowControl::*operation)());
    // What beginExclusive took, for endExclusive to give back: the media
    // queue's thread restarted only when it ran, the audio pool's
    // scheduling.
    struct ExclusiveHold {
        bool mediaStopped = false;
        base::core::ThreadScheduling poolScheduling;
    };
    // The engine held for offline rendering, and given back. false (the
    // state word changed, nothing else) while a block that may run the
    // graph does not end.
    bool beginExclusive(engine::Engine& engine, ExclusiveHold& hold);
    void endExclusive(engine::Engine& engine, const ExclusiveHold& hold);

    std::unique_ptr<DocumentDeletionContinuation> mContinuation;
    base::core::SmartPtr<ElastiqueInstanceCache> mInstanceCache;
};

} // namespace zrv::core
