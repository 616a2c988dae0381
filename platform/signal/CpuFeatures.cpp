#include "platform/signal/CpuFeatures.h"

#include "platform/signal/VectorMathPaths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform::signal {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// XCR0 through XGETBV; only called when CPUID reports OSXSAVE.
uint64_t readXcr0() noexcept
{
    uint32_t lo = 0;
    uint32_t hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}
#endif

} // namespace

uint64_t queryCpuFeatures() noexcept
{
    uint64_t mask = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    if (edx & (1u << 25))
        mask |= CpuFeature::kSse;
    if (edx & (1u << 26))
        mask |= CpuFeature::kSse2;
    if (ecx & (1u << 0))
        mask |= CpuFeature::kSse3;
    if (ecx & (1u << 9))
        mask |= CpuFeature::kSsse3;
    if (ecx & (1u << 19))
        mask |= CpuFeature::kSse41;
    if (ecx & (1u << 20))
        mask |= CpuFeature::kSse42;
    if (ecx & (1u << 28))
        mask |= CpuFeature::kAvx;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    // The XMM (bit 1) and YMM (bit 2) states must both be enabled.
    if ((mask & CpuFeature::kAvx) && osxsave && (readXcr0() & 0x6) == 0x6)
        mask |= CpuFeature::kAvxEnabledByOs;
#endif
    return mask;
}

bool initialiseSignalLibrary() noexcept
{
    vectorMathPath(); // picks the vector maths variant for this processor
    return true;
}

} // namespace platform::signal
