/*
 * Reduces the processor's feature mask to one level, kept in an atomic that other threads may
 * read, and switches the caller to the probe's floating-point mode on success. The level stands
 * alone: relaxed ordering publishes no other data with it.
 */
#include "engine/dsp/ProcessorProbe.h"

#include "platform/signal/CpuFeatures.h"

#include <atomic>

#include <xmmintrin.h>

namespace engine {

namespace {
std::atomic<int32_t> gLevel{kLevelInsufficient};
} // namespace

bool checkCpuFeatures()
{
    platform::signal::initialiseSignalLibrary();
    return checkCpuFeatures(platform::signal::queryCpuFeatures());
}

bool checkCpuFeatures(uint64_t featureMask)
{
    using namespace platform::signal::CpuFeature;
    constexpr uint64_t kRequired = kSse | kSse2 | kSse3;
    if ((featureMask & kRequired) != kRequired) {
        gLevel.store(kLevelInsufficient, std::memory_order_relaxed);
        return false;
    }
    int32_t level = kLevelSse3;
    // Both bits must be set: AVX the operating system has not enabled cannot be used, and such a
    // mask falls through to the SSE4.2 test.
    if ((featureMask & (kAvx | kAvxEnabledByOs)) == (kAvx | kAvxEnabledByOs))
        level = kLevelAvx;
    else if (featureMask & kSse42)
        level = kLevelSse42;
    else if (featureMask & kSse41)
        level = kLevelSse41;
    else if (featureMask & kSsse3)
        level = kLevelSsse3;
    gLevel.store(level, std::memory_order_relaxed);

    _mm_setcsr(kProbeControlWord);
    return true;
}

int32_t instructionSetLevel() noexcept { return gLevel.load(std::memory_order_relaxed); }

} // namespace engine
