#include "engine/model/core/track/PermanentAutomationLane.h"

#include "engine/model/core/ValueAtom.h"

#include "engine/graph/NodeOwner.h"

#include "engine/model/core/timeline/ArrangementAutomationTimeline.h"

namespace zrv::core {

void PermanentAutomationLane::setArrangementTrackAutomationTimeline(::zrv::core::ArrangementAutomationTimeline* target)
{
    if (target != getArrangementTrackAutomationTimeline())
        PermanentAutomationLaneBase::setArrangementTrackAutomationTimeline(target);
    if (!getNode())
        return;
    // A timeline class without an engine object has no node to pass.
    auto* owner = dynamic_cast<engine::NodeOwner*>(target);
    sendMessageToNode(kTimelineMessage, engine::Arguments::makeObject(owner ? owner->provideNode() : nullptr));
}

void PermanentAutomationLane::setValueAtom(::zrv::core::ValueAtom* target)
{
    if (target != getValueAtom())
        PermanentAutomationLaneBase::setValueAtom(target);
    sendMessageToNode(kValueAtomMessage, engine::Arguments::makeObject(target ? target->getNode() : nullptr));
}

} // namespace zrv::core
