// The engine class of its model class: its node is a
// BoolAutomationEventTimelineNode. Model thread.
#pragma once

#include "zorva_core/BoolAutomationEventTimelineBase.h"

namespace zrv::core {

class BoolAutomationEventTimeline : public BoolAutomationEventTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
