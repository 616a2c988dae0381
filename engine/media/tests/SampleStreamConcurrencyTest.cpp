// Readers copy frames on their own threads while the media queue loads and
// frees the blocks under them. Every frame a reader gets must be the ramp's
// or zero: a freed block handed out would show another block's frames (and
// AddressSanitizer or ThreadSanitizer would report the access).
#include "engine/media/MediaItem.h"
#include "engine/media/SamplePrimeLocation.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using base::core::String;
using engine::SampleStream;
using mediatest::BLOCK;
using mediatest::rampValue;

constexpr int32_t BLOCKS = 6;
constexpr int32_t CHANGES = 120;

struct Tally {
    int64_t wrong = 0;
    int64_t real = 0;
};

// Reads until told to stop, and then 100 rounds more.
Tally readUntilStopped(SampleStream& stream, const std::atomic<bool>& stop, uint32_t seed)
{
    std::mt19937 random(seed);
    const int64_t frames = stream.getFrameCount();
    std::uniform_int_distribution<int64_t> anywhere(-1000, frames + 1000);
    std::uniform_int_distribution<int32_t> counts(1, 3000);
    std::vector<float> scratch(BLOCK);
    Tally tally;
    auto check = [&](int64_t frame, uint32_t channel, float value) {
        if (value != 0.0f)
            ++(value == rampValue(frame, channel) ? tally.real : tally.wrong);
    };
    uint64_t after = 0;
    for (uint64_t round = 0; after < 100; ++round) {
        if (stop.load(std::memory_order_relaxed))
            ++after;
        const int64_t position = anywhere(random);
        const int32_t count = counts(random);
        const uint32_t channel = static_cast<uint32_t>(round & 1);
        // Like an audio thread, a reader lets go between its reads.
        std::this_thread::yield();
        bool underrun = false;
        SampleStream::ReadScope read(stream);
        switch (round % 3) {
        case 0: {
            const float* out = stream.getFrames(channel, position, count, scratch.data(), underrun);
            for (int32_t k = 0; k < count; ++k)
                check(position + k, channel, out[k]);
            break;
        }
        case 1: {
            const float* out = stream.readFrames(true, channel, position, count, scratch.data(), underrun);
            for (int32_t k = 0; k < count; ++k)
                check(frames - 1 - (position + k), channel, out[k]);
            break;
        }
        default:
            stream.copyFrames(scratch.data(), channel, position);
            for (int32_t k = 0; k < SampleStream::COPY_FRAMES; ++k)
                check(position + k, channel, scratch[static_cast<size_t>(k)]);
        }
    }
    return tally;
}

TEST(SampleStreamConcurrency, ReadersNeverSeeAFreedBlockWhileTheQueueLoadsAndFrees)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("ramp.wav");
    mediatest::writeRampFile(path, BLOCKS * BLOCK - 100, 2);

    mediatest::SteppedClock clock;
    clock.open();
    engine::MediaQueue queue(clock);
    engine::MediaManager manager(queue);
    queue.startThread();
    engine::MediaItemReferrer* handle = manager.acquireSampleMediaItem(String(path), 0);
    auto* item = static_cast<engine::SampleMediaItem*>(handle->getItem());
    ASSERT_NE(item->stream(), nullptr);
    SampleStream& stream = *item->stream();
    auto* location = new engine::SimpleSamplePrimeLocation(queue);
    location->setStream(&stream);

    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::vector<Tally> tallies(3);
    for (uint32_t r = 0; r < tallies.size(); ++r)
        readers.emplace_back([&, r] { tallies[r] = readUntilStopped(stream, stop, 17 + r); });

    // Wanted windows of one to three blocks wander over the file, one change
    // per pass; every change is old enough at the next one for the blocks
    // left behind to be freed.
    auto runAll = [&] {
        std::atomic<bool> ran{false};
        queue.post(new mediatest::FunctionJob([&] { ran.store(true); }));
        queue.releaseWakeUp();
        while (!ran.load())
            std::this_thread::yield();
    };
    for (int32_t change = 0; change < CHANGES; ++change) {
        const int32_t first = change % BLOCKS;
        const int32_t last = std::min(BLOCKS - 1, first + change % 3);
        clock.advance(engine::SampleStream::UNWANTED_GRACE_MILLIS + 1);
        location->set(true, int64_t{first} * BLOCK, int64_t{last + 1} * BLOCK, first, last);
        runAll();
    }
    // The queue did load and free under the readers: the last window (block
    // 5) is loaded, block 4 is in its grace time, and the blocks left
    // behind earlier are gone.
    EXPECT_EQ(stream.blockState(BLOCKS - 1), SampleStream::BLOCK_LOADED);
    for (int32_t block = 0; block < BLOCKS - 2; ++block)
        EXPECT_EQ(stream.blockState(block), SampleStream::BLOCK_NOT_LOADED) << "block " << block;
    stop.store(true);
    for (std::thread& reader : readers)
        reader.join();
    location->dispose();
    queue.stopThread();
    handle->destroy();

    int64_t real = 0;
    for (size_t r = 0; r < tallies.size(); ++r) {
        EXPECT_EQ(tallies[r].wrong, 0) << "reader " << r;
        real += tallies[r].real;
    }
    EXPECT_GT(real, 0);
    EXPECT_EQ(queue.statistics().sampleMemoryBytes(), 0);
}

} // namespace
