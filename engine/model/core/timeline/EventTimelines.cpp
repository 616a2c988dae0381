// The engine classes of the event timelines, the cue-marker timelines and
// the track timeline, and the nodes they make (TimelineNodes.h).
#include "engine/model/core/timeline/ArrangementCueMarkerTimeline.h"
#include "engine/model/core/timeline/BoolAutomationEventTimeline.h"
#include "engine/model/core/timeline/ClipCueMarkerTimeline.h"
#include "engine/model/core/timeline/CueMarkerTimeline.h"
#include "engine/model/core/timeline/EnumAutomationEventTimeline.h"
#include "engine/model/core/timeline/EventTimeline.h"
#include "engine/model/core/timeline/FloatAutomationEventTimeline.h"
#include "engine/model/core/timeline/IntegerAutomationEventTimeline.h"
#include "engine/model/core/timeline/NoteClipEventTimeline.h"
#include "engine/model/core/timeline/OnsetEventTimeline.h"
#include "engine/model/core/timeline/TimeSignatureTimeline.h"
#include "engine/model/core/timeline/TimelineRecipes.h"
#include "engine/model/core/timeline/TrackTimeline.h"

#include "engine/model/core/ChildNodeEdit.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"

#include "engine/graph/Arguments.h"

namespace zrv::core {

using namespace timeline_recipes;

// ---- EventTimeline

void EventTimeline::insertEvent(TemporalEvent* item, uint64_t index)
{
    ChildNodeEdit edit(*this, 0);
    EventTimelineBase::insertEvent(item, index);
    edit.added(itemOwner(mEvents, index), index);
}

void EventTimeline::removeEvent(TemporalEvent* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, 0);
    if (engine::NodeOwner* owner = itemOwner(mEvents, index))
        edit.removing(owner, index);
    EventTimelineBase::removeEvent(item, index, deleted);
}

void EventTimeline::removeAllEvents()
{
    ChildNodeEdit edit(*this, 0);
    edit.clearing();
    EventTimelineBase::removeAllEvents();
}

void EventTimeline::setEngineSharedMemoryHelper(EngineSharedMemoryHelper* target)
{
    EventTimelineBase::setEngineSharedMemoryHelper(target);
    if (!getNode())
        return;
    sendMessageToNode(EventTimelineNode::kSharedMemoryHelperMessage,
                      engine::Arguments::makeObject(provideHelperNode()));
}

EngineSharedMemoryHelperNode* EventTimeline::provideHelperNode() const
{
    return provideNodeAs<EngineSharedMemoryHelperNode>(mEngineSharedMemoryHelper);
}

// ---- the kinds

engine::EngineNode* NoteClipEventTimeline::createNode()
{
    return new ClipEventTimelineNode(this, &eventsRelationship(), provideHelperNode());
}

engine::EngineNode* OnsetEventTimeline::createNode()
{
    return new OnsetEventTimelineNode(this, &eventsRelationship(), provideHelperNode(), getEngineLookupId());
}

engine::EngineNode* FloatAutomationEventTimeline::createNode()
{
    return new FloatAutomationEventTimelineNode(this, &eventsRelationship(), provideHelperNode());
}

engine::EngineNode* IntegerAutomationEventTimeline::createNode()
{
    return new IntegerAutomationEventTimelineNode(this, &eventsRelationship(), provideHelperNode());
}

engine::EngineNode* EnumAutomationEventTimeline::createNode()
{
    return new EnumAutomationEventTimelineNode(this, &eventsRelationship(), provideHelperNode());
}

engine::EngineNode* BoolAutomationEventTimeline::createNode()
{
    return new BoolAutomationEventTimelineNode(this, &eventsRelationship(), provideHelperNode());
}

engine::EngineNode* TimeSignatureTimeline::createNode()
{
    return new TimeSignatureTimelineNode(this, &eventsRelationship(), provideHelperNode());
}

// ---- cue markers

void CueMarkerTimeline::applyIsLoopEnabled(bool value)
{
    CueMarkerTimelineBase::applyIsLoopEnabled(value);
    sendMessageToNode(CueMarkerTimelineNode::kLoopEnabledMessage, engine::Arguments::makeBool(value));
}

engine::EngineNode* CueMarkerTimeline::provideLoopRegionNode() const { return provideNodeOf(mLoopRegion.getTarget()); }

engine::EngineNode* ArrangementCueMarkerTimeline::createNode()
{
    return new CueMarkerTimelineNode(this, &eventsRelationship(), provideHelperNode(), getIsLoopEnabled(),
                                     provideLoopRegionNode());
}

engine::EngineNode* ClipCueMarkerTimeline::createNode()
{
    return new ClipCueMarkerTimelineNode(this, &eventsRelationship(), provideHelperNode(), getIsLoopEnabled(),
                                         provideLoopRegionNode(), provideNodeOf(mStartMarker.getTarget()),
                                         provideNodeOf(mStopMarker.getTarget()));
}

// ---- TrackTimeline

engine::EngineNode* TrackTimeline::createNode()
{
    return new TrackTimelineNode(this, ownerOf(mClipTimeline.getTarget()));
}

} // namespace zrv::core
