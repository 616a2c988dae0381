// The report ring of the built-in processors: what a processor must say on
// the audio thread (an input it cannot use, events it had to drop) goes into
// the engine's one report ring (engine/graph/GraphReports.h), which an
// ordinary thread drains into the report path. Processors take the reference
// in their constructors and the audio thread only enqueues.
#pragma once

#include "engine/graph/GraphReports.h"

#include "base/core/system/Realtime.h"
#include "base/core/system/Report.h"

#include <cstdint>
#include <string_view>

namespace engine {

// The ring; made at start-up.
base::core::ReportRing& processorReports() VANTOR_NONBLOCKING;

// Hands the waiting texts to base::core::report; answers how many. Any
// thread but the audio threads, one at a time.
int32_t drainProcessorReports();

// Enqueues `text` followed by the decimal `value`. Audio thread; false when
// the ring was full (the drop is counted).
bool reportWithNumber(base::core::ReportRing& ring, std::string_view text, int64_t value) noexcept VANTOR_NONBLOCKING;

} // namespace engine
