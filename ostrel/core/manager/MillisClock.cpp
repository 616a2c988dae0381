/*
 * Supplies the default millisecond clock by dividing a nanosecond reading, fractions dropped.
 */
#include "ostrel/core/manager/MillisClock.h"

#include "base/core/system/Clock.h"

namespace ostrel::core {

int64_t monotonicMillis() { return static_cast<int64_t>(base::core::currentTimeNanos(false) / 1000000u); }

} // namespace ostrel::core
