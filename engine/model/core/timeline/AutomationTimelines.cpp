// The engine classes of the automation timelines and the nodes they make
// (ClipContentTimelineNodes.h).
#include "engine/model/core/timeline/AbsoluteClipAutomationTimeline.h"
#include "engine/model/core/timeline/AdditiveClipAutomationTimeline.h"
#include "engine/model/core/timeline/ArrangementAutomationTimeline.h"
#include "engine/model/core/timeline/ClipAutomationTimeline.h"
#include "engine/model/core/timeline/MultiplicativeClipAutomationTimeline.h"
#include "engine/model/core/timeline/TimelineRecipes.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"

#include "engine/graph/Arguments.h"

#include "engine/model/core/timeline/CueMarkerTimeline.h"

#include "zorva_core/TopLevelTimeline.h"

namespace zrv::core {

using namespace timeline_recipes;

engine::EngineNodePtr ArrangementAutomationTimeline::createNode()
{
    // The event timeline's node is handed to the constructor, so it has to exist before this node
    // does; provideNodeAs makes it on demand.
    return std::make_unique<ArrangementAutomationTimelineNode>(
        this, provideNodeAs<EventTimelineNode>(mAutomationEventTimeline));
}

void ClipAutomationTimeline::setValueAtom(ValueAtom* target)
{
    // Setting the same atom again skips the base but still sends the message below, so the node
    // receives whatever node the atom has by then.
    if (target != getValueAtom())
        ClipAutomationTimelineBase::setValueAtom(target);
    sendMessageToNode(ClipAutomationTimelineNode::kValueAtomMessage,
                      engine::Arguments::makeObject(target != nullptr ? target->getNode() : nullptr));
}

void ClipAutomationTimeline::applyFreeRun(bool value)
{
    // The base stores the value first. A node built later reads it back through getFreeRun, so
    // nothing is lost when there is no node to receive the message.
    ClipAutomationTimelineBase::applyFreeRun(value);
    sendMessageToNode(ClipAutomationTimelineNode::kFreeRunMessage, engine::Arguments::makeBool(value));
}

engine::EngineNodePtr ClipAutomationTimeline::createClipAutomationNode()
{
    ClipAutomationTimelineNode::Links links;
    links.events = provideNodeAs<EventTimelineNode>(mAutomationEventTimeline);
    links.ownCueMarkers = provideNodeAs<ClipCueMarkerTimelineNode>(mCueMarkerTimeline);
    const ValueAtom* atom = getValueAtom();
    links.valueAtom = atom != nullptr ? atom->getNode() : nullptr;
    // A parent that is not a TopLevelTimeline leaves clipCueMarkers at its default. The inner cast
    // gives null when the cue marker timeline's node is of another kind.
    if (const auto* content = dynamic_cast<const TopLevelTimeline*>(getParent()))
        links.clipCueMarkers = dynamic_cast<CueMarkerTimelineNode*>(provideNodeOf(content->getCueMarkerTimeline()));
    links.freeRun = getFreeRun();
    return std::make_unique<ClipAutomationTimelineNode>(this, links);
}

// The three kinds share one recipe and one node class; the node can tell them apart only through
// the model object passed as its owner.
engine::EngineNodePtr AbsoluteClipAutomationTimeline::createNode() { return createClipAutomationNode(); }

engine::EngineNodePtr AdditiveClipAutomationTimeline::createNode() { return createClipAutomationNode(); }

engine::EngineNodePtr MultiplicativeClipAutomationTimeline::createNode() { return createClipAutomationNode(); }

} // namespace zrv::core
