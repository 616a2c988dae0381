// The root node's block. Rules kept here:
// - the block allocates nothing: channel sums, the temporaries of cue and
//   preview mixing and the per-block pointer lists are made by the build;
// - a device channel index is checked against min(512, output channels)
//   before it reaches a table or the device;
// - reports go through the processor report ring, once per kind.
#include "engine/nodes/document/ZorvaDocumentNode.h"

#include "engine/nodes/NodeSubtree.h"

#include "engine/nodes/analysis/AnalysisRecords.h"
#include "engine/nodes/analysis/ObserverNodes.h"
#include "engine/nodes/analysis/PortObserverNodes.h"
#include "engine/nodes/document/PreviewNodes.h"
#include "engine/nodes/hardware/HardwareMappingNodes.h"
#include "engine/nodes/routing/DestinationNodes.h"
#include "engine/nodes/routing/DirectMidiNoteDestinationNode.h"
#include "engine/nodes/routing/HardwareChannelRouting.h"
#include "engine/nodes/routing/NoteInputSourceNodes.h"
#include "engine/nodes/routing/SourceNodes.h"
#include "engine/nodes/sequencing/TimeSignatureValueAtomNode.h"
#include "engine/nodes/sequencing/TransportNode.h"
#include "engine/nodes/tracks/TrackOrTrackGroupNode.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"

#include "engine/model/core/EngineObject.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/midi/MidiTimecodeComponent.h"
#include "engine/model/core/routing/ComputerKeyboardSource.h"
#include "engine/model/core/routing/MonitoringAudioDestination.h"
#include "engine/model/core/routing/MonitoringRouter.h"
#include "engine/model/core/routing/OmniNoteSource.h"
#include "engine/model/core/routing/OnscreenKeyboardSource.h"
#include "engine/model/core/sampling/DocumentState.h"
#include "engine/model/core/timeline/CueMarkerTimeline.h"
#include "engine/model/core/track/TrackGroup.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "engine/model/core/transport/Metronome.h"
#include "engine/model/core/transport/TimeSignatureValueAtom.h"
#include "engine/model/core/transport/Transport.h"

#include "engine/graph/IllegalState.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/PortSignature.h"
#include "engine/io/audio/IoDevice.h"
#include "engine/media/MediaQueue.h"
#include "engine/media/SampleWriter.h"
#include "engine/processors/BoolAttributeProcessor.h"
#include "engine/processors/ProcessorReports.h"

#include "engine/model/core/track/Track.h"
#include "zorva_core/ArrangementTimeline.h"
#include "zorva_core/CueMixValueAtom.h"
#include "zorva_core/CyclicBufferAnalysisComponent.h"
#include "zorva_core/CyclicBufferType.h"
#include "zorva_core/LaunchQuantization.h"
#include "zorva_core/VolumeValueAtom.h"

#include "ostrel/core/objects/ModelObject.h"

#include "base/core/object/Assert.h"
#include "base/core/system/Clock.h"
#include "base/core/system/CrashRequests.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zrv::core {

namespace {

// Shared by the whole process and not held per document. initialize() stores the model's value id
// and kLaunchQuantizationMessage replaces it. Relaxed order is enough because the number stands
// alone and publishes no other data.
std::atomic<int32_t> gLaunchQuantization{0};
// Null until a registry is set, so users of the pointer test it first. The release store and the
// acquire load belong together: a thread that sees the pointer also sees what was written to the
// registry before it was set.
std::atomic<HardwareEventTargetRegistry*> gHardwareEventTargets{nullptr};

// One outport of the bool event code.
engine::PortTypeList boolOutportTypes()
{
    engine::PortTypeList types(1);
    types[0] = 25;
    return types;
}

constexpr float kZeros[8] = {};

// Used where a buffer has no signal in this block, so that its readers do not get the samples of
// the block before.
void makeConstantZero(engine::AudioBuffer& buffer) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer::setConstantFrame(buffer, kZeros);
}

// The low half goes to offset and the high half to offset + 4. The value is made unsigned before
// the shift so that negative numbers split by plain bits. For example 4294967301 (2^32 + 5) stores
// 5 and then 1, and -1 stores -1 twice.
void storeInt64Halves(std::byte* data, size_t offset, int64_t value) noexcept VANTOR_NONBLOCKING
{
    const auto bits = static_cast<uint64_t>(value);
    records::storeInt(data, offset, static_cast<int32_t>(static_cast<uint32_t>(bits)));
    records::storeInt(data, offset + 4, static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
}

} // namespace

// The block's temporaries: mono and stereo, for the cue mix (t), the preview
// brought to the destination's channels (p) and one channel taken out (m).
struct ZorvaDocumentNode::Temporaries {
    // Entry k - 1 has k channels, so mono is entry 0 and stereo entry 1. Wider signals have no
    // temporary here, which is why writeDestination() leaves the mixing out above two channels.
    engine::AudioBufferPtr mix[2];
    engine::AudioBufferPtr preview[2];
    // Kept apart from mix because writeChannel() fills it while it reads its input, and that input
    // may be a mix buffer.
    engine::AudioBufferPtr channel;

    Temporaries()
        : mix{engine::AudioBuffer::create(kMaxFrames, 1), engine::AudioBuffer::create(kMaxFrames, 2)},
          preview{engine::AudioBuffer::create(kMaxFrames, 1), engine::AudioBuffer::create(kMaxFrames, 2)},
          channel(engine::AudioBuffer::create(kMaxFrames, 1))
    {
    }
};

int32_t launchQuantizationOrdinal() noexcept { return gLaunchQuantization.load(std::memory_order_relaxed); }

void setHardwareEventTargetRegistry(HardwareEventTargetRegistry* registry) noexcept
{
    gHardwareEventTargets.store(registry, std::memory_order_release);
}

HardwareEventTargetRegistry* hardwareEventTargetRegistry() noexcept
{
    return gHardwareEventTargets.load(std::memory_order_acquire);
}

// The nodes fetched here are recorded by memberNode(), so the destructor deletes them even when
// initialize() was not run. The crash permission is read once, which leaves the audio thread a
// plain flag to test.
ZorvaDocumentNode::ZorvaDocumentNode(ZorvaDocument& document)
    : ComponentNodeWithChildren(&document),
      mDocument(document),
      mTemporaries(std::make_unique<Temporaries>()),
      mCrashRequestsAllowed(base::core::crashRequestsAllowed())
{
    mDocumentTime.clear();
    for (engine::BlockTimeInfo& time : mOversampled)
        time.clear();
    if (EngineSharedMemoryHelper* helper = document.getEngineSharedMemoryHelper())
        mSharedMemoryHelper = dynamic_cast<EngineSharedMemoryHelperNode*>(memberNode(helper));
    mCueMix = dynamic_cast<DecimalValueAtomNode*>(memberNode(document.getCueMix()));
    mCueLevel = dynamic_cast<DecimalValueAtomNode*>(memberNode(document.getCueLevel()));
}

ZorvaDocumentNode::~ZorvaDocumentNode()
{
    // The engine deletes its root: the document forgets it.
    if (mDocument.getNode() == this)
        mDocument.setNode(nullptr);
    // No producer meets the ring once it is gone.
    if (HardwareEventTargetRegistry* registry = hardwareEventTargetRegistry())
        registry->unregisterHardwareEventTarget(mHardwareEvents);
    // The containers go before the track graph and the members. Each one is cleared after its
    // children are deleted, so no container is left holding pointers to deleted nodes.
    for (uint32_t c = kContainerCount; c-- > 0;) {
        for (engine::EngineNode* child : mContainers[c])
            engine::EngineNode::deleteEmbedded(child);
        mContainers[c].clear();
    }
    // The track graph's nodes (groups, tracks and all their parts) are owned
    // inside the group's node, the transport's related nodes (tempo, time
    // signature, ...) by the transport's: the objects below forget theirs.
    if (mTrackGroup != nullptr && mTrackGroup->getParent() == this)
        deleteNodeWithSubtree(mTrackGroup);
    // Members are deleted in the reverse of the order in which memberNode() recorded them. The
    // null test keeps an empty slot from matching when there is no transport and mTransport is
    // null as well.
    for (size_t i = mMemberCount; i-- > 0;) {
        if (mMembers[i] != nullptr && mMembers[i] == mTransport)
            deleteNodeWithSubtree(mMembers[i]);
        else
            engine::EngineNode::deleteEmbedded(mMembers[i]);
    }
}

// Fetches the owner's node and records it in mMembers, which makes this root its owner: the
// destructor deletes what is recorded. Nodes owned elsewhere, such as the track group or the time
// signature, must therefore not be fetched through here. A null owner, or an owner without a node,
// gives null, and the callers' dynamic_cast passes that null on.
engine::EngineNode* ZorvaDocumentNode::memberNode(engine::NodeOwner* owner)
{
    if (owner == nullptr)
        return nullptr;
    engine::EngineNode* node = owner->provideNode();
    if (node == nullptr)
        return nullptr;
    // An object asked for twice is recorded once. A second entry for the same node would make the
    // destructor delete it twice.
    for (size_t i = 0; i < mMemberCount; ++i)
        if (mMembers[i] == node)
            return node;
    if (mMemberCount < kMaxMembers)
        mMembers[mMemberCount++] = node;
    return node;
}

// Null without a current engine or while the engine has no device, so callers test the result or
// rely on a test made earlier in the block.
engine::IoDevice* ZorvaDocumentNode::device() const noexcept VANTOR_NONBLOCKING
{
    engine::Engine* engine = engine::Engine::current();
    return engine != nullptr ? engine->getDevice() : nullptr;
}

// Adds the sums that are missing and keeps those there are. After a call with 8 channels, a call
// with 4 changes nothing and a call with 10 makes two more. A negative count is taken as 0. This
// allocates, so it belongs to the build and to prepareForDevice(), not to the block.
void ZorvaDocumentNode::allocateChannelSums(int32_t channels)
{
    const int32_t count = std::clamp(channels, 0, kMaxDeviceChannels);
    for (int32_t c = 0; c < count; ++c)
        if (mChannelSums[static_cast<size_t>(c)] == nullptr)
            mChannelSums[static_cast<size_t>(c)] = engine::AudioBuffer::create(kMaxFrames, 1);
}

// The order of the steps matters. The transport's node exists before the track group is attached,
// the group before the cue-marker timeline is looked up, and the settings containers are filled
// before attachSettingsNode() goes through them. The numbers in the comments below count these
// steps.
void ZorvaDocumentNode::initialize()
{
    ComponentNodeWithChildren::initialize();
    ZorvaDocument& d = mDocument;
    // 1-2
    mDocumentState = memberNode(d.getDocumentState());
    mPreviewDocumentState = memberNode(d.getPreviewDocumentState());
    // Without a launch quantization in the document, the shared value stays as it was.
    if (d.getLaunchQuantization() != nullptr)
        gLaunchQuantization.store(d.getLaunchQuantization()->getValueId(), std::memory_order_relaxed);
    // 3-4
    addChildrenFromRelationship(kMidiClockMasters, *d.containerList(kMidiClockMasters));
    // The block calls these clocks through processCallback(), so the callback is brought up to
    // date here, before a block can use it.
    for (engine::EngineNode* clock : mContainers[kMidiClockMasters])
        clock->refreshProcessCallback();
    mMidiTimecode = memberNode(d.getMidiTimecodeComponent());
    mMetronome = memberNode(d.getMetronome());
    mOmni = dynamic_cast<OmniNoteSourceNode*>(memberNode(d.getMIDIOMNISource()));
    mComputerKeyboard = dynamic_cast<ComputerKeyboardSourceNode*>(memberNode(d.getComputerKeyboardSource()));
    mOnscreenKeyboard = dynamic_cast<OnscreenKeyboardSourceNode*>(memberNode(d.getOnscreenKeyboardSource()));
    for (engine::EngineNode* node :
         {mMidiTimecode, mMetronome, static_cast<engine::EngineNode*>(mOmni),
          static_cast<engine::EngineNode*>(mComputerKeyboard), static_cast<engine::EngineNode*>(mOnscreenKeyboard)})
        if (node != nullptr)
            node->refreshProcessCallback();
    // 5
    mSoloAsCueDescription = engine::makeBoolAttributeProcessorDescription(engine::PortTypeList{}, boolOutportTypes());
    mSoloAsCue = std::make_unique<engine::BoolAttributeProcessor>(*mSoloAsCueDescription);
    {
        // The first value takes the same way in as a later kSoloAsCueMessage, so the processor has
        // a single path for its value. It is set before the callback is refreshed.
        engine::Arguments value;
        value.addBool(d.getSoloAsCue());
        mSoloAsCue->handleMessage(engine::BoolAttributeProcessor::kValueMessage, &value);
    }
    mSoloAsCue->setParent(this);
    mSoloAsCue->refreshProcessCallback();
    // 6
    for (DecimalValueAtomNode* value : {mCueMix, mCueLevel})
        if (value != nullptr)
            value->setParent(this);
    // 7
    for (uint32_t c : {kHardwareSources, kControlScriptSources, kRecordedFileNameProviders})
        addChildrenFromRelationship(c, *d.containerList(c));
    // 8-11: the track group (a null relationship leaves it out). The
    // transport's node is made first: the master track takes its
    // time-signature node when it is attached.
    mTransport = dynamic_cast<TransportNode*>(memberNode(d.getTransport()));
    // Taken with getNode() and not through memberNode(): the transport's node owns it, and an
    // entry in mMembers would have it deleted a second time.
    if (mTransport != nullptr && d.getTransport()->getTimeSignature() != nullptr)
        mTimeSignature = dynamic_cast<TimeSignatureValueAtomNode*>(
            static_cast<EngineObject*>(d.getTransport()->getTimeSignature())->getNode());
    if (TrackGroup* group = d.getTrackGroup()) {
        // The group's node is not recorded as a member either. The destructor deletes it through
        // mTrackGroup, together with its subtree. A node of another type is left out, and the root
        // then runs without a track graph.
        if (auto* node = dynamic_cast<TrackOrTrackGroupNode*>(group->provideNode()))
            setTrackGroupNode(node);
        // Looked up after setTrackGroupNode(), which builds the group's children. The node is
        // borrowed from the track graph, so it is not recorded for deletion.
        if (ArrangementTimeline* arrangement = group->getMasterArrangement())
            if (auto* timeline = arrangement->getCueMarkerTimeline())
                mCueMarkerTimeline = static_cast<EngineObject*>(timeline)->getNode();
    }
    if (mTransport != nullptr) {
        mTransport->setParent(this);
        // The cast gives null when there is no timeline node or when the node is no loop region,
        // and the transport is then given no region.
        mTransport->setLoopRegion(dynamic_cast<TransportLoopRegion*>(mCueMarkerTimeline));
    }
    // 12-14
    mTotalProcessingDelay = d.getTotalProcessingDelay();
    mMonitoringRouter = dynamic_cast<MonitoringRouterNode*>(memberNode(d.getMonitoringRouter()));
    for (uint32_t c : {kPerUserSettings, kHardwareDestinations, kDirectMidiDestinations})
        addChildrenFromRelationship(c, *d.containerList(c));
    // 15
    if (mTrackGroup != nullptr)
        mTrackGroup->attachSettingsNode();
    // Comes after the container is filled in step 14 and after the track group has had its own
    // settings attached.
    for (engine::EngineNode* settings : mContainers[kPerUserSettings])
        settings->attachSettingsNode();
    // 16
    mPreviewDestination = dynamic_cast<AudioDestinationNode*>(memberNode(d.getPreviewAudioDestination()));
    mCueDestination = dynamic_cast<AudioDestinationNode*>(memberNode(d.getCueAudioDestination()));
    if (CyclicBufferAnalysisComponent* load = d.getCpuLoadBuffer()) {
        mCpuLoad = dynamic_cast<SharedMemoryAnalysisAtomNode*>(memberNode(load));
        // A missing buffer type becomes -1, which updateLoadStatistics() does not accept, so no
        // load samples are written. The capacity on the next line is kept at 0 or above for the
        // same test.
        mCpuLoadType = load->getBufferType() != nullptr ? load->getBufferType()->getValueId() : -1;
        mCpuLoadCapacity = std::max(load->getBufferSize(), 0);
    }
    // 17-20
    addChildrenFromRelationship(kPortObservers, *d.containerList(kPortObservers));
    for (DecimalValueAtomNode* value : {mCueMix, mCueLevel})
        if (value != nullptr)
            value->attachSettingsNode();
    updateVoiceCount();
    // Makes the room now because the block must not allocate. A step list with a capacity of 300
    // still reserves 1024 steps, and one of 2000 reserves 2000.
    reserveParallelSteps(std::max<uint32_t>(getSteps().capacity(), 1024));
    addChildrenFromRelationship(kHardwareControllers, *d.containerList(kHardwareControllers));
    // Room for the block.
    mMediaStatistics = &engine::processMediaQueue().statistics();
    // Without a device at this point no sums are made, and prepareForDevice() makes them later.
    if (engine::IoDevice* io = device())
        allocateChannelSums(io->getOutputChannelCount());
    // 21
    if (HardwareEventTargetRegistry* registry = hardwareEventTargetRegistry())
        registry->registerHardwareEventTarget(mHardwareEvents);
}

// A device with more outputs than the one before gets its missing sums here, and a null device
// adds none. The registration is repeated so that a registry set after initialize() learns of this
// root too.
void ZorvaDocumentNode::prepareForDevice(engine::IoDevice* device)
{
    if (device != nullptr)
        allocateChannelSums(device->getOutputChannelCount());
    if (HardwareEventTargetRegistry* registry = hardwareEventTargetRegistry())
        registry->registerHardwareEventTarget(mHardwareEvents);
}

// Replaces both pointers together: the old master track is forgotten first, so process() cannot
// run the sequencers of a group that is no longer held. Null leaves the root without a graph. The
// group held before is not deleted here.
void ZorvaDocumentNode::setTrackGroupNode(TrackOrTrackGroupNode* group)
{
    mTrackGroup = group;
    mMasterTrack = nullptr;
    if (group == nullptr)
        return;
    // The group learns the root before its children are built. By now initialize() has set
    // mTimeSignature, which the master track needs when it is attached.
    group->attachToDocument(this);
    group->setParent(this);
    // The children are built without their settings. These follow in step 15 of initialize(), when
    // the per-user settings nodes are in place.
    group->buildChildren(false);
    group->refreshProcessCallback();
    // A group node without an owner, or one whose model object is no TrackGroup, leaves
    // mMasterTrack null, and process() then skips the master sequencers.
    if (auto* model = dynamic_cast<TrackGroup*>(
            group->getNodeOwner() != nullptr ? group->getNodeOwner()->getModelObject() : nullptr))
        if (Track* master = model->getMasterTrack()) {
            // Only a node that knows itself the master leaves its sequencers
            // to the root; any other runs them in its own step.
            engine::EngineNode* node = static_cast<EngineObject*>(master)->getNode();
            auto* track = dynamic_cast<TrackOrTrackGroupNode*>(node);
            if (track != nullptr && track->isMasterTrack())
                mMasterTrack = dynamic_cast<MasterTrackSequencing*>(node);
        }
}

// ---- node manager

void ZorvaDocumentNode::beginBlock() noexcept VANTOR_NONBLOCKING
{
    // Edits waiting in the node manager are applied here and not inside process(), which walks the
    // containers and would see them change under it.
    if (engine::NodeManager* manager = engine::NodeManager::ofEngine())
        manager->applyPending();
}

engine::ProcessCallback ZorvaDocumentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&ZorvaDocumentNode::process>(this);
}

void ZorvaDocumentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    switch (id) {
    case kLaunchQuantizationMessage:
        if (arguments != nullptr)
            gLaunchQuantization.store(arguments->getInt(0), std::memory_order_relaxed);
        break;
    case kTotalProcessingDelayMessage:
        if (arguments != nullptr)
            mTotalProcessingDelay = arguments->getInt(0);
        break;
    case kCrashMessage:
        if (mCrashRequestsAllowed) {
            VANTOR_REALTIME_ESCAPE(BROKEN_CONTRACT, std::abort();); // a crash asked for: the process ends
        }
        // The counter is 0 for the first ignored request, which is reported. Later requests are
        // counted without another report, so repeated messages cannot fill the ring.
        if (mIgnoredCrashRequests++ == 0)
            engine::processorReports().enqueue("Document root: crash request ignored");
        break;
    case kClearAllBuffersMessage: clearAllBuffers(); break;
    case kSoloAsCueMessage:
        if (arguments != nullptr && mSoloAsCue != nullptr) {
            mSoloAsCue->handleMessage(engine::BoolAttributeProcessor::kValueMessage, arguments);
            // A new value also switches a disabled processor back on. That changes what the parent
            // has to run, so the parent is told. For an enabled processor refreshing its own
            // callback is enough.
            if (mSoloAsCue->isDisabled()) {
                mSoloAsCue->setDisabled(false);
                mSoloAsCue->refreshAndNotifyParent();
            } else {
                mSoloAsCue->refreshProcessCallback();
            }
        }
        break;
    default: break;
    }
}

// Reaches the track graph alone. The device channel sums need no clearing here because
// processOutputs() resets them in each block that writes to the device.
void ZorvaDocumentNode::clearAllBuffers() noexcept VANTOR_NONBLOCKING
{
    if (mTrackGroup != nullptr)
        mTrackGroup->clearAllBuffers();
}

void ZorvaDocumentNode::collectSteps(engine::BlockTimeInfo* time, StepList& list) noexcept VANTOR_NONBLOCKING
{
    if (mTrackGroup != nullptr)
        mTrackGroup->collectSteps(time, list);
    // The settings' steps come after those of the track graph. A settings node with children adds
    // its own steps, and a plain one is added as a single step when it has a callback. Both get
    // the same document time.
    for (engine::EngineNode* settings : mContainers[kPerUserSettings])
        if (auto* withChildren = dynamic_cast<ComponentNodeWithChildren*>(settings))
            withChildren->collectSteps(time, list);
        else if (!settings->processCallback().isEmpty())
            list.push(settings, time);
}

NodeChildContainerBase* ZorvaDocumentNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index < kContainerCount ? &mContainers[index] : nullptr;
}

void ZorvaDocumentNode::insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                                            uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex >= kContainerCount)
        engine::illegalState("Unknown track type");
    mContainers[containerIndex].insertChild(child, position);
    if (containerIndex == kPerUserSettings) {
        // The settings' preview groups are attached to the root on the
        // model thread (PreviewNodes.h).
        if (auto* settings = dynamic_cast<PerUserEngineSettingsNode*>(child))
            settings->setDocumentNode(this);
        // collectSteps() tests this callback for a settings node without children. If it were left
        // out of date, such a node could be missing from the block's steps.
        child->refreshProcessCallback();
    }
}

void ZorvaDocumentNode::removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                                            uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex >= kContainerCount)
        engine::illegalState("verboten");
    mContainers[containerIndex].removeChild(child, position);
}

void ZorvaDocumentNode::clearContainer(uint32_t) noexcept VANTOR_NONBLOCKING
{
    BASE_FATAL_ASSERT(false, "Not implemented");
}

// ---- the block

void ZorvaDocumentNode::process(engine::BlockTimeInfo* engineTime) noexcept VANTOR_NONBLOCKING
{
    const uint64_t t0 = base::core::currentTimeNanos();
    engine::Engine* engine = engine::Engine::current();
    // An offline block still runs the transport, the graph and the destination nodes. It skips the
    // hardware inputs, the merging of note sources, the writes to the device and the status
    // record.
    const bool offline = engine != nullptr && engine->getState() == engine::kEngineOfflineElsewhere;
    engine::IoDevice* io = engine != nullptr ? engine->getDevice() : nullptr;
    // Set once per block and used as the limit for each device channel index that follows. With a
    // limit of 512, a device of 600 outputs gives 512. Without a device it is 0, so no channel is
    // routable.
    mRoutableChannels = io != nullptr ? std::clamp(io->getOutputChannelCount(), 0, kMaxDeviceChannels) : 0;
    engine::BlockTimeInfo* time = &mDocumentTime;

    // 2-6: the document time.
    if (mTransport != nullptr) {
        // The transport moves on first and then fills the document time from its new state.
        // Everything after this reads mDocumentTime through the time pointer and not the engine's
        // record.
        mTransport->processTransport(*engineTime, mTotalProcessingDelay);
        mTransport->fillTimeInfo(*engineTime, mDocumentTime, mTotalProcessingDelay);
    } else {
        mDocumentTime = *engineTime;
    }
    // The master track's sequencers run here and not among the graph's steps, because the
    // time-signature events and beat ticks read below belong to the time that those steps are
    // given.
    if (mMasterTrack != nullptr)
        mMasterTrack->processMasterSequencers(time);
    if (mTransport != nullptr) {
        mTransport->readTimeSignatureEvents(mDocumentTime);
        // The count starts again from 0 so that the ticks collected next belong to this block and
        // do not follow older ones in the record.
        mDocumentTime.tickCount = 0;
        mTransport->collectBeatTicks(mDocumentTime, 1);
    }
    // Made after the ticks are collected because these are copies: a later change to mDocumentTime
    // would not reach them. The values 1 to 4 of k fill entries 0 to 3.
    for (int32_t k = 1; k <= 4; ++k)
        mDocumentTime.makeOversampledCopy(mOversampled[k - 1], k);
    // 7-8
    if (io != nullptr)
        io->beginBlock(mDocumentTime);
    for (engine::EngineNode* clock : mContainers[kMidiClockMasters])
        engine::ProcessCallback::invoke(clock->processCallback(), time);
    if (mMidiTimecode != nullptr)
        engine::ProcessCallback::invoke(mMidiTimecode->processCallback(), time);
    if (mMetronome != nullptr)
        engine::ProcessCallback::invoke(mMetronome->processCallback(), time);
    // 9: hardware inputs.
    if (!offline) {
        for (engine::EngineNode* node : mContainers[kHardwareSources]) {
            auto* source = static_cast<EngineHardwareAudioSourceNode*>(node);
            engine::AudioBuffer& buffer = *source->ownOutport().buffer();
            // A source that is disabled or inactive, or that has no device to read from, gets
            // silence, so its old input is not heard again. Its callback runs in both cases, after
            // the buffer has been filled.
            if (io != nullptr && !source->isDisabled() && source->isActive()) {
                readHardwareInput(*source, *io, mDocumentTime.frames, mDocumentTime.hostOffset);
            } else {
                makeConstantZero(buffer);
            }
            engine::ProcessCallback::invoke(source->processCallback(), time);
        }
    }
    // 10-12
    mergeNoteSources(time, offline);
    // Applied before the cue values and the graph are processed, so a change from a controller
    // counts in the same block.
    applyHardwareEvents();
    engine::ProcessCallback::invoke(mSoloAsCue->processCallback(), time);
    // The cue mix and cue level must be ready before processOutputs(), which reads their buffers
    // when it mixes the monitoring output.
    if (mCueMix != nullptr)
        engine::ProcessCallback::invoke(mCueMix->processCallback(), time);
    if (mCueLevel != nullptr)
        engine::ProcessCallback::invoke(mCueLevel->processCallback(), time);
    // 13-14: the graph.
    if (engine != nullptr && engine->isParallel() && engine->getAudioPool() != nullptr)
        processChildrenParallel(time, *engine->getAudioPool());
    else
        processChildren(time);
    for (engine::EngineNode* node : mContainers[kDirectMidiDestinations])
        static_cast<DirectMidiNoteDestinationNode*>(node)->processBlock(time);
    // 15-20
    processOutputs(time, offline);
    if (mTrackGroup != nullptr)
        mTrackGroup->processRecording(time);
    if (mOmni != nullptr)
        engine::ProcessCallback::invoke(mOmni->processCallback(), time);
    // The notes are cleared at the end because mergeNoteSources() reads this node earlier in the
    // block, before the graph runs. Clearing them sooner would lose them for the block.
    if (mComputerKeyboard != nullptr)
        mComputerKeyboard->clearNotes();
    if (mTransport != nullptr)
        mTransport->writeSharedMemoryPosition(mDocumentTime);
    for (engine::EngineNode* node : mContainers[kPortObservers])
        static_cast<PortObserverNode*>(node)->observe(time);
    // 21
    const uint64_t t1 = base::core::currentTimeNanos();
    // Nanoseconds become whole microseconds, and each end is cut separately, so a difference can
    // be one off: 1999 ns to 2000 ns gives 1 to 2 and counts as 1 microsecond.
    updateLoadStatistics(engineTime, t0 / 1000, t1 / 1000);
}

void ZorvaDocumentNode::applyHardwareEvents() noexcept VANTOR_NONBLOCKING
{
    // At most BLOCK_EVENTS events are taken per block, which bounds the work and lets the array
    // live on the stack. What remains waits in the ring for the next block.
    HardwareControllerEvent taken[HardwareControllerEvent::BLOCK_EVENTS];
    const uint32_t count = mHardwareEvents.takeUpTo(taken, HardwareControllerEvent::BLOCK_EVENTS);
    if (count == 0)
        return;
    uint32_t mappings = 0;
    // The list is gathered anew whenever there are events, since controllers may have been added
    // or removed between blocks. Mappings past kMaxControllerMappings are left out so that the
    // fixed list is not overrun.
    for (engine::EngineNode* node : mContainers[kHardwareControllers])
        if (mappings < kMaxControllerMappings)
            mMappings[mappings++] = static_cast<HardwareControllerMappingsNode*>(node);
    for (uint32_t i = 0; i < count; ++i)
        taken[i].apply(mMappings.data(), mappings);
}

// Runs the keyboards and control scripts first and merges them afterwards, so the merged input
// holds this block's notes. Offline nothing is run or merged.
void ZorvaDocumentNode::mergeNoteSources(engine::BlockTimeInfo* time, bool offline) noexcept VANTOR_NONBLOCKING
{
    if (offline)
        return;
    if (mOnscreenKeyboard != nullptr)
        mOnscreenKeyboard->processBlock(time);
    if (mComputerKeyboard != nullptr)
        mComputerKeyboard->processBlock(time);
    uint32_t merged = 0;
    uint32_t skipped = 0;
    for (engine::EngineNode* node : mContainers[kControlScriptSources]) {
        auto* script = static_cast<ControlScriptNoteSourceNode*>(node);
        // The delay and the transport information must be set before processBlock(), which works
        // with them. The script runs even when it does not contribute to the merged input.
        script->setSequencerDelay(mTotalProcessingDelay);
        script->setTransportInformation(*time);
        script->processBlock(time);
        if (!script->contributesToAllInputs())
            continue;
        if (merged < kMaxScriptBuffers)
            mMergedScripts[merged++] = script;
        else
            ++skipped;
    }
    // The total is still 0 the first time scripts are left out, so that block alone sends a
    // report, with its own number. With room for 1022 scripts and 1025 contributing, it reports 3.
    // Later blocks add to the total without a report.
    if (skipped > 0 && mSkippedScriptBuffers == 0)
        engine::reportWithNumber(
            engine::processorReports(),
            "Document root: control-script note sources past 1022 left out of the merge: ", skipped);
    mSkippedScriptBuffers += skipped;
    if (mOmni != nullptr)
        mergeAllInputs(*mOmni, mComputerKeyboard, mOnscreenKeyboard,
                       std::span<ControlScriptNoteSourceNode* const>(mMergedScripts.data(), merged));
}

// Works in passes: the router and destinations produce their buffers, the writers of each device
// channel are counted, the destinations are written, and shared channels go out last. The counts
// must be complete before the first write, since they decide whether a channel is written directly
// or through its sum.
void ZorvaDocumentNode::processOutputs(engine::BlockTimeInfo* time, bool offline) noexcept VANTOR_NONBLOCKING
{
    if (mMonitoringRouter != nullptr)
        mMonitoringRouter->processBlock(time);
    NodeChildContainerBase& destinations = mContainers[kHardwareDestinations];
    for (engine::EngineNode* node : destinations) {
        auto* destination = static_cast<EngineHardwareAudioDestinationNode*>(node);
        if (destination->hasChannels())
            destination->processBlock(time);
    }
    if (mPreviewDestination != nullptr)
        mPreviewDestination->processBlock(time);
    if (mCueDestination != nullptr)
        mCueDestination->processBlock(time);
    // The destination nodes above have been processed by now, so offline or without a device their
    // buffers are up to date and just the device part is left out.
    if (offline || device() == nullptr)
        return;
    const int32_t frames = std::clamp(time->frames, 0, kMaxFrames);
    for (int32_t c = 0; c < mRoutableChannels; ++c) {
        mWriterCounts[static_cast<size_t>(c)] = 0;
        if (engine::AudioBuffer* sum = mChannelSums[static_cast<size_t>(c)].get())
            makeConstantZero(*sum);
    }
    for (engine::EngineNode* node : destinations) {
        auto* destination = static_cast<EngineHardwareAudioDestinationNode*>(node);
        if (!destination->hasChannels())
            continue;
        const ChannelRouting& routing = destination->routing();
        for (int32_t j = 0; j < routing.count; ++j) {
            const int32_t c = routing.channels[static_cast<size_t>(j)];
            // With one destination on channels 0 and 1 and another on 1 and 2, the counts are 1, 2
            // and 1, so channel 1 goes through its sum. Stopping at 255 keeps the count from
            // wrapping around, and later code asks only whether it is above 1.
            if (routable(c) && mWriterCounts[static_cast<size_t>(c)] < 255)
                ++mWriterCounts[static_cast<size_t>(c)];
        }
    }
    for (engine::EngineNode* node : destinations) {
        auto* destination = static_cast<EngineHardwareAudioDestinationNode*>(node);
        if (destination->hasChannels())
            writeDestination(time, frames, *destination);
    }
    engine::IoDevice* io = device();
    for (int32_t c = 0; c < mRoutableChannels; ++c) {
        engine::AudioBuffer* sum = mChannelSums[static_cast<size_t>(c)].get();
        // A shared channel is written once, after all destinations have been added to its sum.
        // Writing it earlier would send an incomplete mix.
        if (mWriterCounts[static_cast<size_t>(c)] > 1 && sum != nullptr)
            io->writeOutputs(*sum, &c, 1, frames, time->hostOffset);
    }
}

// Writes the destination's own signal, or for the cue and preview output a mix made in the
// temporaries. The destination's buffer is only read, so its other readers still see the plain
// signal.
void ZorvaDocumentNode::writeDestination(engine::BlockTimeInfo* time, int32_t frames,
                                         EngineHardwareAudioDestinationNode& destination) noexcept VANTOR_NONBLOCKING
{
    const engine::AudioBuffer& own = destination.buffer();
    const ChannelRouting& routing = destination.routing();
    const bool monitoring = destination.isCueAndPreviewOutput();
    bool cueOn = monitoring && mCueDestination != nullptr && mCueDestination->getSourceCount() > 0 &&
                 mCueMix != nullptr && mCueLevel != nullptr;
    // The preview needs the cue level but not the cue mix, so it can be heard while no cue signal
    // is active.
    const bool previewOn = monitoring && mPreviewDestination != nullptr && mPreviewDestination->getSourceCount() > 0 &&
                           mCueLevel != nullptr;
    // A cue signal of another width than the destination's is not mixed in.
    if (cueOn && mCueDestination->buffer().channels != own.channels)
        cueOn = false;
    const auto k = static_cast<int32_t>(cueOn ? mCueDestination->buffer().channels : own.channels);
    // Nothing to mix, or a signal wider than the stereo temporaries, is written as it is. The
    // smaller of the two counts is used: a routing of four entries with a stereo buffer writes two
    // channels.
    if ((!cueOn && !previewOn) || k > 2) {
        writeChannels(time, frames, own, routing.channels.data(),
                      std::min(routing.count, static_cast<int32_t>(own.channels)));
        return;
    }
    engine::AudioBuffer& t = *mTemporaries->mix[k - 1];
    if (cueOn) {
        // The cue signal times the cue level goes into t first, and the crossfade then combines it
        // with the destination's own signal according to the cue mix. The order matters because
        // the second call works on what the first left in t.
        engine::AudioBuffer::setProductMultiMono(t, mCueDestination->buffer(), *mCueLevel->buffer(), frames);
        engine::AudioBuffer::crossfadeCubic(t, own, *mCueMix->buffer(), frames);
    } else {
        engine::AudioBuffer::copyFrom(t, own, frames);
    }
    if (previewOn) {
        const engine::AudioBuffer& preview = mPreviewDestination->buffer();
        engine::AudioBuffer& p = *mTemporaries->preview[k - 1];
        // The preview is brought to the destination's width k before it is added. Stereo is mixed
        // down for k = 1 and mono is spread for k = 2. With another width, such as six channels,
        // mixed becomes false and t is written without the preview.
        bool mixed = true;
        if (static_cast<int32_t>(preview.channels) == k)
            engine::AudioBuffer::copyFrom(p, preview, frames);
        else if (k == 1 && preview.channels == 2)
            engine::AudioBuffer::setMonoDownmix(p, preview, frames);
        else if (k == 2 && preview.channels == 1)
            engine::AudioBuffer::setStereoUpmix(p, preview, frames);
        else
            mixed = false;
        if (mixed) {
            if (k == 2)
                engine::AudioBuffer::multiplyAddStereoMono(t, p, *mCueLevel->buffer(), frames);
            else
                engine::AudioBuffer::multiplyAddMono(t, p, *mCueLevel->buffer(), frames);
        }
    }
    writeChannels(time, frames, t, routing.channels.data(), std::min(routing.count, k));
}

void ZorvaDocumentNode::writeChannels(engine::BlockTimeInfo* time, int32_t frames, const engine::AudioBuffer& buffer,
                                      const int32_t* routing, int32_t count) noexcept VANTOR_NONBLOCKING
{
    engine::IoDevice* io = device();
    if (io == nullptr || count <= 0)
        return;
    // The whole buffer can go out in one call when each entry is routable and has no other writer.
    // A single entry that fails this sends the buffer through the loop below, channel by channel.
    bool direct = true;
    for (int32_t j = 0; j < count; ++j) {
        if (!routable(routing[j])) {
            direct = false;
        } else if (mWriterCounts[static_cast<size_t>(routing[j])] > 1) {
            direct = false;
        }
    }
    if (direct) {
        io->writeOutputs(buffer, routing, count, frames, time->hostOffset);
        return;
    }
    for (int32_t j = 0; j < count; ++j) {
        if (!routable(routing[j])) {
            // An entry outside the device's channels is counted and skipped, and the others are
            // still written. On a device with two outputs a routing of 0 and 5 writes channel 0
            // and adds one here.
            ++mIgnoredRoutingEntries;
            continue;
        }
        // The buffer's mode is passed as the distance between two frames of the same channel.
        writeChannel(time, frames, buffer, j, buffer.mode, routing[j]);
    }
}

void ZorvaDocumentNode::writeChannel(engine::BlockTimeInfo* time, int32_t frames, const engine::AudioBuffer& buffer,
                                     int32_t channel, int32_t stride, int32_t deviceChannel) noexcept VANTOR_NONBLOCKING
{
    if (!routable(deviceChannel))
        return;
    engine::AudioBuffer& m = *mTemporaries->channel;
    const float* in = buffer.samples();
    float* out = m.samples();
    // Takes one channel out of the interleaved samples: channel 1 with a stride of 2 reads samples
    // 1, 3, 5 and so on. A stride of 0 reads the same sample for each frame, so a constant buffer
    // comes out as a constant channel.
    for (int32_t i = 0; i < frames; ++i)
        out[i] = in[static_cast<size_t>(channel) + static_cast<size_t>(stride) * static_cast<size_t>(i)];
    // The temporary now holds one sample per frame, so its mode has to say so before it is added
    // or written.
    m.mode = 1;
    engine::AudioBuffer* sum = mChannelSums[static_cast<size_t>(deviceChannel)].get();
    if (mWriterCounts[static_cast<size_t>(deviceChannel)] > 1 && sum != nullptr) {
        engine::AudioBuffer::add(*sum, m, frames);
        return;
    }
    // Reached for a shared channel when its sum has not been allocated. The block may not allocate
    // one, so the channel is written directly and the first such case is reported.
    if (mWriterCounts[static_cast<size_t>(deviceChannel)] > 1 && mUnsummedSharedWrites++ == 0)
        engine::processorReports().enqueue("Document root: a shared device channel without a sum written directly");
    // The device is not null here, as writeChannels() returns early without one.
    device()->writeOutputs(m, &deviceChannel, 1, frames, time->hostOffset);
}

// ---- load statistics and status

void ZorvaDocumentNode::updateLoadStatistics(engine::BlockTimeInfo* engineTime, uint64_t start,
                                             uint64_t end) noexcept VANTOR_NONBLOCKING
{
    const uint64_t d = end - start;
    if (mCpuLoad != nullptr && mCpuLoadType == 1 && mCpuLoadCapacity > 0) {
        // A capacity the record cannot hold writes nothing.
        if (std::byte* record = mCpuLoad->recordFor(CpuLoadRecord::bytesFor(mCpuLoadCapacity))) {
            // Keeps the index inside the record before it is used as an offset.
            if (mCpuLoadWriteIndex >= mCpuLoadCapacity)
                mCpuLoadWriteIndex = 0;
            records::storeInt(record, CpuLoadRecord::lastIndex, mCpuLoadWriteIndex);
            // Samples take two bytes each, so index 3 lies 6 bytes after the start of the samples.
            // A block of 40000 microseconds is stored as 32767, the largest signed 16-bit value.
            records::storeUint16(record, CpuLoadRecord::samples + static_cast<size_t>(mCpuLoadWriteIndex) * 2,
                                 static_cast<uint16_t>(std::min<uint64_t>(d, 32767)));
            if (++mCpuLoadWriteIndex >= mCpuLoadCapacity)
                mCpuLoadWriteIndex = 0;
        }
    }
    // The time the block lasts when played, in microseconds. 480 frames at 48000 Hz give 10000, so
    // 2500 microseconds of work make a ratio of 0.25. A block without frames counts as 0 and
    // avoids the division.
    const double blockMicros =
        static_cast<double>(mDocumentTime.frames) * 1'000'000.0 * mDocumentTime.sampleRateReciprocal;
    mRatios[mLoadIndex] = blockMicros > 0.0 ? static_cast<float>(static_cast<double>(d) / blockMicros) : 0.0f;
    // The first block has no start before it and stores 0, which the loop below does not take as
    // the shortest interval.
    mIntervals[mLoadIndex] = mPreviousStart != 0 ? start - mPreviousStart : 0;
    mPreviousStart = start;
    mLoadIndex = (mLoadIndex + 1) % kLoadSlots;
    float sum = 0.0f;
    // Starts high while hi starts at 0, so without a recorded interval the test lo < hi fails and
    // the jitter stays 0.
    uint64_t lo = 100'000'000;
    uint64_t hi = 0;
    for (int32_t i = 0; i < kLoadSlots; ++i) {
        sum += mRatios[i];
        if (mIntervals[i] != 0)
            lo = std::min(lo, mIntervals[i]);
        hi = std::max(hi, mIntervals[i]);
    }
    mJitter = 0.0f;
    // The jitter is how far the longest interval exceeds the shortest, limited to 1. Intervals of
    // 10000 and 12500 microseconds give 0.25, while 10000 and 25000 would give 1.5 and are stored
    // as 1.
    if (lo < hi && lo != 0)
        mJitter = std::min(static_cast<float>(static_cast<double>(hi) / static_cast<double>(lo) - 1.0), 1.0f);
    engine::Engine* engine = engine::Engine::current();
    if (engine != nullptr)
        engine->setDouble(static_cast<double>(sum) * 0.0625);
    const bool offline = engine != nullptr && engine->getState() == engine::kEngineOfflineElsewhere;
    if (engineTime != nullptr && engineTime->uiTick != 0 && !offline) {
        writeStatusRecord(engine);
        // Lowered after the record is written and only in blocks with a UI tick, so the countdown
        // runs in status records and not in blocks. A value of 1 is still shown as an overload
        // once before it reaches 0.
        mOverloadCountdown = std::max(mOverloadCountdown - 1, 0);
    }
}

// Called from updateLoadStatistics() after the jitter and the engine's average load have been set,
// so the record shows this block's figures. Sources that are missing are written as 0, so no old
// value stays in the record.
void ZorvaDocumentNode::writeStatusRecord(engine::Engine* engine) noexcept VANTOR_NONBLOCKING
{
    std::byte* record =
        mSharedMemoryHelper != nullptr ? mSharedMemoryHelper->dataFor(EngineStatusRecord::bytes) : nullptr;
    if (record == nullptr)
        return;
    using R = EngineStatusRecord;
    records::storeFloat(record, R::averageLoad, engine != nullptr ? static_cast<float>(engine->getDouble()) : 0.0f);
    records::storeInt(record, R::overload, mOverloadCountdown > 0 ? 1 : 0);
    records::storeFloat(record, R::jitter, mJitter);
    const engine::MediaStatistics* media = mMediaStatistics;
    storeInt64Halves(record, R::mediaReads, media != nullptr ? media->mediaLoad() : 0);
    storeInt64Halves(record, R::mediaMemory, media != nullptr ? media->sampleMemoryBytes() : 0);
    records::storeInt(record, R::readUnderrun, media != nullptr && media->readUnderrunCountdown() > 0 ? 1 : 0);
    const engine::SampleWriterPool* pool = engine::sampleWriterPool();
    // The share of the pool in use, counted against 1024 writers: 256 in use give 0.25.
    records::storeFloat(record, R::writerPoolUse,
                        pool != nullptr ? static_cast<float>(pool->usedCount()) / 1024.0f : 0.0f);
    records::storeInt(record, R::writeUnderrun, media != nullptr && media->writeUnderrunCountdown() > 0 ? 1 : 0);
    TransportClockSlave* slave = mTransport != nullptr ? mTransport->midiClockSlave() : nullptr;
    // A tempo of 0 stands for no clock: either there is no transport or slave, or the slave is
    // switched off.
    records::storeFloat(record, R::midiClockTempo,
                        slave != nullptr && slave->isSlaveEnabled() ? static_cast<float>(slave->clockTempo()) : 0.0f);
    records::storeFloat(record, R::linkTempo,
                        mTransport != nullptr ? static_cast<float>(mTransport->linkSessionTempo()) : 0.0f);
    records::storeInt(record, R::runningCompilations, 0);
}

} // namespace zrv::core
