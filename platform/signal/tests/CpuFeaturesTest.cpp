/*
 * Compares the mask from queryCpuFeatures with the compiler's own processor probe, bit by bit, and
 * checks that initialiseSignalLibrary can be called again after it has succeeded.
 */
#include "platform/signal/CpuFeatures.h"

#include "gtest/gtest.h"

namespace {

using namespace platform::signal;

TEST(CpuFeatures, MaskAgreesWithTheCompilersProbe)
{
    const uint64_t mask = queryCpuFeatures();
    struct Row {
        uint64_t bit;
        bool present;
    };
    // The probe answers an int that is merely nonzero for a present feature, so both sides are
    // reduced to bool before they are compared.
    const Row rows[] = {
        {CpuFeature::kSse, __builtin_cpu_supports("sse") != 0},
        {CpuFeature::kSse2, __builtin_cpu_supports("sse2") != 0},
        {CpuFeature::kSse3, __builtin_cpu_supports("sse3") != 0},
        {CpuFeature::kSsse3, __builtin_cpu_supports("ssse3") != 0},
        {CpuFeature::kSse41, __builtin_cpu_supports("sse4.1") != 0},
        {CpuFeature::kSse42, __builtin_cpu_supports("sse4.2") != 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ((mask & row.bit) != 0, row.present) << "bit 0x" << std::hex << row.bit;
    // The compiler's "avx" already includes the operating system's consent.
    EXPECT_EQ((mask & CpuFeature::kAvxEnabledByOs) != 0, __builtin_cpu_supports("avx") != 0);
    // Checked in one direction only: a processor may have AVX that the operating system has not
    // enabled.
    if (mask & CpuFeature::kAvxEnabledByOs) {
        EXPECT_NE(mask & CpuFeature::kAvx, 0u);
    }
}

TEST(CpuFeatures, InitialisationSucceedsRepeatedly)
{
    EXPECT_TRUE(initialiseSignalLibrary());
    EXPECT_TRUE(initialiseSignalLibrary());
}

} // namespace
