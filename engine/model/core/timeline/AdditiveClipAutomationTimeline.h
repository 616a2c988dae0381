// The engine class of its model class: its node is a
// ClipAutomationTimelineNode (ClipAutomationTimeline.h). Model thread.
#pragma once

#include "zorva_core/AdditiveClipAutomationTimelineBase.h"

namespace zrv::core {

class AdditiveClipAutomationTimeline : public AdditiveClipAutomationTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
