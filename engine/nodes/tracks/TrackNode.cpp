// Ownership: the processors are held in unique_ptrs; the nodes made from the
// track's objects are embedded (provideNode, this node their embedder) and
// deleted with it, except the automation lanes (the lanes processor's
// container, whose objects' disposal deletes them) and the prerequisite
// tracks (not owned, not adopted).
//
// Delays from the model are held to 0 .. kMaxCompensationDelay samples
// before a store is made for them: a peer's value never sizes a delay line
// beyond that.
#include "engine/nodes/tracks/TrackNode.h"

#include "engine/nodes/analysis/MeterNodes.h"
#include "engine/nodes/analysis/ObserverNodes.h"
#include "engine/nodes/analysis/TrackFeedbackNode.h"
#include "engine/nodes/devices/DeviceChainNode.h"
#include "engine/nodes/devices/DeviceNodeSupport.h"
#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/routing/DestinationNodes.h"
#include "engine/nodes/routing/IoBusNodes.h"
#include "engine/nodes/sequencing/ClipSequencer.h"
#include "engine/nodes/sequencing/NoteLaneSequencerChain.h"
#include "engine/nodes/sequencing/TimeSignatureValueAtomNode.h"
#include "engine/nodes/sequencing/TrackLaneSequencer.h"
#include "engine/nodes/timeline/MatrixSlotNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"
#include "engine/nodes/tracks/AutoMonitorProcessor.h"
#include "engine/nodes/tracks/MidiParameterContainerNode.h"
#include "engine/nodes/tracks/MixerModuleNode.h"
#include "engine/nodes/tracks/PreviewNotePlayerNode.h"
#include "engine/nodes/values/AutomationLaneNode.h"
#include "engine/nodes/values/AutomationLanesProcessor.h"

#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/events/ClipEvent.h"
#include "engine/model/core/recording/TrackRecorder.h"
#include "engine/model/core/routing/SourceSelector.h"
#include "engine/model/core/routing/TrackAudioDestination.h"
#include "engine/model/core/routing/TrackNoteDestination.h"
#include "engine/model/core/timeline/TrackTimeline.h"
#include "engine/model/core/track/MatrixTrackSlots.h"
#include "engine/model/core/track/MidiParameterContainer.h"
#include "engine/model/core/track/PreviewNotePlayer.h"
#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackFeedback.h"
#include "engine/model/core/track/TrackMixerModule.h"
#include "engine/nodes/tracks/TrackRecorderNode.h"
#include "zorva_core/NoteLedAtom.h"
#include "zorva_core/NoteObserverAtom.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/processors/ArithmeticProcessors.h"
#include "engine/processors/AudioSwitcherProcessor.h"
#include "engine/processors/NoteMergeProcessor.h"
#include "engine/processors/NoteSwitchProcessors.h"

#include "zorva_core/TrackAudioSourceWithCompensationDelay.h"
#include "zorva_core/TrackNoteSourceWithCompensationDelay.h"
#include "zorva_core/TrackPostFaderAudioSource.h"
#include "zorva_core/TrackPreFaderAudioSource.h"

#include "base/core/object/Assert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::core {

namespace {

// These codes fill the inport and outport lists given to makeProcessor. The position in a list is
// the port index that link and outOf use later, so reordering a list silently moves connections
// made elsewhere.
constexpr uint32_t kStereoCode = 1;
constexpr uint32_t kNoteCode = 12;
constexpr uint32_t kClipCode = 21;
constexpr uint32_t kPlayerCode = 22;
constexpr uint32_t kBoolCode = 25;
// The comparison in audioPresent is strict on both sides: a sample of exactly plus or minus 2^-23
// still counts as silence, and so does a NaN, because both comparisons are false for it.
constexpr float kSilence = 1.0f / 8388608.0f; // 2^-23

// Takes 64 bits so that a caller can pass a difference without wrapping. A negative result is held
// at 0: with an input delay of 100 and a sequencer delay of 300 the difference is -200 and the
// delay becomes 0; the other way round it is 200.
int32_t heldDelay(int64_t samples) noexcept VANTOR_NONBLOCKING
{
    return static_cast<int32_t>(std::clamp<int64_t>(samples, 0, kMaxCompensationDelay));
}

// Runs the callback the part currently holds, and yields false for a part the track does not have.
// A part whose callback should change has to be refreshed first, because nothing here chooses it
// anew.
bool run(engine::Processable* p, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    return p != nullptr && engine::ProcessCallback::invoke(p->processCallback(), time);
}

// A missing part gives a null outport, and link passes that null on as the source. Wiring code can
// therefore run again after a node is gone and replaces the old connection with none.
engine::Outport* outOf(engine::Processable* p, uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return p != nullptr ? p->getOutport(index) : nullptr;
}

// A missing destination is skipped, while a null source is still handed to connectInport. That is
// how an inport is disconnected throughout this class.
void link(engine::Processable* destination, uint32_t inport, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (destination != nullptr)
        destination->connectInport(inport, source);
}

void refresh(engine::Processable* p) noexcept VANTOR_NONBLOCKING
{
    if (p != nullptr)
        p->refreshProcessCallback();
}

template <typename P>
std::unique_ptr<P> makeProcessor(std::initializer_list<uint32_t> inports, std::initializer_list<uint32_t> outports)
{
    return makeOwnedProcessor<P>(inports, outports);
}

// Tells whether the port carries a sample beyond the silence threshold, stopping at the first one
// found. A missing port or buffer is silence. The whole block is scanned when the signal really is
// silent, so that is the costly case.
bool audioPresent(const engine::Outport* port, int32_t blockFrames) noexcept VANTOR_NONBLOCKING
{
    const auto* buffer = port != nullptr ? static_cast<const engine::AudioBuffer*>(port->resolveBuffer()) : nullptr;
    if (buffer == nullptr)
        return false;
    // A constant buffer's frame is its first lanes (L, R, ... for several
    // channels), a per-sample one interleaved.
    const bool constant = buffer->isConstant();
    // One frame is enough for a constant buffer, even when blockFrames is 0. For a per-sample
    // buffer the smaller of block and capacity bounds the read, so a block longer than the buffer
    // does not run past its end.
    const int32_t frames = constant ? 1 : std::min(blockFrames, buffer->frameCapacity);
    const auto channels = static_cast<size_t>(buffer->channels);
    const float* samples = buffer->samples();
    for (int32_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c) {
            // For a constant buffer, channel 9 (counting from 0) reads lane 9 % 8 = 1. For a
            // per-sample stereo buffer, frame 3 of the right channel is sample 3 * 2 + 1 = 7.
            const float x = samples[constant ? c % 8 : static_cast<size_t>(f) * channels + c];
            if (x > kSilence || x < -kSilence)
                return true;
        }
    return false;
}

// A child edit for a container the track does not have: a broken contract.
[[noreturn]] void unknownContainer() noexcept VANTOR_NONBLOCKING
{
    VANTOR_REALTIME_ESCAPE(
        BROKEN_CONTRACT, // the engine ends here
        base::core::fatalAssertionFailed("false", base::core::String("Not implemented"), "track", __LINE__););
}

// A port without a note buffer counts the same as an empty one. The answer depends on the event
// count, so a block holding nothing but note-offs is reported as having notes too.
bool notesPresent(const engine::Outport* port) noexcept VANTOR_NONBLOCKING
{
    const auto* notes = noteBufferOf(port);
    return notes != nullptr && notes->getCount() > 0;
}

// Compares addresses after converting the member to EngineNode, since a derived pointer may differ
// from its base pointer. It forgets the node without deleting it: the disposal is already under
// way when this is called.
template <typename N>
void dropIf(N*& member, const engine::EngineNode* gone) noexcept VANTOR_NONBLOCKING
{
    if (member != nullptr && static_cast<engine::EngineNode*>(member) == gone)
        member = nullptr;
}

// Yields null both for a null object and for one that is no NodeOwner. The sources need this
// cross-cast because their getters return model objects.
engine::NodeOwner* ownerOf(ostrel::core::ModelObject* object) { return dynamic_cast<engine::NodeOwner*>(object); }

} // namespace

// ---- TrackDelayArguments

TrackDelayArguments::TrackDelayArguments(int32_t inputDelay, int32_t sequencerDelay) : stores(new Stores)
{
    // The raw values go into the pack, and the held ones size the stores. takeDelays holds the raw
    // values again when it reads them, so both sides arrive at the same numbers.
    addInt(inputDelay);
    addInt(sequencerDelay);
    const int32_t a = heldDelay(inputDelay);
    const int32_t b = heldDelay(sequencerDelay);
    // The stores are made here, where the pack is built, so that the audio thread merely hands
    // them over in takeDelays. Clip audio gets the part of the input delay the sequencer delay
    // does not cover: 500 and 200 give 300 samples, while 200 and 500 give 0.
    stores->clipAudio = engine::FixedDelayProcessor::makeDelayArguments(heldDelay(int64_t{a} - b), 2);
    stores->laneNotes = engine::NotePdcDelayProcessor::makeDelayArguments(a);
    stores->clipState = engine::BoolParameterPdcDelayProcessor::makeDelayArguments(b);
    stores->compensation.reset(NoteLaneSequencerChain::makeDelayCompensation(b));
}

TrackDelayArguments::~TrackDelayArguments() = default;

// The stores sit behind one pointer, which keeps the pack itself small however long the delays
// are. A member added to the pack counts against this limit; one added to Stores does not.
static_assert(sizeof(TrackDelayArguments) <= engine::Arguments::kBlockSize, "the pack fits one pool block");

// ---- construction

template <typename N>
N* TrackNode::embedOwn(engine::NodeOwner* owner)
{
    // Makes this node the embedder of the new one, so its separate disposal is reported to
    // embeddedNodeDisposed. A node made this way therefore needs an entry there and one in the
    // destructor's list.
    return embed<N>(owner, *this, nullptr);
}

// Makes the parts that need no wiring yet and copies the note settings and the arm state from the
// model. The sequencers, mixer and mutes follow in initialize, and the input adder in
// attachSettingsNode; code that may run earlier has to allow for their absence.
TrackNode::TrackNode(Track& track)
    : TrackOrTrackGroupNode(track), mTrack(track), mNavigator(ClipSlotNavigator::systemSeed())
{
    mChain = embedOwn<DeviceChainNode>(track.getDeviceChain());
    mSourceVuMeter = embedOwn<VuMeterNode>(track.getSourceVuMeter());
    mClipAudioDelay = makeProcessor<engine::FixedDelayProcessor>({kStereoCode}, {kStereoCode});
    mLaneNoteDelay = makeProcessor<engine::NotePdcDelayProcessor>({kNoteCode}, {kNoteCode});
    mClipStateDelay = makeProcessor<engine::BoolParameterPdcDelayProcessor>({kBoolCode}, {kBoolCode});
    mOutputNoteDelay = makeProcessor<engine::NotePdcDelayProcessor>({kNoteCode}, {kNoteCode});
    mTriggerLed = embedOwn<NoteLedAtomNode>(track.getNoteOutputTriggerLed());
    mNoteSettings.convertBends = track.getConvertPitchBendToPitchExpressions();
    mNoteSettings.bendRangeUp = track.getPitchBendRangeUp();
    mNoteSettings.bendRangeDown = track.getPitchBendRangeDown();
    mNoteSettings.inputChannel = track.getFilterNoteChannel();
    mNoteSettings.outputChannel = track.getOverrideNoteChannel();
    mArmed = track.getArm();
}

TrackNode::~TrackNode()
{
    // The processors that read the embedded nodes go first, then the nodes.
    mAutoMonitor.reset();
    // These processors hold connections to outports of the embedded nodes and of one another.
    // Deleting a node first would leave its readers with pointers to a dead outport.
    mNoteLaneChain.reset();
    mInputSwitcher.reset();
    mInputNoteMerge.reset();
    mLaneNoteMerge.reset();
    mChainNoteMerge.reset();
    mInputNoteMute.reset();
    mOutputNoteMute.reset();
    mLaneNoteMute.reset();
    mInputAdder.reset();
    mTrackSequencer.reset();
    mClipSequencer.reset();
    mLaneSequencer.reset();
    mAutomationLanes.reset();
    // Entries may be null, either because the node was not made or because embeddedNodeDisposed
    // forgot it; deleting null does nothing. The mixer and the trigger LED stand before the chain,
    // whose outports they read. The prerequisite tracks are absent because this node does not own
    // them.
    engine::EngineNode* owned[] = {mFeedback,        mTrackSource,    mSources[4],     mSources[3], mSources[2],
                                   mSources[1],      mSources[0],     mMidiParameters, mPreview,    mNoteDestination,
                                   mControllerNotes, mInputSummation, mSlots,          mMixer,      mNoteObserver,
                                   mTimeline,        mTriggerLed,     mSourceVuMeter,  mChain,      mRecorder};
    // Their objects go with the track's (before this node is deleted):
    // only the nodes are deleted here.
    for (engine::EngineNode* node : owned)
        delete node;
}

// Builds the parts in dependency order: nodes first, then the processors that refer to them, then
// the connections. The track cannot run a full block yet, since the adder and the destination
// nodes are made in attachSettingsNode, which has to follow.
void TrackNode::initialize()
{
    updateVoiceCount();
    Track& t = mTrack;
    mFeedback = embedOwn<TrackFeedbackNode>(t.getTrackFeedback());
    mRecorder = embedOwn<TrackRecorderNode>(t.getTrackRecorder());
    if (mRecorder != nullptr)
        mRecorder->requestArmed(mArmed);
    // Slots 0 to 2 hold audio sources and 3 to 4 note sources. wireTaps relies on this split with
    // static_cast, so a different kind of node in a slot would be used as the wrong type.
    mSources[0] = embedOwn<AudioSourceNode>(ownerOf(t.getPreFaderSource()));
    mSources[1] = embedOwn<AudioSourceNode>(ownerOf(t.getPostFaderSource()));
    mSources[2] = embedOwn<AudioSourceNode>(ownerOf(t.getPostFaderSourceWithDelay()));
    mSources[3] = embedOwn<NoteSourceNode>(ownerOf(t.getPostFxNoteSource()));
    mSources[4] = embedOwn<NoteSourceNode>(ownerOf(t.getPostFxNoteSourceWithDelay()));

    mClipAudioDelay->setInputActive(true);
    mLaneNoteDelay->setInputActive(true);
    mOutputNoteDelay->setInputActive(true);

    // Here a is the delay at the input relative to the sequencer and b the sequencer's own delay,
    // both held to the permitted range. With a = 480 and b = 128 the clip audio is delayed by 352
    // samples and the lane notes by 480.
    const int32_t a = heldDelay(t.getDelayAtInputRelativeToSequencer());
    const int32_t b = heldDelay(t.getTrackSequencerDelay());
    mClipAudioDelay->prepareDelay(heldDelay(int64_t{a} - b));
    mLaneNoteDelay->prepareDelay(a);
    mOutputNoteDelay->prepareDelay(heldDelay(t.getNoteOutputCompensationDelay()));
    mClipStateDelay->prepareDelay(a);

    if (mChain != nullptr) {
        mChain->prepareInputDelay(heldDelay(t.getCompensationLatencyInSamples()));
        mChain->setParent(this);
    }

    mMixer = embedOwn<TrackMixerModuleNode>(t.getMixer());
    if (mMixer != nullptr) {
        mMixer->attachSettingsNode();
        mMixer->setParent(this);
    }
    mMidiParameters = embedOwn<MidiParameterContainerNode>(t.getMidiParameterContainer());
    if (mMidiParameters != nullptr)
        mMidiParameters->setDelay(a);

    // The processor has to exist before the next call: adding the children ends in
    // insertIntoContainer, which uses mAutomationLanes without testing it.
    mAutomationLanes = std::make_unique<TrackAutomationLanesProcessor>();
    addChildrenFromRelationship(track_messages::kAutomationLaneContainer, t.automationLaneList());

    mTimeline = embedOwn<TrackTimelineNode>(t.getTimeline());
    mSlots = embedOwn<MatrixTrackSlotsNode>(t.getMatrixSlots());
    // As the listener, this node learns of slots and clips that leave (slotLeaving, clipLeaving)
    // and can drop them from the sequencer and the recorder before they are deleted.
    if (mSlots != nullptr) {
        mSlots->setParent(this);
        mSlots->setListener(this);
    }
    mNavigator.setSlots(mSlots);

    mTrackSequencer = makeProcessor<TrackSequencerProcessor>({}, {kClipCode});
    mTrackSequencer->setHost(this);
    TrackSequencerProcessor::GraphSettings settings;
    // The sequencer starts from what the model already plays, so a node built for a running track
    // resumes its state. An active arrangement outranks an active clip: with both present the
    // state is Arrangement, while currentClip still names the clip.
    auto* active = t.getActiveMatrixClip();
    settings.currentClip = active != nullptr ? dynamic_cast<NoteClipEventNode*>(active->getNode()) : nullptr;
    settings.state = t.getIsArrangementActive() ? TrackSequencerState::Arrangement
                     : active != nullptr        ? TrackSequencerState::Clip
                                                : TrackSequencerState::Stopped;
    settings.armed = t.getArm();
    mTrackSequencer->applyGraphSettings(settings);

    mLaneSequencer = makeProcessor<TrackLaneSequencerProcessor>({kClipCode}, {kPlayerCode});
    mClipSequencer = makeProcessor<ClipSequencerProcessor>({kPlayerCode}, {kPlayerCode});
    // The arrangement lane is the first child of row 0. A missing timeline or an empty row gives
    // null, and the dynamic_cast below turns null, or a lane of another type, into null as well.
    engine::EngineNode* lane =
        mTimeline != nullptr && mTimeline->getRowSize(0) > 0 ? mTimeline->getChild(0, 0) : nullptr;
    mLaneSequencer->setArrangementContent(lane);
    mClipSequencer->setArrangementTimeline(dynamic_cast<EventTimelineNode*>(lane));

    mPreview = embedOwn<PreviewNotePlayerNode>(t.getPreviewNotePlayer());
    mNoteObserver = embedOwn<NoteObserverAtomNode>(t.getNoteObserver());

    // The track sequencer feeds the lane sequencer, which feeds the clip sequencer; the automation
    // lanes read the last two. processMasterSequencers runs the four in this same order, so that
    // each reads events of the current block rather than the last one.
    engine::connectPorts(*mTrackSequencer, 0, *mLaneSequencer, 0);
    engine::connectPorts(*mLaneSequencer, 0, *mClipSequencer, 0);
    engine::connectPorts(*mClipSequencer, 0, *mAutomationLanes, 0);
    engine::connectPorts(*mLaneSequencer, 0, *mAutomationLanes, 1);
    // The recorder is given the two outports directly instead of through connectInport. They
    // belong to processors that live until the destructor, so the pointers hold for as long as the
    // recorder is used.
    if (mRecorder != nullptr)
        mRecorder->setClipEventInputs(static_cast<engine::EventOutport*>(outOf(mTrackSequencer.get(), 0)),
                                      static_cast<engine::EventOutport*>(outOf(mClipSequencer.get(), 2)));

    // The block size is raised to at least 1, because the lane chain takes it as an unsigned count
    // and a negative value would turn into a huge one.
    const int32_t frames = std::max(engine::currentEngineBlockSize(), 1);
    mNoteLaneChain = std::make_unique<NoteLaneSequencerChain>(static_cast<uint32_t>(frames),
                                                              static_cast<float>(engine::currentEngineSampleRate()));
    {
        // The compensation pack is passed by reference and freed at the end of this scope.
        // mCompensation records the value now in force and is set again in takeDelays, together
        // with the chain.
        std::unique_ptr<DelayCompensationArguments> compensation(NoteLaneSequencerChain::makeDelayCompensation(b));
        mNoteLaneChain->setDelayCompensation(*compensation);
        mCompensation = b;
    }

    // Inport 0 takes the delayed clip audio, inport 1 the live input and inport 2 the monitor
    // decision. rewireInputs connects them by these numbers.
    mInputSwitcher =
        makeProcessor<engine::AudioSwitcherProcessor>({kStereoCode, kStereoCode, kBoolCode}, {kStereoCode});
    mInputNoteMerge = makeProcessor<engine::NoteMergeProcessor<engine::NoteEvent>>({kNoteCode, kNoteCode}, {kNoteCode});
    mLaneNoteMerge = makeProcessor<engine::NoteMergeProcessor<engine::NoteEvent>>({kNoteCode, kNoteCode}, {kNoteCode});
    // Three note streams meet here: the lane path on 0, the preview player on 1 and the note
    // destination on 2. The result is what the chain and the note observer read.
    mChainNoteMerge =
        makeProcessor<engine::NoteMergeProcessor<engine::NoteEvent>>({kNoteCode, kNoteCode, kNoteCode}, {kNoteCode});
    mInputNoteMute = makeProcessor<engine::NoteMuteProcessor>({kNoteCode, kBoolCode}, {kNoteCode});
    mOutputNoteMute = makeProcessor<engine::NoteMuteProcessor>({kNoteCode, kBoolCode}, {kNoteCode});
    mLaneNoteMute = makeProcessor<engine::NoteMuteProcessor>({kNoteCode, kBoolCode}, {kNoteCode});
    {
        // The two mutes read their Bool inport in opposite senses: inverted for the track's note
        // output, which follows mixer outport 2, and not inverted for the lane notes, which follow
        // the recorder's pass outport. Changing either flag turns silence and sound round on that
        // path.
        engine::Arguments on;
        on.addBool(true);
        mOutputNoteMute->handleMessage(engine::NoteMuteProcessor::kInvertMessage, &on);
        engine::Arguments off;
        off.addBool(false);
        mLaneNoteMute->handleMessage(engine::NoteMuteProcessor::kInvertMessage, &off);
    }

    // The selector is made late on purpose of order: rewireInputs is the code that reads it, and
    // that first runs from attachSettingsNode.
    mTrackSource = embedOwn<SourceSelectorNode>(t.getTrackSource());
    if (mTrackSource != nullptr)
        mTrackSource->setTrack(this);

    mAutoMonitor = makeProcessor<AutoMonitorProcessor>({kPlayerCode}, {kBoolCode});
    mAutoMonitor->setTrack(this);
    // With automatic monitoring the model records monitor := arm first, the
    // decision before any clip plays; the processor starts from it.
    if (t.getAutoMonitor())
        t.setMonitor(t.getArm());
    // Reads the monitor value back from the model after the possible change just above, so this
    // call has to stay behind it. For an armed track with automatic monitoring the processor thus
    // starts with monitor on.
    mAutoMonitor->initialise(t.getMonitor(), t.getAutoMonitor(), t.getArm());

    wireFixed();
}

// Points the five track sources at their tap points: 0 at the chain's audio, 1 and 2 at mixer
// outports 1 and 0, 3 at the chain's notes, and 4 at the delayed note output. It can be repeated
// freely; once a tapped node is gone, its source is given null.
void TrackNode::wireTaps() noexcept VANTOR_NONBLOCKING
{
    if (auto* s = static_cast<AudioSourceNode*>(mSources[0]))
        s->setOutput(outOf(mChain, 0));
    if (auto* s = static_cast<AudioSourceNode*>(mSources[1]))
        s->setOutput(outOf(mMixer, 1));
    if (auto* s = static_cast<AudioSourceNode*>(mSources[2]))
        s->setOutput(outOf(mMixer, 0));
    if (auto* s = static_cast<NoteSourceNode*>(mSources[3]))
        s->setOutput(outOf(mChain, 1));
    if (auto* s = static_cast<NoteSourceNode*>(mSources[4]))
        s->setOutput(outOf(mOutputNoteDelay.get(), 0));
}

// Makes the connections that do not depend on the chosen input; rewireInputs makes the ones that
// do. The chain's inports are 0 for summed audio, 1 for merged notes, 2 for the delayed clip state
// and 3 for the delayed clip audio.
void TrackNode::wireFixed() noexcept VANTOR_NONBLOCKING
{
    wireTaps();
    link(mNoteObserver, 0, outOf(mChainNoteMerge.get(), 0));
    link(mNoteLaneChain.get(), 0, outOf(mClipSequencer.get(), 0));
    link(mAutoMonitor.get(), 0, outOf(mClipSequencer.get(), 0));
    link(mClipStateDelay.get(), 0, outOf(mClipSequencer.get(), 1));
    link(mChain, 2, outOf(mClipStateDelay.get(), 0));
    link(mMixer, 0, outOf(mChain, 0));
    link(mOutputNoteMute.get(), 0, outOf(mChain, 1));
    link(mOutputNoteDelay.get(), 0, outOf(mOutputNoteMute.get(), 0));
    link(mTriggerLed, 0, outOf(mChain, 1));
    // During initialize the adder does not exist yet and this block is passed over.
    // attachSettingsNode makes the same three connections once it has created the adder.
    if (mInputAdder != nullptr) {
        link(mChain, 0, outOf(mInputAdder.get(), 0));
        link(mChain, 3, outOf(mClipAudioDelay.get(), 0));
        link(mInputAdder.get(), 1, outOf(mInputSummation, 0));
    }
    link(mOutputNoteMute.get(), 1, outOf(mMixer, 2));
}

// Completes the track: prerequisites, summation point, adder and destinations first, because
// rewireInputs connects them, and then the settings and the callbacks. From here on a non-null
// mInputAdder tells the other methods that the inputs can be rewired.
void TrackNode::attachSettingsNode()
{
    ComponentNode::attachSettingsNode();
    refresh(mFeedback);
    mTrack.buildPrerequisiteNodes(*this);
    mInputSummation = embedOwn<AudioDestinationNode>(mTrack.getInputSummationPoint());
    // The test keeps the existing adder if this method runs again, so connections already made to
    // it stay valid.
    if (mInputAdder == nullptr)
        mInputAdder = makeProcessor<engine::AdditionProcessor22>({kStereoCode, kStereoCode}, {kStereoCode});
    link(mChain, 0, outOf(mInputAdder.get(), 0));
    link(mChain, 3, outOf(mClipAudioDelay.get(), 0));
    link(mInputAdder.get(), 1, outOf(mInputSummation, 0));
    mControllerNotes = embedOwn<NoteDestinationNode>(mTrack.getControllerNoteDestination());
    mNoteDestination = embedOwn<NoteDestinationNode>(mTrack.getNoteDestination());
    rewireInputs();
    if (mChain != nullptr)
        mChain->attachSettingsNode();
    if (mSourceVuMeter != nullptr)
        mSourceVuMeter->attachSettingsNode();
    if (mMidiParameters != nullptr)
        mMidiParameters->attachSettingsNode();
    // The refresh comes after the wiring and the settings, so each listed part picks its callback
    // in its final state.
    refreshParts();
    if (mSourceVuMeter != nullptr) {
        mSourceVuMeter->setParent(this);
        mSourceVuMeter->refreshProcessCallback();
    }
    mClipAudioDelay->setParent(this);
    mLaneNoteDelay->setParent(this);
    mClipStateDelay->setParent(this);
    mOutputNoteDelay->setParent(this);
}

// Lets the parts choose their callbacks again, skipping those that are null. The mixer and the
// source meter are not listed: attachToDocument refreshes the first, and rewireInputs and
// attachSettingsNode the second.
void TrackNode::refreshParts() noexcept VANTOR_NONBLOCKING
{
    engine::Processable* parts[] = {mInputSummation,
                                    mInputAdder.get(),
                                    mLaneSequencer.get(),
                                    mClipSequencer.get(),
                                    mAutomationLanes.get(),
                                    mChain,
                                    mSlots,
                                    mTrackSequencer.get(),
                                    mPreview,
                                    mNoteLaneChain.get(),
                                    mMidiParameters,
                                    mInputSwitcher.get(),
                                    mAutoMonitor.get(),
                                    mInputNoteMerge.get(),
                                    mLaneNoteMerge.get(),
                                    mChainNoteMerge.get(),
                                    mInputNoteMute.get(),
                                    mOutputNoteMute.get(),
                                    mLaneNoteMute.get(),
                                    mNoteObserver,
                                    mControllerNotes,
                                    mNoteDestination,
                                    mTriggerLed,
                                    mFeedback,
                                    mClipAudioDelay.get(),
                                    mLaneNoteDelay.get(),
                                    mClipStateDelay.get(),
                                    mOutputNoteDelay.get()};
    for (engine::Processable* p : parts)
        refresh(p);
}

void TrackNode::attachToDocument(ZorvaDocumentNode* root)
{
    // Once per root: a track moved between groups keeps its node, which is
    // running, and what follows rewires it.
    if (mDocumentAttached && root == mDocumentRoot)
        return;
    mDocumentAttached = true;
    mDocumentRoot = root;
    if (mMixer != nullptr)
        mMixer->setSoloAsCueSource(root != nullptr ? root->soloAsCueProcessor() : nullptr);
    // Just the master track keeps the document's time signature node. For other tracks it is null,
    // which makes appliesClipTimeSignatures false and applyLauncherClipTimeSignature return at
    // once.
    mDocumentTimeSignature = root != nullptr && isMasterTrack() ? root->timeSignatureNode() : nullptr;
    link(mOutputNoteMute.get(), 1, outOf(mMixer, 2));
    refresh(mOutputNoteMute.get());
    refresh(mMixer);
}

engine::Outport* TrackNode::liveAudio() const noexcept VANTOR_NONBLOCKING
{
    // The selector runs its delay only while one is in force; otherwise the
    // source is read directly.
    AudioSourceNode* audio = mTrackSource != nullptr ? mTrackSource->audioSource() : nullptr;
    if (audio == nullptr)
        return nullptr;
    return mTrackSource->isDelaying() ? mTrackSource->delayedAudio() : audio->getAudioOutport();
}

// Derives the input wiring from the current selector, destinations and recorder, and connects it
// all again. It keeps no memory of the former wiring, so it may be called after any change and
// repeated without harm. It reads and writes mLiveAudio, which process compares against in each
// block.
void TrackNode::rewireInputs() noexcept VANTOR_NONBLOCKING
{
    AudioSourceNode* audio = mTrackSource != nullptr ? mTrackSource->audioSource() : nullptr;
    // A selected source node alone is not enough; it also needs an outport. This flag decides
    // below whether the switcher is part of the path, and in process whether the switcher and the
    // source meter run.
    mHasAudioInput = audio != nullptr && audio->getAudioOutport() != nullptr;
    mHasNoteInput = mTrackSource != nullptr && mTrackSource->noteInput() != nullptr;
    if (mRecorder != nullptr) {
        // The recorder is told even when there is no input: the default RecorderInput then
        // replaces the former one, so it does not go on reading a source that was deselected.
        RecorderInput input;
        if (mHasAudioInput) {
            input.audio = static_cast<engine::AudioOutport*>(liveAudio());
            input.latency = audio->getRecordingCompensationDelay(0, 0);
        }
        if (mHasNoteInput)
            input.notes = static_cast<engine::EventOutport*>(mTrackSource->noteInput());
        mRecorder->requestInput(input);
    }
    // The input flag is set before the recompute is requested, because the monitor decision
    // depends on whether there is audio to listen to.
    if (mAutoMonitor != nullptr) {
        mAutoMonitor->setHasAudioInput(mHasAudioInput);
        mAutoMonitor->requestRecompute();
    }

    link(mClipAudioDelay.get(), 0, outOf(mNoteLaneChain.get(), 0));
    mLiveAudio = mHasAudioInput ? liveAudio() : nullptr;
    // With a live input the path is clip audio and input into the switcher, and from there into
    // adder inport 0. Without one the clip audio goes straight to the adder, and the switcher
    // keeps its old connections but is not run.
    if (mHasAudioInput) {
        engine::Outport* live = mLiveAudio;
        link(mInputSwitcher.get(), 1, live);
        link(mInputSwitcher.get(), 2, outOf(mAutoMonitor.get(), 0));
        link(mInputSwitcher.get(), 0, outOf(mClipAudioDelay.get(), 0));
        link(mInputAdder.get(), 0, outOf(mInputSwitcher.get(), 0));
        link(mSourceVuMeter, 0, live);
    } else {
        link(mInputAdder.get(), 0, outOf(mClipAudioDelay.get(), 0));
        link(mSourceVuMeter, 0, nullptr);
    }
    if (mSourceVuMeter != nullptr)
        mSourceVuMeter->refreshAndNotifyParent();

    // Controller notes enter through the same merge as the note input. Without a note input the
    // mute gets no source, so neither stream reaches the lane merge.
    if (mHasNoteInput) {
        link(mInputNoteMerge.get(), 0, mTrackSource->getOutport(0));
        link(mInputNoteMerge.get(), 1, outOf(mControllerNotes, 0));
        link(mInputNoteMute.get(), 0, outOf(mInputNoteMerge.get(), 0));
    } else {
        link(mInputNoteMute.get(), 0, nullptr);
    }
    // The monitor decision that switches the audio input also gates the input notes, so both kinds
    // of input follow the same arm, monitor and automatic settings.
    link(mInputNoteMute.get(), 1, outOf(mAutoMonitor.get(), 0));
    link(mLaneNoteMerge.get(), 1, outOf(mInputNoteMute.get(), 0));

    // Lane notes pass the delay, then the mute under the recorder's control, and then meet the
    // input notes in the merge. The mute sits behind the delay, so what it cuts is what would have
    // sounded now, not what was just sequenced.
    link(mLaneNoteDelay.get(), 0, outOf(mNoteLaneChain.get(), 1));
    link(mLaneNoteMute.get(), 0, outOf(mLaneNoteDelay.get(), 0));
    link(mLaneNoteMute.get(), 1, mRecorder != nullptr ? &mRecorder->laneNotesPassOutport() : nullptr);
    link(mLaneNoteMerge.get(), 0, outOf(mLaneNoteMute.get(), 0));

    engine::Outport* laneNotes = outOf(mLaneNoteMerge.get(), 0);
    // The MIDI parameter container sits between the lane merge and the chain merge when the track
    // has one. Preview and destination notes join after it and so bypass it.
    if (mMidiParameters != nullptr) {
        mMidiParameters->connectInport(0, laneNotes);
        link(mChainNoteMerge.get(), 0, mMidiParameters->getOutport(0));
    } else {
        link(mChainNoteMerge.get(), 0, laneNotes);
    }
    link(mChainNoteMerge.get(), 1, outOf(mPreview, 0));
    link(mChainNoteMerge.get(), 2, outOf(mNoteDestination, 0));
    link(mChain, 1, outOf(mChainNoteMerge.get(), 0));
}

void TrackNode::releaseHeldInputNotes() noexcept VANTOR_NONBLOCKING
{
    // A note released while the track is stopped or rewired would otherwise leave its key held
    // further down, since the matching note-off may not come through any more.
    if (mInputNoteMute != nullptr)
        mInputNoteMute->releaseHeldNotes();
}

// Reading clears the flag, so one change is reported to a single caller. The input and output
// channel messages set it; the pitch bend messages do not.
bool TrackNode::takeNoteSettingsChanged() noexcept VANTOR_NONBLOCKING
{
    const bool changed = mNoteSettingsChanged;
    mNoteSettingsChanged = false;
    return changed;
}

// ---- messages

void TrackNode::takeDelays(TrackDelayArguments& delays) noexcept VANTOR_NONBLOCKING
{
    // Each store is tested on its own, so a missing one leaves that delay as it was while the
    // others still change.
    const int32_t a = heldDelay(delays.inputDelay());
    TrackDelayArguments::Stores& s = *delays.stores;
    if (s.clipAudio != nullptr)
        mClipAudioDelay->handleMessage(engine::FixedDelayProcessor::kDelayMessage, s.clipAudio.get());
    if (s.laneNotes != nullptr)
        mLaneNoteDelay->handleMessage(engine::NotePdcDelayProcessor::kDelayMessage, s.laneNotes.get());
    if (s.clipState != nullptr)
        mClipStateDelay->handleMessage(engine::BoolParameterPdcDelayProcessor::kDelayMessage, s.clipState.get());
    if (mMidiParameters != nullptr)
        mMidiParameters->setDelay(a);
    // The recorded compensation changes together with the chain's. If no store came or there is no
    // chain, mCompensation keeps describing what is really in force.
    if (s.compensation != nullptr && mNoteLaneChain != nullptr) {
        mNoteLaneChain->setDelayCompensation(*s.compensation);
        mCompensation = heldDelay(delays.sequencerDelay());
    }
}

// Applies the model's messages on the audio thread. A message whose pack is missing or of the
// wrong class is ignored where a value is needed, and an unknown id is ignored altogether. The
// sequencers and the monitor processor are used untested, so initialize must have run before.
void TrackNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    const bool has = arguments != nullptr && arguments->getCount() > 0;
    // Just a pointer or object entry is taken as a node; anything else gives null. The address is
    // cast without a check, so the sender has to store it as an EngineNode pointer and not as one
    // to a derived class.
    engine::EngineNode* const target = has && (arguments->getType(0) == engine::Arguments::POINTER ||
                                               arguments->getType(0) == engine::Arguments::OBJECT)
                                           ? static_cast<engine::EngineNode*>(arguments->getPointer(0))
                                           : nullptr;
    switch (id) {
    // A null target does the same as kStopMessage below, which queues a launch of no clip.
    case track_messages::kLaunchClipMessage: mTrackSequencer->queueLaunchClip(target); break;
    case track_messages::kLaunchFromBeatTimeMessage:
        if (const auto* launch = dynamic_cast<const LaunchFromBeatTimeArguments*>(arguments))
            mTrackSequencer->queueLaunchClipFromBeatTime(launch->clip(), launch->beats(), launch->quantize());
        break;
    case track_messages::kRecordIntoSlotMessage:
        mTrackSequencer->queueRecordIntoSlot(dynamic_cast<MatrixSlotNode*>(target));
        break;
    case track_messages::kStopMessage: mTrackSequencer->queueLaunchClip(nullptr); break;
    case track_messages::kLaunchArrangementMessage: mTrackSequencer->queueLaunchArrangement(); break;
    case track_messages::kCancelActionMessage: mTrackSequencer->cancelPendingAction(); break;
    case track_messages::kConvertPitchBendMessage:
        if (has) {
            mNoteSettings.convertBends = arguments->getBool(0);
            rewireInputs();
        }
        break;
    case track_messages::kPitchBendRangeUpMessage:
        if (has) {
            mNoteSettings.bendRangeUp = arguments->getInt(0);
            rewireInputs();
        }
        break;
    case track_messages::kPitchBendRangeDownMessage:
        if (has) {
            mNoteSettings.bendRangeDown = arguments->getInt(0);
            rewireInputs();
        }
        break;
    case track_messages::kFilterNoteChannelMessage:
        if (has) {
            // Channel changes raise the flag that takeNoteSettingsChanged hands out, in addition
            // to storing the value.
            mNoteSettings.inputChannel = arguments->getInt(0);
            mNoteSettingsChanged = true;
            rewireInputs();
        }
        break;
    case track_messages::kOverrideNoteChannelMessage:
        if (has) {
            mNoteSettings.outputChannel = arguments->getInt(0);
            mNoteSettingsChanged = true;
            rewireInputs();
        }
        break;
    case track_messages::kClipRemovedMessage:
        if (engine::EngineNode* clip = target)
            mTrackSequencer->clipRemoved(clip);
        break;
    case track_messages::kActiveMessage:
        // A repeated value is ignored, since the path below releases held notes and resynchronises
        // the sequencer, which would be heard. The stored parents' state is passed back in
        // unchanged so that setParentsActive carries out the switch.
        if (has && arguments->getBool(0) != isChannelActive()) {
            setChannelActive(arguments->getBool(0));
            setParentsActive(areParentsActive());
        }
        break;
    case track_messages::kCompensationLatencyMessage:
        if (auto* delay = dynamic_cast<DeviceDelayArguments*>(arguments); delay != nullptr && mChain != nullptr)
            mChain->takeInputDelay(*delay);
        break;
    case track_messages::kDelaysMessage:
        if (auto* delays = dynamic_cast<TrackDelayArguments*>(arguments))
            takeDelays(*delays);
        break;
    case track_messages::kNoteOutputDelayMessage:
        if (dynamic_cast<engine::DelayArguments*>(arguments) != nullptr)
            mOutputNoteDelay->handleMessage(engine::NotePdcDelayProcessor::kDelayMessage, arguments);
        break;
    case Track::kForwardedArm:
        // The arm state has four readers: the sequencer, the monitor decision, the recorder, and
        // process, which runs the source meter by mArmed. They have to change together.
        if (has) {
            mArmed = arguments->getBool(0);
            mTrackSequencer->setArmed(mArmed);
            mAutoMonitor->setArmed(mArmed);
            if (mRecorder != nullptr)
                mRecorder->requestArmed(mArmed);
        }
        break;
    case Track::kForwardedMonitor:
        if (has)
            mAutoMonitor->setManualMonitor(arguments->getBool(0));
        break;
    case Track::kForwardedAutoMonitor:
        if (has)
            mAutoMonitor->setAutomatic(arguments->getBool(0));
        break;
    case kVoiceCountMessage: ComponentNode::handleMessage(id, arguments); break;
    default: break;
    }
}

// ---- child containers

NodeChildContainerBase* TrackNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // The lanes container lives in a processor made by initialize, so before that the answer is
    // null. An unknown index also gives null here, whereas inserting, removing and clearing end
    // the process.
    if (index == track_messages::kAutomationLaneContainer)
        return mAutomationLanes != nullptr ? &mAutomationLanes->lanes() : nullptr;
    if (index == track_messages::kPrerequisiteContainer)
        return &mPrerequisites;
    return nullptr;
}

bool TrackNode::adoptsChildrenOf(uint32_t containerIndex, engine::EngineNode*, uint32_t) noexcept VANTOR_NONBLOCKING
{
    // Prerequisites are other tracks with a parent of their own. Adopting them would take them
    // away from the group that runs them; here they just state what must run earlier.
    return containerIndex != track_messages::kPrerequisiteContainer;
}

void TrackNode::insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                                    uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex == track_messages::kAutomationLaneContainer) {
        mAutomationLanes->insertLane(dynamic_cast<AutomationLaneNode*>(child), position);
        // The lanes processor is refreshed after each edit, as its choice of callback may depend
        // on the lanes it now holds.
        mAutomationLanes->refreshProcessCallback();
    } else if (containerIndex == track_messages::kPrerequisiteContainer) {
        mPrerequisites.insertChild(child, position);
    } else {
        unknownContainer();
    }
}

void TrackNode::removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                                    uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex == track_messages::kAutomationLaneContainer) {
        // The position is a hint that is verified first. With lanes A, B, C and a request to
        // remove C at position 1, lane 1 is B, so C is searched for and found at 2. A child that
        // is not in the list gives an index outside the count, and nothing is removed.
        const uint32_t index =
            position < mAutomationLanes->getLaneCount() && mAutomationLanes->lanes().at(position) == child
                ? position
                : mAutomationLanes->lanes().indexOf(child);
        if (index < mAutomationLanes->getLaneCount())
            mAutomationLanes->removeLane(index);
        mAutomationLanes->refreshProcessCallback();
    } else if (containerIndex == track_messages::kPrerequisiteContainer) {
        mPrerequisites.removeChild(child, position);
    } else {
        unknownContainer();
    }
}

void TrackNode::clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex == track_messages::kAutomationLaneContainer) {
        mAutomationLanes->clearLanes();
        mAutomationLanes->refreshProcessCallback();
    } else if (containerIndex == track_messages::kPrerequisiteContainer) {
        mPrerequisites.clear();
    } else {
        unknownContainer();
    }
}

engine::EngineNode* const* TrackNode::getDependencies(int32_t& count) noexcept VANTOR_NONBLOCKING
{
    // The prerequisite tracks are what this node waits for. With none the pointer is null and the
    // count 0, so the caller must go by the count.
    count = static_cast<int32_t>(mPrerequisites.size());
    return count > 0 ? mPrerequisites.begin() : nullptr;
}

// The track has no outports of its own: what others read from it is the mixer's output, and it is
// null while there is no mixer.
engine::Outport* TrackNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING { return outOf(mMixer, index); }

// ---- activity

engine::ProcessCallback TrackNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // An inactive track returns an empty callback, so process does not run at all and none of the
    // parts moves on. setParentsActive must refresh this node for a change to take effect.
    if (isChannelActive() && areParentsActive())
        return engine::ProcessCallback::make<&TrackNode::process>(this);
    return {};
}

// Carries out both kinds of switching: by the parents, and by the track itself through
// kActiveMessage. The state is stored first because getProcessCallback reads it during the refresh
// below.
void TrackNode::setParentsActive(bool parentsActive) noexcept VANTOR_NONBLOCKING
{
    storeParentsActive(parentsActive);
    // Before attachSettingsNode there is no input wiring to renew and the new state is merely
    // stored. Afterwards the held input notes are released, the parent is told, and the sequencer
    // is asked to resynchronise, because it did not follow the transport while the track was off.
    if (mInputAdder != nullptr) {
        rewireInputs();
        releaseHeldInputNotes();
        refreshAndNotifyParent();
        mTrackSequencer->requestResync();
    }
    // A track that stops running no longer updates its meters, so without the reset they would
    // stay at their last reading.
    if (!(isChannelActive() && areParentsActive()))
        resetMeters();
}

void TrackNode::resetMeters() noexcept VANTOR_NONBLOCKING
{
    if (mChain != nullptr && mChain->inputMeter() != nullptr)
        mChain->inputMeter()->reset();
    if (mMixer != nullptr)
        mMixer->resetMeters();
}

void TrackNode::clearAllBuffers() noexcept VANTOR_NONBLOCKING
{
    // The delays start again from silence (setDelay clears the line and
    // the queues); the mutes cut what they hold.
    (void)mClipAudioDelay->setDelay(mClipAudioDelay->getDelay());
    // The three lengths are read before the first setDelay(0), which would overwrite them.
    const int32_t laneNotes = mLaneNoteDelay->getDelay();
    const int32_t outputNotes = mOutputNoteDelay->getDelay();
    const int32_t clipState = mClipStateDelay->getDelay();
    // Through no delay and back: the queues are emptied on the way.
    (void)mLaneNoteDelay->setDelay(0);
    (void)mLaneNoteDelay->setDelay(laneNotes);
    (void)mOutputNoteDelay->setDelay(0);
    (void)mOutputNoteDelay->setDelay(outputNotes);
    (void)mClipStateDelay->setDelay(0);
    (void)mClipStateDelay->setDelay(clipState);
    releaseHeldInputNotes();
    mOutputNoteMute->releaseHeldNotes();
    mLaneNoteMute->releaseHeldNotes();
    if (mChain != nullptr)
        mChain->clearAllBuffers();
    if (mMixer != nullptr)
        mMixer->clearAllBuffers();
    resetMeters();
}

AutomationRecorder* TrackNode::getAutomationRecorder() const noexcept { return mRecorder; }

void TrackNode::processRecording(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // The recorder node's block, while active and parents active; first the
    // input selector lets go of the keys of a note source gone inactive.
    if (mRecorder != nullptr && time != nullptr && isChannelActive() && areParentsActive()) {
        if (mTrackSource != nullptr)
            mTrackSource->releaseNotesOfInactiveSource();
        mRecorder->processBlock(*time);
    }
}

// ---- launcher slots leaving

void TrackNode::slotLeaving(MatrixSlotNode& slot) noexcept VANTOR_NONBLOCKING
{
    // The sequencer can be missing: the destructor resets it before it deletes the slots node that
    // this track listens to.
    if (mTrackSequencer == nullptr)
        return;
    // The slot is withdrawn first and then its clip, because the sequencer may refer to either
    // one. The recorder hears of the clip alone, and an empty slot ends here.
    mTrackSequencer->slotRemoved(&slot);
    if (engine::EngineNode* clip = slot.getClipNode()) {
        mTrackSequencer->clipRemoved(clip);
        if (mRecorder != nullptr)
            mRecorder->clipRemoved(clip);
    }
}

// For a clip that leaves while its slot stays, so the slot itself remains known to the sequencer.
void TrackNode::clipLeaving(engine::EngineNode& clip) noexcept VANTOR_NONBLOCKING
{
    if (mTrackSequencer != nullptr)
        mTrackSequencer->clipRemoved(&clip);
    if (mRecorder != nullptr)
        mRecorder->clipRemoved(&clip);
}

// ---- embedded nodes disposed on their own

void TrackNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Handles an embedded node that is deleted before the track: forget the pointer, then connect
    // the rest again without it. After this the destructor no longer finds the node in its list,
    // which prevents a second deletion.
    engine::EngineNode* const gone = &node;
    // This has to come before mSlots is dropped below, since the slots are still needed to
    // withdraw their clips from the sequencer and the recorder.
    if (mSlots != nullptr && static_cast<engine::EngineNode*>(mSlots) == gone) {
        // Its slot nodes go with it.
        for (uint32_t i = 0; i < mSlots->getSlotCount(); ++i)
            slotLeaving(*mSlots->getSlot(i));
        mSlots->setListener(nullptr);
    }
    for (engine::EngineNode*& source : mSources)
        dropIf(source, gone);
    dropIf(mTimeline, gone);
    dropIf(mNoteObserver, gone);
    dropIf(mChain, gone);
    dropIf(mSourceVuMeter, gone);
    dropIf(mSlots, gone);
    dropIf(mInputSummation, gone);
    dropIf(mControllerNotes, gone);
    dropIf(mNoteDestination, gone);
    dropIf(mPreview, gone);
    dropIf(mMidiParameters, gone);
    dropIf(mTrackSource, gone);
    dropIf(mTriggerLed, gone);
    dropIf(mFeedback, gone);
    dropIf(mRecorder, gone);
    // The mixer is treated apart because the output mute reads its outport 2, and rewireInputs
    // does not touch that connection.
    if (mMixer != nullptr && static_cast<engine::EngineNode*>(mMixer) == gone) {
        link(mOutputNoteMute.get(), 1, nullptr);
        mMixer = nullptr;
    }
    if (mSlots == nullptr)
        mNavigator.setSlots(nullptr);
    // The node no longer belongs to this track, so it must not report back to it.
    gone->setEmbedder(nullptr);
    if (mInputAdder != nullptr) {
        link(mInputAdder.get(), 1, outOf(mInputSummation, 0));
        // Done here explicitly because rewireInputs leaves this inport alone when there is no note
        // input, and a vanished destination would stay connected.
        link(mInputNoteMerge.get(), 1, outOf(mControllerNotes, 0));
        // Without an audio input rewireInputs does not touch the switcher, so its live inport is
        // cut first; with one, it is connected again right after.
        link(mInputSwitcher.get(), 1, nullptr);
        rewireInputs();
    }
    wireTaps();
    refreshParts();
}

// ---- the block

void TrackNode::processMasterSequencers(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    (void)run(mTrackSequencer.get(), time);
    (void)run(mLaneSequencer.get(), time);
    (void)run(mClipSequencer.get(), time);
    (void)run(mAutomationLanes.get(), time);
}

void TrackNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // The master track's sequencers are left to a separate processMasterSequencers call. It has to
    // come before this one in the block, since the lane chain below reads the clip sequencer's
    // events.
    if (!isMasterTrack())
        processMasterSequencers(time);
    (void)run(mPreview, time);
    // The lane chain comes ahead of the two delays because they read its outports 0 and 1; the
    // other way round they would pick up the previous block.
    if (time != nullptr)
        mNoteLaneChain->process(*time);
    (void)run(mClipAudioDelay.get(), time);
    (void)run(mLaneNoteDelay.get(), time);

    if (mTrackSource != nullptr) {
        // The selector runs before the comparison because its own processing can start or end the
        // delay. Connecting just the two readers of the live signal is cheaper than a full
        // rewireInputs, and it takes effect in this block.
        mTrackSource->processBlock(time);
        // The selector's delay switched on or off, or its source moved.
        if (mHasAudioInput && liveAudio() != mLiveAudio) {
            mLiveAudio = liveAudio();
            link(mInputSwitcher.get(), 1, mLiveAudio);
            link(mSourceVuMeter, 0, mLiveAudio);
        }
    }
    if (mControllerNotes != nullptr)
        mControllerNotes->processBlock(time);

    (void)run(mInputNoteMerge.get(), time);
    (void)run(mAutoMonitor.get(), time);
    // Runs after the automatic monitor, whose decision it reads, so a change of monitoring applies
    // to the same block.
    if (mHasAudioInput)
        (void)run(mInputSwitcher.get(), time);
    (void)run(mInputNoteMute.get(), time);

    // The recorder replaces the lane notes while it records notes without
    // overdub (its decision of the last block's take).
    if (mRecorder != nullptr && time != nullptr)
        mRecorder->updateLaneNotesPass(*time);
    (void)run(mLaneNoteMute.get(), time);

    (void)run(mLaneNoteMerge.get(), time);
    if (mMidiParameters != nullptr)
        mMidiParameters->processBlock(time);
    if (mNoteDestination != nullptr)
        mNoteDestination->processBlock(time);
    (void)run(mChainNoteMerge.get(), time);
    (void)run(mNoteObserver, time);
    if (mInputSummation != nullptr)
        mInputSummation->processBlock(time);
    (void)run(mInputAdder.get(), time);
    (void)run(mClipStateDelay.get(), time);

    // Both tests need finished buffers, so they come after the note merge and the adder have run.
    const bool notes = notesPresent(outOf(mChainNoteMerge.get(), 0));
    const bool audio = audioPresent(outOf(mInputAdder.get(), 0), time != nullptr ? time->frames : 0);
    // The chain is refreshed just when one of the two flags turns. On the first note after
    // silence, notes goes from false to true, inport 1 becomes active, and the callback is chosen
    // anew before the chain runs, so that note is not lost. During steady playing nothing is
    // refreshed.
    if (mChain != nullptr && (audio != mChainAudioActive || notes != mChainNotesActive)) {
        mChainAudioActive = audio;
        mChainNotesActive = notes;
        mChain->setInputActive(0, audio);
        mChain->setInputActive(1, notes);
        mChain->refreshAndNotifyParent();
    }

    const bool ran = run(mChain, time);
    if (mMixer != nullptr) {
        // The mixer is told of a signal if audio came in or the chain reported that it ran. An
        // instrument played by notes alone has silent audio input, and it is the second condition
        // that covers it.
        mMixer->setHasSignal(audio || ran);
        (void)run(mMixer, time);
    }

    (void)run(mOutputNoteMute.get(), time);
    (void)run(mOutputNoteDelay.get(), time);
    (void)run(mTriggerLed, time);

    // The source meter shows the level for recording, so it needs an audio input and an armed
    // track; otherwise it is not run.
    if (mHasAudioInput && mArmed)
        (void)run(mSourceVuMeter, time);

    // Comes after the sequencers and the chain, so reports queued in this block can already go out
    // if their time falls inside it.
    flushDeferredReports(time);

    if (mFeedback != nullptr) {
        (void)run(mFeedback, time);
        mFeedback->values().playCount = mClipSequencer->getPassCount();
    }
}

// Posts the queued reports that fall due in this block, from the front of the ring. The first one
// that is not due ends the pass, so later entries wait behind it even if their own time has come.
void TrackNode::flushDeferredReports(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t n = time != nullptr ? time->frames : 0;
    const int32_t o = time != nullptr ? time->hostOffset : 0;
    while (!mReports.isEmpty()) {
        LaunchReportRing::Entry& e = mReports.peek(0);
        // Times are 24.8 fixed point samples, relative to the block; the shift leaves whole
        // samples and rounds negative times down.
        const int32_t s = e.time >> 8;
        // With 64 frames and offset 0, an entry at sample 100 is stored as 25600 and is not due.
        // It is rebased by 64 * 256 = 16384 to 9216, which is sample 36 of the next block, and is
        // posted there. An offset of 16 would lower the limit from 64 to 48.
        if (s >= n - o) {
            const int32_t pending = mReports.size();
            for (int32_t i = 0; i < pending; ++i) {
                // All waiting entries are moved by the same amount, so their distances to one
                // another are kept. The 64-bit subtraction with its lower bound keeps a very old
                // time from wrapping round into the future.
                LaunchReportRing::Entry& later = mReports.peek(i);
                later.time = static_cast<int32_t>(
                    std::max<int64_t>(int64_t{later.time} - int64_t{n} * 256, std::numeric_limits<int32_t>::min()));
            }
            return;
        }
        // The entry is copied out of the ring before it is posted, so the loop moves on even if
        // the kind below is not handled or the post fails.
        const LaunchReportRing::Entry due = mReports.take();
        switch (due.kind) {
        case track_messages::kLaunchedReport:
            (void)postToModel(track_messages::kLaunchedReport, engine::Arguments::makePointer(due.object));
            break;
        case track_messages::kSlotRecordReport:
            (void)postToModel(track_messages::kSlotRecordReport, engine::ArgumentsPtr(new engine::Arguments));
            break;
        case track_messages::kReturnReport:
            (void)postToModel(track_messages::kReturnReport, engine::Arguments::makeBool(false));
            break;
        default: break;
        }
    }
}

int32_t TrackNode::pendingReportCount() const noexcept VANTOR_NONBLOCKING { return mReports.size(); }

// The time is in 24.8 samples from the start of the block. flushDeferredReports posts the kinds
// for launched, slot record and return; an entry of another kind is taken from the ring and
// dropped.
void TrackNode::queueReport(int32_t time, int32_t kind, engine::NodeOwner* object) noexcept VANTOR_NONBLOCKING
{
    mReports.appendAt(time, kind, object);
}

const LaunchReportRing::Entry& TrackNode::pendingReport(int32_t i) const noexcept VANTOR_NONBLOCKING
{
    return mReports.peek(i);
}

// ---- the track sequencer's host

void TrackNode::postToTrackModel(int32_t id, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING
{
    (void)postToModel(id, std::move(arguments));
}

TrackLauncherFeedback& TrackNode::launcherFeedback() noexcept VANTOR_NONBLOCKING
{
    // Callers get a reference and need not test for a missing feedback node. What they write
    // without one goes to the spare and is not shown.
    return mFeedback != nullptr ? mFeedback->values() : mSpareFeedback;
}

bool TrackNode::appliesClipTimeSignatures() const noexcept VANTOR_NONBLOCKING
{
    // Both conditions matter: a master track has no signature node until it is attached to a
    // document root.
    return isMasterTrack() && mDocumentTimeSignature != nullptr;
}

void TrackNode::applyLauncherClipTimeSignature(const engine::BeatTick& tick,
                                               const engine::TimeSignatureEntry& signature) noexcept VANTOR_NONBLOCKING
{
    if (mDocumentTimeSignature == nullptr)
        return;
    // The clip starts on the tick: its bar, and how many grid units of the
    // signature in force into it.
    const engine::TimeSignature current{mDocumentTimeSignature->currentTimeSignature().word};
    // A signature that is not usable counts as one unit per beat, so the position below still has
    // a defined value.
    const int32_t perBeat = current.isUsable() ? current.unitsPerBeat() : 1;
    engine::TimeSignatureEntry start;
    start.position = tick.position;
    start.measure = tick.bar;
    // With 4 units per beat, beat 2 and sub-beat 3 give 2 * 4 + 3 = 11 units into the bar.
    start.ticks = int32_t{tick.beat} * perBeat + int32_t{tick.subBeat};
    // Dropping 24 of the 32 fraction bits leaves 8: 100.5 samples become 100.5 * 256 = 25728. The
    // result has to fit 32 bits, so the tick must lie near the block.
    const auto sampleTime = static_cast<int32_t>(tick.sampleTime >> 24); // 32.32 -> 24.8 samples
    mDocumentTimeSignature->applyLauncherClipTimeSignature(sampleTime, start, signature.word);
}

// ---- state for tests

int32_t TrackNode::clipStateDelay() const noexcept VANTOR_NONBLOCKING { return mClipStateDelay->getDelay(); }

engine::Outport* TrackNode::chainNoteInput() const noexcept VANTOR_NONBLOCKING
{
    return outOf(mChainNoteMerge.get(), 0);
}

// Null until attachSettingsNode has made the adder.
engine::Outport* TrackNode::inputAdderOutput() const noexcept VANTOR_NONBLOCKING { return outOf(mInputAdder.get(), 0); }

// Taken behind the merge, so it also contains the input notes that monitoring lets through, not
// just those of the lanes.
engine::Outport* TrackNode::lanePathNotes() const noexcept VANTOR_NONBLOCKING { return outOf(mLaneNoteMerge.get(), 0); }

} // namespace zrv::core
