/*
 * Checks the conversion of float samples to the stored formats and back. Expected integer codes
 * come from a separate computation in double, and the encoder's bytes are taken apart by hand, so
 * the encoding tests do not lean on the decoder. Integer encoding rounds to the nearest code, ties
 * to even, holds values at the ends of the range and gives NaN the lowest code. Tables of literal
 * values pin chosen cases in both directions, and the last test sends grid values through both.
 */
#include "engine/samples/SampleCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gtest/gtest.h"

using namespace engine;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// The expected code of x, computed in double with an explicit hold, as an
// independent reference of the encoding table.
int64_t referenceCode(int32_t format, float x)
{
    struct Row {
        double scale, lo, hi;
    };
    // Indexed by the format code, so the rows must keep the order of the codes 0 to 3. Float has
    // no row and must not be passed in.
    const Row rows[] = {{128, -128, 127},
                        {32768, -32768, 32767},
                        {8388608, -8388608, 8388607},
                        {2147483648.0, -2147483648.0, 2147483647.0}};
    const Row r = rows[format];
    // NaN becomes the lowest code, -32768 in 16 bits, not silence.
    if (std::isnan(x))
        return int64_t(r.lo);
    // The scales are powers of two, so the product is exact in double and the next line does the
    // one rounding. 1.5f / 32768 scales to 1.5 and gives 2; 0.5f / 32768 gives 0.
    const double scaled = double(x) * r.scale;
    const double rounded = std::nearbyint(scaled); // nearest even
    // In 16 bits 1.0f scales to 32768 and is held at 32767, while -1.0f reaches -32768 unheld. The
    // hold must come before the conversion, because int64_t cannot represent infinity or 3e38
    // scaled.
    return int64_t(std::fmin(std::fmax(rounded, r.lo), r.hi));
}

// Rebuilds the signed code from little-endian bytes without calling decodeSamples. 8-bit samples
// are stored unsigned with 128 as zero, the wider ones in two's complement.
int64_t storedCode(int32_t format, const uint8_t* p)
{
    switch (format) {
    case SAMPLE_FORMAT_INT8: return int64_t{p[0]} - 128;
    case SAMPLE_FORMAT_INT16: return int16_t(p[0] | p[1] << 8);
    // The three bytes fill the top of a 32-bit word, so bit 23 lands on the sign bit and the shift
    // back copies it down: FF FF FF becomes 0xFFFFFF00, then -1.
    case SAMPLE_FORMAT_INT24: return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    default: return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
}

// Signed zeros, values beyond full scale, infinities, NaN, a denormal and half codes, then a ramp.
// The vector is static, so the planes that point into it stay valid.
const std::vector<float>& hostileValues()
{
    static const std::vector<float> values = [] {
        std::vector<float> v = {
            0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 0.999f, -0.999f, 1.5f, -1.5f, 100.0f, -100.0f, 1e10f, -1e10f, 3e38f,
            -3e38f, Inf, -Inf, NaN, 1e-30f, -1e-30f, std::numeric_limits<float>::denorm_min(), 0.9999999f,
            // ties of each scale: x.5 codes round to even
            0.5f / 32768, 1.5f / 32768, 2.5f / 32768, -0.5f / 32768, -1.5f / 32768, 0.5f / 8388608, 1.5f / 8388608,
            0.5f / 128, 1.5f / 128, -2.5f / 128, 32767.5f / 32768, -32768.5f / 32768, 127.5f / 128};
        // The ramp runs from -1.234 to 1.234, so it meets ordinary rounding as well as the hold at
        // both ends.
        for (int i = -1000; i <= 1000; ++i)
            v.push_back(float(i) * 0.001234f);
        return v;
    }();
    return values;
}

} // namespace

TEST(SampleCodec, BytesPerSample)
{
    // Codes 0 to 4 are the formats. A code on either side of them answers 0, which callers can
    // take as "no such format".
    const uint32_t expected[] = {1, 2, 3, 4, 4, 0, 0};
    for (int32_t code = 0; code <= 6; ++code)
        EXPECT_EQ(bytesPerSample(code), expected[code]) << code;
    EXPECT_EQ(bytesPerSample(-1), 0u);
}

TEST(SampleCodec, IntegerEncodingFollowsTheTableForHostileValues)
{
    const std::vector<float>& values = hostileValues();
    for (int32_t format = SAMPLE_FORMAT_INT8; format <= SAMPLE_FORMAT_INT32; ++format) {
        const size_t size = bytesPerSample(format);
        std::vector<uint8_t> interleaved(values.size() * size);
        ASSERT_TRUE(encodeInterleaved(format, values.data(), values.size(), interleaved.data()));
        // The same values as three planar channels (frames = values / 3).
        const size_t frames = values.size() / 3;
        // The planes are thirds of the same vector: 2037 values make 679 frames with none left
        // over. A count that 3 does not divide would leave its last values out of the planar
        // check.
        const float* planes[3] = {values.data(), values.data() + frames, values.data() + 2 * frames};
        std::vector<uint8_t> planar(frames * 3 * size);
        ASSERT_TRUE(encodePlanar(format, planes, 3, frames, planar.data()));
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(storedCode(format, &interleaved[i * size]), referenceCode(format, values[i]))
                << "format " << format << " value " << values[i];
        }
        // Planar input comes out interleaved, so channel c of frame f is sample f * 3 + c.
        for (size_t f = 0; f < frames; ++f)
            for (size_t c = 0; c < 3; ++c)
                EXPECT_EQ(storedCode(format, &planar[(f * 3 + c) * size]), referenceCode(format, planes[c][f]))
                    << "planar format " << format << " frame " << f << " channel " << c;
    }
}

TEST(SampleCodec, NotableCodes)
{
    struct Case {
        int32_t format;
        float value;
        int64_t code;
    };
    // Literal codes, so a mistake shared by the encoder and referenceCode still shows. In 32 bits
    // 0.5f is 2^30; 1.0f would be 2^31 and is held at INT32_MAX, while -1.0f fits as INT32_MIN.
    const Case cases[] = {
        {SAMPLE_FORMAT_INT16, NaN, -32768},      {SAMPLE_FORMAT_INT16, Inf, 32767},
        {SAMPLE_FORMAT_INT16, -Inf, -32768},     {SAMPLE_FORMAT_INT16, 1.0f, 32767},
        {SAMPLE_FORMAT_INT16, 0.5f / 32768, 0},  {SAMPLE_FORMAT_INT16, 1.5f / 32768, 2},
        {SAMPLE_FORMAT_INT24, NaN, -8388608},    {SAMPLE_FORMAT_INT24, 1e10f, 8388607},
        {SAMPLE_FORMAT_INT32, NaN, INT32_MIN},   {SAMPLE_FORMAT_INT32, 1.0f, INT32_MAX},
        {SAMPLE_FORMAT_INT32, -1.0f, INT32_MIN}, {SAMPLE_FORMAT_INT32, 0.5f, 1 << 30},
        {SAMPLE_FORMAT_INT8, NaN, -128},         {SAMPLE_FORMAT_INT8, 1.0f, 127},
        {SAMPLE_FORMAT_INT8, -1.0f, -128},       {SAMPLE_FORMAT_INT8, 0.0f, 0},
    };
    for (const Case& c : cases) {
        uint8_t bytes[4] = {};
        ASSERT_TRUE(encodeInterleaved(c.format, &c.value, 1, bytes));
        EXPECT_EQ(storedCode(c.format, bytes), c.code) << "format " << c.format << " value " << c.value;
    }
}

TEST(SampleCodec, DecodingTable)
{
    struct Case {
        int32_t format;
        std::vector<uint8_t> bytes;
        float value;
    };
    // Decoding divides by the same scale as encoding: 255 in 8 bits is (255 - 128) / 128 =
    // 0.9921875, so full scale is reached on the negative side alone. Float samples pass unheld,
    // as 2.0f and NaN show.
    const Case cases[] = {
        {SAMPLE_FORMAT_INT8, {128}, 0.0f},
        {SAMPLE_FORMAT_INT8, {0}, -1.0f},
        {SAMPLE_FORMAT_INT8, {255}, 0.9921875f},
        {SAMPLE_FORMAT_INT16, {0x00, 0x80}, -1.0f},
        {SAMPLE_FORMAT_INT16, {0xFF, 0x7F}, 32767.0f / 32768},
        {SAMPLE_FORMAT_INT16, {0x01, 0x00}, 1.0f / 32768},
        {SAMPLE_FORMAT_INT24, {0x00, 0x00, 0x80}, -1.0f},
        {SAMPLE_FORMAT_INT24, {0xFF, 0xFF, 0xFF}, -1.0f / 8388608},
        {SAMPLE_FORMAT_INT24, {0x56, 0x34, 0x12}, float(0x123456) / 8388608},
        {SAMPLE_FORMAT_INT32, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {SAMPLE_FORMAT_INT32, {0x00, 0x00, 0x00, 0x40}, 0.5f},
        {SAMPLE_FORMAT_FLOAT32, {0x00, 0x00, 0xC0, 0x7F}, NaN},
        {SAMPLE_FORMAT_FLOAT32, {0x00, 0x00, 0x00, 0x40}, 2.0f},
    };
    for (const Case& c : cases) {
        // A value that no row expects, so a decoder that wrote nothing would fail.
        float out = 1234.0f;
        float* planes[1] = {&out};
        ASSERT_TRUE(decodeSamples(c.format, c.bytes.data(), c.bytes.size(), 1, planes, 1));
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(out));
        else
            EXPECT_EQ(out, c.value) << "format " << c.format;
    }
    // A refused format must leave the output as it was, which the 5.0f shows.
    float out = 5.0f;
    float* planes[1] = {&out};
    const uint8_t bytes[4] = {};
    EXPECT_FALSE(decodeSamples(SAMPLE_FORMAT_NONE, bytes, 4, 1, planes, 1));
    EXPECT_EQ(out, 5.0f);
    // The null target means that an unknown format has to be refused before a byte is written.
    EXPECT_FALSE(encodeInterleaved(7, &out, 1, nullptr));
}

TEST(SampleCodec, DecodingHonoursTheFrameStride)
{
    // Two 16-bit channels in frames of 6 bytes (2 bytes of padding each).
    const uint8_t bytes[] = {0x01, 0x00, 0x02, 0x00, 0xEE, 0xEE, 0x03, 0x00, 0x04, 0x00, 0xEE, 0xEE};
    float left[2], right[2];
    float* planes[2] = {left, right};
    // The stride of 6 exceeds the packed 4 bytes, so frame 1 starts at byte 6 with the codes 3 and
    // 4. Stepping by 4 would take the 0xEE padding for samples.
    ASSERT_TRUE(decodeSamples(SAMPLE_FORMAT_INT16, bytes, 6, 2, planes, 2));
    EXPECT_EQ(left[0] * 32768, 1.0f);
    EXPECT_EQ(right[0] * 32768, 2.0f);
    EXPECT_EQ(left[1] * 32768, 3.0f);
    EXPECT_EQ(right[1] * 32768, 4.0f);
}

TEST(SampleCodec, GridValuesRoundTripExactly)
{
    for (int32_t format :
         {SAMPLE_FORMAT_INT8, SAMPLE_FORMAT_INT16, SAMPLE_FORMAT_INT24, SAMPLE_FORMAT_INT32, SAMPLE_FORMAT_FLOAT32}) {
        // A float has 24 significant bits, so it is tested on the 24-bit grid.
        const int bits = format == SAMPLE_FORMAT_FLOAT32 ? 24 : int(bytesPerSample(format)) * 8;
        // The distance between neighbouring codes, 2^-15 in 16 bits. The remainder taken below
        // keeps 8-bit codes within -127 to 127, so no value is held.
        const double step = std::ldexp(1.0, 1 - bits);
        std::vector<float> in;
        // Codes spread over the width (at most 20 bits, so every value is exact in float).
        for (int k = -300; k <= 300; ++k)
            in.push_back(float((k * 7919 % (1 << (std::min(bits, 21) - 1))) * step));
        // The lowest code, which the remainder above cannot produce.
        in.push_back(-1.0f);
        std::vector<uint8_t> bytes(in.size() * bytesPerSample(format));
        ASSERT_TRUE(encodeInterleaved(format, in.data(), in.size(), bytes.data()));
        std::vector<float> out(in.size());
        float* planes[1] = {out.data()};
        ASSERT_TRUE(decodeSamples(format, bytes.data(), bytesPerSample(format), 1, planes, in.size()));
        EXPECT_EQ(out, in) << "format " << format;
    }
}
