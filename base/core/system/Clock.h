// Clocks: wall-clock time since 1601-01-01 (UTC) and a monotonic counter.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace base::core {

// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// Both clocks: any thread, the audio thread included.

// Wall-clock milliseconds since 1601-01-01 (UTC).
int64_t currentTimeMillis() VANTOR_NONBLOCKING;
// Nanoseconds: monotonic from an arbitrary origin when wallClock is false,
// otherwise wall-clock nanoseconds since 1601-01-01 (UTC).
uint64_t currentTimeNanos(bool wallClock = false) VANTOR_NONBLOCKING;

} // namespace base::core
