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
    // The owner is read back from the list by index, so the base insert has to come first; before
    // it, index names the event being pushed back or lies past the end.
    edit.added(itemOwner(mEvents, index), index);
}

void EventTimeline::removeEvent(TemporalEvent* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, 0);
    // Done before the base call, while index still names the leaving event. When there is no owner
    // the row is left alone, but the event is still removed from the list.
    if (engine::NodeOwner* owner = itemOwner(mEvents, index))
        edit.removing(owner, index);
    EventTimelineBase::removeEvent(item, index, deleted);
}

void EventTimeline::removeAllEvents()
{
    ChildNodeEdit edit(*this, 0);
    // Clears the row before the list lets go of its events.
    edit.clearing();
    EventTimelineBase::removeAllEvents();
}

void EventTimeline::setEngineSharedMemoryHelper(EngineSharedMemoryHelper* target)
{
    // Must come first: provideHelperNode reads the stored target, so an earlier call would send
    // the previous helper's node.
    EventTimelineBase::setEngineSharedMemoryHelper(target);
    // sendMessageToNode would send nothing anyway, but its argument is evaluated first and would
    // make a helper node that nobody needs yet. A later createNode asks for it itself.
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

engine::EngineNodePtr NoteClipEventTimeline::createNode()
{
    // The node receives a pointer to this timeline's events relationship, not a list of event
    // nodes. The other event kinds below are built from the same inputs and differ in the node
    // class.
    return std::make_unique<ClipEventTimelineNode>(this, &eventsRelationship(), provideHelperNode());
}

engine::EngineNodePtr OnsetEventTimeline::createNode()
{
    // The lookup id is read once, at creation. It is the same id by which note clip content
    // timelines find the onset timeline of an audio event.
    return std::make_unique<OnsetEventTimelineNode>(this, &eventsRelationship(), provideHelperNode(),
                                                    getEngineLookupId());
}

engine::EngineNodePtr FloatAutomationEventTimeline::createNode()
{
    return std::make_unique<FloatAutomationEventTimelineNode>(this, &eventsRelationship(), provideHelperNode());
}

engine::EngineNodePtr IntegerAutomationEventTimeline::createNode()
{
    return std::make_unique<IntegerAutomationEventTimelineNode>(this, &eventsRelationship(), provideHelperNode());
}

engine::EngineNodePtr EnumAutomationEventTimeline::createNode()
{
    return std::make_unique<EnumAutomationEventTimelineNode>(this, &eventsRelationship(), provideHelperNode());
}

engine::EngineNodePtr BoolAutomationEventTimeline::createNode()
{
    return std::make_unique<BoolAutomationEventTimelineNode>(this, &eventsRelationship(), provideHelperNode());
}

engine::EngineNodePtr TimeSignatureTimeline::createNode()
{
    return std::make_unique<TimeSignatureTimelineNode>(this, &eventsRelationship(), provideHelperNode());
}

// ---- cue markers

void CueMarkerTimeline::applyIsLoopEnabled(bool value)
{
    // Stored before it is sent, since the createNode of both cue marker kinds below reads the
    // switch back through getIsLoopEnabled.
    CueMarkerTimelineBase::applyIsLoopEnabled(value);
    sendMessageToNode(CueMarkerTimelineNode::kLoopEnabledMessage, engine::Arguments::makeBool(value));
}

engine::EngineNode* CueMarkerTimeline::provideLoopRegionNode() const { return provideNodeOf(mLoopRegion.getTarget()); }

engine::EngineNodePtr ArrangementCueMarkerTimeline::createNode()
{
    return std::make_unique<CueMarkerTimelineNode>(this, &eventsRelationship(), provideHelperNode(), getIsLoopEnabled(),
                                                   provideLoopRegionNode());
}

engine::EngineNodePtr ClipCueMarkerTimeline::createNode()
{
    // The loop region, start and stop markers are each optional, and a missing one arrives as
    // null. The two markers are adjacent arguments obtained in the same way, so take care to keep
    // start before stop.
    return std::make_unique<ClipCueMarkerTimelineNode>(
        this, &eventsRelationship(), provideHelperNode(), getIsLoopEnabled(), provideLoopRegionNode(),
        provideNodeOf(mStartMarker.getTarget()), provideNodeOf(mStopMarker.getTarget()));
}

// ---- TrackTimeline

engine::EngineNodePtr TrackTimeline::createNode()
{
    // Passes the clip timeline's owner rather than its node, unlike the recipes above, so this
    // call does not itself ask for that node to be made.
    return std::make_unique<TrackTimelineNode>(this, ownerOf(mClipTimeline.getTarget()));
}

} // namespace zrv::core
