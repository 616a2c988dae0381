/*
 * Checks how SampleData lays out its memory, clears frame ranges and refuses sizes. The layout is
 * measured from the channel pointers: aligned stripes of zeros with zero bytes around them. A
 * change to the alignment, the rounding or the gap between stripes must be matched by the numbers
 * here.
 */
#include "engine/samples/SampleData.h"

#include <cstring>
#include <stdexcept>

#include "gtest/gtest.h"

using engine::SampleData;

namespace {

bool allZero(const void* p, size_t bytes)
{
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < bytes; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

} // namespace

TEST(SampleData, StripesAreAlignedZeroedAndGuarded)
{
    struct Case {
        int64_t frames;
        uint32_t channels;
    };
    // Empty blocks are legal: with no frames the channels still have pointers, with no channels
    // there are none.
    for (const Case c : {Case{65536, 2}, Case{1, 1}, Case{13, 24}, Case{0, 3}, Case{8, 0}}) {
        SampleData data(c.frames, c.channels);
        EXPECT_EQ(data.getFrameCapacity(), c.frames);
        EXPECT_EQ(data.getChannelCount(), c.channels);
        // Rounds up to whole groups of 8 frames: 13 gives 16, while 8 and 0 stay.
        const int64_t rounded = (c.frames + 7) / 8 * 8;
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
            float* samples = data.getChannel(ch);
            ASSERT_NE(samples, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(samples) % 32, 0u) << "channel " << ch;
            // Covers the rounded frames and 64 bytes on each side, which must belong to the block.
            // For 13 frames the next stripe starts 16 + 32 = 48 floats on.
            EXPECT_TRUE(allZero(reinterpret_cast<uint8_t*>(samples) - 64, size_t(rounded) * 4 + 128));
            if (ch + 1 < c.channels) {
                EXPECT_EQ(data.getChannel(ch + 1) - samples, rounded + 32)
                    << "stripe of frames rounded to 8 + 128 bytes";
            }
        }
        for (uint32_t ch = c.channels; ch < SampleData::MAX_CHANNELS; ++ch)
            EXPECT_EQ(data.getChannels()[ch], nullptr);
    }
}

TEST(SampleData, ZeroFramesClearsTheRangeInEveryChannelOnly)
{
    SampleData data(20, 3);
    for (uint32_t c = 0; c < 3; ++c)
        for (int i = 0; i < 20; ++i)
            data.getChannel(c)[i] = 1.0f;
    // The second argument is a count, not an end: frames 5 to 14 are cleared.
    data.zeroFrames(5, 10);
    data.zeroFrames(18, 100); // cut to the capacity
    for (uint32_t c = 0; c < 3; ++c)
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(data.getChannel(c)[i], (i >= 5 && i < 15) || i >= 18 ? 0.0f : 1.0f) << c << "/" << i;
    EXPECT_EQ(data.getChannel(0)[20], 0.0f) << "the padding after the frames is untouched";
}

TEST(SampleData, RefusesMoreThan24ChannelsAndNegativeFrames)
{
    EXPECT_THROW(SampleData(16, 25), std::invalid_argument);
    EXPECT_THROW(SampleData(-1, 1), std::invalid_argument);
    // A size too large to allocate must end in bad_alloc, not wrap round to a small block.
    EXPECT_THROW(SampleData(INT64_MAX, 2), std::bad_alloc);
}
