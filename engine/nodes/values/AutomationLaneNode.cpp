/*
 * Keeps a target node, the chain built for it and the timeline that chain plays in step across two
 * threads. On the model thread, binding builds a chain and marks it pending; attach later puts it
 * into the target on the audio thread. Messages rebind on the audio thread by swapping pointers. A
 * held chain counts as usable only while mChainFor equals mTarget, so a chain left over from an
 * earlier target is never attached to a new one.
 */
#include "engine/nodes/values/AutomationLaneNode.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/timeline/ArrangementAutomationTimeline.h"
#include "engine/model/core/track/PermanentAutomationLane.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/values/ValueAtomNode.h"

#include "engine/graph/NodeOwner.h"

#include <utility>

namespace zrv::core {

namespace {

// The chain the node makes, as a lane chain; one of another kind is
// dropped.
std::unique_ptr<AutomationLaneSequencerChainBase> chainOf(ValueAtomNode& node)
{
    std::unique_ptr<ValueAutomationChain> made(node.createAutomationChain());
    if (auto* chain = dynamic_cast<AutomationLaneSequencerChainBase*>(made.get())) {
        // Ownership is given up only after the cast succeeds; on failure made still owns the chain
        // and frees it.
        made.release();
        return std::unique_ptr<AutomationLaneSequencerChainBase>(chain);
    }
    return nullptr;
}

} // namespace

AutomationLaneNode::LaneChainArguments::LaneChainArguments(engine::EngineNode* node,
                                                           std::unique_ptr<AutomationLaneSequencerChainBase> made)
    : chain(std::move(made))
{
    // The node must be slot 0, where handleMessage reads it back.
    addObject(node);
}

AutomationLaneNode::LaneChainArguments::~LaneChainArguments() = default;

AutomationLaneNode::AutomationLaneNode(PermanentAutomationLane* lane) noexcept : EngineObjectNode(lane), mLane(lane) {}

AutomationLaneNode::~AutomationLaneNode() = default;

void AutomationLaneNode::initialize()
{
    EngineObjectNode::initialize();
    if (mLane == nullptr)
        return;
    AutomationTimelineNode* timeline = nullptr;
    if (auto* owner = dynamic_cast<engine::NodeOwner*>(mLane->getArrangementTrackAutomationTimeline()))
        timeline = dynamic_cast<AutomationTimelineNode*>(owner->provideNode());
    ValueAtom* atom = mLane->getValueAtom();
    bind(timeline, atom != nullptr ? dynamic_cast<ValueAtomNode*>(atom->getNode()) : nullptr);
}

void AutomationLaneNode::bind(AutomationTimelineNode* timeline, ValueAtomNode* target)
{
    // Kept even without a target, so that a chain built later by documentAttached still gets the
    // timeline.
    mTimeline = timeline;
    mTarget = target;
    if (mTarget == nullptr)
        return;
    takeNewChain();
}

void AutomationLaneNode::documentAttached()
{
    if (mTarget != nullptr || mLane == nullptr)
        return;
    ValueAtom* atom = mLane->getValueAtom();
    auto* node = atom != nullptr ? dynamic_cast<ValueAtomNode*>(atom->getNode()) : nullptr;
    if (node == nullptr)
        return;
    mTarget = node;
    takeNewChain();
}

void AutomationLaneNode::resolveReferences()
{
    EngineObjectNode::resolveReferences();
    // Second chance for a lane whose value atom had no node yet during initialize.
    documentAttached();
}

void AutomationLaneNode::takeNewChain()
{
    std::unique_ptr<AutomationLaneSequencerChainBase> chain = chainOf(*mTarget);
    if (mChain != nullptr)
        mChain->releaseSources();
    // Destroys the old chain, so its sources are released first.
    mChain = std::move(chain);
    mChainFor = mChain != nullptr ? mTarget : nullptr;
    // The target may be running: the chain is installed on the audio thread.
    mAttachPending = true;
    if (mChain != nullptr)
        mChain->setArrangementSource(mTimeline);
}

void AutomationLaneNode::attach() noexcept VANTOR_NONBLOCKING
{
    // Cleared before the early returns, so a lane with no target or no chain does not stay
    // pending.
    mAttachPending = false;
    if (mTarget == nullptr)
        return;
    AutomationLaneSequencerChainBase* chain = getChain();
    // Without a chain of its own the lane leaves the target's chain alone.
    if (chain == nullptr)
        return;
    mTarget->attachAutomationChain(chain);
    chain->setArrangementSource(mTimeline);
    chain->refreshProcessCallback();
}

void AutomationLaneNode::detachOwnChain() noexcept VANTOR_NONBLOCKING
{
    if (mTarget == nullptr || mChain == nullptr)
        return;
    // Compares identity, because another lane may have attached its own chain to the same target
    // since.
    if (mTarget->getAutomationChain() == static_cast<ValueAutomationChain*>(mChain.get()))
        mTarget->detachAutomationChain();
}

void AutomationLaneNode::unbindTarget() noexcept VANTOR_NONBLOCKING { detachOwnChain(); }

void AutomationLaneNode::applyValueNode(
    ValueAtomNode* node, std::unique_ptr<AutomationLaneSequencerChainBase>* chain) noexcept VANTOR_NONBLOCKING
{
    // Must run before mTarget changes, since it needs the old target and the old chain.
    if (mTarget != node || node == nullptr)
        detachOwnChain();
    mTarget = node;
    const bool fresh = chain != nullptr && *chain != nullptr;
    // Example: the lane holds chain a for node A. Node B with chain b leaves b held and a in the
    // pack. Node B with an empty pack leaves no chain held. Node A with an empty pack skips both
    // branches, and attach installs a again.
    if (chain != nullptr && (fresh || node != mChainFor)) {
        // The replaced chain goes back in the pack.
        if (mChain != nullptr)
            mChain->releaseSources();
        // A swap, not a move assignment, which would delete the old chain on this thread.
        std::swap(mChain, *chain);
        mChainFor = fresh ? node : nullptr;
    } else if (mChain != nullptr && node != mChainFor) {
        // No pack to carry it: it stays, idle, until the node goes.
        mChain->releaseSources();
    }
    if (node == nullptr)
        return;
    attach();
}

void AutomationLaneNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    switch (id) {
    case automation_lane_messages::kTimelineMessage:
        if (arguments == nullptr || arguments->getCount() < 1)
            return;
        // A null pointer or a node of another kind both mean no timeline, whereas a missing or
        // empty pack changes nothing.
        mTimeline = dynamic_cast<AutomationTimelineNode*>(static_cast<engine::EngineNode*>(arguments->getPointer(0)));
        if (AutomationLaneSequencerChainBase* chain = getChain()) {
            chain->changeArrangementSource(mTimeline);
            chain->refreshProcessCallback();
        }
        return;
    case automation_lane_messages::kValueAtomMessage: {
        if (arguments == nullptr || arguments->getCount() < 1)
            return;
        auto* node = dynamic_cast<ValueAtomNode*>(static_cast<engine::EngineNode*>(arguments->getPointer(0)));
        // A plain pack gives null here, so a chain held for another node stays with the lane,
        // idle.
        auto* pack = dynamic_cast<LaneChainArguments*>(arguments);
        applyValueNode(node, pack != nullptr ? &pack->chain : nullptr);
        return;
    }
    default: EngineObjectNode::handleMessage(id, arguments); return;
    }
}

void AutomationLaneNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    // Comes before mTarget is cleared, because the detach needs it.
    unbindTarget();
    mTarget = nullptr;
    if (mChain != nullptr)
        mChain->releaseSources();
    EngineObjectNode::onDispose();
}

} // namespace zrv::core
