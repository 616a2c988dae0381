// The ASIO sample conversions against byte patterns worked out by hand from
// the table of types: full scale, the clamps, truncation of the scalar paths
// and rounding of the vector path, byte order and the sign of narrow inputs.
#include "engine/io/audio/asio/AsioConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace platform::asio;
using engine::asio::sampleFormat;
using engine::asio::scalarOutputConversion;

// Looks up a format by ASIO type, runs its conversion on small arrays and compares bytes or values
// exactly. sampleFormat yields a byte size and two function pointers, input and output; an output
// conversion takes the source, its stride, the destination and the frame count. OutputCase rows go
// through writeOne, whose single frame keeps them on the scalar path, and InputCase rows call the
// input pointer directly. The later tests vary alignment, frame count and stride to choose between
// the vector and scalar paths, with scalarOutputConversion as the direct way to the scalar one.
// The tests share no state.
struct OutputCase {
    ASIOSampleType type;
    float value;
    std::vector<uint8_t> bytes; // in memory order
};

// One sample through the output conversion (the scalar path: 1 frame).
std::vector<uint8_t> writeOne(ASIOSampleType type, float value)
{
    const auto format = sampleFormat(type);
    // Prefilled with 0xEE, which occurs in no expected pattern, so a byte that the conversion
    // leaves unwritten shows up in the comparison.
    std::vector<uint8_t> out(static_cast<size_t>(format.bytes), 0xEE);
    // Called without a null check, so writeOne may be used just for types that have an output
    // conversion.
    format.output(&value, 1, out.data(), 1);
    return out;
}

// Full scale is clamped to the largest value of the type: 1.0 * 32768 is one past the 16-bit top
// and gives 32767, while 0.99999 gives 32767.67 and truncates to the same. For 32 bits the top is
// 2147483520, or 0x7FFFFF80, the largest float below 2^31, hence the byte 0x80. NaN depends on the
// type: 0 for Int16LSB, the negative limit for Int32LSB.
TEST(AsioConversions, OutputBytesOfEveryIntegerAndFloatType)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Narrow values in a 32-bit word are sign-extended: -1.0 in 18 bits is -131072, or 0xFFFE0000,
    // so the MSB bytes are FF FE 00 00.
    const std::vector<OutputCase> cases = {
        {ASIOSTInt16LSB, 1.0f, {0xFF, 0x7F}},
        {ASIOSTInt16LSB, -1.0f, {0x00, 0x80}},
        {ASIOSTInt16LSB, 0.99999f, {0xFF, 0x7F}},
        {ASIOSTInt16LSB, 0.5f / 32768.0f * 3.0f, {0x01, 0x00}}, // 1.5 truncates to 1
        {ASIOSTInt16LSB, -1.9f / 32768.0f, {0xFF, 0xFF}},       // -1.9 truncates to -1
        {ASIOSTInt16LSB, 7.0f, {0xFF, 0x7F}},
        {ASIOSTInt16LSB, nan, {0x00, 0x00}},
        {ASIOSTInt16MSB, 0.5f, {0x40, 0x00}},
        {ASIOSTInt16MSB, -1.0f, {0x80, 0x00}},
        {ASIOSTInt24LSB, 0.5f, {0x00, 0x00, 0x40}},
        {ASIOSTInt24LSB, -1.0f, {0x00, 0x00, 0x80}},
        {ASIOSTInt24MSB, 1.0f, {0x7F, 0xFF, 0xFF}},
        {ASIOSTInt24MSB, -0.5f, {0xC0, 0x00, 0x00}},
        {ASIOSTInt32LSB, 1.0f, {0x80, 0xFF, 0xFF, 0x7F}}, // 2147483520
        {ASIOSTInt32LSB, -1.0f, {0x00, 0x00, 0x00, 0x80}},
        {ASIOSTInt32LSB, -3.0f, {0x00, 0x00, 0x00, 0x80}},
        {ASIOSTInt32LSB, nan, {0x00, 0x00, 0x00, 0x80}}, // the float clamp's low end
        {ASIOSTInt32LSB16, 1.9f / 32768.0f, {0x01, 0x00, 0x00, 0x00}},
        {ASIOSTInt32MSB, 1.0f, {0x7F, 0xFF, 0xFF, 0x80}},
        {ASIOSTInt32MSB, 0.25f, {0x20, 0x00, 0x00, 0x00}},
        {ASIOSTInt32LSB16, 1.0f, {0xFF, 0x7F, 0x00, 0x00}},
        {ASIOSTInt32LSB16, -1.0f, {0x00, 0x80, 0xFF, 0xFF}},
        {ASIOSTInt32MSB16, -1.0f, {0xFF, 0xFF, 0x80, 0x00}},
        {ASIOSTInt32LSB18, 1.0f, {0xFF, 0xFF, 0x01, 0x00}},  // 131071
        {ASIOSTInt32MSB18, -1.0f, {0xFF, 0xFE, 0x00, 0x00}}, // -131072
        {ASIOSTInt32LSB20, 1.0f, {0xFF, 0xFF, 0x07, 0x00}},  // 524287
        {ASIOSTInt32MSB20, 0.5f, {0x00, 0x04, 0x00, 0x00}},  // 262144
        {ASIOSTInt32LSB24, 1.0f, {0xFF, 0xFF, 0x7F, 0x00}},
        {ASIOSTInt32MSB24, -1.0f, {0xFF, 0x80, 0x00, 0x00}},
        {ASIOSTFloat32LSB, 0.25f, {0x00, 0x00, 0x80, 0x3E}},
        {ASIOSTFloat32LSB, 2.0f, {0x00, 0x00, 0x80, 0x3F}},
        {ASIOSTFloat32LSB, -9.0f, {0x00, 0x00, 0x80, 0xBF}},
    };
    // Comparing whole vectors checks the length too, so a wrong byte size for a type fails here as
    // well.
    for (const OutputCase& c : cases)
        EXPECT_EQ(writeOne(c.type, c.value), c.bytes) << "type " << c.type << " value " << c.value;
}

struct InputCase {
    ASIOSampleType type;
    std::vector<uint8_t> bytes;
    float value;
};

// The bits above a narrow value do not decide its sign: 00 80 00 00 as Int32LSB16 is 0x00008000,
// positive as a 32-bit number, yet reads as -1.0. For 18 bits the sign is bit 17, so 0x00020000 is
// -1.0; for 20 bits 0x00040000 is 262144 / 524288 = 0.5.
TEST(AsioConversions, InputOfEveryTypeTakesItsSignFromTheTopBit)
{
    const std::vector<InputCase> cases = {
        {ASIOSTInt24MSB, {0x80, 0x00, 0x00}, -1.0f},
        {ASIOSTInt24MSB, {0x40, 0x00, 0x00}, 0.5f},
        {ASIOSTInt24LSB, {0x00, 0x00, 0x80}, -1.0f},
        {ASIOSTInt24LSB, {0xFF, 0xFF, 0xFF}, -1.0f / 8388608.0f},
        {ASIOSTInt16LSB, {0x00, 0x80}, -1.0f},
        {ASIOSTInt16MSB, {0x40, 0x00}, 0.5f},
        {ASIOSTInt32LSB, {0x00, 0x00, 0x00, 0xC0}, -0.5f},
        {ASIOSTInt32MSB, {0x40, 0x00, 0x00, 0x00}, 0.5f},
        {ASIOSTInt32LSB16, {0x00, 0x80, 0x00, 0x00}, -1.0f}, // bit 15 becomes the sign
        {ASIOSTInt32MSB16, {0x00, 0x00, 0x40, 0x00}, 0.5f},
        {ASIOSTInt32LSB18, {0x00, 0x00, 0x02, 0x00}, -1.0f},
        {ASIOSTInt32LSB20, {0x00, 0x00, 0x04, 0x00}, 0.5f},
        {ASIOSTInt32MSB24, {0x00, 0x80, 0x00, 0x00}, -1.0f},
        {ASIOSTFloat32LSB, {0x00, 0x00, 0x80, 0x3E}, 0.25f},
        {ASIOSTFloat32MSB, {0xBE, 0x80, 0x00, 0x00}, -0.25f},
    };
    for (const InputCase& c : cases) {
        const auto format = sampleFormat(c.type);
        // Both assertions end the test before a null pointer is called or a conversion reads past
        // the end of the case's bytes.
        ASSERT_NE(format.input, nullptr) << c.type;
        ASSERT_EQ(static_cast<size_t>(format.bytes), c.bytes.size()) << c.type;
        // 99 lies outside the expected values, so a conversion that stores nothing cannot pass.
        float out = 99.0f;
        format.input(c.bytes.data(), &out, 1, 1);
        // Exact equality works because the expected values are fractions over powers of two, which
        // a float holds without rounding.
        EXPECT_EQ(out, c.value) << "type " << c.type;
    }
}

// A null pointer says that a type has no conversion in that direction, so callers must test it
// first. The byte size is separate: Float64 reports 8 bytes without any conversion, enough to size
// and zero a buffer. An unknown type, 99 here, reports 0 bytes and two null pointers.
TEST(AsioConversions, TypesWithoutAConversionAreSaidSo)
{
    struct Case {
        ASIOSampleType type;
        int32_t bytes;
        bool input;
        bool output;
    };
    for (const Case c : {Case{ASIOSTFloat32MSB, 4, true, false}, Case{ASIOSTFloat64LSB, 8, false, false},
                         Case{ASIOSTFloat64MSB, 8, false, false}, Case{ASIOSTDSDInt8LSB1, 1, false, false},
                         Case{ASIOSTDSDInt8MSB1, 1, false, false}, Case{ASIOSTDSDInt8NER8, 1, false, false},
                         Case{99, 0, false, false}}) {
        const auto format = sampleFormat(c.type);
        EXPECT_EQ(format.bytes, c.bytes) << c.type;
        EXPECT_EQ(format.input != nullptr, c.input) << c.type;
        EXPECT_EQ(format.output != nullptr, c.output) << c.type;
    }
}

// The LSB 32-bit family: aligned and 8 frames, the vector path rounds to
// nearest (ties to even); unaligned or a partial group, the scalar path
// truncates.
TEST(AsioConversions, TheVectorPathRoundsTiesToEvenAndTheScalarOneTruncates)
{
    // Int32LSB16: x * 32768 lands on these values.
    const float steps[8] = {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, 2.75f, -2.25f, 40000.0f};
    // The two tables differ at three steps: 1.5 gives 2 or 1, -1.5 gives -2 or -1, and 2.75 gives
    // 3 or 2. 40000 is past the 16-bit top and clamps to 32767 on both paths.
    const int32_t rounded[8] = {0, 2, 2, 0, -2, 3, -2, 32767};
    const int32_t truncated[8] = {0, 1, 2, 0, -1, 2, -2, 32767};
    float source[16];
    for (int i = 0; i < 8; ++i)
        source[i] = steps[i] / 32768.0f;
    // Twelve slots leave room for eight frames from out + 1, which is four bytes off the 16-byte
    // alignment that out itself has.
    alignas(16) int32_t out[12] = {};
    const auto format = sampleFormat(ASIOSTInt32LSB16);
    format.output(source, 1, reinterpret_cast<uint8_t*>(out), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], rounded[i]) << i;
    // Unaligned destination: the scalar path.
    format.output(source, 1, reinterpret_cast<uint8_t*>(out + 1), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[1 + i], truncated[i]) << i;
    // Aligned, but 7 frames.
    std::memset(out, 0, sizeof out);
    // Seven frames still include the three steps where rounding and truncation differ, so the path
    // taken is visible.
    format.output(source, 1, reinterpret_cast<uint8_t*>(out), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], truncated[i]) << i;
    // The scalar path on its own agrees with the truncation for all eight.
    scalarOutputConversion(ASIOSTInt32LSB16)(source, 1, reinterpret_cast<uint8_t*>(out), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], truncated[i]) << i;
}

TEST(AsioConversions, TheVectorPathReadsConstantMonoAndStereoSourcesWithTheirStride)
{
    // A stereo source: channel 1 read with stride 2; a constant one repeats.
    float stereo[16];
    // Channel 0 is negative and channel 1 is not, so a wrong start or stride shows. Eighths scale
    // to whole numbers at the widths tested (0.125 * 131072 = 16384 for 18 bits), which leaves
    // nothing to round or truncate and lets both paths agree.
    for (int f = 0; f < 8; ++f) {
        stereo[2 * f] = -0.5f;
        stereo[2 * f + 1] = static_cast<float>(f) / 8.0f;
    }
    for (const ASIOSampleType type : {ASIOSTInt32LSB, ASIOSTInt32LSB18, ASIOSTInt32LSB20, ASIOSTInt32LSB24}) {
        const auto format = sampleFormat(type);
        alignas(16) int32_t vector[8];
        int32_t scalar[8];
        // Starting at stereo + 1 with stride 2 reads elements 1, 3 and so on up to 15, the last of
        // the array.
        format.output(stereo + 1, 2, reinterpret_cast<uint8_t*>(vector), 8);
        scalarOutputConversion(type)(stereo + 1, 2, reinterpret_cast<uint8_t*>(scalar), 8);
        for (int f = 0; f < 8; ++f)
            EXPECT_EQ(vector[f], scalar[f]) << "type " << type << " frame " << f << " (exact values agree)";
        // With stride 0 the source is this single float, so the conversion must repeat it and not
        // load its neighbours.
        const float constant = 1.0f;
        format.output(&constant, 0, reinterpret_cast<uint8_t*>(vector), 8);
        // Compared with frame 0 because full scale differs by type; the loops below check absolute
        // values.
        for (int f = 1; f < 8; ++f)
            EXPECT_EQ(vector[f], vector[0]) << "a constant source repeats its frame: " << f;
    }
    alignas(16) int32_t out[8];
    const float full = 1.0f;
    // 1.0 scales to 2^31, which a signed 32-bit integer cannot hold, so the vector path has to
    // stop at the same 2147483520 as the scalar one.
    sampleFormat(ASIOSTInt32LSB).output(&full, 0, reinterpret_cast<uint8_t*>(out), 8);
    for (const int32_t v : out)
        EXPECT_EQ(v, 2147483520);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The 24-bit low end is -(2^23) = -8388608, sign-extended over the 32-bit word.
    sampleFormat(ASIOSTInt32LSB24).output(&nan, 0, reinterpret_cast<uint8_t*>(out), 8);
    for (const int32_t v : out)
        EXPECT_EQ(v, -8388608) << "the vector clamp takes NaN to the low end";
}

} // namespace
