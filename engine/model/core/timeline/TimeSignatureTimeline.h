// The engine class of its model class: its node is a
// TimeSignatureTimelineNode. Model thread.
#pragma once

#include "zorva_core/TimeSignatureTimelineBase.h"

namespace zrv::core {

class TimeSignatureTimeline : public TimeSignatureTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
