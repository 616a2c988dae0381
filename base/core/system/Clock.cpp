/*
 * Turns the system clocks into single 64-bit counts; wall-clock results move from the 1970 epoch
 * to 1601, monotonic ones stay as read.
 */
#include "base/core/system/Clock.h"

#include <ctime>

namespace base::core {

namespace {
uint64_t nanosOf(clockid_t clock) VANTOR_NONBLOCKING
{
    timespec ts{};
    // Read from the vDSO, without a system call.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, clock_gettime(clock, &ts););
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
} // namespace

int64_t currentTimeMillis() VANTOR_NONBLOCKING
{
    // The division cuts the fraction: 1999999 ns counts as 1 ms. The epoch shift is added in
    // milliseconds afterwards.
    return static_cast<int64_t>(nanosOf(CLOCK_REALTIME) / 1000000ull) + kSecondsFrom1601To1970 * 1000;
}

uint64_t currentTimeNanos(bool wallClock) VANTOR_NONBLOCKING
{
    if (!wallClock)
        return nanosOf(CLOCK_MONOTONIC);
    return nanosOf(CLOCK_REALTIME) + static_cast<uint64_t>(kSecondsFrom1601To1970) * 1000000000ull;
}

} // namespace base::core
