/*
 * Checks what the stretch workers rely on around them: the writer that mixes their output into the
 * engine's ring, the reader that takes frames from a sample stream, and the buffer that
 * interpolates between those frames. Data runs from stream to reader to buffer to writer, but each
 * stage is tested alone, with ramp files, vectors in memory or literal samples as input.
 * Positions, rates and beats are fixed-point numbers with 32 fraction bits, while the ring's write
 * index counts floats, two per stereo frame. Several tests depend on the order of their calls,
 * since readers and buffers keep their position between reads.
 */
#include "engine/media/timestretch/BufferingTimeStretchReader.h"
#include "engine/media/timestretch/TimeStretch.h"
#include "engine/media/timestretch/TimeStretchEngineReader.h"

#include "StretchTestSupport.h"
#include "engine/media/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using zrv::core::AbstractTimeStretchEngine;
using zrv::core::BufferingTimeStretchReader;
using zrv::core::kNoSliceBoundary;
using zrv::core::kStretchUnity;
using zrv::core::StretchOutputWriter;
using namespace stretchtest;

// ------------------------------------------------------------ output writer

struct WriterCase {
    const char* name;
    // Slopes are per beat and take effect after a frame, so the first frame sees the plain start
    // values.
    float volume, volumeSlope, gain, gainSlope, pan, panSlope;
    float left, right; // the first frame's gains
};

TEST(StretchOutputWriter, TheFirstFrameGetsTheClampedGainTheCubedVolumeAndThePanLaw)
{
    // With an input of 1.0 on both channels, the stored floats are the gains themselves. The pan
    // law gives 1.0001561 at the centre rather than 1, which the 1e-6 tolerance can tell apart: a
    // centred pan that is ramping goes through the law, while one at rest leaves the level at
    // exactly the gain, as the clamp cases expect.
    const WriterCase cases[] = {
        {"pan +1", 1, 0, 0.5f, 0, 1.0f, 0, 0.0f, 1.6396002f * 0.5f},
        {"pan -1", 1, 0, 0.5f, 0, -1.0f, 0, 1.6396002f * 0.5f, 0.0f},
        {"pan 0 under a pan ramp", 1, 0, 0.5f, 0, 0.0f, 0.25f, 1.0001561f * 0.5f, 1.0001561f * 0.5f},
        {"gain above 1 clamps", 1, 0, 2.0f, 0, 0, 0, 1.0f, 1.0f},
        {"negative gain clamps", 1, 0, -1.0f, 0, 0, 0, 0.0f, 0.0f},
        {"volume cubed", 0.5f, 0, 1.0f, 0, 0, 0, 0.125f, 0.125f},
        {"volume ramp at 1", 1.0f, 0.5f, 0.8f, 0, 0, 0, 0.8f, 0.8f},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> ring(16, 9.0f);
        // The last field is the beats per frame; zero keeps the slopes from moving anything.
        StretchOutputWriter out{16, 0, ring.data(), c.volume, c.volumeSlope, c.gain, c.gainSlope, c.pan, c.panSlope, 0};
        const float left[] = {1.0f}, right[] = {1.0f};
        out.write(1, left, right);
        EXPECT_NEAR(ring[0], c.left, 1e-6f);
        EXPECT_NEAR(ring[1], c.right, 1e-6f);
        EXPECT_EQ(out.writeIndex, 2);
    }
}

TEST(StretchOutputWriter, NeutralRampsCopyAndStayUntouchedWhileOthersAdvancePerBeat)
{
    std::vector<float> ring(8, 0.0f);
    const float left[] = {0.25f, -0.5f, 2.0f, 3.0f}, right[] = {-1.0f, 1.5f, 4.0f, 5.0f};
    // Starts at float 6 of 8: the second frame wraps to the ring's start.
    StretchOutputWriter neutral{8, 6, ring.data(), 1, 0, 1, 0, 0, 0, kStretchUnity};
    // Frame 0 lands in floats 6 and 7, frames 1 to 3 in floats 0 to 5. Eight floats are one full
    // lap, so the index returns to 6. Samples above 1 pass unchanged: only the gain is clamped,
    // not the signal.
    neutral.write(4, left, right);
    EXPECT_EQ(ring, (std::vector<float>{-0.5f, 1.5f, 2.0f, 4.0f, 3.0f, 5.0f, 0.25f, -1.0f}));
    EXPECT_EQ(neutral.writeIndex, 6);
    // Compared exactly, because a neutral ramp must not drift by rounding even though four whole
    // beats have passed.
    EXPECT_EQ(neutral.volume, 1.0f);
    EXPECT_EQ(neutral.gain, 1.0f);
    EXPECT_EQ(neutral.pan, 0.0f);

    // A quarter beat per frame, slopes per beat: four frames move each ramp
    // by one slope.
    std::vector<float> wide(16, 0.0f);
    StretchOutputWriter ramps{16, 0, wide.data(), 0.5f, 0.25f, 0.5f, 0.1f, -0.5f, 0.5f, kStretchUnity / 4};
    // Four frames of a quarter beat make one beat: volume 0.5 + 0.25, gain 0.5 + 0.1, pan -0.5 +
    // 0.5.
    ramps.write(4, left, right);
    EXPECT_NEAR(ramps.volume, 0.75f, 1e-6f);
    EXPECT_NEAR(ramps.gain, 0.6f, 1e-6f);
    EXPECT_NEAR(ramps.pan, 0.0f, 1e-6f);
    EXPECT_EQ(ramps.writeIndex, 8);

    // Silence stores zeros (floats 8 ... 15, then 0 and 1), advances and
    // leaves the ramps.
    ramps.writeSilence(5);
    // Five frames are ten floats: 8 + 10 = 18, which wraps to 2 in a ring of 16. Floats 0 and 1
    // held the first ramped frame until now, so a count of ten zeros shows that silence overwrote
    // them beyond the wrap.
    EXPECT_EQ(ramps.writeIndex, 2);
    EXPECT_EQ(std::count(wide.begin(), wide.end(), 0.0f), 10);
    EXPECT_NE(wide[2], 0.0f);
    EXPECT_NEAR(ramps.volume, 0.75f, 1e-6f);
}

// ------------------------------------------------------------ engine reader

class EngineReader : public ::testing::Test {
protected:
    void open(int64_t frames, uint32_t channels)
    {
        const std::string path = dir.file("ramp.wav");
        mediatest::writeRampFile(path, frames, channels);
        stream.reset(new engine::SampleStream(queue, nullptr));
        stream->open(base::core::String(path), 0);
    }
    // Loads the listed blocks at once, since the queue has no thread. A block left out stays
    // unloaded, which is how a test provokes an underrun.
    void want(std::initializer_list<int32_t> blocks) { mediatest::wantBlocks(*stream, blocks, clock.nowMillis()); }
    std::unique_ptr<AbstractTimeStretchEngine::Reader> reader(bool reverse, int64_t start, int32_t sliceMode = 0,
                                                              std::vector<int64_t> onsets = {})
    {
        // The reader gets a raw pointer, so the fixture's stream has to outlive it; call open()
        // first.
        return std::make_unique<AbstractTimeStretchEngine::Reader>(stream.get(), reverse, start, sliceMode,
                                                                   std::move(onsets));
    }

    // The order of these members matters. The queue is built from the clock and the stream from
    // the queue, and destruction runs backwards, so the stream goes first and the directory with
    // its file last.
    testsupport::TempDir dir;
    mediatest::ManualClock clock;
    engine::MediaQueue queue{clock};
    base::core::SmartPtr<engine::SampleStream> stream;
};

TEST_F(EngineReader, ReadsBothChannelsForwardAndBackwardAndAdvances)
{
    open(3 * mediatest::BLOCK, 2);
    // The reverse pass needs the last two blocks: reading position BLOCK - 100 is frame 2 * BLOCK
    // + 99, and 300 frames later it has crossed down to frame 2 * BLOCK - 200.
    want({0, 1, 2});
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        // A read that crosses from block 0 into block 1.
        auto r = reader(reverse, mediatest::BLOCK - 100);
        const float* left = nullptr;
        const float* right = nullptr;
        ASSERT_TRUE(r->read(300, left, right));
        EXPECT_NE(left, right);
        for (int64_t k = 0; k < 300; ++k) {
            const int64_t p = mediatest::BLOCK - 100 + k;
            const int64_t frame = reverse ? 3 * mediatest::BLOCK - 1 - p : p;
            ASSERT_EQ(left[k], mediatest::rampValue(frame, 0)) << k;
            ASSERT_EQ(right[k], mediatest::rampValue(frame, 1)) << k;
        }
        // The position counts frames in reading order, so it grows by 300 in both directions.
        EXPECT_EQ(r->position(), mediatest::BLOCK + 200);
    }
}

TEST_F(EngineReader, AMonoStreamGivesOnePointerAndFramesPastTheEndAreSilent)
{
    open(1000, 1);
    want({0});
    auto r = reader(false, 900);
    const float* left = nullptr;
    const float* right = nullptr;
    // Frames 900 to 999 fill the first 100 places and zeros the rest. Running past the end is a
    // success, not an underrun, and the position moves on beyond the stream's length.
    ASSERT_TRUE(r->read(200, left, right));
    EXPECT_EQ(left, right);
    EXPECT_EQ(left[99], mediatest::rampValue(999, 0));
    EXPECT_EQ(left[100], 0.0f);
    EXPECT_EQ(r->position(), 1100);
}

TEST_F(EngineReader, AFrameNotLoadedIsAnUnderrunThatConsumesNothingAndReadsAsSilence)
{
    open(2 * mediatest::BLOCK, 2);
    want({0});
    auto r = reader(false, mediatest::BLOCK - 10);
    const float* left = nullptr;
    const float* right = nullptr;
    EXPECT_EQ(queue.statistics().readUnderrunCountdown(), 0);
    // Ten of the 20 frames are in the loaded block, yet the read is all or nothing: it returns
    // false, stays where it was and hands out zeros for the loaded half too.
    EXPECT_FALSE(r->read(20, left, right));
    EXPECT_GT(queue.statistics().readUnderrunCountdown(), 0);
    EXPECT_EQ(r->position(), mediatest::BLOCK - 10);
    for (int32_t k = 0; k < 20; ++k)
        ASSERT_EQ(left[k] + right[k], 0.0f);
    // Once loaded, the same read delivers.
    want({0, 1});
    ASSERT_TRUE(r->read(20, left, right));
    // The position did not move, so index 15 is frame BLOCK - 10 + 15.
    EXPECT_EQ(left[15], mediatest::rampValue(mediatest::BLOCK + 5, 0));

    // Longer reads than the buffers are refused without an underrun.
    EXPECT_FALSE(r->read(AbstractTimeStretchEngine::Reader::kMaxReadFrames + 1, left, right));
    // A reader made without a stream refuses to read.
    AbstractTimeStretchEngine::Reader empty;
    EXPECT_FALSE(empty.read(16, left, right));
}

struct BoundaryCase {
    const char* name;
    int32_t sliceMode;
    std::vector<int64_t> onsets;
    // In plain units here; the test converts them to fixed point.
    double beatPosition, beatsPerFrame, rate;
    int64_t timeline, after; // whole frames
    int32_t frameIndex;
    int64_t expected; // whole frames, or -1 for none
};

TEST_F(EngineReader, SliceBoundariesComeFromOnsetsOrFromTheBeatGrid)
{
    open(1000, 1);
    const double beat = 1.0 / 1000.0; // a beat every 1000 frames
    // Slice mode 0 searches the onsets, the other modes used here a grid of beat fractions. Worked
    // example, "from a later frame of the block": frame 250 is a quarter into the beat and stands
    // at source frame 100, so the next beat is 750 frames on, at 850. At double rate, 1000 output
    // frames cover 2000 source frames. The last case would pass frame 2^31, which a signed
    // position cannot hold, so it has no boundary.
    const BoundaryCase cases[] = {
        {"first onset after", 0, {100, 200, 300}, 0, beat, 1, 0, 150, 0, 200},
        {"an onset at after is not after it", 0, {100, 200, 300}, 0, beat, 1, 0, 200, 0, 300},
        {"after the last onset", 0, {100, 200}, 0, beat, 1, 0, 200, 0, -1},
        {"no onsets", 0, {}, 0, beat, 1, 0, 0, 0, -1},
        {"no tempo", 4, {}, 0, 0, 1, 0, 0, 0, -1},
        {"no rate", 4, {}, 0, beat, 0, 0, 0, 0, -1},
        {"quarters on the beat", 4, {}, 0, beat, 1, 0, 0, 0, 1000},
        {"quarters from half a beat", 4, {}, 0.5, beat, 1, 0, 0, 0, 500},
        {"quarters past after", 4, {}, 0, beat, 1, 0, 1500, 0, 2000},
        {"quarters at double rate", 4, {}, 0, beat, 2, 0, 0, 0, 2000},
        {"eighths of the grid", 3, {}, 0, beat, 1, 0, 0, 0, 500},
        {"thirty-seconds far after", 1, {}, 0, beat, 1, 0, 100000, 0, 100125},
        {"from a later frame of the block", 4, {}, 0, beat, 1, 100, 0, 250, 850},
        {"past the end of the position range",
         4,
         {},
         0,
         beat,
         1,
         (int64_t{1} << 31) - 10,
         (int64_t{1} << 31) - 10,
         0,
         -1},
    };
    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = reader(false, 0, c.sliceMode, c.onsets);
        // The grid modes take tempo and rate from here, so this comes before the query. 1/1000 of
        // a beat is truncated to 4294967 / 2^32, which puts the beat slightly after frame 1000;
        // the exact comparison below therefore demands a result on a whole frame.
        r->setBlock(ratio(c.beatPosition), ratio(c.beatsPerFrame), ratio(c.rate));
        int64_t result = 0;
        int64_t& returned =
            r->nextSliceBoundary(result, c.timeline * kStretchUnity, c.after * kStretchUnity, c.frameIndex);
        EXPECT_EQ(&returned, &result);
        EXPECT_EQ(result, c.expected < 0 ? kNoSliceBoundary : c.expected * kStretchUnity);
    }
}

// ------------------------------------------------------------ buffering reader

class Buffering : public ::testing::Test {
protected:
    // Runs once before the fixture's tests, as both reference() and the buffer need the sinc
    // table.
    static void SetUpTestSuite() { makeTables(); }

    // The 16-tap read of frames[first ... first + 15] (zeros outside)
    // straight from the table.
    static float reference(const std::vector<float>& frames, int64_t position)
    {
        // The top 8 fraction bits pick one of 256 rows and the next 16 blend towards the following
        // row through the slopes in row[16 + t]. Position 3.25 gives row 64 with a blend of 0.
        const float* row = engine::sincInterpolationTable() + ((position >> 24) & 0xFF) * engine::kSincRowFloats;
        const auto w = static_cast<float>((position >> 8) & 0xFFFF);
        double sum = 0.0;
        for (int32_t t = 0; t < 16; ++t) {
            // The taps span frame - 7 to frame + 8, so position 3.25 starts at frame -4 and its
            // first four taps read zeros.
            const int64_t f = (position >> 32) - 7 + t;
            const float x = f >= 0 && f < static_cast<int64_t>(frames.size()) ? frames[static_cast<size_t>(f)] : 0.0f;
            sum += static_cast<double>(row[t] + w * row[16 + t]) * static_cast<double>(x);
        }
        return static_cast<float>(sum);
    }
};

TEST_F(Buffering, InterpolationReadsZerosBeforeTheStartAndTheTableBetweenFrames)
{
    const std::vector<float> frames = chirp(100, 8000, 40000);
    VectorSource source(frames);
    auto buffer = std::make_unique<BufferingTimeStretchReader<16384>>();
    // Frames below 7 have taps before frame 0; later ones cross the ring's
    // wrap (16384) and chunk borders.
    for (double at : {0.0, 0.5, 3.25, 6.999, 7.0, 1000.123, 16380.5, 16383.75, 20000.0, 30000.9}) {
        SCOPED_TRACE(at);
        const auto position = static_cast<int64_t>(at * 0x1p32);
        // The positions ascend because the buffer fills forwards and does not keep frames that
        // fell out of its ring.
        EXPECT_NEAR(buffer->interpolate(source, position, 0), reference(frames, position), 2e-6f);
        // The last tap is frame + 8, so at least frame + 9 frames must be in, rounded up to whole
        // chunks of 2048.
        EXPECT_GE(buffer->filled(), (position >> 32) + 9);
        EXPECT_EQ(buffer->filled() % 2048, 0);
    }
    // Frame 0 of a constant signal: only the taps from frame 0 on count.
    VectorSource ones(std::vector<float>(5000, 1.0f));
    auto other = std::make_unique<BufferingTimeStretchReader<16384>>();
    const float* row = engine::sincInterpolationTable();
    float tail = 0.0f;
    for (int32_t t = 7; t < 16; ++t)
        tail += row[t];
    // At position 0 taps 0 to 6 fall on frames -7 to -1, and tap 7 is frame 0. The blend is 0 as
    // well, so the slopes add nothing.
    EXPECT_NEAR(other->interpolate(ones, 0, 1), tail, 1e-6f);
}

TEST_F(Buffering, AFailedFillGivesSilenceAndTheRecoveredSourceGivesItsFramesNeverStaleOnes)
{
    std::vector<float> frames(20000);
    // Each frame holds its index plus one: no real frame is zero, and a wrong or stale one shows
    // by its value.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<float>(i + 1);
    VectorSource source(frames);
    auto buffer = std::make_unique<BufferingTimeStretchReader<16384>>();
    std::vector<float> out(100, -1.0f);
    ASSERT_TRUE(buffer->readFrames(source, 0, 100, 0, out.data()));
    EXPECT_EQ(out[99], 100.0f);

    source.failFrom = 2048; // the second chunk is not there yet
    std::fill(out.begin(), out.end(), -1.0f);
    // Frames 2000 to 2047 are already buffered, but the request reaches into the failing chunk, so
    // all 100 outputs become zero. The -1 prefill proves that they were written.
    EXPECT_FALSE(buffer->readFrames(source, 2000, 100, 1, out.data()));
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 100);
    EXPECT_EQ(buffer->interpolate(source, ratio(3000.5), 0), 0.0f);
    EXPECT_EQ(buffer->filled(), 2048);
    // Stalled: the source is not asked again until the next retry.
    const int32_t reads = source.reads;
    source.failFrom = std::numeric_limits<int64_t>::max();
    EXPECT_FALSE(buffer->readFrames(source, 2000, 100, 1, out.data()));
    EXPECT_EQ(source.reads, reads);

    // Ends the stall; without it the buffer would go on failing although the source has recovered.
    buffer->retryFills();
    ASSERT_TRUE(buffer->readFrames(source, 2000, 100, 1, out.data()));
    EXPECT_EQ(out[0], 2001.0f);
    EXPECT_EQ(out[99], 2100.0f);

    // Frames that the ring no longer holds read as zeros, not as the newer
    // frames in their place.
    ASSERT_TRUE(buffer->readFrames(source, 19000, 10, 0, out.data()));
    // Reaching frame 19009 took ten chunks, 20480 frames, so a ring of 16384 goes back no further
    // than frame 4096. Frames 2040 to 2055 are gone, and the read still returns true: lost frames
    // count as silence, not as a failed fill.
    ASSERT_TRUE(buffer->readFrames(source, 2040, 16, 0, out.data()));
    EXPECT_EQ(std::count(out.begin(), out.begin() + 16, 0.0f), 16);
    EXPECT_EQ(buffer->interpolate(source, ratio(2050), 0), 0.0f);

    buffer->resetBuffer();
    EXPECT_EQ(buffer->filled(), 0);
}

} // namespace
