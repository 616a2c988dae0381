/*
 * Keeps the children of one node in step with the model's list of timelines, by two routes. When
 * the node is initialised it fills its container from the timelines already in the list; later
 * changes go through a ChildNodeEdit opened before the list is touched. Both routes name
 * kTimelineContainer, the one container the node exposes.
 */
#include "engine/model/core/sampling/SharedOnsetTimelines.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "zorva_core/Timeline.h"

namespace zrv::core {

engine::EngineNodePtr SharedOnsetTimelines::createNode() { return std::make_unique<SharedOnsetTimelinesNode>(this); }

void SharedOnsetTimelines::insertTimeline(Timeline* item, uint64_t index)
{
    ChildNodeEdit edit(*this, kTimelineContainer);
    SharedOnsetTimelinesBase::insertTimeline(item, index);
    edit.added(item, index);
}

void SharedOnsetTimelines::removeTimeline(Timeline* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, kTimelineContainer);
    // The timeline can only be fetched while the list still holds it; an index past the end skips
    // the edit call.
    if (index < getTimelineCount())
        edit.removing(getTimeline(index), index);
    SharedOnsetTimelinesBase::removeTimeline(item, index, deleted);
}

void SharedOnsetTimelines::removeAllTimelines()
{
    ChildNodeEdit edit(*this, kTimelineContainer);
    edit.clearing();
    SharedOnsetTimelinesBase::removeAllTimelines();
}

SharedOnsetTimelinesNode::SharedOnsetTimelinesNode(SharedOnsetTimelines* timelines) noexcept
    : ComponentNodeWithChildren(timelines), mTimelines(timelines)
{
}

void SharedOnsetTimelinesNode::initialize()
{
    ComponentNodeWithChildren::initialize();
    // Timelines inserted before this node existed had no node to join, so they are picked up here.
    addChildrenFromRelationship(SharedOnsetTimelines::kTimelineContainer, mTimelines->timelinesRelationship());
}

NodeChildContainerBase* SharedOnsetTimelinesNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // Null for an index other than 0.
    return index == SharedOnsetTimelines::kTimelineContainer ? &mTimelineNodes : nullptr;
}

bool SharedOnsetTimelinesNode::adoptsChildrenOf(uint32_t containerIndex, engine::EngineNode*,
                                                uint32_t) noexcept VANTOR_NONBLOCKING
{
    return containerIndex == SharedOnsetTimelines::kTimelineContainer;
}

} // namespace zrv::core
