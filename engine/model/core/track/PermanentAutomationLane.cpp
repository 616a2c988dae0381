/*
 * Tells the lane node which timeline to follow and which value atom to drive. Both setters store a
 * changed target through the base class and then post a message, whether or not it changed. The
 * atom's message is built in sendValueAtom, which setValueAtom shares with the notice that a weak
 * target was forgotten. It carries the atom's node together with a chain which that node creates.
 */
#include "engine/model/core/track/PermanentAutomationLane.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/timeline/ArrangementAutomationTimeline.h"
#include "engine/nodes/values/AutomationLaneNode.h"
#include "engine/nodes/values/ValueAtomNode.h"

#include "engine/graph/NodeOwner.h"

#include <memory>

namespace zrv::core {

engine::EngineNodePtr PermanentAutomationLane::createNode() { return std::make_unique<AutomationLaneNode>(this); }

void PermanentAutomationLane::setArrangementTrackAutomationTimeline(::zrv::core::ArrangementAutomationTimeline* target)
{
    if (target != getArrangementTrackAutomationTimeline())
        PermanentAutomationLaneBase::setArrangementTrackAutomationTimeline(target);
    if (!getNode())
        return;
    // A timeline class without an engine object has no node to pass.
    auto* owner = dynamic_cast<engine::NodeOwner*>(target);
    // A null target or one that is no node owner sends null, which replaces the earlier timeline
    // instead of leaving it in place.
    sendMessageToNode(automation_lane_messages::kTimelineMessage,
                      engine::Arguments::makeObject(owner ? owner->provideNode() : nullptr));
}

void PermanentAutomationLane::setValueAtom(::zrv::core::ValueAtom* target)
{
    if (target != getValueAtom())
        PermanentAutomationLaneBase::setValueAtom(target);
    sendValueAtom(target);
}

void PermanentAutomationLane::onWeakTargetForgotten(ostrel::core::Relationship* relationship,
                                                    ostrel::core::ModelObject* target, int64_t index)
{
    PermanentAutomationLaneBase::onWeakTargetForgotten(relationship, target, index);
    // The notice can concern other relationships of this object, so only the one for the value
    // atom unbinds the node.
    if (relationship == &mValueAtom)
        sendValueAtom(nullptr);
}

void PermanentAutomationLane::sendValueAtom(::zrv::core::ValueAtom* atom)
{
    if (!getNode())
        return;
    // Uses getNode, not provideNode as for the timeline: an atom without a node isn't given one
    // here, and the message then carries a null node and no chain.
    engine::EngineNode* node = atom != nullptr ? atom->getNode() : nullptr;
    auto* valueNode = dynamic_cast<ValueAtomNode*>(node);
    // The chain is made here, where the message is prepared; the lane node
    // takes it from the pack and hands back the one it replaces.
    std::unique_ptr<AutomationLaneSequencerChainBase> chain;
    if (valueNode != nullptr) {
        // made owns the new chain until the cast succeeds. If the chain is of another kind, made
        // deletes it at the end of the block and the message goes out without one.
        std::unique_ptr<ValueAutomationChain> made(valueNode->createAutomationChain());
        if (auto* laneChain = dynamic_cast<AutomationLaneSequencerChainBase*>(made.get())) {
            // Ownership moves to chain: without this release, both pointers would delete the same
            // object.
            made.release();
            chain.reset(laneChain);
        }
    }
    sendMessageToNode(automation_lane_messages::kValueAtomMessage,
                      std::make_unique<AutomationLaneNode::LaneChainArguments>(node, std::move(chain)));
}

} // namespace zrv::core
