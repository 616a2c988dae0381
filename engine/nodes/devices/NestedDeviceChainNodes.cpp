/*
 * Runs device chains that sit inside a device: a chain followed by its mixer, a slot holding one
 * such pair, and a container playing many in parallel. Audio and notes enter by connectInport and
 * are handed down; results leave through proxies that are pointed either at the chain's output or
 * at the plain input. A node with nothing to do disables itself, and setActive or a child's
 * changed callback wakes it. Nodes are built by initialize, and later edits arrive through
 * handleMessage, where replaced parts are detached rather than deleted.
 */
#include "engine/nodes/devices/NestedDeviceChainNodes.h"

#include "engine/nodes/devices/ChainContainerSupport.h"
#include "engine/nodes/devices/DeviceNodeSupport.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"
#include "engine/nodes/routing/IoBusNodes.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/DeviceChainMixerModule.h"
#include "engine/model/core/devices/MultiNestedDeviceChainContainer.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/NestedDeviceChainSlot.h"
#include "engine/model/core/routing/SelectableAudioSource.h"

#include "zorva_core/EngineDeviceChainAudioSource.h"
#include "zorva_core/EngineDeviceChainAudioSourceWithCompensationDelay.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/IllegalState.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace zrv::core {

namespace {

constexpr uint32_t kStereoCode = 1;
constexpr uint32_t kNoteCode = 12;
constexpr uint32_t kBoolCode = 25;
constexpr uint32_t kNoPortCode = 29;

// Returns for the chain container and ends the engine for another index. The default argument is
// evaluated at the call, so the report names the calling method and not this one.
void checkContainer(uint32_t index,
                    std::source_location where = std::source_location::current()) noexcept VANTOR_NONBLOCKING
{
    if (index == MultiNestedDeviceChainContainerNode::kChainContainer)
        return;
    char reason[80];
    // A broken contract: the engine ends here.
    VANTOR_REALTIME_ESCAPE(BROKEN_CONTRACT,
                           std::snprintf(reason, sizeof reason, "Unknown child type (chain container %u)", index););
    engine::illegalState(reason, where);
}

} // namespace

// ---- DeviceChainMixerModuleNode

DeviceChainMixerModuleNode::DeviceChainMixerModuleNode(DeviceChainMixerModule& module)
    : MixerModuleNode(module), mChainModule(module)
{
}

// The followed track was given this node by follow, so it has to let go before the node is gone.
DeviceChainMixerModuleNode::~DeviceChainMixerModuleNode()
{
    if (followedTrack() != nullptr)
        followedTrack()->unfollow(*this);
    delete mDelayedPostFader;
    delete mPostFader;
    delete mPreFader;
}

// The combiner is made on the first call and kept for later ones. connectMutes comes last because
// it wires the expression as well as the combiner.
void DeviceChainMixerModuleNode::buildMuteExpression()
{
    if (mCombiner == nullptr) {
        auto combiner = makeOwnedProcessor<engine::BoolOrProcessor>({kBoolCode, kBoolCode}, {kBoolCode});
        // The raw pointer is taken before the move; setExtraProcessor receives the ownership.
        mCombiner = combiner.get();
        setExtraProcessor(std::move(combiner));
    }
    MixerModuleNode::buildMuteExpression();
    mCombiner->setParent(this);
    connectMutes();
}

// Rewires the mute from scratch, so it can be called whenever either end changes. With an own mute
// value the expression reads the combiner; without one it reads the track mute directly, which may
// be null.
void DeviceChainMixerModuleNode::connectMutes() noexcept VANTOR_NONBLOCKING
{
    if (mCombiner == nullptr)
        return;
    engine::Outport* own = getMuteNode() != nullptr ? getMuteNode()->getOutport(0) : nullptr;
    mCombiner->connectInport(0, own);
    // With no track mute bound, the own value feeds both inputs, and the OR gives it back
    // unchanged. With no own value both inputs are null, so the combiner holds on to nothing.
    mCombiner->connectInport(1, own != nullptr && mTrackMute != nullptr ? mTrackMute : own);
    mCombiner->refreshProcessCallback();
    if (expression() != nullptr) {
        expression()->connectInport(0, own != nullptr ? mCombiner->getOutport(0) : mTrackMute);
        expression()->refreshProcessCallback();
    }
}

void DeviceChainMixerModuleNode::trackMuteChanged(engine::Outport* mute) noexcept VANTOR_NONBLOCKING
{
    mTrackMute = mute;
    connectMutes();
}

void DeviceChainMixerModuleNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    if (followedTrack() != nullptr)
        followedTrack()->unfollow(*this);
    // Cleared before the base disposes, so that a connectMutes reached from there cannot wire the
    // track's outport in again.
    mTrackMute = nullptr;
    MixerModuleNode::onDispose();
}

void DeviceChainMixerModuleNode::initialize()
{
    MixerModuleNode::initialize();
    // The new node is embedded and stored before the old one is released, so a repeated initialize
    // has the member on the new node by the time the old one goes.
    releaseEmbedded(
        std::exchange(mPreFader, embed<AudioSourceNode>(mChainModule.getPreFaderAudioOutputSource(), *this, nullptr)));
    releaseEmbedded(std::exchange(
        mPostFader, embed<AudioSourceNode>(mChainModule.getPostFaderAudioOutputSource(), *this, nullptr)));
    releaseEmbedded(std::exchange(
        mDelayedPostFader,
        embed<AudioSourceNode>(mChainModule.getPostFaderAudioOutputSourceWithCompensationDelay(), *this, nullptr)));
    // The two sources tap different outports: 1 for the plain post-fader signal and 0 for the
    // delayed one. Outport 0 is also what the nested chain publishes as its audio output.
    if (mPostFader != nullptr)
        mPostFader->setOutput(getOutport(1));
    if (mDelayedPostFader != nullptr)
        mDelayedPostFader->setOutput(getOutport(0));
    // The input may have been connected before the pre-fader source existed, so it is passed on
    // once here.
    inputChanged();
}

// The pre-fader source publishes the mixer's input itself, so it has to be pointed anew each time
// the input changes.
void DeviceChainMixerModuleNode::inputChanged() noexcept VANTOR_NONBLOCKING
{
    if (mPreFader != nullptr)
        mPreFader->setOutput(input());
}

void DeviceChainMixerModuleNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kBindTrackMuteMessage) {
        MixerModuleNode::handleMessage(id, arguments);
        return;
    }
    // A message without arguments is ignored. Unbinding takes one argument holding a null pointer.
    if (arguments == nullptr || arguments->getCount() == 0)
        return;
    if (auto* track = static_cast<TrackMixerModuleNode*>(arguments->getPointer(0)); track != nullptr) {
        track->follow(*this);
        return;
    }
    if (followedTrack() != nullptr)
        followedTrack()->unfollow(*this);
    // Clears the bound mute and rewires, which leaves the mixer's own mute deciding alone.
    trackMuteChanged(nullptr);
}

void DeviceChainMixerModuleNode::attachSettingsNode()
{
    MixerModuleNode::attachSettingsNode();
    for (AudioSourceNode* source : {mPreFader, mPostFader, mDelayedPostFader})
        if (source != nullptr)
            source->attachSettingsNode();
}

// Forgetting the pointer keeps the destructor from deleting a disposed source a second time, and
// keeps attachSettingsNode away from it.
void DeviceChainMixerModuleNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node == mPreFader)
        mPreFader = nullptr;
    else if (&node == mPostFader)
        mPostFader = nullptr;
    else if (&node == mDelayedPostFader)
        mDelayedPostFader = nullptr;
    else if (&node == getMuteNode()) {
        // The combiner lets go of the mute value before it is deleted; a
        // bound track mute goes on deciding alone.
        MixerModuleNode::embeddedNodeDisposed(node);
        // Comes after the base has dealt with the mute node, since connectMutes asks getMuteNode
        // again.
        connectMutes();
    } else {
        MixerModuleNode::embeddedNodeDisposed(node);
    }
}

// ---- NestedDeviceChainNode

NestedDeviceChainNode::NestedDeviceChainNode(NestedDeviceChain& chain)
    : ComponentNode(&chain), mModel(chain), mEmptyNotes(engine::EventOutport::emptyPort())
{
}

// The mixer reads the chain's outport 0, so the reader is deleted before what it reads.
NestedDeviceChainNode::~NestedDeviceChainNode()
{
    delete mMixer;
    delete mChain;
}

// Copies the model's settings into the node, so that processing reads its own copies; later
// changes come in as messages. The chain is built before the mixer because updateOutputs connects
// the one to the other.
void NestedDeviceChainNode::initialize()
{
    ComponentNode::initialize();
    mIsForDrums = mModel.getIsForDrums();
    mHasDedicatedNoteInput = mModel.getHasDedicatedNoteInput();
    mPlayNote = mModel.getPlayNote();
    mActive = mModel.getActive();
    mFilterNoteChannel = mModel.getFilterNoteChannel();
    mOverrideNoteChannel = mModel.getOverrideNoteChannel();
    setDisabled(!mActive);

    releaseEmbedded(std::exchange(mChain, embed<DeviceChainNode>(mModel.getDeviceChain(), *this, this)));
    if (mChain != nullptr) {
        // A negative latency counts as no delay.
        mChain->prepareInputDelay(std::max(mModel.getCompensationLatencyInSamples(), 0));
        // connectInport may have run before there was a chain, so the stored audio source is
        // handed over now. The notes follow in updateOutputs.
        mChain->connectInport(0, mAudioIn);
        mChain->refreshProcessCallback();
    }
    releaseEmbedded(std::exchange(mMixer, embed<DeviceChainMixerModuleNode>(mModel.getMixer(), *this, this)));
    if (mMixer != nullptr)
        mMixer->refreshProcessCallback();
    // Made whether in use or not: the flag may change on the audio thread.
    if (mDedicated == nullptr)
        mDedicated = std::make_unique<engine::EventOutport>(kNoteCode, kDedicatedNoteCapacity);
    selectAudioOutput();
    updateOutputs();
    refreshProcessCallback();
}

// These marks belong to the container that holds the chain. insertIntoContainer clears them, so a
// chain that comes from another container starts afresh.
void NestedDeviceChainNode::resetContainerMarks() noexcept VANTOR_NONBLOCKING
{
    noteInputThisBlock = false;
    dedicatedWritten = false;
    running = false;
    fadeIn = -1;
    fadeOut = -1;
    fadePosition = 0;
    mergeCursor = 0;
    heldKeys[0] = heldKeys[1] = 0;
    if (mDedicated != nullptr)
        mDedicated->buffer()->clear(); // nothing of an earlier container
}

NestedDeviceChainNode::ContainerInputArguments::ContainerInputArguments(std::unique_ptr<engine::AudioOutport> input,
                                                                        int32_t frames)
    : port(std::move(input))
{
    // handleMessage drops a message that has no arguments, so this number is what lets the pack
    // through. The handler itself reads just the port.
    addInt(frames);
}

NestedDeviceChainNode::ContainerInputArguments::~ContainerInputArguments() = default;

// The input buffer grows but does not shrink. With 512 frames made first, a later block size of
// 256 keeps the port, and 1024 makes a new one and sends it to the node.
void NestedDeviceChainNode::prepareContainerInput()
{
    const int32_t frames = std::max(engine::currentEngineBlockSize(), 0);
    // A negative count means that no port was made yet, so the first one can be stored without a
    // message.
    if (mContainerInputFrames < 0) {
        // No selector has read it yet.
        mContainerInput = std::make_unique<engine::AudioOutport>(static_cast<uint32_t>(frames), 2);
        mContainerInputFrames = frames;
        return;
    }
    if (frames <= mContainerInputFrames)
        return;
    auto port = std::make_unique<engine::AudioOutport>(static_cast<uint32_t>(frames), 2);
    // Set when the port is made, not when it arrives, so a second call with the same block size
    // does not send another.
    mContainerInputFrames = frames;
    if (engine::NodeManager::forModelThread() == nullptr) {
        takeContainerInput(port); // no engine: no block runs
        return;
    }
    mModel.sendMessageToNode(kContainerInputMessage,
                             engine::ArgumentsPtr(new ContainerInputArguments(std::move(port), frames)));
}

// Items that are not node owners, or whose node is of another kind, are passed over.
void NestedDeviceChainNode::prepareContainerInputs(const ostrel::core::OneToManyRelationship& chains)
{
    for (uint64_t i = 0; i < chains.getCount(); ++i)
        if (auto* owner = dynamic_cast<engine::NodeOwner*>(chains.getItem(i)))
            if (auto* chain = dynamic_cast<NestedDeviceChainNode*>(owner->provideNode()))
                chain->prepareContainerInput();
}

// Before prepareContainerInput has run there is no port, and a silent stereo one stands in.
engine::Outport* NestedDeviceChainNode::containerInputOrSilence() const noexcept VANTOR_NONBLOCKING
{
    return mContainerInput != nullptr ? static_cast<engine::Outport*>(mContainerInput.get()) : engine::silentOutport(2);
}

// Exchanges the ports and leaves the old one with the caller, so nothing is freed here. In the
// message case it travels back inside the pack.
void NestedDeviceChainNode::takeContainerInput(std::unique_ptr<engine::AudioOutport>& port) noexcept VANTOR_NONBLOCKING
{
    const engine::Outport* old = mContainerInput.get();
    std::swap(mContainerInput, port);
    // Reconnects just when the chain was reading the old port; without this the inport would still
    // point at a port about to be freed. Another source stays connected. The address is compared
    // while the old port is still alive in the caller's hands.
    if (old != nullptr && mAudioIn == old)
        connectInport(0, mContainerInput.get());
}

engine::Outport* NestedDeviceChainNode::audioInput() const noexcept VANTOR_NONBLOCKING
{
    return mAudioIn != nullptr ? mAudioIn : engine::silentOutport(2);
}

engine::Outport* NestedDeviceChainNode::noteInput() const noexcept VANTOR_NONBLOCKING
{
    return mNoteIn != nullptr ? mNoteIn : mEmptyNotes;
}

// The proxies are members, so their addresses last as long as the node. A reader connected once
// follows each change of forward without being rewired.
engine::Outport* NestedDeviceChainNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    if (index == 0)
        return &mAudioProxy;
    if (index == 1)
        return &mNotesProxy;
    return nullptr;
}

// Audio goes straight to the chain, while notes take the way through updateOutputs, because a
// dedicated input may stand in for them. A null source disconnects.
void NestedDeviceChainNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index == 0) {
        mAudioIn = source;
        if (mChain != nullptr)
            mChain->connectInport(0, source);
    } else if (index == 1) {
        mNoteIn = source;
        updateOutputs();
    } else {
        return;
    }
    selectAudioOutput();
}

// With a dedicated note input the chain reads the node's own event port, which the container fills
// through routeNote. mNoteIn is kept meanwhile, both for passing notes through and for the flag
// being switched off again.
void NestedDeviceChainNode::updateOutputs() noexcept VANTOR_NONBLOCKING
{
    if (mChain == nullptr)
        return;
    engine::Outport* notes = mHasDedicatedNoteInput && mDedicated != nullptr ? mDedicated.get() : mNoteIn;
    mChain->connectInport(1, notes);
    if (mMixer != nullptr) {
        mMixer->connectInport(0, mChain->getOutport(0));
        mMixer->refreshProcessCallback();
    }
    mChain->refreshProcessCallback();
}

// A mixer that wants its callback is work enough even when the chain is switched off. The chain
// itself counts just while mActive is set.
bool NestedDeviceChainNode::hasWork() const noexcept VANTOR_NONBLOCKING
{
    return containers::wantsCallback(mMixer) || (mActive && containers::wantsCallback(mChain));
}

// With work, audio comes from the mixer (or from the chain if there is no mixer) and notes come
// from the chain. Without work both inputs pass straight through, so an idle or empty chain is
// transparent to whoever reads it.
void NestedDeviceChainNode::selectAudioOutput() noexcept VANTOR_NONBLOCKING
{
    if (mChain != nullptr && hasWork()) {
        mAudioProxy.setForward(mMixer != nullptr ? mMixer->getOutport(0) : mChain->getOutport(0));
        mNotesProxy.setForward(mChain->getOutport(1));
    } else {
        mAudioProxy.setForward(audioInput());
        mNotesProxy.setForward(noteInput());
    }
}

void NestedDeviceChainNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // The cases below read argument 0, so an empty message stops here; the voice count is left to
    // the base.
    if (arguments == nullptr || arguments->getCount() == 0) {
        if (id == kVoiceCountMessage)
            ComponentNode::handleMessage(id, arguments);
        return;
    }
    switch (id) {
    case kIsForDrumsMessage: mIsForDrums = arguments->getBool(0); break;
    case kHasDedicatedNoteInputMessage:
        mHasDedicatedNoteInput = arguments->getBool(0);
        updateOutputs();
        break;
    case kPlayNoteMessage: mPlayNote = arguments->getInt(0); break;
    case kActiveMessage: {
        const bool active = arguments->getBool(0);
        // A repeated value changes nothing. Switching off also clears mRan and resets the chain,
        // so its last block is not taken for a current one and no old sound is left for the next
        // start.
        if (active != mActive) {
            mActive = active;
            setDisabled(!active);
            refreshAndNotifyParent();
            if (!active) {
                mRan = false;
                reset();
            }
        }
        selectAudioOutput();
        break;
    }
    case kCompensationLatencyMessage:
        if (auto* delay = dynamic_cast<DeviceDelayArguments*>(arguments); delay != nullptr && mChain != nullptr)
            mChain->takeInputDelay(*delay);
        break;
    case kFilterNoteChannelMessage: mFilterNoteChannel = arguments->getInt(0); break;
    case kOverrideNoteChannelMessage: mOverrideNoteChannel = arguments->getInt(0); break;
    // The cast is unchecked: the sender must pass a DeviceChainMixerModuleNode or null.
    case kMixerMessage: takeMixer(static_cast<DeviceChainMixerModuleNode*>(arguments->getPointer(0))); break;
    case kContainerInputMessage:
        if (auto* pack = dynamic_cast<ContainerInputArguments*>(arguments); pack != nullptr && pack->port != nullptr)
            takeContainerInput(pack->port); // the old one goes back in the pack
        break;
    case kVoiceCountMessage: ComponentNode::handleMessage(id, arguments); break;
    default: break;
    }
}

// Null is a valid argument and leaves the chain without a mixer; its outport 0 is then published
// directly.
void NestedDeviceChainNode::takeMixer(DeviceChainMixerModuleNode* mixer) noexcept VANTOR_NONBLOCKING
{
    if (mixer == mMixer)
        return;
    // The previous mixer's node stays its object's: the node manager
    // disposes of it with the object.
    if (mMixer != nullptr) {
        // Detached from both links, so the old mixer no longer reports changes to this node.
        mMixer->setEmbedder(nullptr);
        mMixer->setParent(nullptr);
    }
    mMixer = mixer;
    if (mMixer != nullptr) {
        mMixer->setEmbedder(this);
        mMixer->setParent(this);
        if (mChain != nullptr)
            mMixer->connectInport(0, mChain->getOutport(0));
        // The node may have been activated before this mixer arrived, so the mixer catches up
        // here.
        if (mActive && isActive() && !mMixer->isActive())
            mMixer->activate();
        mMixer->refreshProcessCallback();
    }
    selectAudioOutput();
    refreshAndNotifyParent();
}

// Tells the chain which of its inputs carry something this block. The flags are compared first, so
// the chain's callback is refreshed on a change and not in each block. While mActive is off they
// are left as they were.
void NestedDeviceChainNode::setActive(bool audio, bool notes) noexcept VANTOR_NONBLOCKING
{
    if (mActive && (audio != mAudioActive || notes != mNotesActive)) {
        mAudioActive = audio;
        mNotesActive = notes;
        if (mChain != nullptr) {
            mChain->setInputActive(0, audio);
            mChain->setInputActive(1, notes);
            mChain->refreshProcessCallback();
        }
    }
    selectAudioOutput();
    // Undoes the disabling done by process. After a silent stretch without work the node is
    // disabled; the first block with audio or notes enables it again.
    if ((audio || notes) && mActive && isDisabled()) {
        setDisabled(false);
        refreshAndNotifyParent();
    }
}

engine::ProcessCallback NestedDeviceChainNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NestedDeviceChainNode::process>(this);
}

// Runs the chain and then the mixer, which reads the chain's output of this same block. With no
// work left, the node points its proxies at the inputs, disables itself and tells its parent.
void NestedDeviceChainNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    mRan = false;
    if (mChain != nullptr && hasWork()) {
        // Chosen before the chain runs, so the proxies already point at this block's result when
        // the container reads them.
        selectAudioOutput();
        mRan = containers::invoke(*mChain, time);
        if (mMixer != nullptr) {
            // The mixer is invoked even when the chain did not run, and is told so, since it may
            // have work of its own.
            mMixer->setHasSignal(mRan);
            (void)containers::invoke(*mMixer, time);
        }
        return;
    }
    selectAudioOutput();
    if (!isDisabled()) {
        setDisabled(true);
        refreshAndNotifyParent();
    }
}

void NestedDeviceChainNode::activate() noexcept VANTOR_NONBLOCKING
{
    ComponentNode::activate();
    if (mActive && mMixer != nullptr)
        mMixer->activate();
}

void NestedDeviceChainNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    // The mixer is switched off ahead of the base, the reverse of activate. The isActive test
    // spares a mixer that was not active.
    if (mActive && mMixer != nullptr && mMixer->isActive())
        mMixer->deactivate();
    selectAudioOutput();
    ComponentNode::deactivate();
}

void NestedDeviceChainNode::childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING
{
    selectAudioOutput();
    refreshAndNotifyParent();
    // A child that begins to want its callback wakes a node that had disabled itself. The refresh
    // is repeated because the first one ran while the node was still disabled.
    if (containers::wantsCallback(child) && mActive && isDisabled()) {
        setDisabled(false);
        refreshAndNotifyParent();
    }
}

void NestedDeviceChainNode::reset() noexcept VANTOR_NONBLOCKING
{
    mRan = false;
    if (mChain != nullptr)
        mChain->reset();
    // The chain is reset as a whole, but of the mixer just the meters are.
    if (mMixer != nullptr)
        mMixer->resetMeters();
}

void NestedDeviceChainNode::attachSettingsNode()
{
    ComponentNode::attachSettingsNode();
    if (mChain != nullptr)
        mChain->attachSettingsNode();
    if (mMixer != nullptr)
        mMixer->attachSettingsNode();
}

// The pointer is cleared before the output is selected again, so the proxies do not forward to a
// port of the disposed node.
void NestedDeviceChainNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node == mChain)
        mChain = nullptr;
    else if (&node == mMixer)
        mMixer = nullptr;
    selectAudioOutput();
    refreshAndNotifyParent();
}

// ---- NestedDeviceChainSlotNode

NestedDeviceChainSlotNode::NestedDeviceChainSlotNode(NestedDeviceChainSlot& slot)
    : ComponentNode(&slot), mSlot(slot), mEmptyNotes(engine::EventOutport::emptyPort())
{
}

NestedDeviceChainSlotNode::~NestedDeviceChainSlotNode() { delete mChain; }

void NestedDeviceChainSlotNode::initialize()
{
    ComponentNode::initialize();
    // The old chain is released before the new one is embedded. If the slot's model has none,
    // takeChain gets null and the slot passes its inputs through.
    releaseEmbedded(std::exchange(mChain, nullptr));
    takeChain(embed<NestedDeviceChainNode>(mSlot.getNestedDeviceChain(), *this, nullptr));
}

// Wires the slot to a chain, or to none. The slot's proxies forward to the chain's proxies, so
// when the chain switches between its result and its input, readers of the slot see that without
// any step here.
void NestedDeviceChainSlotNode::takeChain(NestedDeviceChainNode* chain) noexcept VANTOR_NONBLOCKING
{
    mChain = chain;
    if (mChain != nullptr) {
        mChain->setEmbedder(this);
        mChain->connectInport(0, mAudioIn);
        mChain->connectInport(1, mNoteIn);
        mChain->setParent(this);
        mAudioProxy.setForward(mChain->getOutport(0));
        mNotesProxy.setForward(mChain->getOutport(1));
    } else {
        // Without a chain the slot is transparent: its inputs appear at its outports, with silence
        // or the empty note port for an unconnected one.
        mAudioProxy.setForward(mAudioIn != nullptr ? mAudioIn : engine::silentOutport(2));
        mNotesProxy.setForward(mNoteIn != nullptr ? mNoteIn : mEmptyNotes);
        mRunning = false;
    }
    refreshAndNotifyParent();
}

engine::Outport* NestedDeviceChainSlotNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    if (index == 0)
        return &mAudioProxy;
    if (index == 1)
        return &mNotesProxy;
    return nullptr;
}

void NestedDeviceChainSlotNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index > 1)
        return;
    (index == 0 ? mAudioIn : mNoteIn) = source;
    // With no chain the proxies forward to the inputs themselves, so takeChain(nullptr) is used to
    // point them at the new source.
    if (mChain != nullptr)
        mChain->connectInport(index, source);
    else
        takeChain(nullptr);
}

void NestedDeviceChainSlotNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kChainMessage) {
        ComponentNode::handleMessage(id, arguments);
        return;
    }
    if (arguments == nullptr || arguments->getCount() == 0)
        return;
    auto* chain = static_cast<NestedDeviceChainNode*>(arguments->getPointer(0));
    // Sending the chain already held leaves its wiring and parent untouched.
    if (chain == mChain)
        return;
    // The previous chain's node stays its object's: the node manager
    // disposes of it with the object.
    if (mChain != nullptr) {
        // Both links are cut before takeChain overwrites mChain, the last pointer this slot has to
        // the old chain.
        mChain->setEmbedder(nullptr);
        mChain->setParent(nullptr);
    }
    takeChain(chain);
}

// No callback is given without a chain, which is why process uses mChain unchecked. takeChain
// refreshes the callback after each change to keep this true.
engine::ProcessCallback NestedDeviceChainSlotNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mChain == nullptr)
        return {};
    return engine::ProcessCallback::make<&NestedDeviceChainSlotNode::process>(this);
}

void NestedDeviceChainSlotNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // A missing time counts as a block of no frames.
    const int32_t frames = time != nullptr ? time->frames : 0;
    const auto* notes = containers::notesOf(mNoteIn);
    // setActive has to come before the call: it can enable a chain that had disabled itself, which
    // then runs in this block and not the next.
    mChain->setActive(containers::audioPresent(mAudioIn, frames), notes != nullptr && notes->getCount() > 0);
    (void)containers::invoke(*mChain, time);
    // Judged by the device chain inside, not by the nested node around it, whose
    // getProcessCallback returns a callback in every case.
    mRunning = containers::wantsCallback(mChain->chain());
}

void NestedDeviceChainSlotNode::activate() noexcept VANTOR_NONBLOCKING
{
    ComponentNode::activate();
    if (mChain != nullptr)
        mChain->activate();
}

void NestedDeviceChainSlotNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    // The chain goes off before the slot itself, the reverse of activate.
    if (mChain != nullptr)
        mChain->deactivate();
    ComponentNode::deactivate();
}

void NestedDeviceChainSlotNode::attachSettingsNode()
{
    ComponentNode::attachSettingsNode();
    if (mChain != nullptr)
        mChain->attachSettingsNode();
}

void NestedDeviceChainSlotNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Falls back to passing the inputs through, so the proxies do not point into the disposed
    // chain.
    if (&node == mChain)
        takeChain(nullptr);
}

// ---- MultiNestedDeviceChainContainerNode

MultiNestedDeviceChainContainerNode::MultiNestedDeviceChainContainerNode(MultiNestedDeviceChainContainer& container)
    : ComponentNodeWithChildren(&container),
      mContainer(container),
      mOutput(static_cast<uint32_t>(std::max(engine::currentEngineBlockSize(), 0)), 2)
{
}

MultiNestedDeviceChainContainerNode::~MultiNestedDeviceChainContainerNode() = default;

void MultiNestedDeviceChainContainerNode::initialize()
{
    ComponentNodeWithChildren::initialize();
    addChildrenFromRelationship(kChainContainer, mContainer.nestedDeviceChainsRelationship());
    // Whether there is a callback can depend on there being chains, as in the parallel container,
    // so it is refreshed once they have been added.
    refreshProcessCallback();
}

engine::Outport* MultiNestedDeviceChainContainerNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutput : nullptr;
}

uint32_t MultiNestedDeviceChainContainerNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? kStereoCode : index == 1 ? kNoteCode : kNoPortCode;
}

uint32_t MultiNestedDeviceChainContainerNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? kStereoCode : index == 1 ? kNoteCode : kNoPortCode;
}

engine::Outport* MultiNestedDeviceChainContainerNode::audioInput() const noexcept VANTOR_NONBLOCKING
{
    return mAudioIn;
}

engine::Outport* MultiNestedDeviceChainContainerNode::noteInput() const noexcept VANTOR_NONBLOCKING { return mNoteIn; }

engine::Outport* MultiNestedDeviceChainContainerNode::noteInputForChildren() const noexcept VANTOR_NONBLOCKING
{
    return mNoteIn;
}

void MultiNestedDeviceChainContainerNode::connectInport(uint32_t index,
                                                        engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index > 1)
        return;
    (index == 0 ? mAudioIn : mNoteIn) = source;
    // Each chain gets its source from audioInputFor or noteInputForChildren, the same calls
    // connectChain makes, so chains present now and chains inserted later are fed by one rule.
    for (engine::EngineNode* child : mChains) {
        auto* chain = static_cast<NestedDeviceChainNode*>(child);
        chain->connectInport(index, index == 0 ? audioInputFor(*chain) : noteInputForChildren());
    }
}

engine::Outport*
MultiNestedDeviceChainContainerNode::audioInputFor(NestedDeviceChainNode&) const noexcept VANTOR_NONBLOCKING
{
    return mAudioIn;
}

void MultiNestedDeviceChainContainerNode::connectChain(NestedDeviceChainNode& chain) noexcept VANTOR_NONBLOCKING
{
    chain.connectInport(0, audioInputFor(chain));
    chain.connectInport(1, noteInputForChildren());
}

// Climbs the parents to the nearest root generic module and wakes that one; outer ones are not
// reached. Without such a parent nothing happens.
void MultiNestedDeviceChainContainerNode::wakeEnclosingModule() noexcept VANTOR_NONBLOCKING
{
    for (engine::Processable* up = getParent(); up != nullptr; up = up->getParent()) {
        if (auto* module = dynamic_cast<RootGenericModuleNode*>(up)) {
            module->wake();
            return;
        }
    }
}

void MultiNestedDeviceChainContainerNode::attachSettingsNode()
{
    ComponentNodeWithChildren::attachSettingsNode();
    for (engine::EngineNode* chain : mChains)
        chain->attachSettingsNode();
}

NodeChildContainerBase*
MultiNestedDeviceChainContainerNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == kChainContainer ? &mChains : nullptr;
}

// The chain is cleared of old marks, connected and refreshed before it enters the list, so it is
// ready once the list shows it.
void MultiNestedDeviceChainContainerNode::insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                                                              uint32_t position) noexcept VANTOR_NONBLOCKING
{
    checkContainer(containerIndex);
    auto* chain = static_cast<NestedDeviceChainNode*>(child);
    chain->resetContainerMarks();
    connectChain(*chain);
    chain->refreshProcessCallback();
    mChains.insertChild(child, position);
    // Going from no chain to one can give the container a callback it lacked; further chains do
    // not change that, so the parent is not told again.
    if (mChains.size() == 1)
        refreshAndNotifyParent();
    // The index is looked up again, so that chainAdded gets the place the chain really has and not
    // the one asked for.
    chainAdded(*chain, mChains.indexOf(child));
}

void MultiNestedDeviceChainContainerNode::removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                                                              uint32_t position) noexcept VANTOR_NONBLOCKING
{
    checkContainer(containerIndex);
    auto* chain = static_cast<NestedDeviceChainNode*>(child);
    // The position is a hint, checked against the child. With chains A, B, C and a call for B at
    // 2, that place holds C, so the search gives 1.
    const uint32_t index =
        position < mChains.size() && mChains.at(position) == child ? position : mChains.indexOf(child);
    if (index >= mChains.size())
        return; // not one of the chains
    // Disconnected on the way out, so the chain does not go on reading ports that belong to this
    // container's wiring.
    chain->connectInport(0, nullptr);
    chain->connectInport(1, nullptr);
    mChains.removeChild(child, index);
    chainRemoved(*chain, index);
    refreshAndNotifyParent();
}

void MultiNestedDeviceChainContainerNode::clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    checkContainer(containerIndex);
    // Done while the list still names the chains; after clear they could not be reached from here.
    for (engine::EngineNode* chain : mChains) {
        chain->connectInport(0, nullptr);
        chain->connectInport(1, nullptr);
    }
    mChains.clear();
    chainsCleared();
    refreshAndNotifyParent();
}

// These three hooks do nothing at this level. They are called once the list already shows the
// change, and a removal passes the index the chain had.
void MultiNestedDeviceChainContainerNode::chainAdded(NestedDeviceChainNode&, uint32_t) noexcept VANTOR_NONBLOCKING {}
void MultiNestedDeviceChainContainerNode::chainRemoved(NestedDeviceChainNode&, uint32_t) noexcept VANTOR_NONBLOCKING {}
void MultiNestedDeviceChainContainerNode::chainsCleared() noexcept VANTOR_NONBLOCKING {}

// ---- ParallelNestedDeviceChainContainerNode

engine::ProcessCallback ParallelNestedDeviceChainContainerNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // An empty container has nothing to sum and asks for no callback, which is why inserting the
    // first chain and removing one refresh it.
    if (chains().isEmpty())
        return {};
    return engine::ProcessCallback::make<&ParallelNestedDeviceChainContainerNode::process>(this);
}

// Passes one event to a chain's dedicated port, on the chain's override channel unless that is -1.
// The chain must have such a port, which process checks beforehand. The work is done on a copy,
// because other chains still read the shared event.
void ParallelNestedDeviceChainContainerNode::routeNote(NestedDeviceChainNode& chain,
                                                       const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    engine::NoteEvent copy = event;
    if (chain.overrideNoteChannel() != -1) {
        copy.channel = chain.overrideNoteChannel();
        // A wrapped MIDI event carries its channel a second time, in the lowest four bits of the
        // message. With override 5, a message ending in 0x93 ends in 0x95, so both places agree.
        if (copy.eventType == engine::NoteEvent::WRAPPED_MIDI_EVENT)
            copy.midiMessage = (copy.midiMessage & ~uint64_t{0x0F}) | static_cast<uint64_t>(copy.channel & 0x0F);
    }
    mDropped += containers::pushDedicated(*chain.dedicatedNotes(), copy);
    // Marks the port for clearing at the start of the next block; the notes must stay until the
    // chain has run.
    chain.dedicatedWritten = true;
}

void ParallelNestedDeviceChainContainerNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // 1. Silence.
    engine::AudioBuffer* buffer = output().buffer();
    if (buffer == nullptr)
        return; // made without an engine block size: nothing to fill
    engine::AudioBuffer& out = *buffer;
    const int32_t frames = containers::framesOf(time, static_cast<uint32_t>(out.frameCapacity));
    // Two channels, hence twice the frames. The chains are added onto this, so the clearing has to
    // come first.
    engine::clearFloats(out.samples(), frames * 2);
    out.mode = 2;
    // 2. Last block's dedicated notes are gone.
    for (engine::EngineNode* child : chains()) {
        auto* chain = static_cast<NestedDeviceChainNode*>(child);
        // The mark saves clearing ports that got nothing in the last block.
        if (chain->dedicatedWritten && chain->dedicatedNotes() != nullptr)
            chain->dedicatedNotes()->buffer()->clear();
        chain->dedicatedWritten = false;
        chain->noteInputThisBlock = false;
    }
    // 3. Each chain with a dedicated input gets, in order, the events its
    // filter passes; every chain has note input when there is any event.
    // The events are sorted by channel once (stably), so that a chain
    // filtered to one channel reads only that channel's events.
    const auto* notes = containers::notesOf(noteInput());
    const uint16_t count = notes != nullptr ? notes->getCount() : 0;
    std::array<uint16_t, kChannels + 1> first{};
    // Left uninitialised: the ranges in first cover just the places written below, so no unset
    // entry is read.
    std::array<uint16_t, kSortedEvents> sorted;
    // More events than the table holds are not lost; each filtered chain then scans the whole list
    // instead.
    const bool bySort = count <= kSortedEvents;
    // A counting sort. For events on channels 1, 0, 1 the counts give first = 0, 1, 2 and the sums
    // make it 0, 1, 3. Channel 0 then owns place 0 of sorted (event 1), and channel 1 owns places
    // 1 and 2 (events 0 and 2, in their old order).
    if (count > 0 && bySort) {
        for (uint16_t e = 0; e < count; ++e)
            if (const int32_t channel = notes->eventAt(e)->channel; channel >= 0 && channel < kChannels)
                ++first[static_cast<size_t>(channel) + 1];
        for (size_t c = 1; c <= kChannels; ++c)
            first[c] = static_cast<uint16_t>(first[c] + first[c - 1]);
        // The copy is advanced as places fill, so first keeps the start of each channel for the
        // lookups below.
        std::array<uint16_t, kChannels + 1> next = first;
        for (uint16_t e = 0; e < count; ++e)
            if (const int32_t channel = notes->eventAt(e)->channel; channel >= 0 && channel < kChannels)
                sorted[next[static_cast<size_t>(channel)]++] = e;
    }
    for (engine::EngineNode* child : chains()) {
        // Without events the marks cleared in step 2 stand, and no chain has note input.
        if (count == 0)
            break;
        auto* chain = static_cast<NestedDeviceChainNode*>(child);
        // Set ahead of the filter, so a chain whose filter lets nothing through still counts as
        // having note input in this block.
        chain->noteInputThisBlock = true;
        if (chain->dedicatedNotes() == nullptr || !chain->hasDedicatedNoteInput())
            continue;
        const int32_t filter = chain->filterNoteChannel();
        // A filter of -1 takes the scan below, which keeps events of all channels in their
        // original order. So does a filter outside the channel range, whose events the sort leaves
        // out.
        if (bySort && filter >= 0 && filter < kChannels) {
            const auto c = static_cast<size_t>(filter);
            for (uint16_t i = first[c]; i < first[c + 1]; ++i)
                routeNote(*chain, *notes->eventAt(sorted[i]));
            continue;
        }
        for (uint16_t e = 0; e < count; ++e)
            if (const engine::NoteEvent& event = *notes->eventAt(e); filter == -1 || filter == event.channel)
                routeNote(*chain, event);
    }
    // 4. What each chain hears.
    const bool audio = containers::audioPresent(audioInput(), frames);
    for (engine::EngineNode* child : chains()) {
        auto* chain = static_cast<NestedDeviceChainNode*>(child);
        // Every chain is told before the first one runs, and one that had disabled itself can be
        // enabled in time for this block.
        chain->setActive(audio, chain->noteInputThisBlock);
    }
    // 5. Every chain, summed.
    bool anyRan = false;
    for (engine::EngineNode* child : chains()) {
        auto* chain = static_cast<NestedDeviceChainNode*>(child);
        // A chain switched off keeps no callback and its last block's mark.
        if (!containers::invoke(*chain, time) || !chain->ran())
            continue;
        anyRan = true;
        // A chain without work forwards its plain input, so the ran() test above keeps that input
        // out of the sum.
        const auto* sound = static_cast<const engine::AudioBuffer*>(chain->getOutport(0)->resolveBuffer());
        if (sound != nullptr)
            engine::AudioBuffer::add(out, *sound, frames);
    }
    // One chain that ran is enough for the container to count as running.
    setRunning(anyRan);
}

} // namespace zrv::core
