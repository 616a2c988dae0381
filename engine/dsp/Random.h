// The process-wide pseudo-random integers 0 ... 32767 that musical decisions
// draw (random shapes, initial phases, detune spreads), typically scaled by
// 1/32767 into [0, 1]. Lock-free: safe on the audio threads. Never seeded by
// the engine; the sequence from program start is fixed.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

inline constexpr int32_t kRandomIntegerMax = 32767;

// The next integer in [0, kRandomIntegerMax]. Any thread.
int32_t randomInteger() noexcept VANTOR_NONBLOCKING;

} // namespace engine
