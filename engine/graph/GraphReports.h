// The engine's report ring for the audio thread: what the graph's own code
// (steps left out of a parallel block) and the built-in processors
// (engine/processors/ProcessorReports.h) must say goes into one process-wide
// ReportRing, which an ordinary thread drains into the report path.
#pragma once

#include "base/core/system/Realtime.h"
#include "base/core/system/Report.h"

#include <cstdint>

namespace engine {

// The ring; made at start-up (static initialisation), so that no call
// allocates it.
base::core::ReportRing& graphReports() VANTOR_NONBLOCKING;

// Writes value in decimal at `at` and answers the end of what it wrote; at
// itself (nothing written) when the room up to end is too short. Any thread.
char* formatDecimal(char* at, char* end, int64_t value) noexcept VANTOR_NONBLOCKING;

} // namespace engine
