/*
 * Builds the fade table once under a mutex and publishes it through an atomic pointer that readers
 * load without locking. The release store follows the last entry written, so a reader sees either
 * null or a complete table.
 */
#include "engine/dsp/FadeInTable.h"

#include "engine/dsp/AlignedFloatArray.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

namespace engine {

namespace {
std::atomic<const float*> gTable{nullptr};
std::mutex gBuildMutex;
} // namespace

void buildFadeInTable()
{
    std::lock_guard<std::mutex> lock(gBuildMutex);
    if (gTable.load(std::memory_order_acquire))
        return;
    constexpr size_t kFloats = static_cast<size_t>(kFadeInRows) * kFadeInRowFloats;
    auto* table = static_cast<float*>(allocateAligned32(kFloats * sizeof(float)));
    for (int32_t r = 0; r < kFadeInRows; ++r) {
        // Row 0 has length 4 and holds 0.095, 0.345, 0.655, 0.905, then ones; the last row's 2044
        // still fits.
        const int32_t length = 4 + 4 * r;
        float* row = table + static_cast<size_t>(r) * kFadeInRowFloats;
        for (int32_t j = 0; j < kFadeInRowFloats; ++j)
            row[j] =
                j < length ? static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * (j + 1) / (length + 1))) : 1.0f;
    }
    // Never freed: readers may hold the pointer until the process ends.
    gTable.store(table, std::memory_order_release);
}

const float* fadeInTable() noexcept { return gTable.load(std::memory_order_acquire); }

} // namespace engine
