// The node of a track: the whole signal path of one track, built from the
// track's model objects and run in a fixed order every block.
//
//   track sequencer -> lane sequencer -> clip sequencer -+-> note-lane chain -+-> clip audio delay --+
//                                           |            |    (clips)         '-> lane note delay    |
//                                           |            +-> automation lanes      -> lane note mute |
//                                           |            '-> auto-monitor --+                 |      |
//   track source (live audio) ------------------------------> input switcher <-----------------------+
//   track source + controller notes -> input note merge -> input note mute -> lane note merge
//   lane note merge -> MIDI parameter container -+
//   preview note player -------------------------+-> chain note merge -> chain in 1
//   note destination ----------------------------+
//   input switcher (or clip audio) + input summation -> input adder -> chain in 0
//   clip sequencer out 1 -> clip-state delay -> chain in 2; clip audio delay -> chain in 3
//   chain out 0 -> mixer (the track's outports); chain out 1 -> output note mute -> output note delay
//
// Taps: the pre-fader, post-fader and post-effects sources read the chain,
// the mixer and the output note delay; the source VU meter the live audio;
// the note observer the chain's note input; the trigger LED the chain's note
// output; the track feedback node publishes the launcher's values.
//
// Members whose model object is absent (optional relationships, and the
// recorder, which has no node yet) are null and skipped. The nodes made
// from the track's objects are owned here and embedded (NodeEmbedder): one
// disposed on its own is let go of and the graph rewired without it.
//
// Messages (handleMessage): the launcher's actions 0-3, 6, 7 and clip
// removal 17 for the track sequencer; note settings 12-16; activity 18;
// delays 19-21 (packs with the delay stores, made on the model thread);
// arm, monitor and auto_monitor from the generated applies. Reports to the
// track (postToModel): 4, 5, 8 from the launch report queue after the block,
// 11 the automatic monitor state, 22-25 from the track sequencer.
//
// Threads: construction, initialize, attachSettingsNode, attachToDocument
// and destruction on the model thread; messages, child edits, setParentsActive
// and the block on the audio thread.
#pragma once

#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/routing/SourceSelectorNode.h"
#include "engine/nodes/sequencing/ClipSlotNavigator.h"
#include "engine/nodes/sequencing/TrackSequencer.h"
#include "engine/nodes/timeline/MatrixSlotNodes.h"
#include "engine/nodes/tracks/TrackMessages.h"
#include "engine/nodes/tracks/TrackOrTrackGroupNode.h"
#include "engine/nodes/values/AutomationRecorder.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ChannelNoteMapping.h"
#include "engine/processors/PdcDelayProcessors.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace engine {
class AdditionProcessor22;
class AudioSwitcherProcessor;
class NoteMuteProcessor;
template <typename T>
class NoteMergeProcessor;
} // namespace engine

namespace zrv::core {

class AudioDestinationNode;
class AutoMonitorProcessor;
class ClipSequencerProcessor;
class DelayCompensationArguments;
class DeviceChainNode;
class DeviceDelayArguments;
class MidiParameterContainerNode;
class NoteDestinationNode;
class NoteLaneSequencerChain;
class NoteLedAtomNode;
class NoteObserverAtomNode;
class PreviewNotePlayerNode;
class TimeSignatureValueAtomNode;
class Track;
class TrackAutomationLanesProcessor;
class TrackFeedbackNode;
class TrackLaneSequencerProcessor;
class TrackMixerModuleNode;
class TrackRecorderNode;
class TrackTimelineNode;
class VuMeterNode;

// Message 20's pack: the two delays and, made on the model thread, the
// stores of the clip audio delay (max(0, a - b)), the lane note delay (a),
// the clip-state delay (b) and the note-lane chain's compensation (b). The
// stores they replace come back in it, freed with the pack on the model
// thread.
class TrackDelayArguments final : public engine::Arguments {
public:
    TrackDelayArguments(int32_t inputDelay, int32_t sequencerDelay);
    ~TrackDelayArguments() override;

    struct Stores {
        std::unique_ptr<engine::DelayArguments> clipAudio;
        std::unique_ptr<engine::DelayArguments> laneNotes;
        std::unique_ptr<engine::DelayArguments> clipState;
        std::unique_ptr<DelayCompensationArguments> compensation;
    };
    int32_t inputDelay() const noexcept VANTOR_NONBLOCKING { return getInt(0); }
    int32_t sequencerDelay() const noexcept VANTOR_NONBLOCKING { return getInt(1); }
    std::unique_ptr<Stores> stores; // never null
};

class alignas(64) TrackNode final : public TrackOrTrackGroupNode,
                                    public TrackSequencerHost,
                                    public SelectorTrack,
                                    public AutomationRecorderSource,
                                    public SlotRemovalListener,
                                    public MasterTrackSequencing,
                                    public engine::NodeEmbedder {
public:
    // Messages, reports and containers: TrackMessages.h.
    static constexpr int32_t kReportQueueSize = 128;

    // Steps 1-7 of the construction: the chain and source VU meter nodes,
    // the delays, the trigger LED, the note settings, the random seed.
    explicit TrackNode(Track& track);
    ~TrackNode() override;

    // --- graph (model thread) ----------------------------------------------
    void initialize() override;
    void attachSettingsNode() override;
    // The document's root, or null: the mixer's mute expression (with the
    // root's solo-as-cue switch, the plain one without a root), the output
    // note mute's control, and for the master track the document's
    // time-signature node, which the clips it launches tell their time
    // signature.
    void attachToDocument(ZorvaDocumentNode* root) override;

    // --- EngineNode ---------------------------------------------------------
    // Outport i of the mixer node.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // process while active and parents active, else none.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // The prerequisite tracks' nodes.
    engine::EngineNode* const* getDependencies(int32_t& count) noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    bool adoptsChildrenOf(uint32_t containerIndex, engine::EngineNode* child,
                          uint32_t position) noexcept VANTOR_NONBLOCKING override;
    // Containers 0 and 1; another ends the process ("Not implemented").
    void insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;
    // Every delay line and meter of the track, chain and mixer emptied; held
    // notes released with note-offs at time 0.
    void clearAllBuffers() noexcept VANTOR_NONBLOCKING override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    // --- TrackOrTrackGroupNode ---------------------------------------------
    void processRecording(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING override;
    void setParentsActive(bool parentsActive) noexcept VANTOR_NONBLOCKING override;

    // --- SelectorTrack -------------------------------------------------------
    void rewireInputs() noexcept VANTOR_NONBLOCKING override;
    void releaseHeldInputNotes() noexcept VANTOR_NONBLOCKING override;
    bool takeNoteSettingsChanged() noexcept VANTOR_NONBLOCKING override;
    const engine::ChannelNoteMappingSettings& noteSettings() const noexcept VANTOR_NONBLOCKING override
    {
        return mNoteSettings;
    }

    // --- TrackSequencerHost -------------------------------------------------
    void postToTrackModel(int32_t id, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING override;
    LaunchReportRing& launchReports() noexcept VANTOR_NONBLOCKING override { return mReports; }
    TrackLauncherFeedback& launcherFeedback() noexcept VANTOR_NONBLOCKING override;
    ClipSlotNavigator& clipSlots() noexcept VANTOR_NONBLOCKING override { return mNavigator; }
    bool appliesClipTimeSignatures() const noexcept VANTOR_NONBLOCKING override;
    void
    applyLauncherClipTimeSignature(const engine::BeatTick& tick,
                                   const engine::TimeSignatureEntry& signature) noexcept VANTOR_NONBLOCKING override;

    // --- SlotRemovalListener: the track sequencer lets go of the slot node
    // (and its clip node) or the clip node before it leaves.
    void slotLeaving(MatrixSlotNode& slot) noexcept VANTOR_NONBLOCKING override;
    void clipLeaving(engine::EngineNode& clip) noexcept VANTOR_NONBLOCKING override;

    // --- MasterTrackSequencing ---------------------------------------------
    // The track, lane and clip sequencers and the automation lanes, which
    // the master track's own block leaves out: the root runs them first.
    void processMasterSequencers(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING override;
    TimeSignatureValueAtomNode* documentTimeSignature() const noexcept VANTOR_NONBLOCKING
    {
        return mDocumentTimeSignature;
    }

    // --- AutomationRecorderSource ------------------------------------------
    // The recorder node's; null while the recorder has no node.
    AutomationRecorder* getAutomationRecorder() const noexcept override;
    TrackRecorderNode* recorderNode() const noexcept VANTOR_NONBLOCKING { return mRecorder; }

    // --- the block (audio thread) --------------------------------------------
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // The launch report queue's entries due in this block go to the track;
    // later ones stay, one block earlier.
    void flushDeferredReports(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // The chain's and the mixer's meters cleared and published as silent.
    void resetMeters() noexcept VANTOR_NONBLOCKING;

    // --- parts, for the owner and tests -------------------------------------
    TrackSequencerProcessor* trackSequencer() const noexcept VANTOR_NONBLOCKING { return mTrackSequencer.get(); }
    TrackLaneSequencerProcessor* laneSequencer() const noexcept VANTOR_NONBLOCKING { return mLaneSequencer.get(); }
    ClipSequencerProcessor* clipSequencer() const noexcept VANTOR_NONBLOCKING { return mClipSequencer.get(); }
    TrackAutomationLanesProcessor* automationLanes() const noexcept VANTOR_NONBLOCKING
    {
        return mAutomationLanes.get();
    }
    NoteLaneSequencerChain* noteLaneChain() const noexcept VANTOR_NONBLOCKING { return mNoteLaneChain.get(); }
    AutoMonitorProcessor* autoMonitor() const noexcept VANTOR_NONBLOCKING { return mAutoMonitor.get(); }
    DeviceChainNode* chainNode() const noexcept VANTOR_NONBLOCKING { return mChain; }
    TrackMixerModuleNode* mixerNode() const noexcept VANTOR_NONBLOCKING { return mMixer; }
    SourceSelectorNode* trackSourceNode() const noexcept VANTOR_NONBLOCKING { return mTrackSource; }
    MidiParameterContainerNode* midiParameterNode() const noexcept VANTOR_NONBLOCKING { return mMidiParameters; }
    TrackFeedbackNode* feedbackNode() const noexcept VANTOR_NONBLOCKING { return mFeedback; }
    AudioDestinationNode* inputSummationNode() const noexcept VANTOR_NONBLOCKING { return mInputSummation; }
    const engine::FixedDelayProcessor& clipAudioDelay() const noexcept VANTOR_NONBLOCKING { return *mClipAudioDelay; }
    const engine::NotePdcDelayProcessor& laneNoteDelay() const noexcept VANTOR_NONBLOCKING { return *mLaneNoteDelay; }
    const engine::NotePdcDelayProcessor& outputNoteDelay() const noexcept VANTOR_NONBLOCKING
    {
        return *mOutputNoteDelay;
    }
    int32_t clipStateDelay() const noexcept VANTOR_NONBLOCKING;
    // The note-lane chain's delay compensation (its first audio player's).
    int32_t noteLaneCompensation() const noexcept VANTOR_NONBLOCKING { return mCompensation; }
    engine::Outport* chainNoteInput() const noexcept VANTOR_NONBLOCKING;
    engine::Outport* inputAdderOutput() const noexcept VANTOR_NONBLOCKING;
    engine::Outport* lanePathNotes() const noexcept VANTOR_NONBLOCKING;
    bool hasAudioInput() const noexcept VANTOR_NONBLOCKING { return mHasAudioInput; }
    bool hasNoteInput() const noexcept VANTOR_NONBLOCKING { return mHasNoteInput; }
    bool isArmed() const noexcept VANTOR_NONBLOCKING { return mArmed; }
    uint32_t getPrerequisiteCount() const noexcept VANTOR_NONBLOCKING { return mPrerequisites.size(); }
    // The queue's entries from the read index to the write index.
    int32_t pendingReportCount() const noexcept VANTOR_NONBLOCKING;
    // Appends an entry due at 24.8 time `time` of this block.
    void queueReport(int32_t time, int32_t kind, engine::NodeOwner* object) noexcept VANTOR_NONBLOCKING;
    // The entry `i` places after the read index.
    const LaunchReportRing::Entry& pendingReport(int32_t i) const noexcept VANTOR_NONBLOCKING;

private:
    template <typename N>
    N* embedOwn(engine::NodeOwner* owner);
    // The connections that do not depend on the live input (the end of
    // initialize, and again after an embedded node went).
    void wireFixed() noexcept VANTOR_NONBLOCKING;
    void wireTaps() noexcept VANTOR_NONBLOCKING;
    void refreshParts() noexcept VANTOR_NONBLOCKING;
    void takeDelays(TrackDelayArguments& delays) noexcept VANTOR_NONBLOCKING;
    engine::Outport* liveAudio() const noexcept VANTOR_NONBLOCKING;

    Track& mTrack;
    TrackTimelineNode* mTimeline = nullptr;
    NoteObserverAtomNode* mNoteObserver = nullptr;
    TrackMixerModuleNode* mMixer = nullptr;
    std::unique_ptr<TrackLaneSequencerProcessor> mLaneSequencer;
    std::unique_ptr<ClipSequencerProcessor> mClipSequencer;
    std::unique_ptr<TrackAutomationLanesProcessor> mAutomationLanes;
    DeviceChainNode* mChain = nullptr;
    VuMeterNode* mSourceVuMeter = nullptr;
    MatrixTrackSlotsNode* mSlots = nullptr;
    std::unique_ptr<TrackSequencerProcessor> mTrackSequencer;
    AudioDestinationNode* mInputSummation = nullptr;
    NoteDestinationNode* mControllerNotes = nullptr;
    NoteDestinationNode* mNoteDestination = nullptr;
    std::unique_ptr<engine::AdditionProcessor22> mInputAdder;
    PreviewNotePlayerNode* mPreview = nullptr;
    // The recorder's node has no class yet: the recorder steps are left out.
    MidiParameterContainerNode* mMidiParameters = nullptr;
    engine::EngineNode* mSources[5] = {};
    SourceSelectorNode* mTrackSource = nullptr;
    TrackRecorderNode* mRecorder = nullptr; // embedded; null without a recorder
    std::unique_ptr<engine::AudioSwitcherProcessor> mInputSwitcher;
    NodeChildContainerBase mPrerequisites;
    std::unique_ptr<NoteLaneSequencerChain> mNoteLaneChain;
    std::unique_ptr<AutoMonitorProcessor> mAutoMonitor;
    std::unique_ptr<engine::NoteMergeProcessor<engine::NoteEvent>> mInputNoteMerge;
    std::unique_ptr<engine::NoteMergeProcessor<engine::NoteEvent>> mLaneNoteMerge;
    std::unique_ptr<engine::NoteMergeProcessor<engine::NoteEvent>> mChainNoteMerge;
    std::unique_ptr<engine::NoteMuteProcessor> mInputNoteMute;
    std::unique_ptr<engine::NoteMuteProcessor> mOutputNoteMute;
    std::unique_ptr<engine::NoteMuteProcessor> mLaneNoteMute;
    std::unique_ptr<engine::FixedDelayProcessor> mClipAudioDelay;
    std::unique_ptr<engine::NotePdcDelayProcessor> mLaneNoteDelay;
    std::unique_ptr<engine::BoolParameterPdcDelayProcessor> mClipStateDelay;
    std::unique_ptr<engine::NotePdcDelayProcessor> mOutputNoteDelay;
    NoteLedAtomNode* mTriggerLed = nullptr;
    bool mHasAudioInput = false;
    bool mHasNoteInput = false;
    engine::Outport* mLiveAudio = nullptr; // what the input switcher reads
    bool mChainAudioActive = false;        // as last told to the chain
    bool mChainNotesActive = false;
    engine::ChannelNoteMappingSettings mNoteSettings;
    bool mNoteSettingsChanged = false;
    LaunchReportRing mReports;
    TrackFeedbackNode* mFeedback = nullptr;
    TimeSignatureValueAtomNode* mDocumentTimeSignature = nullptr;
    ZorvaDocumentNode* mDocumentRoot = nullptr;
    bool mDocumentAttached = false;
    ClipSlotNavigator mNavigator;
    bool mArmed = false;
    int32_t mCompensation = 0;
    TrackLauncherFeedback mSpareFeedback; // written while there is no feedback node
};

} // namespace zrv::core
