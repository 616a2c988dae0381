// The engine class of its model class: its node is an
// IntegerAutomationEventTimelineNode. Model thread.
#pragma once

#include "zorva_core/IntegerAutomationEventTimelineBase.h"

namespace zrv::core {

class IntegerAutomationEventTimeline : public IntegerAutomationEventTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
