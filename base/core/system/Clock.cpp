#include "base/core/system/Clock.h"

#include <ctime>

namespace base::core {

namespace {
uint64_t nanosOf(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
} // namespace

int64_t currentTimeMillis()
{
    return static_cast<int64_t>(nanosOf(CLOCK_REALTIME) / 1000000ull) + kSecondsFrom1601To1970 * 1000;
}

uint64_t currentTimeNanos(bool wallClock)
{
    if (!wallClock)
        return nanosOf(CLOCK_MONOTONIC);
    return nanosOf(CLOCK_REALTIME) + static_cast<uint64_t>(kSecondsFrom1601To1970) * 1000000000ull;
}

} // namespace base::core
