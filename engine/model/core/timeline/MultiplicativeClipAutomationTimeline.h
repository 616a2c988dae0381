// The engine class of its model class: its node is a
// ClipAutomationTimelineNode (ClipAutomationTimeline.h). Model thread.
#pragma once

#include "zorva_core/MultiplicativeClipAutomationTimelineBase.h"

namespace zrv::core {

class MultiplicativeClipAutomationTimeline : public MultiplicativeClipAutomationTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
