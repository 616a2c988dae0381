// The engine class of its model class: its node is an
// EnumAutomationEventTimelineNode. Model thread.
#pragma once

#include "zorva_core/EnumAutomationEventTimelineBase.h"

namespace zrv::core {

class EnumAutomationEventTimeline : public EnumAutomationEventTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
