/*
 * Passes the steps of a block, begin, clip and arrangement events, and end, to the one attached
 * lane. Each step asks sequencedLane() again and does nothing when it returns null, so no state
 * about the lane is kept here beyond the pointer. The lane must therefore not be swapped within a
 * block, or one lane would be prepared and another ended.
 */
#include "engine/nodes/values/TransportAutomationLanesProcessor.h"

#include "engine/nodes/values/AutomationLaneNode.h"

namespace zrv::core {

TransportAutomationLanesProcessor::~TransportAutomationLanesProcessor() = default;

AutomationLaneNode* TransportAutomationLanesProcessor::sequencedLane() const noexcept VANTOR_NONBLOCKING
{
    // A lane without a chain counts as absent, so the callers need just one null test.
    return mLane != nullptr && mLane->getChain() != nullptr ? mLane : nullptr;
}

void TransportAutomationLanesProcessor::beginLanes(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (AutomationLaneNode* lane = sequencedLane())
        prepareLane(time, *lane);
}

void TransportAutomationLanesProcessor::onClipEvent(int32_t time, int64_t position, ClipContentTimelineNode* container,
                                                    int64_t startPosition, int32_t kind,
                                                    bool fromArrangement) noexcept VANTOR_NONBLOCKING
{
    if (AutomationLaneNode* lane = sequencedLane())
        routeClipEvent(*lane, time, position, container, startPosition, kind, fromArrangement);
}

void TransportAutomationLanesProcessor::onArrangementEvent(int32_t time, int64_t position, int64_t startPosition,
                                                           int32_t kind) noexcept VANTOR_NONBLOCKING
{
    if (AutomationLaneNode* lane = sequencedLane())
        routeArrangementEvent(*lane, time, position, startPosition, kind);
}

void TransportAutomationLanesProcessor::endLanes(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (AutomationLaneNode* lane = sequencedLane())
        endLane(time, *lane);
}

} // namespace zrv::core
