/*
 * Runs a delay, a multiplier and a mute processor as one chain inside a single process callback,
 * fed by whichever tap mPreFader selects. process invokes the callbacks the processors hold, so
 * code that rewires a processor or changes its state refreshes that callback afterwards.
 * mHasSignal decides whether the amount node runs and, together with the delay's own callback,
 * whether this node runs at all. initialize makes the two embedded nodes and the wiring, and the
 * mixer's taps arrive later through connectInport.
 */
#include "engine/nodes/tracks/SendModuleNode.h"

#include "engine/nodes/devices/DeviceNodeSupport.h"
#include "engine/nodes/routing/IoBusNodes.h"

#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/track/SendModule.h"

#include "zorva_core/SendValueAtom.h"

#include "engine/graph/Arguments.h"

#include <utility>

namespace zrv::core {

namespace {

constexpr uint32_t kMonoCode = 0;
constexpr uint32_t kStereoCode = 1;
constexpr uint32_t kBoolCode = 25;

bool invoke(const engine::Processable& p, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::invoke(p.processCallback(), time);
}

} // namespace

// The first list of each processor gives its inports in index order: inport 0 takes the stereo
// signal, inport 1 the mono amount or the Bool mute value. The wiring in initialize and
// connectInport depends on that order.
SendModuleNode::SendModuleNode(SendModule& send)
    : ComponentNodeWithChildren(&send),
      mSend(send),
      mMute(makeOwnedProcessor<engine::MuteProcessor>({kStereoCode, kBoolCode}, {kStereoCode})),
      mMultiplier(makeOwnedProcessor<engine::MultiplicationProcessor21>({kStereoCode, kMonoCode}, {kStereoCode})),
      mInputDelay(makeOwnedProcessor<engine::FixedDelayProcessor>({kStereoCode}, {kStereoCode}))
{
}

SendModuleNode::~SendModuleNode()
{
    // Either pointer may be null, because there was no node or because embeddedNodeDisposed
    // cleared it; deleting null does nothing.
    delete mOutputNode;
    delete mAmount;
}

void SendModuleNode::initialize()
{
    ComponentNodeWithChildren::initialize();
    // std::exchange stores the new node before the previous one goes to releaseEmbedded, so the
    // member does not keep pointing at a node being released. On the first call the previous one
    // is null.
    releaseEmbedded(std::exchange(mAmount, embed<engine::EngineNode>(mSend.getSendAmount(), *this, this)));
    releaseEmbedded(std::exchange(mOutputNode, embed<AudioSourceNode>(mSend.getSendOutput(), *this, nullptr)));
    if (mOutputNode != nullptr)
        mOutputNode->setOutput(mMute->getOutport(0));
    mPreFader = mSend.getPreFaderResult();
    // The delay starts from the model's present value; later changes come as
    // kOutputAlignmentDelayMessage.
    mInputDelay->prepareDelay(mSend.getOutputAlignmentCompensationDelay());

    // The delay's own inport is left open here, and reconnectTap connects it once there is a tap.
    mMultiplier->connectInport(0, mInputDelay->getOutport(0));
    mMultiplier->connectInport(1, mAmount != nullptr ? mAmount->getOutport(0) : nullptr);
    mMute->connectInport(0, mMultiplier->getOutport(0));
    mMultiplier->setParent(this);
    mMute->setParent(this);
    mInputDelay->setParent(this);
    if (mAmount != nullptr) {
        mAmount->refreshProcessCallback();
        // Matches mHasSignal, which starts false: setHasSignal(true) activates the amount node
        // later.
        mAmount->deactivate();
    }
    if (mOutputNode != nullptr)
        mOutputNode->refreshProcessCallback();
    // Comes after the wiring because getProcessCallback looks at the input delay's callback.
    refreshProcessCallback();
}

engine::Outport* SendModuleNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? mMute->getOutport(0) : nullptr;
}

void SendModuleNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case 0: mPreFaderTap = source; break;
    case 1: mPostFaderTap = source; break;
    case 2:
        // A new mute value changes neither tap, so the reconnectTap call below then just refreshes
        // the callbacks.
        mMute->connectInport(1, source);
        mMute->refreshProcessCallback();
        break;
    default: return;
    }
    reconnectTap();
}

void SendModuleNode::reconnectTap() noexcept VANTOR_NONBLOCKING
{
    engine::Outport* tap = mPreFader ? mPreFaderTap : mPostFaderTap;
    // Connects on a real change alone. With mPreFader false, a new pre-fader tap is stored in
    // mPreFaderTap but reaches the delay when mPreFader turns true.
    if (tap != nullptr && tap != mTapInUse) {
        mTapInUse = tap;
        mInputDelay->connectInport(0, tap);
    }
    mInputDelay->refreshProcessCallback();
    mMultiplier->refreshProcessCallback();
    mMute->refreshProcessCallback();
}

void SendModuleNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Both of the node's own messages read argument 0, so an empty pack ends here; the voice count
    // message is still passed on without arguments.
    if (arguments == nullptr || arguments->getCount() == 0) {
        if (id == kVoiceCountMessage)
            ComponentNodeWithChildren::handleMessage(id, arguments);
        return;
    }
    if (id == send_module_messages::kPreFaderMessage) {
        mPreFader = arguments->getBool(0);
        reconnectTap();
    } else if (id == send_module_messages::kOutputAlignmentDelayMessage) {
        mInputDelay->handleMessage(engine::FixedDelayProcessor::kDelayMessage, arguments);
        // The delay's callback is refreshed before the node's, since getProcessCallback tests it
        // to choose between running and idling.
        mInputDelay->refreshProcessCallback();
        refreshAndNotifyParent();
    } else if (id == kVoiceCountMessage) {
        ComponentNodeWithChildren::handleMessage(id, arguments);
    }
}

void SendModuleNode::setHasSignal(bool value) noexcept VANTOR_NONBLOCKING
{
    // Compared with the delay's own flag and placed before the early return, so the delay is
    // brought in line even when mHasSignal already equals value.
    if (mInputDelay->isInputActive() != value)
        mInputDelay->setInputActive(value);
    if (value == mHasSignal)
        return;
    mHasSignal = value;
    if (mAmount != nullptr) {
        if (value && !mAmount->isActive())
            mAmount->activate();
        else if (!value && mAmount->isActive())
            mAmount->deactivate();
    }
    refreshAndNotifyParent();
}

engine::ProcessCallback SendModuleNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // When the signal stops while the delay still has a callback, the node goes on running. Once
    // that callback is empty too, the node returns an empty one and drops out.
    if (mHasSignal || !mInputDelay->processCallback().isEmpty())
        return engine::ProcessCallback::make<&SendModuleNode::process>(this);
    return {};
}

void SendModuleNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // The amount node goes first because the multiplier reads its outport in this same block.
    // Without signal it is skipped, while the three processors still run to empty the delay.
    if (mHasSignal && mAmount != nullptr)
        (void)invoke(*mAmount, time);
    (void)invoke(*mInputDelay, time);
    (void)invoke(*mMultiplier, time);
    (void)invoke(*mMute, time);
    if (!mHasSignal) {
        // The delay line may have drained in this block.
        mInputDelay->refreshProcessCallback();
        refreshAndNotifyParent();
    }
}

void SendModuleNode::activate() noexcept VANTOR_NONBLOCKING
{
    ComponentNodeWithChildren::activate();
    // Without signal the amount node stays inactive here, and setHasSignal activates it when
    // signal arrives. deactivate applies the same test and takes the processors in reverse order.
    if (mHasSignal && mAmount != nullptr)
        mAmount->activate();
    mInputDelay->activate();
    mMultiplier->activate();
    mMute->activate();
}

void SendModuleNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    mMute->deactivate();
    mMultiplier->deactivate();
    mInputDelay->deactivate();
    if (mHasSignal && mAmount != nullptr)
        mAmount->deactivate();
    ComponentNodeWithChildren::deactivate();
}

void SendModuleNode::attachSettingsNode()
{
    ComponentNodeWithChildren::attachSettingsNode();
    if (mAmount != nullptr)
        mAmount->attachSettingsNode();
    if (mOutputNode != nullptr)
        mOutputNode->attachSettingsNode();
}

void SendModuleNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node == mAmount) {
        // Clearing the pointer keeps process and the destructor away from the disposed node, and
        // the multiplier is disconnected so that it no longer reads that node's outport.
        mAmount = nullptr;
        mMultiplier->connectInport(1, nullptr);
        mMultiplier->refreshProcessCallback();
    } else if (&node == mOutputNode) {
        mOutputNode = nullptr;
    }
    refreshAndNotifyParent();
}

} // namespace zrv::core
