// The engine class of track_feedback, through whose shared-memory record the
// engine will publish a track's launcher state. Its node comes with the
// track feedback node; until then it makes none. Model thread.
#pragma once

#include "zorva_core/TrackFeedbackBase.h"

namespace zrv::core {

class TrackFeedback : public TrackFeedbackBase {};

} // namespace zrv::core
