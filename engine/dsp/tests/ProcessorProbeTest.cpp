/*
 * Feeds made-up feature masks to the processor probe and checks its verdict, the level it stores
 * and the SSE control word it sets. A mask with SSE, SSE2 and SSE3 passes and switches the calling
 * thread to the probe's control word; one lacking any of these fails and leaves the word alone.
 * The last two cases probe the processor the test runs on. The stored level outlives a call, so a
 * case must probe before it reads the level.
 */
#include "engine/dsp/ProcessorProbe.h"

#include "platform/signal/CpuFeatures.h"

#include "gtest/gtest.h"

#include <xmmintrin.h>

namespace {

using namespace platform::signal::CpuFeature;

// Restores the thread's control word after each case.
class ProcessorProbe : public ::testing::Test {
protected:
    // The control word belongs to the thread, so a changed one would alter the float arithmetic of
    // whatever test runs next on it.
    void SetUp() override { mSaved = _mm_getcsr(); }
    void TearDown() override { _mm_setcsr(mSaved); }

private:
    unsigned mSaved = 0;
};

float denormalProduct()
{
    // volatile keeps the compiler from folding the product, so it is computed at run time under
    // the control word then in force.
    volatile float a = 1e-20f;
    volatile float b = 1e-20f;
    return a * b; // 1e-40, below the smallest normal float
}

TEST_F(ProcessorProbe, LevelsFromTheFeatureMask)
{
    constexpr uint64_t base = kSse | kSse2 | kSse3;
    struct Row {
        uint64_t mask;
        bool ok;
        int32_t level;
    };
    // The highest usable feature decides, even when lower ones are missing: base with SSE4.2 alone
    // gives the SSE4.2 level.
    const Row rows[] = {
        {base, true, engine::kLevelSse3},
        {base | kSsse3, true, engine::kLevelSsse3},
        {base | kSsse3 | kSse41, true, engine::kLevelSse41},
        {base | kSsse3 | kSse41 | kSse42, true, engine::kLevelSse42},
        {base | kSse42, true, engine::kLevelSse42},
        // AVX that the operating system has not enabled does not count.
        {base | kSsse3 | kSse41 | kSse42 | kAvx, true, engine::kLevelSse42},
        {base | kSsse3 | kAvx, true, engine::kLevelSsse3},
        {base | kAvxEnabledByOs, true, engine::kLevelSse3},
        {base | kSse42 | kAvx | kAvxEnabledByOs, true, engine::kLevelAvx},
        {base | kAvx | kAvxEnabledByOs, true, engine::kLevelAvx},
    };
    for (const Row& r : rows) {
        // Back to the power-on default, so that each row proves the probe itself wrote the word
        // and not the row before it.
        _mm_setcsr(0x1F80);
        EXPECT_EQ(engine::checkCpuFeatures(r.mask), r.ok) << std::hex << r.mask;
        EXPECT_EQ(engine::instructionSetLevel(), r.level) << std::hex << r.mask;
        EXPECT_EQ(_mm_getcsr(), engine::kProbeControlWord) << std::hex << r.mask;
    }
}

TEST_F(ProcessorProbe, WithoutSse3TheLevelIsInsufficientAndTheControlWordStays)
{
    const uint64_t masks[] = {kSse | kSse2, kSse | kSse3, kSse2 | kSse3,
                              kSse | kSse2 | kSsse3 | kSse41 | kSse42 | kAvx | kAvxEnabledByOs, 0};
    for (uint64_t mask : masks) {
        // This successful probe also changes the control word, so the word to be preserved has to
        // be set after it.
        engine::checkCpuFeatures(kSse | kSse2 | kSse3); // a level other than -1 first
        const unsigned before = 0x1F80 | 0x6000;        // round toward zero, all exceptions masked
        _mm_setcsr(before);
        EXPECT_FALSE(engine::checkCpuFeatures(mask)) << std::hex << mask;
        EXPECT_EQ(engine::instructionSetLevel(), engine::kLevelInsufficient);
        EXPECT_EQ(_mm_getcsr(), before);
    }
}

TEST_F(ProcessorProbe, ADenormalProductReadsZeroAfterTheProbe)
{
    _mm_setcsr(0x1F80);
    ASSERT_NE(denormalProduct(), 0.0f) << "gradual underflow before the probe";
    ASSERT_TRUE(engine::checkCpuFeatures());
    EXPECT_EQ(_mm_getcsr(), engine::kProbeControlWord);
    EXPECT_EQ(denormalProduct(), 0.0f);
}

TEST_F(ProcessorProbe, ThisProcessorsLevel)
{
    ASSERT_TRUE(engine::checkCpuFeatures());
    int32_t expected = engine::kLevelSse3;
    // Tested from the highest level down, because a processor with AVX also reports the lower
    // sets.
    if (__builtin_cpu_supports("avx"))
        expected = engine::kLevelAvx;
    else if (__builtin_cpu_supports("sse4.2"))
        expected = engine::kLevelSse42;
    else if (__builtin_cpu_supports("sse4.1"))
        expected = engine::kLevelSse41;
    else if (__builtin_cpu_supports("ssse3"))
        expected = engine::kLevelSsse3;
    EXPECT_EQ(engine::instructionSetLevel(), expected);
}

} // namespace
