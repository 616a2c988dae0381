// The engine class of its model class: its node is an
// ArrangementAutomationTimelineNode holding the automation event timeline's
// node. Model thread.
#pragma once

#include "zorva_core/ArrangementAutomationTimelineBase.h"

namespace zrv::core {

class ArrangementAutomationTimeline : public ArrangementAutomationTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
