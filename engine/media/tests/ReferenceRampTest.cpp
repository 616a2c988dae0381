// Streams the 24-bit ramp that sox wrote (tools/make_ramp.sh): frame i holds
// i on the left and -(i + 1) on the right, so every frame read tells where
// it came from.
#include "engine/media/MediaItem.h"
#include "engine/media/SamplePrimeLocation.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using base::core::String;
using engine::SampleStream;
using mediatest::BLOCK;

constexpr int64_t FRAMES = 2 * BLOCK + 100;

// The integer that a decoded 24-bit sample encodes.
int64_t code(float sample) { return std::llround(double(sample) * 8388608.0); }

TEST(ReferenceRamp, EveryFrameOfTheSoxRampStreamsBackInPlaceAndReversed)
{
    mediatest::ManualClock clock;
    engine::MediaQueue queue(clock);
    engine::MediaManager manager(queue);
    engine::MediaItemReferrer* handle = manager.acquireSampleMediaItem(String(MEDIA_RAMP_FILE), 0);
    auto* item = static_cast<engine::SampleMediaItem*>(handle->getItem());
    ASSERT_EQ(item->getState(), engine::SampleMediaItem::STATE_LOADED);
    SampleStream& stream = *item->stream();
    ASSERT_EQ(stream.getFrameCount(), FRAMES);
    ASSERT_EQ(stream.getBlockCount(), 3);
    ASSERT_EQ(stream.getChannelCount(), 2u);
    EXPECT_EQ(stream.getFile()->getSampleFormat(), engine::SAMPLE_FORMAT_INT24);

    auto* location = new engine::SimpleSamplePrimeLocation(queue);
    location->set(true, 0, FRAMES, 0, 2);
    location->setStream(&stream);

    std::vector<float> scratch(4096);
    {
        SampleStream::ReadScope read(stream);
        // Pieces of 4096 frames: most lie in one block, some cross into the next.
        for (int64_t at = 0; at < FRAMES; at += 4000) {
            const auto count = static_cast<int32_t>(std::min<int64_t>(4096, FRAMES - at));
            bool underrun = false;
            const float* left = stream.getFrames(0, at, count, scratch.data(), underrun);
            for (int32_t k = 0; k < count; ++k)
                ASSERT_EQ(code(left[k]), at + k) << "frame " << at + k;
            const float* right = stream.getFrames(1, at, count, scratch.data(), underrun);
            for (int32_t k = 0; k < count; ++k)
                ASSERT_EQ(code(right[k]), -(at + k + 1)) << "frame " << at + k;
            ASSERT_FALSE(underrun);
        }
        bool underrun = false;
        const float* backwards = stream.readFrames(true, 0, 0, 300, scratch.data(), underrun);
        for (int32_t k = 0; k < 300; ++k)
            ASSERT_EQ(code(backwards[k]), FRAMES - 1 - k) << k;
        // The block after the file's end is zero-filled past the last frame.
        const float* tail = stream.getFrames(0, FRAMES - 2, 10, scratch.data(), underrun);
        EXPECT_EQ(code(tail[1]), FRAMES - 1);
        EXPECT_EQ(tail[2], 0.0f);
    }

    location->dispose();
    handle->destroy();
}

} // namespace
