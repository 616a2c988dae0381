// The engine class of permanent_automation_lane: the lane node learns the
// arrangement timeline it follows (message 0, the timeline's node, which is
// made first when the timeline can have one and has none; null for none)
// and the value atom it drives (message 1, the atom's node). Both are posted
// on every apply, also when the target did not change; without a node
// nothing is posted. The enable flag reaches no message. Model thread.
#pragma once

#include "zorva_core/PermanentAutomationLaneBase.h"

#include <cstdint>

namespace zrv::core {

class PermanentAutomationLane : public PermanentAutomationLaneBase {
public:
    static constexpr int32_t kTimelineMessage = 0;  // one object pointer
    static constexpr int32_t kValueAtomMessage = 1; // one object pointer

    void setArrangementTrackAutomationTimeline(::zrv::core::ArrangementAutomationTimeline* target) override;
    void setValueAtom(::zrv::core::ValueAtom* target) override;
};

} // namespace zrv::core
