// The engine class of its model class: its node is a
// FloatAutomationEventTimelineNode (also for tempo automation, which inherits
// this class). Model thread.
#pragma once

#include "zorva_core/FloatAutomationEventTimelineBase.h"

namespace zrv::core {

class FloatAutomationEventTimeline : public FloatAutomationEventTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
