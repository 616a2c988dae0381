#include "engine/model/core/track/TrackFeedback.h"

#include "engine/nodes/analysis/TrackFeedbackNode.h"

namespace zrv::core {

engine::EngineNode* TrackFeedback::createNode() { return new TrackFeedbackNode(*this); }

} // namespace zrv::core
