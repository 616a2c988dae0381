// The engine class of permanent_automation_lane: its node is the
// AutomationLaneNode (engine/nodes/values/). The lane node learns the
// arrangement timeline it follows (message 0, the timeline's node, which is
// made first when the timeline can have one and has none; null for none)
// and the value atom it drives (message 1: the atom's node and the chain
// made for it here, on the model thread; null when the atom was cleared or
// forgotten). Both are posted on every apply, also when the target did not
// change; without a node nothing is posted. The enable flag reaches no
// message. Model thread.
#pragma once

#include "engine/nodes/values/AutomationLaneMessages.h"
#include "zorva_core/PermanentAutomationLaneBase.h"

#include <cstdint>

namespace zrv::core {

class PermanentAutomationLane : public PermanentAutomationLaneBase {
public:
    engine::EngineNodePtr createNode() override;
    void setArrangementTrackAutomationTimeline(::zrv::core::ArrangementAutomationTimeline* target) override;
    void setValueAtom(::zrv::core::ValueAtom* target) override;
    // A forgotten value atom unbinds the lane node.
    void onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                               int64_t index) override;

private:
    // Message 1 for the atom (null: none).
    void sendValueAtom(::zrv::core::ValueAtom* atom);
};

} // namespace zrv::core
