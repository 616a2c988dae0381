// The report ring of the built-in processors: what a processor must say on
// the audio thread (an input it cannot use, events it had to drop) goes into
// one process-wide ReportRing, which an ordinary thread drains into the
// report path.
//
// The ring is made at start-up (static initialisation), so no call of
// processorReports allocates afterwards; processors still take the
// reference in their constructors and the audio thread only enqueues.
#pragma once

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

// Writes value in decimal at `at` and answers the end of what it wrote; at
// itself (nothing written) when the room up to end is too short. Any thread.
char* formatDecimal(char* at, char* end, int64_t value) noexcept VANTOR_NONBLOCKING;

// Enqueues `text` followed by the decimal `value`. Audio thread; false when
// the ring was full (the drop is counted).
bool reportWithNumber(base::core::ReportRing& ring, std::string_view text, int64_t value) noexcept VANTOR_NONBLOCKING;

} // namespace engine
