// The engine class of temporal_event, the base of every timeline event
// (engine/model/core/events/): its engine classes make the event nodes of
// engine/nodes/events/ from their current values (createNode) and keep them
// current with node messages, posted only while the event has a node. A
// change of time posts message 0 with the new time in beats. Model thread.
#pragma once

#include "engine/nodes/events/EventNodes.h"

#include "zorva_core/TemporalEventBase.h"

namespace zrv::core {

class TemporalEvent : public TemporalEventBase {
public:
    // Stores the value when it differs, then posts it (double beats) as
    // EventNode::kTimeMessage.
    void applyTime(double value) override;

    // What the event's node starts from: the time and no duration.
    virtual EventTiming eventTiming() const;
};

} // namespace zrv::core
