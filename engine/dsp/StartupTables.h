// What the start-up tables share: storage published through an atomic
// pointer (made once, freed at exit) and the Bessel function of their
// Kaiser windows.
#pragma once

#include "engine/dsp/AlignedFloatArray.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

// Allocates floats floats (32-byte aligned), fills them and publishes them
// in slot; false, and nothing done, when slot holds a table already. Throws
// std::bad_alloc. Start-up, one thread.
template <typename Fill>
bool publishTable(std::atomic<float*>& slot, size_t floats, Fill fill)
{
    if (slot.load(std::memory_order_acquire) != nullptr)
        return false;
    auto* table = static_cast<float*>(allocateAligned32(floats * sizeof(float)));
    fill(table);
    slot.store(table, std::memory_order_release);
    return true;
}

// Frees the table of slot, if any, and clears it.
inline void releaseTable(std::atomic<float*>& slot) noexcept
{
    if (float* table = slot.exchange(nullptr, std::memory_order_acq_rel))
        freeAligned32(table);
}

// I0, the modified Bessel function of the first kind of order 0, as its
// power series until a term falls below 1e-22 of the sum.
inline double besselI0(double x) noexcept
{
    const double half = x * 0.5;
    double sum = 1.0;
    double term = 1.0;
    for (int32_t m = 1; m < 500; ++m) {
        const double root = half / m;
        term *= root * root;
        sum += term;
        if (term < sum * 1e-22)
            break;
    }
    return sum;
}

} // namespace engine
