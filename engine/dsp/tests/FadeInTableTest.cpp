/*
 * Checks that row r of the fade-in table rises over 4 + 4r values, is symmetric about one half and
 * continues with ones. Each test gets its pointer from table(), which builds first, so the tests
 * can run in any order.
 */
#include "engine/dsp/FadeInTable.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdint>

namespace {

using engine::kFadeInRowFloats;
using engine::kFadeInRows;

const float* table()
{
    engine::buildFadeInTable();
    return engine::fadeInTable();
}

TEST(FadeInTable, IsBuiltOnceAndAligned)
{
    const float* t = table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 32, 0u);
    engine::buildFadeInTable();
    EXPECT_EQ(engine::fadeInTable(), t);
}

TEST(FadeInTable, FirstAndLastRows)
{
    const float* t = table();
    // These are (1 - cos(pi * (j + 1) / 5)) / 2, so neither 0 nor 1 is part of the fade.
    const float row0[] = {0.0954915f, 0.3454915f, 0.6545085f, 0.9045085f};
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(t[j], row0[j], 1e-7f) << j;
    for (int j = 4; j < kFadeInRowFloats; ++j)
        ASSERT_EQ(t[j], 1.0f) << j;

    const float* last = t + static_cast<size_t>(kFadeInRows - 1) * kFadeInRowFloats;
    EXPECT_NEAR(last[2043], 0.99999941f, 1e-7f);
    EXPECT_LT(last[2043], 1.0f);
    for (int j = 2044; j < kFadeInRowFloats; ++j)
        EXPECT_EQ(last[j], 1.0f);
}

TEST(FadeInTable, RowsRiseAndAreSymmetric)
{
    const float* t = table();
    for (int r = 0; r < kFadeInRows; ++r) {
        const int length = 4 + 4 * r;
        const float* row = t + static_cast<size_t>(r) * kFadeInRowFloats;
        ASSERT_GT(row[0], 0.0f) << r;
        for (int j = 1; j < length; ++j)
            ASSERT_GT(row[j], row[j - 1]) << r << " " << j;
        // The tolerance is about one float step at 1.0; in row 0 the outer pair is 0.0954915 +
        // 0.9045085.
        for (int j = 0; j < length; ++j)
            ASSERT_NEAR(row[j] + row[length - 1 - j], 1.0f, 1.2e-7f) << r << " " << j;
        ASSERT_EQ(row[length], 1.0f) << r;
    }
}

} // namespace
