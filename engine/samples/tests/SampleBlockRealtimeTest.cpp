// Reading a published sample block and converting samples neither allocate,
// free, lock nor block.
#include "engine/samples/SampleCodec.h"
#include "engine/samples/SampleData.h"

#include "base/core/object/Object.h"

#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <vector>

namespace {

using namespace engine;

TEST(Realtime, SampleBlocksAndConversionsAreRealtimeSafe)
{
    constexpr uint32_t kChannels = 2;
    constexpr size_t kFrames = 256;
    const base::core::SmartPtr<SampleData> block(new SampleData(kFrames, kChannels));
    // Four bytes a sample is the widest format, so one buffer serves the whole loop.
    std::vector<uint8_t> bytes(kFrames * kChannels * 4);
    std::vector<float> interleaved(kFrames * kChannels, 0.25f);
    float* const* channels = block->getChannels();

    // The block and the buffers are made before the scope opens, since making them allocates. What
    // follows runs under its watch until the test ends.
    realtime_kit::RealtimeScope scope("the sample block readers and the sample conversions");
    for (int32_t format = SAMPLE_FORMAT_INT8; format <= SAMPLE_FORMAT_FLOAT32; ++format) {
        ASSERT_TRUE(encodeInterleaved(format, interleaved.data(), interleaved.size(), bytes.data()));
        ASSERT_TRUE(
            decodeSamples(format, bytes.data(), kChannels * bytesPerSample(format), kChannels, channels, kFrames));
        // 0.25 is a whole code in each format, 32 of 128 in 8 bits, so it comes back unrounded.
        // The last frame shows that decoding reached the end.
        EXPECT_FLOAT_EQ(block->getChannel(1)[kFrames - 1], 0.25f) << "format " << format;
        ASSERT_TRUE(encodePlanar(format, block->getChannels(), block->getChannelCount(), kFrames, bytes.data()));
        // Without this, the 0.25 left by one format would let the next format's decode pass
        // unproven.
        block->zeroFrames(0, block->getFrameCapacity());
        EXPECT_EQ(block->getChannel(0)[0], 0.0f);
    }
    EXPECT_FALSE(decodeSamples(SAMPLE_FORMAT_NONE, bytes.data(), 4, kChannels, channels, kFrames));
}

} // namespace
