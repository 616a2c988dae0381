// The report ring of the graph itself: what the graph's own code must say on
// the audio thread (steps left out of a parallel block) goes into one
// process-wide ReportRing, drained with the processors' ring
// (engine/processors/ProcessorReports.h).
#pragma once

#include "base/core/system/Report.h"

namespace engine {

// The ring; made at start-up, so that no call allocates it.
base::core::ReportRing& graphReports();

} // namespace engine
