// The engine class of track_feedback, through whose shared-memory record the
// engine publishes a track's launcher state (TrackFeedbackNode). Model
// thread.
#pragma once

#include "zorva_core/TrackFeedbackBase.h"

namespace zrv::core {

class TrackFeedback : public TrackFeedbackBase {
public:
    // A TrackFeedbackNode (64-byte aligned; std::bad_alloc when memory runs
    // out) with its five values zero.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
