// Uniform random floats from a caller-held 32-bit state.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace platform::signal {

// Fills dst with count values uniform in [low, high) (low < high) and advances
// seed past them; the sequence is a pure function of the seed. The state is
// a 32-bit linear congruential generator of which the top 24 bits are used.
// No allocation, no locks. A count of 0 or less does nothing.
void fillUniform(float* dst, int32_t count, float low, float high, uint32_t& seed) noexcept VANTOR_NONBLOCKING;

} // namespace platform::signal
