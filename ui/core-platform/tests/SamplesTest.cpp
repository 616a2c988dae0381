/*
 * Pins down two pieces of sample arithmetic: the minimum and maximum pairs drawn for a waveform,
 * and the conversion of five sample formats to 16 bits. The helpers turn plain vectors into the
 * pointer and count arguments of the functions under test and return the output as a vector, so
 * that each expectation is a literal list. Edge cases cover positions outside the samples, values
 * that are not finite and unaligned sources.
 */
#include "ui/core-platform/Samples.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using ui::core_platform::SampleFormat;

// Gives two floats for each bin, the minimum first. The output starts at 99, a value no test
// sample has, so a slot left unwritten shows up in the comparison.
std::vector<float> pairs(const std::vector<float>& samples, int bins, double start, double step)
{
    std::vector<float> out(static_cast<size_t>(2 * bins), 99.0f);
    ui::core_platform::waveformMinMaxPairs(samples.data(), static_cast<int64_t>(samples.size()), bins, start, step,
                                           out.data());
    return out;
}

TEST(Waveform, BinsOfStepOneCoverTwoSamplesSharingOne)
{
    const std::vector<float> samples{0.5f, -0.25f, 0.75f, -1.0f};
    // Both ends of a bin count. Bin 0 covers samples 0 and 1 and gives -0.25 and 0.5; bin 1 covers
    // 1 and 2, bin 2 covers 2 and 3.
    EXPECT_EQ(pairs(samples, 3, 0.0, 1.0), (std::vector<float>{-0.25f, 0.5f, -0.25f, 0.75f, -1.0f, 0.75f}));
}

TEST(Waveform, MinAndMaxStartAtZero)
{
    // The bin covers samples 0 to 2. All are positive, yet the minimum is 0 and not 0.25, so a
    // drawn bar reaches the zero line.
    EXPECT_EQ(pairs({0.5f, 0.25f, 0.75f}, 1, 0.0, 2.0), (std::vector<float>{0.0f, 0.75f}));
    EXPECT_EQ(pairs({-0.5f, -0.25f, -0.75f}, 1, 0.0, 2.0), (std::vector<float>{-0.75f, 0.0f}));
}

TEST(Waveform, PositionsBeforeAndBeyondTheSamplesAreClipped)
{
    const std::vector<float> samples{0.5f, -0.5f, 0.25f};
    // From -2: the first bin ends at sample -1 (empty), the second covers [0, 0].
    EXPECT_EQ(pairs(samples, 2, -2.0, 1.0), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.5f}));
    // Bin 0 would cover samples 2 and 3 and is clipped to sample 2, giving 0 and 0.25. The later
    // bins lie past the end and give 0 twice.
    EXPECT_EQ(pairs(samples, 3, 2.0, 1.0), (std::vector<float>{0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f}));
    // Fractional steps in 16.16 fixed point: 0.5 per bin.
    EXPECT_EQ(pairs(samples, 2, 0.0, 0.5), (std::vector<float>{0.0f, 0.5f, -0.5f, 0.5f}));
}

TEST(Waveform, HostilePositionsNeverReadOutsideTheSamples)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<float> samples{0.5f, -0.5f};
    // Each result must be 0, the starting value, or one of the two samples. Anything else would
    // come from memory outside them or from a slot still at 99.
    for (const double start : {nan, inf, -inf, 1e300, -1e300, 0.0})
        for (const double step : {nan, inf, -inf, 1e300, 0.0, 1e-9, 140737488355327.0})
            for (float v : pairs(samples, 4, start, step))
                EXPECT_TRUE(v == 0.0f || v == 0.5f || v == -0.5f) << start << " " << step;
}

// Emits the lowest width bytes of each value, low byte first. A width of 3 turns an int32_t into a
// 24-bit sample: 0x123456 becomes 56 34 12.
template <typename T>
std::vector<uint8_t> littleEndian(const std::vector<T>& values, int width)
{
    std::vector<uint8_t> out;
    for (T v : values) {
        // The copy fills only as many bytes as the value has, so the rest must be zero. It lands
        // in the low bits on a little-endian host, which the shifts below rely on.
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof v);
        for (int i = 0; i < width; ++i)
            out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return out;
}

// The sample count follows from the byte count, so trailing bytes that do not make a whole sample
// are dropped.
std::vector<int16_t> convert(SampleFormat format, const std::vector<uint8_t>& source)
{
    const size_t count = source.size() / static_cast<size_t>(ui::core_platform::bytesPerSample(format));
    std::vector<int16_t> out(count);
    ui::core_platform::convertToShort(format, source.data(), out.data(), count);
    return out;
}

TEST(SampleConversion, EachFormatGivesItsSixteenBitValue)
{
    // These bytes are unsigned with silence at 128: 255 gives (255 - 128) * 256 = 32512, and 1
    // gives -32512.
    EXPECT_EQ(convert(SampleFormat::I8, {0, 128, 255, 1}), (std::vector<int16_t>{-32768, 0, 32512, -32512}));
    EXPECT_EQ(convert(SampleFormat::I16LE, littleEndian<int16_t>({-32768, -1, 0, 12345, 32767}, 2)),
              (std::vector<int16_t>{-32768, -1, 0, 12345, 32767}));
    // The upper 16 bits are kept without rounding: 0x123456 gives 0x1234, and -1 stays -1.
    EXPECT_EQ(convert(SampleFormat::I24LE, littleEndian<int32_t>({-8388608, -1, 0x123456, 8388607}, 3)),
              (std::vector<int16_t>{-32768, -1, 0x1234, 32767}));
    EXPECT_EQ(convert(SampleFormat::I32LE, littleEndian<int32_t>({INT32_MIN, -1, 0x12345678, INT32_MAX}, 4)),
              (std::vector<int16_t>{-32768, -1, 0x1234, 32767}));
}

TEST(SampleConversion, FloatsTruncateTowardZeroAndClamp)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The factor is 32768: 0.5 gives 16384, and 0.99999 gives 32767.67, cut to 32767. 1.0 would
    // give 32768 and is clamped to 32767. NaN comes out as -32768.
    const std::vector<float> values{1.0f, -1.0f, 0.99999f, 0.5f, -0.5f, 1e-40f,    -1e-40f,
                                    2.0f, -2.0f, nan,      inf,  -inf,  -0.99999f, 0.0000305f};
    EXPECT_EQ(convert(SampleFormat::F32LE, littleEndian<float>(values, 4)),
              (std::vector<int16_t>{32767, -32768, 32767, 16384, -16384, 0, 0, 32767, -32768, -32768, 32767, -32768,
                                    -32767, 0}));
}

TEST(SampleConversion, SourcesAtAnyAlignmentReadTheSame)
{
    const std::vector<uint8_t> aligned = littleEndian<float>({0.25f, -0.75f, 0.125f}, 4);
    std::vector<uint8_t> shifted(aligned.size() + 1);
    // One byte of offset puts the floats on addresses that are not multiples of four, where
    // reading through a float pointer would not be allowed.
    std::memcpy(shifted.data() + 1, aligned.data(), aligned.size());
    std::vector<int16_t> out(3);
    ui::core_platform::convertToShort(SampleFormat::F32LE, shifted.data() + 1, out.data(), 3);
    EXPECT_EQ(out, convert(SampleFormat::F32LE, aligned));
}

} // namespace
