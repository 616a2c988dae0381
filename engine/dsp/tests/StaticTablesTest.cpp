// The start-up tables of the oscillators and the FFT atoms.
#include "engine/dsp/OscillatorTables.h"
#include "engine/dsp/WindowTable.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace engine;

TEST(PitchRatioTables, UnisonAndOctaveAreExact)
{
    ASSERT_TRUE(createPitchRatioTables() || pitchRatios() != nullptr);
    EXPECT_FALSE(createPitchRatioTables());
    const float* ratio = pitchRatios();
    const float* reciprocal = pitchRatioReciprocals();
    EXPECT_EQ(ratio[256], 1.0f);
    EXPECT_EQ(ratio[268], 2.0f);
    EXPECT_EQ(ratio[244], 0.5f);
    for (int32_t i = 0; i < kPitchRatios; ++i) {
        // The exponent's factor is 1/12 in single precision.
        const double exact = std::exp2((i - 256) / 12.0);
        EXPECT_NEAR(ratio[i], exact, 2e-6 * exact) << i;
        EXPECT_EQ(reciprocal[i], 1.0f / ratio[i]) << i;
    }
}

TEST(OscillatorTable, RowZeroPeaksAtTapFiveAndSlopesLeadToTheNextRow)
{
    ASSERT_TRUE(createOscillatorTable() || oscillatorTable() != nullptr);
    const float* table = oscillatorTable();
    const float* row0 = table;
    const auto peak = std::max_element(row0, row0 + kOscillatorTaps) - row0;
    EXPECT_EQ(peak, 5);
    EXPECT_EQ(row0[5], 0.91f);
    // Away from the centre the taps are small and alternate around zero.
    EXPECT_LT(std::fabs(row0[0]), 0.05f);
    EXPECT_LT(std::fabs(row0[11]), 0.05f);
    for (int32_t j = 0; j + 1 < kOscillatorPhases; ++j)
        for (int32_t i = 0; i < kOscillatorTaps; ++i) {
            const float* row = table + j * kOscillatorRowFloats;
            EXPECT_EQ(row[kOscillatorTaps + i], (row[kOscillatorRowFloats + i] - row[i]) * 0x1p-16f) << j << " " << i;
        }
    // Phase 256 is phase 0 moved on by one tap.
    const float* last = table + 256 * kOscillatorRowFloats;
    for (int32_t i = 1; i < kOscillatorTaps; ++i)
        EXPECT_NEAR(last[i], row0[i - 1], 1e-6f) << i;
}

class WindowTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { createWindowTable(); }
};

TEST_F(WindowTableTest, LayoutPutsEachLengthAfterTheLongerOnes)
{
    EXPECT_EQ(fftSizeOffset(16), 0);
    EXPECT_EQ(fftSizeOffset(15), 65536);
    EXPECT_EQ(fftSizeOffset(14), 98304);
    EXPECT_EQ(fftSizeOffset(2), 131064);
    EXPECT_FALSE(createWindowTable());
    const float* table = windowTable();
    ASSERT_NE(table, nullptr);
    for (int32_t type = 0; type < kWindowTypes; ++type)
        EXPECT_EQ(windowFor(type, 2), table + static_cast<size_t>(type) * kWindowBlockFloats + 131064);
    EXPECT_EQ(windowFor(35, 10), nullptr);
    EXPECT_EQ(windowFor(4, 1), nullptr);
    EXPECT_EQ(windowFor(4, 17), nullptr);
    // Rectangular: ones in every window, zeros past the last one.
    const float* rectangular = windowFor(0, 2);
    EXPECT_EQ(std::count(rectangular, rectangular + 4, 1.0f), 4);
    EXPECT_EQ(rectangular[4], 0.0f);
    // Id 1 names no window: all zero.
    const float* none = table + kWindowBlockFloats;
    EXPECT_TRUE(std::all_of(none, none + kWindowBlockFloats, [](float x) { return x == 0.0f; }));
}

TEST_F(WindowTableTest, EveryWindowMatchesItsFormulaInDouble)
{
    for (int32_t type = 0; type < kWindowTypes; ++type)
        for (int32_t order = kWindowMinOrder; order <= kWindowMaxOrder; ++order) {
            const int32_t n = 1 << order;
            const float* window = windowFor(type, order);
            // All points up to 4096, a spread of them in the longer windows.
            const int32_t step = n <= 4096 ? 1 : 7;
            for (int32_t k = 0; k < n; k += step) {
                const double expected = windowValue(type, k, n);
                const double tolerance = 1e-6 * std::max(1.0, std::fabs(expected)) + 1e-12;
                ASSERT_NEAR(window[k], expected, tolerance) << "type " << type << " n " << n << " k " << k;
            }
        }
}

struct WindowPoint {
    int32_t type;
    int32_t k;
    int32_t n;
    double value;
};

TEST_F(WindowTableTest, KnownPointsOfTheFamilies)
{
    const WindowPoint points[] = {
        {2, 2, 8, 0.5},                                // Bartlett rises linearly
        {2, 4, 8, 1.0},                                // to 1 in the middle
        {3, 0, 8, 0.0},                                // Welch starts at 0
        {3, 4, 8, 1.0},                                // and peaks at 1
        {4, 0, 16, 0.0},                               // Hanning: sin^2(pi k / N)
        {4, 8, 16, 1.0},                               //
        {4, 4, 16, 0.5},                               //
        {5, 0, 16, 0.08},                              // Hamming's floor
        {5, 8, 16, 1.0},                               // and peak
        {9, 8, 16, 1.0},                               // Kaiser peaks at 1
        {6, 8, 16, 1.0},                               // Nuttall3: 0.375 + 0.5 + 0.125
        {24, 32, 64, 1 + 1.90796 + 1.07349 + 0.18199}, // HFT70's flat top
        {12, 0, 64, 0.35875 - 0.48829 + 0.14128 - 0.01168},
    };
    for (const WindowPoint& point : points) {
        int32_t order = 0;
        while ((1 << order) < point.n)
            ++order;
        EXPECT_NEAR(windowFor(point.type, order)[point.k], point.value, 1e-6)
            << "type " << point.type << " k " << point.k << " n " << point.n;
    }
    // The flat tops are not normalised: HFT248D peaks near 7.03.
    EXPECT_NEAR(windowFor(34, 16)[32768], 7.03, 0.01);
    // Kaiser's edge is 1 / I0(pi alpha): tiny but positive.
    EXPECT_GT(windowFor(16, 10)[0], 0.0f);
    EXPECT_LT(windowFor(16, 10)[0], 1e-5f);
}

} // namespace
