// The millisecond clock of the model thread's periodic work: monotonic, so
// that setting the wall clock neither stalls nor hurries a period. Tests put
// a fake clock in its place.
#pragma once

#include <cstdint>

namespace ostrel::core {

// Milliseconds from an arbitrary origin. Must be callable from the thread
// that uses it.
using MillisClock = int64_t (*)();

// Monotonic milliseconds (the system's monotonic clock). Any thread.
int64_t monotonicMillis();

} // namespace ostrel::core
