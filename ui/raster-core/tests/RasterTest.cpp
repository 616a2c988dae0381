/*
 * Holds convolute and shiftArea to two plain models, referenceConvolution and referenceShift, and
 * to values worked out by hand. A model and the routine start from the same destination contents
 * and whole buffers are compared, so a stray write shows up as well as a wrong pixel. Inputs come
 * from fixed seeds or running numbers, so a failure repeats. The check functions are tested
 * separately, and sizes they refuse are not passed on to the routines.
 */
#include "ui/raster-core/Raster.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using ui::raster_core::Convolution;

// The rules as stated, pixel by pixel in order, with nothing shared with the
// implementation.
std::vector<uint8_t> referenceConvolution(const std::vector<uint8_t>& src, const std::vector<int16_t>& kernel,
                                          const Convolution& c, std::vector<uint8_t> dst)
{
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            int64_t sum = 0;
            for (int r = 0; r < c.kernelHeight; ++r) {
                for (int k = 0; k < c.kernelWidth; ++k) {
                    // 64-bit coordinates keep a far-off centre from overflowing. Both column
                    // limits matter: sx = -1 would otherwise read the end of the previous row, and
                    // sx = width the padding when stride is larger.
                    const int64_t sx = int64_t{x} - c.centerX + k;
                    const int64_t sy = int64_t{y} - c.centerY + r;
                    if (sx < 0 || sy < 0 || sx >= c.width || sy >= c.height)
                        continue;
                    sum += int64_t{kernel[static_cast<size_t>(r * c.kernelWidth + k)]} *
                           src[static_cast<size_t>(sy * c.stride + sx)];
                }
            }
            // The sum is cut to 32 bits once, at the end. That equals wrapping at each addition,
            // because both keep the same value modulo 2^32.
            const auto wrapped = static_cast<int32_t>(static_cast<uint32_t>(sum));
            // dst came in by value with the caller's fill, so padding bytes, and all bytes in
            // other modes, keep that fill in the result.
            uint8_t& out = dst[static_cast<size_t>(y * c.stride + x)];
            if (c.mode == 0) {
                float v = static_cast<float>(wrapped) * (1.0f / 255.0f) / std::pow(2.0f, static_cast<float>(c.shift));
                // Clamping comes before the power, so pow gets no negative base.
                v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
                if (c.gamma != 1.0f)
                    v = std::pow(v, c.gamma);
                const float scaled = v * 255.0f;
                // Converting NaN or a float beyond int32_t is undefined in C++, so both become
                // INT32_MIN here and end as pixel 0. With gamma -1 and a sum of 0, pow gives
                // infinity and the pixel is 0, not 255.
                const int32_t i =
                    std::isnan(scaled) || scaled >= 2147483648.0f ? INT32_MIN : static_cast<int32_t>(scaled);
                out = static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
            } else if (c.mode == 1) {
                // The shift rounds down before the magnitude is taken: -3 >> 1 is -2 and gives 2,
                // while 3 >> 1 gives 1. Widening first keeps the magnitude of INT32_MIN
                // representable.
                const int64_t v = std::llabs(int64_t{wrapped >> c.shift});
                out = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
        }
    }
    return dst;
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = static_cast<uint8_t>(random());
    return v;
}

// The destination is as large as the source and prefilled, so bytes that convolute leaves alone
// can be recognised.
std::vector<uint8_t> run(const std::vector<uint8_t>& src, const std::vector<int16_t>& kernel, const Convolution& c,
                         uint8_t fill = 0x5A)
{
    std::vector<uint8_t> dst(src.size(), fill);
    ui::raster_core::convolute(dst.data(), src.data(), kernel.data(), c);
    return dst;
}

TEST(Convolution, OnesKernelSumsTheNeighbourhoodAndCountsOutsidePixelsAsZero)
{
    const std::vector<uint8_t> src(5 * 4, 20);
    const Convolution c{5, 4, 5, 3, 3, 0, 1, 1, 1, 1.0f};
    const std::vector<uint8_t> dst = run(src, std::vector<int16_t>(9, 1), c);
    EXPECT_EQ(dst[0], 80);          // corner: four source pixels
    EXPECT_EQ(dst[1], 120);         // edge: six
    EXPECT_EQ(dst[1 * 5 + 1], 180); // inside: nine
    const std::vector<uint8_t> bright(5 * 4, 200);
    // Nine pixels of 200 sum to 1800, which is capped.
    EXPECT_EQ(run(bright, std::vector<int16_t>(9, 1), c)[1 * 5 + 1], 255);
}

TEST(Convolution, NormalisedModeMapsAUniformImageToItselfAndAppliesGamma)
{
    const std::vector<uint8_t> src(6 * 6, 200);
    // Weights summing to 2^4.
    const std::vector<int16_t> kernel{1, 2, 1, 2, 4, 2, 1, 2, 1};
    Convolution c{6, 6, 6, 3, 3, 4, 0, 1, 1, 1.0f};
    // The sum is 16 * 200 = 3200, and 3200 / 255 / 16 * 255 is 200. Float rounding may land just
    // below that, and truncation then gives 199.
    const uint8_t same = run(src, kernel, c)[2 * 6 + 2];
    EXPECT_GE(same, 199);
    EXPECT_LE(same, 200);
    c.gamma = 2.0f;
    const float v = 200.0f / 255.0f;
    // (200 / 255)^2 * 255 is about 156.9, truncated to 156. The tolerance of 1 covers rounding.
    EXPECT_NEAR(run(src, kernel, c)[2 * 6 + 2], static_cast<int>(v * v * 255.0f), 1);
}

TEST(Convolution, NegativeSumsGiveZeroWhenNormalisedAndTheirMagnitudeWhenAbsolute)
{
    const std::vector<uint8_t> src(3 * 3, 40);
    const std::vector<int16_t> kernel{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    Convolution c{3, 3, 3, 3, 3, 1, 0, 1, 1, 1.0f};
    // Index 4 is the middle pixel, the one whose 3x3 neighbourhood lies wholly inside: its sum is
    // -9 * 40 = -360.
    EXPECT_EQ(run(src, kernel, c)[4], 0);
    c.mode = 1;
    EXPECT_EQ(run(src, kernel, c)[4], 180); // 360 >> 1
}

TEST(Convolution, OtherModesWriteNothing)
{
    const std::vector<uint8_t> src = randomBytes(16, 1);
    for (int mode : {-1, 2, 7}) {
        const Convolution c{4, 4, 4, 3, 3, 0, mode, 1, 1, 1.0f};
        EXPECT_EQ(run(src, std::vector<int16_t>(9, 1), c), std::vector<uint8_t>(16, 0x5A)) << mode;
    }
}

TEST(Convolution, MatchesTheReferenceOverKernelsCentresStridesAndGammas)
{
    struct Case {
        int width, height, stride, kernelWidth, kernelHeight, shift, mode, centerX, centerY;
        float gamma;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Beyond ordinary sizes, these cover strides with padding and centres outside the kernel. With
    // centerY 9 on 7 rows the lowest row read is 6 - 9 + 1 = -2, so all sums are 0. The empty 0x0
    // kernel must likewise write zeros, not leave the fill. A NaN gamma gives 0 except where v is
    // exactly 1, as pow(1, NaN) is 1.
    const Case cases[] = {
        {17, 9, 17, 3, 3, 4, 0, 1, 1, 1.0f},   {17, 9, 24, 3, 3, 4, 0, 1, 1, 2.2f},
        {31, 13, 32, 9, 9, 8, 0, 4, 4, 0.5f},  {31, 13, 32, 9, 9, 3, 1, 4, 4, 1.0f},
        {8, 8, 8, 5, 1, 0, 1, 0, 0, 1.0f},     {8, 8, 8, 1, 5, 2, 1, 0, 4, 1.0f},
        {10, 7, 12, 4, 2, 1, 0, -3, 9, 1.0f},  {10, 7, 12, 4, 2, 31, 1, 2, 1, 1.0f},
        {12, 5, 12, 3, 3, 0, 0, 1, 1, nan},    {12, 5, 12, 3, 3, 0, 0, 1, 1, -1.0f},
        {1, 1, 1, 3, 3, 0, 1, 1, 1, 1.0f},     {9, 9, 9, 0, 0, 0, 1, 0, 0, 1.0f},
        {40, 3, 40, 30, 1, 5, 1, 15, 0, 1.0f},
    };
    uint32_t seed = 7;
    for (const Case& k : cases) {
        const Convolution c{k.width, k.height, k.stride,  k.kernelWidth, k.kernelHeight,
                            k.shift, k.mode,   k.centerX, k.centerY,     k.gamma};
        const std::vector<uint8_t> src = randomBytes(static_cast<size_t>(k.stride * k.height), ++seed);
        std::vector<int16_t> kernel(static_cast<size_t>(k.kernelWidth * k.kernelHeight));
        std::mt19937 random(seed);
        // Weights run from -60 to 139, so negative ones take part too.
        for (int16_t& w : kernel)
            w = static_cast<int16_t>(static_cast<int>(random() % 200) - 60);
        // Must match the default fill of run, or padding bytes would differ.
        const std::vector<uint8_t> before(src.size(), 0x5A);
        EXPECT_EQ(run(src, kernel, c), referenceConvolution(src, kernel, c, before))
            << k.width << "x" << k.height << " kernel " << k.kernelWidth << "x" << k.kernelHeight << " mode " << k.mode;
    }
}

TEST(Convolution, LargeKernelsWrapTheSumAsThirtyTwoBits)
{
    const std::vector<uint8_t> src(20 * 20, 255);
    const std::vector<int16_t> kernel(20 * 20, 32767);
    // At pixel (10, 10) all 400 weights count: 400 * 32767 * 255 = 3342234000, which wraps to
    // -952733296. Shifted by 31 that is -1, so the pixel is 1; a saturated sum would give 0.
    const Convolution c{20, 20, 20, 20, 20, 31, 1, 10, 10, 1.0f};
    const std::vector<uint8_t> before(src.size(), 0x5A);
    EXPECT_EQ(run(src, kernel, c), referenceConvolution(src, kernel, c, before));
}

TEST(Convolution, AnImageConvolvedInPlaceReadsTheSourceAsItWas)
{
    const std::vector<uint8_t> src = randomBytes(16 * 8, 3);
    const std::vector<int16_t> kernel{1, 2, 1, 2, 4, 2, 1, 2, 1};
    const Convolution c{16, 8, 16, 3, 3, 4, 0, 1, 1, 1.0f};
    std::vector<uint8_t> inPlace = src;
    // Each pixel needs neighbours to its left and above, which a plain pass in row order would
    // already have overwritten.
    ui::raster_core::convolute(inPlace.data(), inPlace.data(), kernel.data(), c);
    EXPECT_EQ(inPlace, run(src, kernel, c));
}

TEST(Convolution, ChecksRefuseBuffersAndKernelsSmallerThanTheirSizes)
{
    const Convolution good{10, 4, 12, 3, 3, 2, 0, 1, 1, 1.0f};
    // 48 is stride * height = 12 * 4. The last row counts in full, so 47 is refused below although
    // the last pixel sits at index 3 * 12 + 9 = 45.
    EXPECT_EQ(ui::raster_core::checkConvolution(good, 48, 48, 9), nullptr);
    EXPECT_EQ(ui::raster_core::checkConvolution(good, 100, 100, 12), nullptr);
    EXPECT_NE(ui::raster_core::checkConvolution(good, 47, 48, 9), nullptr);
    EXPECT_NE(ui::raster_core::checkConvolution(good, 48, 47, 9), nullptr);
    EXPECT_NE(ui::raster_core::checkConvolution(good, 48, 48, 8), nullptr);
    // Each entry breaks one rule: a negative size, a stride below the width, a shift outside 0 to
    // 31. In the last, stride * height is too large for the buffers, but its low 32 bits are just
    // 1, so a 32-bit product would pass.
    for (Convolution bad :
         {Convolution{-1, 4, 12, 3, 3, 2, 0, 1, 1, 1.0f}, Convolution{10, 4, 9, 3, 3, 2, 0, 1, 1, 1.0f},
          Convolution{10, 4, 12, -3, 3, 2, 0, 1, 1, 1.0f}, Convolution{10, 4, 12, 3, 3, 32, 0, 1, 1, 1.0f},
          Convolution{10, 4, 12, 3, 3, -1, 1, 1, 1, 1.0f},
          Convolution{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 3, 3, 0, 0, 1, 1, 1.0f}})
        EXPECT_NE(ui::raster_core::checkConvolution(bad, 1 << 20, 1 << 20, 1 << 20), nullptr) << bad.width;
}

// ---------------------------------------------------------------- shiftArea

struct Shift {
    int dx, dy, width, height, stride, rowCount;
};

// Every pixel that moves, read from a snapshot taken before the move.
std::vector<uint32_t> referenceShift(const std::vector<uint32_t>& before, const Shift& s)
{
    std::vector<uint32_t> after = before;
    auto moveRow = [&](int to, int from) {
        // For dx = 3, width 6 and stride 8, n = min(6, 5) = 5: columns 0 to 4 land in 3 to 7,
        // beyond the area's own width. For dx = 9, n is -1 and nothing moves.
        const int n = s.dx > 0 ? std::min(s.width, s.stride - s.dx) : s.width + s.dx;
        for (int i = 0; i < n; ++i) {
            const int toColumn = s.dx > 0 ? i + s.dx : i;
            const int fromColumn = s.dx > 0 ? i : i - s.dx;
            after[static_cast<size_t>(to * s.stride + toColumn)] =
                before[static_cast<size_t>(from * s.stride + fromColumn)];
        }
    };
    if (s.dy == 0) {
        for (int r = 0; r < s.height; ++r)
            moveRow(r, r);
    } else if (s.dx == 0 && s.width == s.stride) {
        // Moving up stays inside the area here: height 5 and dy = -2 give 3 rows, where the
        // general branch below would give min(5, 7 - 2) = 5.
        const int rows = s.dy > 0 ? std::min(s.height, s.rowCount - s.dy) : s.height + s.dy;
        for (int r = 0; r < rows; ++r)
            moveRow(s.dy > 0 ? r + s.dy : r, s.dy > 0 ? r : r - s.dy);
    } else {
        const int rows = std::min(s.height, s.rowCount - std::abs(s.dy));
        for (int r = 0; r < rows; ++r)
            moveRow(s.dy > 0 ? r + s.dy : r, s.dy > 0 ? r : r - s.dy);
    }
    return after;
}

// Each pixel's value encodes its index, so a misplaced one tells where it came from.
std::vector<uint32_t> numbered(size_t n)
{
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint32_t>(0x10000 + i);
    return v;
}

TEST(ShiftArea, MovesAsTheRulesSayInEveryDirection)
{
    const Shift cases[] = {
        {0, 0, 6, 5, 8, 7},  {3, 0, 6, 5, 8, 7},  {-2, 0, 6, 5, 8, 7}, {0, 2, 8, 5, 8, 7},   {0, -2, 8, 5, 8, 7},
        {0, 3, 8, 7, 8, 7},  {0, -3, 8, 7, 8, 7}, {2, 1, 6, 5, 8, 7},  {-1, -1, 6, 5, 8, 7}, {1, -2, 6, 7, 8, 7},
        {-3, 2, 5, 7, 8, 7}, {7, 1, 8, 3, 8, 7},  {9, 0, 8, 3, 8, 7},  {-9, 0, 8, 3, 8, 7},  {0, 9, 8, 3, 8, 7},
        {1, -9, 6, 3, 8, 7}, {0, 1, 6, 5, 8, 7},  {0, -6, 8, 7, 8, 7}, {0, 0, 0, 0, 0, 0},
    };
    for (const Shift& s : cases) {
        const std::vector<uint32_t> before = numbered(static_cast<size_t>(s.stride * s.rowCount));
        std::vector<uint32_t> pixels = before;
        // ASSERT ends the test here if the check refuses, before shiftArea touches the pixels. The
        // check takes no offsets, so the oversized ones in the table reach shiftArea.
        ASSERT_EQ(ui::raster_core::checkShiftArea(s.width, s.height, s.stride, s.rowCount,
                                                  static_cast<int64_t>(pixels.size() * 4)),
                  nullptr);
        ui::raster_core::shiftArea(reinterpret_cast<uint8_t*>(pixels.data()), s.dx, s.dy, s.width, s.height, s.stride,
                                   s.rowCount);
        EXPECT_EQ(pixels, referenceShift(before, s))
            << "dx " << s.dx << " dy " << s.dy << " area " << s.width << "x" << s.height;
    }
}

TEST(ShiftArea, WholeRowsUpMoveHeightLessDyRowsAndPartialRowsPullInRowsFromBelow)
{
    // Whole rows (width = stride) up by 2 with height 4: rows 2 and 3 move to 0 and 1.
    std::vector<uint32_t> whole = numbered(4 * 6);
    ui::raster_core::shiftArea(reinterpret_cast<uint8_t*>(whole.data()), 0, -2, 4, 4, 4, 6);
    EXPECT_EQ(whole[0], 0x10000u + 8);
    EXPECT_EQ(whole[4], 0x10000u + 12);
    EXPECT_EQ(whole[8], 0x10000u + 8); // row 2 itself is left as it was
    // A partial-width area moves min(height, rowCount - 2) = 4 rows, reading rows 4 and 5.
    std::vector<uint32_t> partial = numbered(4 * 6);
    ui::raster_core::shiftArea(reinterpret_cast<uint8_t*>(partial.data()), -1, -2, 3, 4, 4, 6);
    // The fourth row moved goes from row 5 to row 3, and dx = -1 makes column 0 read column 1:
    // index 21.
    EXPECT_EQ(partial[3 * 4 + 0], 0x10000u + 5 * 4 + 1);
}

TEST(ShiftArea, ExtremeOffsetsMoveNothing)
{
    const std::vector<uint32_t> before = numbered(8 * 4);
    for (int d : {INT32_MIN, INT32_MAX}) {
        std::vector<uint32_t> pixels = before;
        ui::raster_core::shiftArea(reinterpret_cast<uint8_t*>(pixels.data()), d, d, 6, 4, 8, 4);
        // Compared with the snapshot rather than referenceShift, whose abs(dy) is undefined for
        // INT32_MIN.
        EXPECT_EQ(pixels, before) << d;
    }
}

TEST(ShiftArea, ChecksRefuseAreasOutsideTheBitmapAndShortBuffers)
{
    EXPECT_EQ(ui::raster_core::checkShiftArea(6, 5, 8, 7, 8 * 7 * 4), nullptr);
    // All 7 rows of the bitmap must fit, 224 bytes, though the area covers only 5.
    EXPECT_NE(ui::raster_core::checkShiftArea(6, 5, 8, 7, 8 * 7 * 4 - 1), nullptr);
    EXPECT_NE(ui::raster_core::checkShiftArea(9, 5, 8, 7, 1 << 20), nullptr);
    EXPECT_NE(ui::raster_core::checkShiftArea(6, 8, 8, 7, 1 << 20), nullptr);
    EXPECT_NE(ui::raster_core::checkShiftArea(-1, 5, 8, 7, 1 << 20), nullptr);
    EXPECT_NE(ui::raster_core::checkShiftArea(6, -1, 8, 7, 1 << 20), nullptr);
    // The bytes needed, 4 * (2^31 - 1)^2, exceed INT64_MAX. Wrapped to 64 bits they would be
    // negative and seem to fit.
    EXPECT_NE(ui::raster_core::checkShiftArea(0x7FFFFFFF, 1, 0x7FFFFFFF, 0x7FFFFFFF, INT64_MAX / 2), nullptr);
}

} // namespace
