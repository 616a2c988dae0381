/*
 * Stores time and duration changes in the model and passes them on to the event's node, and builds
 * the nodes of four event classes. Each createNode here takes its start values from the virtual
 * eventTiming, so a class that overrides it gives its node a duration without further work. The
 * setters store through the base class before they post.
 */
#include "engine/model/core/events/TemporalEvent.h"

#include "engine/model/core/events/CueMarker.h"
#include "engine/model/core/events/EnduringEvent.h"
#include "engine/model/core/events/LoopRegion.h"
#include "engine/model/core/events/OnsetEvent.h"
#include "engine/model/core/events/SimpleMarkerEvent.h"

#include "engine/nodes/events/EventNodes.h"

#include "engine/graph/Arguments.h"

namespace zrv::core {

void TemporalEvent::applyTime(double value)
{
    TemporalEventBase::applyTime(value);
    sendMessageToNode(EventNode::kTimeMessage, engine::Arguments::makeDouble(value));
}

EventTiming TemporalEvent::eventTiming() const { return {getTime(), 0.0}; }

void EnduringEvent::applyDuration(double value)
{
    EnduringEventBase::applyDuration(value);
    sendMessageToNode(EventNode::kDurationMessage, engine::Arguments::makeDouble(value));
}

// An event at 4.0 that lasts 2.0 gives {4.0, 2.0}; TemporalEvent's version would give {4.0, 0.0}.
EventTiming EnduringEvent::eventTiming() const { return {getTime(), getDuration()}; }

engine::EngineNodePtr LoopRegion::createNode() { return std::make_unique<LoopRegionEventNode>(this, eventTiming()); }

engine::EngineNodePtr OnsetEvent::createNode() { return std::make_unique<OnsetEventNode>(this, eventTiming()); }

engine::EngineNodePtr SimpleMarkerEvent::createNode() { return std::make_unique<EventNode>(this, eventTiming()); }

engine::EngineNodePtr CueMarker::createNode() { return std::make_unique<CueMarkerNode>(this, eventTiming()); }

} // namespace zrv::core
