/*
 * A linear congruential generator steps one shared atomic word; a draw is bits 16 to 30 of the new
 * state.
 */
#include "engine/dsp/Random.h"

#include <atomic>

namespace engine {

namespace {

std::atomic<uint32_t> gState{1};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

constexpr uint32_t next(uint32_t s) noexcept { return s * 214013u + 2531011u; }

} // namespace

int32_t randomInteger() noexcept
{
    uint32_t s = gState.load(std::memory_order_relaxed);
    // A failed exchange reloads s, so the step is recomputed from the current state. State 1 steps
    // to 2745024, which draws 41.
    while (!gState.compare_exchange_weak(s, next(s), std::memory_order_relaxed))
        ;
    return static_cast<int32_t>((next(s) >> 16) & 0x7FFFu);
}

} // namespace engine
