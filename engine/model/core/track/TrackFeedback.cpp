/*
 * Makes a new node for the track feedback on each createNode call.
 */
#include "engine/model/core/track/TrackFeedback.h"

#include "engine/nodes/analysis/TrackFeedbackNode.h"

namespace zrv::core {

engine::EngineNodePtr TrackFeedback::createNode() { return std::make_unique<TrackFeedbackNode>(*this); }

} // namespace zrv::core
