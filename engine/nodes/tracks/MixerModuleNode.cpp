/*
 * Builds a channel strip from small processors and nodes, wires them port to port, and runs them
 * one after another in a single block callback. The model thread creates and connects the parts in
 * initialize; on the audio thread, signal changes, messages, disposals and edits of the sends then
 * change activation or wiring and refresh the callback, so that the strip runs only while some
 * part needs it. The track variant adds a crossfade mode node, a mute expression that is made
 * later, and a linked list of followers that read its mute value.
 */
#include "engine/nodes/tracks/MixerModuleNode.h"

#include "engine/nodes/analysis/MeterNodes.h"
#include "engine/nodes/devices/DeviceNodeSupport.h"
#include "engine/nodes/tracks/SendModuleNode.h"

#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/model/core/track/MixerModule.h"
#include "engine/model/core/track/SendModule.h"
#include "engine/model/core/track/TrackMixerModule.h"

#include "zorva_core/CrossfadeModeValueAtom.h"
#include "zorva_core/MuteValueAtom.h"
#include "zorva_core/PanValueAtom.h"
#include "zorva_core/VolumeValueAtom.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/IllegalState.h"
#include "engine/graph/NodeManager.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <cstdio>
#include <utility>

namespace zrv::core {

namespace {

// Port type codes for makeOwnedProcessor, which takes the inports' list first and the outports'
// list second. The place in a list is the port index: the mute's {kStereoCode, kBoolCode} puts the
// audio at inport 0 and the mute decision at inport 1.
constexpr uint32_t kMonoCode = 0;
constexpr uint32_t kStereoCode = 1;
constexpr uint32_t kIntegerCode = 24;
constexpr uint32_t kBoolCode = 25;

// Runs the callback the part holds now, so a part whose wiring or state has changed needs its
// callback refreshed before the next block.
bool invoke(const engine::Processable& p, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::invoke(p.processCallback(), time);
}

bool wantsCallback(const engine::Processable* p) noexcept VANTOR_NONBLOCKING
{
    return p != nullptr && !p->processCallback().isEmpty();
}

// Acts only on a change of state, so it may be called repeatedly with the same value; a part the
// module does not have is skipped.
void setActivation(engine::Processable* p, bool active) noexcept VANTOR_NONBLOCKING
{
    if (p == nullptr || p->isActive() == active)
        return;
    if (active)
        p->activate();
    else
        p->deactivate();
}

// A missing part yields a null source, so wiring code can connect optional parts without testing
// for them first.
engine::Outport* outportOf(engine::Processable* p) noexcept VANTOR_NONBLOCKING
{
    return p != nullptr ? p->getOutport(0) : nullptr;
}

// The send container is the only one; another index is an internal fault.
void checkContainer(uint32_t index,
                    std::source_location where = std::source_location::current()) noexcept VANTOR_NONBLOCKING
{
    if (index == mixer_module_messages::kSendContainer)
        return;
    // The longest text, with the index 4294967295, takes 47 characters and the terminator, so it
    // fits uncut.
    char reason[80];
    // A broken contract: the engine ends here.
    VANTOR_REALTIME_ESCAPE(BROKEN_CONTRACT,
                           std::snprintf(reason, sizeof reason, "Unknown child type (mixer container %u)", index););
    // The default argument is evaluated where checkContainer is called, so the report names the
    // container edit that got the bad index, not this helper.
    engine::illegalState(reason, where);
}

} // namespace

// ---- MixerModuleNode

MixerModuleNode::MixerModuleNode(MixerModule& module, bool withCrossfadeMode)
    : ComponentNodeWithChildren(&module),
      mModule(module),
      mMixer(withCrossfadeMode ? makeOwnedProcessor<engine::MixerModuleProcessor>(
                                     {kStereoCode, kMonoCode, kMonoCode, kIntegerCode}, {kStereoCode})
                               : makeOwnedProcessor<engine::MixerModuleProcessor>({kStereoCode, kMonoCode, kMonoCode},
                                                                                  {kStereoCode})),
      mMute(makeOwnedProcessor<engine::MuteProcessor>({kStereoCode, kBoolCode}, {kStereoCode})),
      mSolo(makeOwnedProcessor<engine::BoolAttributeProcessor>({}, {kBoolCode})),
      mSoloInPlace(makeOwnedProcessor<engine::BoolAttributeProcessor>({}, {kBoolCode})),
      mOutputDelay(makeOwnedProcessor<engine::FixedDelayProcessor>({kStereoCode}, {kStereoCode}))
{
    // The switches start from the module's present values, through the same message that later
    // changes use, so the first mute decision already sees them.
    engine::Arguments solo;
    solo.addBool(module.getSolo());
    mSolo->handleMessage(engine::BoolAttributeProcessor::kValueMessage, &solo);
    engine::Arguments soloInPlace;
    soloInPlace.addBool(module.getMutedBySoloInPlace());
    mSoloInPlace->handleMessage(engine::BoolAttributeProcessor::kValueMessage, &soloInPlace);
}

namespace {

// Deletes a part's node; its object forgets it, unless the objects went
// first (the node manager deleting disposed nodes). Model thread.
void deletePart(engine::EngineNode* node) noexcept
{
    if (engine::NodeManager::isDisposing())
        delete node;
    else
        engine::EngineNode::deleteEmbedded(node);
}

} // namespace

// The expression goes first because its inport 0 is connected to the mute value node, which is
// deleted below. The embedded nodes then go in the reverse of the order in which initialize made
// them. The processors and the sends are members and follow after this body.
MixerModuleNode::~MixerModuleNode()
{
    mExpression.reset();
    mExtra.reset();
    deletePart(mVuMeter);
    deletePart(mMuteNode);
    deletePart(mPan);
    deletePart(mVolume);
}

// The order matters: the embedded nodes must exist before their outports are connected, and the
// mute value node before the sends are added, because connectSend hands its outport to each send.
// The node's own callback is refreshed last, since getProcessCallback asks the parts whether they
// want to run.
void MixerModuleNode::initialize()
{
    ComponentNodeWithChildren::initialize();
    // The new node is stored in the member before the one it replaces is released, so the member
    // never points at a released node. The same holds for the three below.
    releaseEmbedded(std::exchange(mVolume, embed<engine::EngineNode>(mModule.getVolume(), *this, nullptr)));
    releaseEmbedded(std::exchange(mPan, embed<engine::EngineNode>(mModule.getPan(), *this, nullptr)));
    releaseEmbedded(std::exchange(mMuteNode, embed<engine::EngineNode>(mModule.getMute(), *this, nullptr)));
    releaseEmbedded(std::exchange(mVuMeter, embed<VuMeterNode>(mModule.getVuMeter(), *this, nullptr)));
    // The starting delay is set up here on the model thread; later changes arrive as
    // kOutputAlignmentDelayMessage.
    mOutputDelay->prepareDelay(mModule.getOutputAlignmentCompensationDelay());

    mMixer->connectInport(1, outportOf(mVolume));
    mMixer->connectInport(2, outportOf(mPan));
    // The meter reads the mixer's output ahead of the mute, so a muted channel still shows its
    // level.
    if (mVuMeter != nullptr)
        mVuMeter->connectInport(0, mMixer->getOutport(0));
    mMute->connectInport(0, mMixer->getOutport(0));
    mOutputDelay->connectInport(0, mMute->getOutport(0));
    // A virtual call: a track mixer makes no expression here, and its mute inport 1 stays
    // unconnected until setSoloAsCueSource.
    buildMuteExpression();
    addChildrenFromRelationship(mixer_module_messages::kSendContainer, mModule.sendsRelationship());
    if (mVuMeter != nullptr) {
        mVuMeter->setParent(this);
        mVuMeter->refreshProcessCallback();
    }
    for (engine::Processable* part :
         {static_cast<engine::Processable*>(mVolume), static_cast<engine::Processable*>(mPan),
          static_cast<engine::Processable*>(mMuteNode)})
        if (part != nullptr)
            part->setParent(this);
    mSolo->setParent(this);
    mSoloInPlace->setParent(this);
    mMixer->setParent(this);
    mMute->setParent(this);
    mOutputDelay->setParent(this);
    // Matches mHasSignal, which starts false. setHasSignal(false) would return early and never
    // bring these two into the inactive state.
    setActivation(mVolume, false);
    setActivation(mPan, false);
    refreshProcessCallback();
}

// Replaces the expression and connects everything both variants share. Refreshing the new
// expression's callback is left to the caller, which for four inputs must connect inport 3 first.
void MixerModuleNode::makeExpression(uint32_t inputs, const char* text)
{
    // Only a count of 4 gives the fourth inport; any other count gives three. The assignment frees
    // the previous expression together with its outport.
    mExpression =
        inputs == 4
            ? makeOwnedProcessor<engine::BoolExpressionProcessor>({kBoolCode, kBoolCode, kBoolCode, kBoolCode},
                                                                  {kBoolCode})
            : makeOwnedProcessor<engine::BoolExpressionProcessor>({kBoolCode, kBoolCode, kBoolCode}, {kBoolCode});
    mExpression->parse(text);
    mExpression->connectInport(0, outportOf(mMuteNode));
    mExpression->connectInport(1, mSolo->getOutport(0));
    mExpression->connectInport(2, mSoloInPlace->getOutport(0));
    mExpression->setParent(this);
    // Needed at every rebuild, because the mute was connected to the outport of the expression
    // just freed.
    mMute->connectInport(1, mExpression->getOutport(0));
    mMute->refreshProcessCallback();
}

void MixerModuleNode::buildMuteExpression()
{
    // With mute on and solo off (a = 1, b = 0, c = 0) this gives 1 & (1 | 0) = 1, muted. Turning
    // solo on makes !b 0, and the result is 0 whatever a and c are.
    makeExpression(3, "!b&(a|c)");
    mExpression->refreshProcessCallback();
}

// When an override runs, mInput and the mixer processor already have the new source, but the sends
// still have the previous one.
void MixerModuleNode::inputChanged() noexcept VANTOR_NONBLOCKING {}

// The port at index 2 belongs to the current expression, so a caller must ask for it again after
// the expression has been rebuilt.
engine::Outport* MixerModuleNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case 0: return mOutputDelay->getOutport(0);
    case 1: return mMute->getOutport(0);
    case 2: return mExpression != nullptr ? mExpression->getOutport(0) : nullptr;
    default: return nullptr;
    }
}

void MixerModuleNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index != 0)
        return;
    mMixer->connectInport(0, source);
    mMixer->refreshProcessCallback();
    // Kept for sends that are added later: connectSend gives them this source.
    mInput = source;
    inputChanged();
    for (engine::EngineNode* send : mSends)
        send->connectInport(0, source);
}

// Only the voice count message is passed on without arguments. The other cases are reached with at
// least one argument, so they hand the pack on unchecked.
void MixerModuleNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() == 0) {
        if (id == kVoiceCountMessage)
            ComponentNodeWithChildren::handleMessage(id, arguments);
        return;
    }
    switch (id) {
    case mixer_module_messages::kOutputAlignmentDelayMessage:
        mOutputDelay->handleMessage(engine::FixedDelayProcessor::kDelayMessage, arguments);
        // The delay's callback is refreshed before the node's own, because ownPartsWantCallback
        // looks at it.
        mOutputDelay->refreshProcessCallback();
        refreshAndNotifyParent();
        break;
    case mixer_module_messages::kSoloMessage:
        // Neither switch takes part in the choice of the node's callback, so nothing is refreshed
        // for the two solo messages.
        mSolo->handleMessage(engine::BoolAttributeProcessor::kValueMessage, arguments);
        break;
    case mixer_module_messages::kMutedBySoloInPlaceMessage:
        mSoloInPlace->handleMessage(engine::BoolAttributeProcessor::kValueMessage, arguments);
        break;
    case kVoiceCountMessage: ComponentNodeWithChildren::handleMessage(id, arguments); break;
    default: break;
    }
}

// The owner calls this each block, so an unchanged value returns at once. On a change the parts
// and sends are told first and the callback is refreshed last, because it depends on what they
// want by then. After the signal ends, the meter or the output delay can still keep the node
// running.
void MixerModuleNode::setHasSignal(bool value) noexcept VANTOR_NONBLOCKING
{
    if (value == mHasSignal)
        return;
    mHasSignal = value;
    if (mOutputDelay->isInputActive() != value)
        mOutputDelay->setInputActive(value);
    if (mVuMeter != nullptr)
        mVuMeter->setInputActive(0, value);
    for (engine::EngineNode* send : mSends)
        static_cast<SendModuleNode*>(send)->setHasSignal(value);
    setActivation(mVolume, value);
    setActivation(mPan, value);
    refreshAndNotifyParent();
}

bool MixerModuleNode::sendsWantCallback() const noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* send : mSends)
        if (wantsCallback(send))
            return true;
    return false;
}

bool MixerModuleNode::ownPartsWantCallback() const noexcept VANTOR_NONBLOCKING
{
    return mHasSignal || wantsCallback(mVuMeter) || wantsCallback(mOutputDelay.get());
}

// Without signal, one part or send that wants a callback is enough to run the whole strip. When
// none does, the empty callback takes the node out of processing.
engine::ProcessCallback MixerModuleNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (ownPartsWantCallback() || wantsCallback(mVolume) || wantsCallback(mPan) || wantsCallback(mMuteNode) ||
        sendsWantCallback())
        return engine::ProcessCallback::make<&MixerModuleNode::process>(this);
    return {};
}

// The parts run in the order of the data: a part runs after those whose outports it reads. Volume
// and pan come before the mixer, the mute value and both solo switches before the expression, the
// expression before the mute, and the mute before the output delay. The sends come last, as they
// read the mixer's output and the mute value of this same block. Moving a reader ahead of its
// source would give it stale data.
void MixerModuleNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mHasSignal) {
        if (mVolume != nullptr)
            (void)invoke(*mVolume, time);
        if (mPan != nullptr)
            (void)invoke(*mPan, time);
    }
    if (mMuteNode != nullptr)
        (void)invoke(*mMuteNode, time);
    (void)invoke(*mSolo, time);
    (void)invoke(*mSoloInPlace, time);
    (void)invoke(*mMixer, time);
    if (mVuMeter != nullptr)
        (void)invoke(*mVuMeter, time);
    if (mExtra != nullptr)
        (void)invoke(*mExtra, time);
    if (mExpression != nullptr)
        (void)invoke(*mExpression, time);
    (void)invoke(*mMute, time);
    (void)invoke(*mOutputDelay, time);
    for (engine::EngineNode* send : mSends)
        (void)invoke(*send, time);
}

// The node's own callback is refreshed first, because the mute processor's activation is then
// taken from it: active if the strip has a callback, inactive if not. Only a change at the mute
// value node leads to this.
void MixerModuleNode::childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING
{
    refreshAndNotifyParent();
    if (child != nullptr && child == mMuteNode)
        setActivation(mMute.get(), !processCallback().isEmpty());
}

// Volume and pan are not activated here; setHasSignal decides about them.
void MixerModuleNode::activate() noexcept VANTOR_NONBLOCKING
{
    ComponentNodeWithChildren::activate();
    mMute->activate();
    if (mVuMeter != nullptr)
        mVuMeter->activate();
}

void MixerModuleNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    ComponentNodeWithChildren::deactivate();
    if (mVuMeter != nullptr)
        mVuMeter->deactivate();
}

void MixerModuleNode::resetMeters() noexcept VANTOR_NONBLOCKING
{
    if (mVuMeter != nullptr)
        mVuMeter->reset();
}

void MixerModuleNode::attachSettingsNode()
{
    ComponentNodeWithChildren::attachSettingsNode();
    for (engine::EngineNode* send : mSends)
        send->attachSettingsNode();
    for (engine::EngineNode* part : {mVolume, mPan, mMuteNode})
        if (part != nullptr)
            part->attachSettingsNode();
}

// Clears the pointer and disconnects whatever reads the node's outport, so that no part reads a
// port that is going away. The mute value has several readers, the expression and every send,
// while nothing reads the meter, so there the pointer is enough. process and the wiring helpers
// accept null from then on.
void MixerModuleNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node == mVolume) {
        mVolume = nullptr;
        mMixer->connectInport(1, nullptr);
    } else if (&node == mPan) {
        mPan = nullptr;
        mMixer->connectInport(2, nullptr);
    } else if (&node == mMuteNode) {
        mMuteNode = nullptr;
        if (mExpression != nullptr)
            mExpression->connectInport(0, nullptr);
        for (engine::EngineNode* send : mSends)
            send->connectInport(2, nullptr);
    } else if (&node == mVuMeter) {
        mVuMeter = nullptr;
    }
    mMixer->refreshProcessCallback();
    if (mExpression != nullptr)
        mExpression->refreshProcessCallback();
    refreshAndNotifyParent();
}

SendModuleNode* MixerModuleNode::sendAt(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index < mSends.size() ? static_cast<SendModuleNode*>(mSends.at(index)) : nullptr;
}

// Unlike the container edits below, asking for an unknown index is allowed and gives null.
NodeChildContainerBase* MixerModuleNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == mixer_module_messages::kSendContainer ? &mSends : nullptr;
}

// Brings a new send up to the strip's present state. setHasSignal on the mixer tells the sends
// only when the value changes, so a send added while signal is running would otherwise not learn
// of it until the next change.
void MixerModuleNode::connectSend(SendModuleNode& send) noexcept VANTOR_NONBLOCKING
{
    send.connectInport(0, mInput);
    send.connectInport(1, mMixer->getOutport(0));
    send.connectInport(2, outportOf(mMuteNode));
    send.setHasSignal(mHasSignal);
    send.refreshProcessCallback();
}

void MixerModuleNode::insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                                          uint32_t position) noexcept VANTOR_NONBLOCKING
{
    checkContainer(containerIndex);
    mSends.insertChild(child, position);
    if (auto* send = dynamic_cast<SendModuleNode*>(child))
        connectSend(*send);
    refreshAndNotifyParent();
}

void MixerModuleNode::removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                                          uint32_t position) noexcept VANTOR_NONBLOCKING
{
    checkContainer(containerIndex);
    mSends.removeChild(child, position);
    // The send that left may have been the only part that wanted a callback.
    refreshAndNotifyParent();
}

void MixerModuleNode::clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    checkContainer(containerIndex);
    mSends.clear();
    refreshAndNotifyParent();
}

// ---- TrackMixerModuleNode

TrackMixerModuleNode::TrackMixerModuleNode(TrackMixerModule& module)
    : MixerModuleNode(module, true), mTrackModule(module)
{
}

// Runs before the base destructor deletes the mute value node, so no follower stays linked to this
// mixer. After onDispose the list is already empty.
TrackMixerModuleNode::~TrackMixerModuleNode()
{
    // Model thread, the subtree being torn down: unlink only, call no one.
    while (mFollowers != nullptr) {
        TrackMuteFollower* follower = mFollowers;
        mFollowers = follower->mNextFollower;
        follower->mNextFollower = nullptr;
        follower->mFollowed = nullptr;
    }
    // Only its own: a node another mixer took is that mixer's.
    if (mCrossfadeMode != nullptr && mCrossfadeMode->getEmbedder() == static_cast<engine::NodeEmbedder*>(this))
        deletePart(mCrossfadeMode);
}

// A follower is in one list at most, so it leaves its former track before it is put at the head
// here. One that is already linked is not linked twice, only told the present outport again.
void TrackMixerModuleNode::follow(TrackMuteFollower& follower) noexcept VANTOR_NONBLOCKING
{
    if (follower.mFollowed != this) {
        if (follower.mFollowed != nullptr)
            follower.mFollowed->unfollow(follower);
        follower.mFollowed = this;
        follower.mNextFollower = mFollowers;
        mFollowers = &follower;
    }
    follower.trackMuteChanged(outportOf(getMuteNode()));
}

void TrackMixerModuleNode::unfollow(TrackMuteFollower& follower) noexcept VANTOR_NONBLOCKING
{
    if (follower.mFollowed != this)
        return;
    // The walk holds the address of the link rather than the entry, so the head and later entries
    // are removed alike. In a list X, Y, Z, removing Y makes X's link point to Z; removing X makes
    // mFollowers point to Y.
    for (TrackMuteFollower** link = &mFollowers; *link != nullptr; link = &(*link)->mNextFollower) {
        if (*link == &follower) {
            *link = follower.mNextFollower;
            break;
        }
    }
    follower.mNextFollower = nullptr;
    follower.mFollowed = nullptr;
}

// The followers stay linked. The next link is read after the call, so trackMuteChanged must not
// unlink its follower here: the cleared link would end the walk before the rest were told.
void TrackMixerModuleNode::tellFollowers(engine::Outport* mute) noexcept VANTOR_NONBLOCKING
{
    for (TrackMuteFollower* follower = mFollowers; follower != nullptr; follower = follower->mNextFollower)
        follower->trackMuteChanged(mute);
}

// Each follower is taken off the list before it is told, so an unfollow made from within
// trackMuteChanged finds it unlinked and does nothing.
void TrackMixerModuleNode::releaseFollowers() noexcept VANTOR_NONBLOCKING
{
    while (mFollowers != nullptr) {
        TrackMuteFollower* follower = mFollowers;
        mFollowers = follower->mNextFollower;
        follower->mNextFollower = nullptr;
        follower->mFollowed = nullptr;
        follower->trackMuteChanged(nullptr);
    }
}

void TrackMixerModuleNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    // Done ahead of the base's disposal, so the followers drop the mute outport first.
    releaseFollowers();
    MixerModuleNode::onDispose();
}

void TrackMixerModuleNode::initialize()
{
    MixerModuleNode::initialize();
    releaseEmbedded(
        std::exchange(mCrossfadeMode, embed<engine::EngineNode>(mTrackModule.getCrossfadeMode(), *this, this)));
    // Inport 3 exists because the constructor asks for the mixer processor with crossfade mode.
    mixer().connectInport(3, outportOf(mCrossfadeMode));
    mixer().refreshProcessCallback();
    refreshProcessCallback();
}

void TrackMixerModuleNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // This id follows the base's 0 to 2, so it does not clash with them. A pack holding a null
    // pointer means no node, whereas a missing or empty pack is ignored.
    if (id != kCrossfadeModeMessage) {
        MixerModuleNode::handleMessage(id, arguments);
        return;
    }
    if (arguments != nullptr && arguments->getCount() > 0)
        takeCrossfadeMode(static_cast<engine::EngineNode*>(arguments->getPointer(0)));
}

// Handing over null lets go of the present node without taking another. The call to the former
// holder uses this, so it goes one level deep and no further.
void TrackMixerModuleNode::takeCrossfadeMode(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING
{
    if (node == mCrossfadeMode)
        return;
    // A node moved here from another track's mixer: that mixer lets go of it
    // first, so that it neither runs nor deletes it any more.
    if (node != nullptr)
        if (auto* holder = dynamic_cast<TrackMixerModuleNode*>(node->getEmbedder());
            holder != nullptr && holder != this)
            holder->takeCrossfadeMode(nullptr);
    // A deleted atom's node was disposed before this message and is gone
    // already; a moved one's stays its object's, and another mixer that
    // took it first keeps its hold.
    if (mCrossfadeMode != nullptr) {
        if (mCrossfadeMode->getEmbedder() == this)
            mCrossfadeMode->setEmbedder(nullptr);
        if (mCrossfadeMode->getParent() == this)
            mCrossfadeMode->setParent(nullptr);
    }
    mCrossfadeMode = node;
    if (mCrossfadeMode != nullptr) {
        mCrossfadeMode->setEmbedder(this);
        mCrossfadeMode->setParent(this);
        mCrossfadeMode->refreshProcessCallback();
    }
    // Replaces the former node's outport in any case; with no node, inport 3 is left unconnected.
    mixer().connectInport(3, outportOf(mCrossfadeMode));
    mixer().refreshProcessCallback();
    refreshAndNotifyParent();
}

// Until setSoloAsCueSource is called there is no expression: outport 2 is null and isMuteResultSet
// answers false.
void TrackMixerModuleNode::buildMuteExpression() {}

void TrackMixerModuleNode::setSoloAsCueSource(engine::Processable* source)
{
    if (source == nullptr) {
        // The base version is named explicitly, as the override in this class does nothing.
        MixerModuleNode::buildMuteExpression();
        return;
    }
    // An expression that already has four inports is kept and only its inport 3 is connected
    // again; a plain one has three and is replaced. For a muted channel with solo on (a = 1, b =
    // 1, c = 0), d = 0 gives (0 | 0) & 1 = 0, not muted, and d = 1 gives (0 | 1) & 1 = 1, muted.
    if (expression() == nullptr || expression()->getInportCount() != 4)
        makeExpression(4, "(!b|d)&(a|c)");
    expression()->connectInport(3, source->getOutport(0));
    expression()->refreshProcessCallback();
}

bool TrackMixerModuleNode::isMuteResultSet() const noexcept VANTOR_NONBLOCKING
{
    const engine::BoolExpressionProcessor* decision = expression();
    if (decision == nullptr)
        return false;
    const auto* events = static_cast<const engine::EventBuffer<engine::BoolEvent>*>(
        const_cast<engine::BoolExpressionProcessor*>(decision)->getOutport(0)->resolveBuffer());
    // A block without events means the decision did not change in it, so the expression's held
    // output value is the answer.
    if (events == nullptr || events->getCount() == 0)
        return decision->outputValue();
    // Later events in the same buffer are not looked at: with 1 followed by 0, the answer is true.
    return events->eventAt(0)->value != 0;
}

// The value nodes are left out, so a silent track does not run merely because its volume, pan,
// mute or crossfade mode node wants a callback.
engine::ProcessCallback TrackMixerModuleNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (ownPartsWantCallback() || sendsWantCallback())
        return engine::ProcessCallback::make<&TrackMixerModuleNode::processTrack>(this);
    return {};
}

void TrackMixerModuleNode::processTrack(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Ahead of the shared step, because the mixer processor reads this node's outport at inport 3.
    if (mCrossfadeMode != nullptr)
        (void)invoke(*mCrossfadeMode, time);
    process(time);
}

void TrackMixerModuleNode::attachSettingsNode()
{
    MixerModuleNode::attachSettingsNode();
    if (mCrossfadeMode != nullptr)
        mCrossfadeMode->attachSettingsNode();
}

// The crossfade mode node is known only to this class, so it is dealt with here; the others go on
// to the base. Followers told of a disposed mute value stay linked, as the track mixer itself
// lives on.
void TrackMixerModuleNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node != mCrossfadeMode) {
        if (&node == getMuteNode())
            tellFollowers(nullptr); // before the value's port is freed
        MixerModuleNode::embeddedNodeDisposed(node);
        return;
    }
    mCrossfadeMode = nullptr;
    mixer().connectInport(3, nullptr);
    mixer().refreshProcessCallback();
    refreshAndNotifyParent();
}

} // namespace zrv::core
