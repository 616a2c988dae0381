// The engine class of its model class: its node is a
// ClipAutomationTimelineNode (ClipAutomationTimeline.h). Model thread.
#pragma once

#include "zorva_core/AbsoluteClipAutomationTimelineBase.h"

namespace zrv::core {

class AbsoluteClipAutomationTimeline : public AbsoluteClipAutomationTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
