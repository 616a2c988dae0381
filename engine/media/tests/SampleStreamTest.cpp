/*
 * Exercises a sample stream block by block: which blocks load, when unwanted ones are freed, what
 * reads return at every kind of edge, and how a stream follows a file that is still being written.
 * The first half runs without a queue thread. There a test names the wanted blocks and passes in
 * the time, so each load or free happens inside the call that asks for it. The recording tests at
 * the end start the queue's thread and let it through one pass at a time with a stepped clock.
 * Ramp values serve as the oracle, since a wrong frame or channel shows up as a wrong number.
 */
#include "engine/media/SampleStream.h"

#include "MediaTestSupport.h"
#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using engine::GrowableChunkedArray;
using engine::MediaQueue;
using engine::ReferrerRecord;
using engine::SampleStream;
using mediatest::BLOCK;
using mediatest::ManualClock;
using mediatest::OutputCapture;
using mediatest::rampValue;
using mediatest::SteppedClock;

// One stream over a ramp file, without a media-queue thread: the test
// decides which blocks are wanted and when the blocks are updated.
class Stream {
public:
    // The file must be complete before open, which takes the length and format from it. Opening
    // loads nothing: blocks come in with the first want.
    Stream(int64_t frames, uint32_t channels = 2) : mPath(dir.file("ramp.wav"))
    {
        mediatest::writeRampFile(mPath, frames, channels);
        stream.reset(new SampleStream(queue, nullptr));
        stream->open(String(mPath), 0);
    }

    // One referrer that wants exactly these blocks; the blocks are updated at now.
    void want(std::initializer_list<int32_t> blocks, int64_t now) { mediatest::wantBlocks(*stream, blocks, now); }
    // Moves time on without touching the referrer, so what was wanted stays wanted. As in
    // wantBlocks, the stream's lock is held around updateBlocks.
    void update(int64_t now)
    {
        SampleStream::LockGuard guard(*stream);
        stream->updateBlocks(now);
    }
    // Lists the block numbers in ascending order, so that a test can compare them with a literal
    // list.
    std::vector<int32_t> loadedBlocks()
    {
        std::vector<int32_t> loaded;
        for (int32_t b = 0; b < stream->getBlockCount(); ++b)
            if (stream->blockState(b) == SampleStream::BLOCK_LOADED)
                loaded.push_back(b);
        return loaded;
    }
    // What a read of frame f must give: the ramp where the frame is in the
    // file and its block is loaded, else zero.
    float expected(int64_t f, uint32_t channel)
    {
        // The range test has to come before the division: -1 / BLOCK truncates to 0 and would pass
        // for a frame of block 0. It also makes the padding after the file's end count as zero
        // even where its block is loaded.
        const bool there = f >= 0 && f < stream->getFrameCount() &&
                           stream->blockState(static_cast<int32_t>(f / BLOCK)) == SampleStream::BLOCK_LOADED;
        return there ? rampValue(f, channel) : 0.0f;
    }
    const std::string& path() const { return mPath; }

    // The order of these members matters. The queue takes the clock and the stream takes the
    // queue, so each is built after what it uses and destroyed before it. mPath comes last because
    // its initialiser calls dir.
    testsupport::TempDir dir;
    ManualClock clock;
    MediaQueue queue{clock};
    SmartPtr<SampleStream> stream;

private:
    std::string mPath;
};

// 132072 frames: blocks 0 and 1 are full, and block 2 holds 1000 real frames followed by padding
// up to frame 196607.
constexpr int64_t THREE_BLOCKS = 2 * BLOCK + 1000;

TEST(SampleStream, OpensWithTheFilesFormatAndOneRecordPerBlock)
{
    // 65537 frames, one more than a block holds, so the block count has to round up to 2.
    Stream s(BLOCK + 1);
    EXPECT_EQ(s.stream->getFrameCount(), BLOCK + 1);
    EXPECT_EQ(s.stream->getBlockCount(), 2);
    EXPECT_EQ(s.stream->getChannelCount(), 2u);
    EXPECT_EQ(s.stream->getSampleRate(), 48000.0f);
    EXPECT_EQ(s.stream->getInverseSampleRate(), 1.0f / 48000.0f);
    EXPECT_EQ(s.loadedBlocks(), std::vector<int32_t>{});

    // The second block holds one real frame followed by 65535 zeros.
    s.want({0, 1}, 1000);
    EXPECT_EQ(s.loadedBlocks(), (std::vector<int32_t>{0, 1}));
    SampleStream::ReadScope read(*s.stream);
    std::vector<float> scratch(BLOCK);
    bool underrun = false;
    const float* second = s.stream->getFrames(1, BLOCK, static_cast<int32_t>(BLOCK), scratch.data(), underrun);
    EXPECT_EQ(second[0], rampValue(BLOCK, 1));
    for (int64_t i = 1; i < BLOCK; ++i)
        ASSERT_EQ(second[i], 0.0f) << i;
    EXPECT_FALSE(underrun);
    // Memory is counted in whole blocks, however few real frames they hold: 2 blocks * 2 channels
    // * 65536 samples * 4 bytes = 1048576.
    EXPECT_EQ(s.queue.statistics().sampleMemoryBytes(), 2 * 2 * BLOCK * 4);
    EXPECT_EQ(s.queue.statistics().mediaLoadAccumulator(), 2 * 2 * BLOCK * 2);
}

TEST(SampleStream, SetLengthAddsBlocksAndNeverRemovesThem)
{
    Stream s(100);
    EXPECT_EQ(s.stream->getBlockCount(), 1);
    SampleStream::LockGuard guard(*s.stream);
    s.stream->setLength(200 * BLOCK + 1); // past the first chunk of 64 records
    EXPECT_EQ(s.stream->getBlockCount(), 201);
    // Shortening changes the frame count alone; the 201 block records stay, even at length 0.
    s.stream->setLength(10);
    EXPECT_EQ(s.stream->getBlockCount(), 201);
    EXPECT_EQ(s.stream->getFrameCount(), 10);
    s.stream->setLength(0);
    EXPECT_EQ(s.stream->getBlockCount(), 201);
    // One frame past the limit would need block number MAX_BLOCKS, so setLength throws instead of
    // growing.
    EXPECT_THROW(s.stream->setLength(SampleStream::MAX_BLOCKS * BLOCK + 1), base::core::IOException);
}

TEST(SampleStream, CopyFramesGivesZerosWhereFramesAreMissingAndCountsUnderruns)
{
    struct Case {
        const char* name;
        std::initializer_list<int32_t> loaded;
        int64_t position;
        bool underrun;
    };
    // An underrun means that a frame inside the file's blocks was asked for and its block was not
    // loaded. Positions before the start or after the last block give zeros without one. At -64
    // with nothing loaded, the second half of the copy needs frames 0 to 63, hence true; at -200
    // the copy ends at frame -73 and needs no block at all.
    const Case cases[] = {
        {"before the start into block 0", {0}, -64, false},
        {"before the start, block 0 not loaded", {}, -64, true},
        {"just before the start", {0}, -200, false},
        {"far before the start", {0, 1, 2}, -BLOCK - 1, false},
        {"inside a block", {1}, BLOCK + 5, false},
        {"crossing into a loaded block", {0, 1}, 65450, false},
        {"crossing into a missing block", {0}, 65450, true},
        {"block not loaded", {1}, 100, true},
        {"crossing past the last block", {2}, 3 * BLOCK - 64, false},
        {"after the last block", {0, 1, 2}, 3 * BLOCK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own stream and queue, so the underrun countdown left by one case
        // can't show up in the next.
        Stream s(THREE_BLOCKS);
        s.want(c.loaded, 1000);
        // The fill of -1 is neither a ramp value nor zero, so a frame that copyFrames left
        // unwritten fails the comparison.
        std::vector<float> out(SampleStream::COPY_FRAMES, -1.0f);
        {
            SampleStream::ReadScope read(*s.stream);
            s.stream->copyFrames(out.data(), 1, c.position);
        }
        for (int32_t k = 0; k < SampleStream::COPY_FRAMES; ++k)
            ASSERT_EQ(out[static_cast<size_t>(k)], s.expected(c.position + k, 1)) << k;
        EXPECT_EQ(s.queue.statistics().readUnderrunCountdown(), c.underrun ? 5 : 0);
    }

    // Two of the cases, counted out frame by frame.
    Stream s(THREE_BLOCKS);
    s.want({0}, 1000);
    std::vector<float> out(SampleStream::COPY_FRAMES);
    SampleStream::ReadScope read(*s.stream);
    s.stream->copyFrames(out.data(), 0, -64);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 64, 0.0f), 64);
    EXPECT_EQ(out[64], rampValue(0, 0));
    EXPECT_EQ(out[127], rampValue(63, 0));
    s.stream->copyFrames(out.data(), 0, 65450);
    // Block 0 still has 65536 - 65450 = 86 frames to give, which fill out[0] to out[85]. The other
    // 42 of the 128 belong to block 1, which is not loaded.
    EXPECT_EQ(out[85], rampValue(65535, 0));
    EXPECT_EQ(std::count(out.begin() + 86, out.end(), 0.0f), 42);
    // The copy at -64 found block 0 loaded and counted nothing; the countdown comes from the
    // second copy.
    EXPECT_EQ(s.queue.statistics().readUnderrunCountdown(), 5);
}

TEST(SampleStream, GetFramesPointsIntoABlockCopiesACrossingAndSharesTheZeroFrames)
{
    Stream s(THREE_BLOCKS);
    s.want({0, 1}, 1000);
    SampleStream::ReadScope read(*s.stream);
    std::vector<float> scratch(BLOCK);
    bool underrun = false;

    const float* inside = s.stream->getFrames(0, 1000, 500, scratch.data(), underrun);
    // A read that stays in one loaded block is not copied: the pointer leads into the block
    // itself, so it is used under the ReadScope.
    EXPECT_NE(inside, scratch.data());
    EXPECT_EQ(inside[0], rampValue(1000, 0));
    EXPECT_EQ(inside[499], rampValue(1499, 0));
    // The same block gives pointers into one channel stripe.
    EXPECT_EQ(s.stream->getFrames(0, 1500, 10, scratch.data(), underrun), inside + 500);
    // A full block from its first frame is the longest read that can still be given without a
    // copy.
    const float* whole = s.stream->getFrames(1, BLOCK, static_cast<int32_t>(BLOCK), scratch.data(), underrun);
    EXPECT_NE(whole, scratch.data());
    EXPECT_EQ(whole[BLOCK - 1], rampValue(2 * BLOCK - 1, 1));

    // Frames 65533 to 65538, three from each block. The caller gets one contiguous run, so the
    // pieces are joined in scratch.
    const float* crossing = s.stream->getFrames(1, BLOCK - 3, 6, scratch.data(), underrun);
    EXPECT_EQ(crossing, scratch.data());
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(crossing[k], rampValue(BLOCK - 3 + k, 1)) << k;
    EXPECT_FALSE(underrun);

    // Nothing to read: the shared zero frames, which every stream gives.
    struct Empty {
        const char* name;
        uint32_t channel;
        int64_t position;
        int32_t count;
        bool underrun;
    };
    // Just the first case is an underrun; the others ask for something that no load could supply.
    // Channel 2 is one past the last channel of a stereo file, and BLOCK + 1 frames is one more
    // than a single read may ask for.
    const Empty empties[] = {
        {"block not loaded", 0, 2 * BLOCK, 100, true},
        {"before the start", 0, -500, 100, false},
        {"after the end", 0, 3 * BLOCK + 7, 100, false},
        {"no such channel", 2, 0, 100, false},
        {"no frames", 0, 0, 0, false},
        {"more than a block", 0, 0, static_cast<int32_t>(BLOCK + 1), false},
    };
    for (const Empty& e : empties) {
        SCOPED_TRACE(e.name);
        bool flag = false;
        // Compares addresses, not contents: the caller gets the shared array itself and scratch is
        // not used.
        EXPECT_EQ(s.stream->getFrames(e.channel, e.position, e.count, scratch.data(), flag),
                  SampleStream::zeroFrames());
        EXPECT_EQ(flag, e.underrun);
    }
    const float* zeros = SampleStream::zeroFrames();
    // The zeros reach 16 floats beyond the block on both sides, so code that reads slightly
    // outside the range still finds zeros there.
    EXPECT_EQ(std::count(zeros - 16, zeros + BLOCK + 16, 0.0f), BLOCK + 32);
}

TEST(SampleStream, ReverseReadsStartAtTheLastFrameAndMirrorEveryFrame)
{
    Stream s(THREE_BLOCKS);
    s.want({0, 1, 2}, 1000);
    const int64_t length = THREE_BLOCKS;
    struct Case {
        const char* name;
        int64_t position;
        int32_t count;
    };
    // Playback position p stands for frame length - 1 - p. The last case starts at frame 4, runs
    // down to frame 0 after five frames, and gets zeros for the five positions before the file.
    const Case cases[] = {
        {"from the start of playback", 0, 128},
        {"inside one block", 5000, 300},
        // Mirrored to the forward read of 65526 .. 65545, across blocks 0 and 1.
        {"across a block boundary", length - 20 - (BLOCK - 10), 20},
        {"reaching before the first frame", length - 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleStream::ReadScope read(*s.stream);
        std::vector<float> scratch(static_cast<size_t>(c.count), -1.0f);
        bool underrun = false;
        const float* frames = s.stream->readFrames(true, 1, c.position, c.count, scratch.data(), underrun);
        // Blocks store frames in forward order, so a reversed read is written to scratch even when
        // it lies within one block.
        EXPECT_EQ(frames, scratch.data());
        for (int32_t k = 0; k < c.count; ++k)
            ASSERT_EQ(frames[k], s.expected(length - 1 - (c.position + k), 1)) << k;
        EXPECT_FALSE(underrun);
    }
    SampleStream::ReadScope read(*s.stream);
    std::vector<float> scratch(4);
    bool underrun = false;
    EXPECT_EQ(s.stream->readFrames(true, 0, 0, 4, scratch.data(), underrun)[0], rampValue(length - 1, 0));
    // Forward reads are getFrames.
    EXPECT_EQ(s.stream->readFrames(false, 0, 7, 4, scratch.data(), underrun)[0], rampValue(7, 0));
}

TEST(SampleStream, AnUnwantedBlockStaysForTwentySecondsThenTheNextUpdateFreesIt)
{
    Stream s(THREE_BLOCKS);
    const int64_t blockBytes = 2 * BLOCK * 4;
    s.want({0, 1, 2}, 1000);
    // Blocks 1 and 2 become unwanted here, so their grace counts from 5000.
    s.want({0}, 5000);
    struct Step {
        int64_t now;
        std::vector<int32_t> loaded;
    };
    // The grace must be exceeded, not just reached: at 25000 the blocks are exactly 20000 ms old
    // and stay, and one millisecond later they go.
    const Step steps[] = {
        {5000, {0, 1, 2}}, {15000, {0, 1, 2}}, {5000 + 20000, {0, 1, 2}}, {5000 + 20001, {0}}, {60000, {0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        s.update(step.now);
        EXPECT_EQ(s.loadedBlocks(), step.loaded);
        EXPECT_EQ(s.queue.statistics().sampleMemoryBytes(), blockBytes * int64_t(step.loaded.size()));
    }

    // Wanted again within the grace: kept, not read again.
    s.want({0, 1}, 70000);
    s.want({0}, 71000);
    const int64_t loadBytes = s.queue.statistics().mediaLoadAccumulator();
    // Block 1 has been unwanted for 19000 ms, so it is still in memory. The unchanged load counter
    // shows that it was not read a second time.
    s.want({0, 1}, 90000);
    EXPECT_EQ(s.loadedBlocks(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(s.queue.statistics().mediaLoadAccumulator(), loadBytes);

    // Time 0 frees what is unwanted at once.
    s.want({}, 91000);
    // Zero is a special value and not a time to measure from: 0 - 91000 would be far from
    // exceeding the grace.
    s.update(0);
    EXPECT_EQ(s.loadedBlocks(), std::vector<int32_t>{});
}

TEST(SampleStream, ADestroyedStreamFreesItsBlocksAtOnce)
{
    Stream s(THREE_BLOCKS);
    s.want({0, 1, 2}, 1000);
    s.want({1}, 2000);
    EXPECT_EQ(s.queue.statistics().sampleMemoryBytes(), 3 * 2 * BLOCK * 4);
    // Drops the last reference. Block 1 is still wanted and blocks 0 and 2 are within their grace,
    // yet the destructor frees all three.
    s.stream = nullptr;
    EXPECT_EQ(s.queue.statistics().sampleMemoryBytes(), 0);
}

TEST(SampleStream, AFailedBlockReadIsLoggedOnceAndRetriedOnlyWhenWantedAgain)
{
    Stream s(THREE_BLOCKS);
    const auto fullSize = std::filesystem::file_size(s.path());
    // Cut the file inside block 1: blocks 1 and 2 can no longer be read.
    std::filesystem::resize_file(s.path(), fullSize - static_cast<uintmax_t>(BLOCK + 1000) * 2 * 4);

    OutputCapture output;
    s.want({0, 1, 2}, 1000);
    // Nine more updates, each marked dirty so that the stream looks at its blocks again. The two
    // log lines expected below are one each for blocks 1 and 2 from the first attempt.
    for (int64_t now = 1010; now < 1100; now += 10) {
        s.stream->markDirty();
        s.update(now);
    }
    std::vector<std::string> lines = output.lines();
    EXPECT_EQ(s.loadedBlocks(), std::vector<int32_t>{0});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "IOException reading " + s.path() + ": EOSException: End of stream");
    for (int32_t k = 0; k < 2; ++k) {
        bool underrun = false;
        std::vector<float> scratch(8);
        SampleStream::ReadScope read(*s.stream);
        EXPECT_EQ(s.stream->getFrames(0, BLOCK + 5, 8, scratch.data(), underrun), SampleStream::zeroFrames());
        EXPECT_TRUE(underrun);
    }

    // Wanted anew: tried again (and logged again) once.
    OutputCapture again;
    // Leaving block 1 out of the wanted set clears its failure, so wanting it again makes a new
    // attempt. Block 2 is not asked for, which leaves a single log line.
    s.want({0}, 2000);
    s.want({0, 1}, 2010);
    s.stream->markDirty();
    s.update(2020);
    EXPECT_EQ(mediatest::countStartingWith(again.lines(), "IOException reading "), 1u);

    // Repaired: the next want loads it.
    mediatest::writeRampFile(s.path(), THREE_BLOCKS, 2);
    s.want({0}, 3000);
    s.want({0, 1, 2}, 3010);
    EXPECT_EQ(s.loadedBlocks(), (std::vector<int32_t>{0, 1, 2}));
}

TEST(SampleStream, TheMediaLockAfterAStreamLockIsALockOrderFault)
{
    Stream s(100);
    engine::MediaLock& media = s.queue.mediaLock();
    {
        // Media lock, stream lock, media lock again on the same thread: in order.
        engine::MediaLockScope outer(media);
        SampleStream::LockGuard guard(*s.stream);
        s.stream->update();
        // The nested media lock doesn't change this count, which covers stream locks alone and
        // returns to 0 once the guard is gone.
        EXPECT_EQ(engine::MediaLock::streamLocksHeld(), 1);
    }
    EXPECT_EQ(engine::MediaLock::streamLocksHeld(), 0);
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of carrying on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SampleStream::LockGuard guard(*s.stream);
            engine::MediaLockScope inverted(media);
        },
        "Lock order: the media lock is taken while a sample stream's spin lock is held");
}

TEST(GrowableChunkedArray, GrowsByChunksWithoutMovingElements)
{
    GrowableChunkedArray<int64_t, 4> array;
    EXPECT_EQ(array.capacity(), 4);
    int64_t* first = &array.get(3);
    // Capacity grows in whole chunks: 9 elements need three chunks of 4, hence 12. The address
    // taken before must stay valid, as existing chunks are not reallocated.
    array.ensureSize(9);
    EXPECT_EQ(array.capacity(), 12);
    for (int32_t i = 0; i < 12; ++i)
        array.get(i) = i * 10;
    EXPECT_EQ(first, &array.get(3));
    EXPECT_EQ(array.get(11), 110);
    // Outside the capacity, find answers with null where get throws, so a caller may probe any
    // index with find.
    EXPECT_EQ(array.find(12), nullptr);
    EXPECT_EQ(array.find(-1), nullptr);
    try {
        array.get(12);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "GrowableChunkedArray get out of range");
    }
}

// ---------------------------------------------------------------- recordings

// Exposes the writer's seam that counts frames without writing them.
class SeamWaveFile : public engine::WaveSampleFile {
public:
    using WaveSampleFile::skipFramesUnwritten;
};

class Recording : public testing::Test {
protected:
    void SetUp() override
    {
        engine::SampleFileFormat format;
        format.sampleFormat = engine::SAMPLE_FORMAT_INT16;
        format.channelCount = 1;
        format.sampleRate = 48000;
        writer.setFormat(format);
        // The writer stays open after SetUp, so a stream opened on the path sees a recording in
        // progress until the test calls close.
        writer.open(String(path), 0, engine::SampleFile::OPEN_WRITE);
    }
    void TearDown() override
    {
        // The gate has to open first. A thread held in the clock's wait would otherwise never come
        // back to notice the stop.
        clock.open();
        queue.stopThread();
    }
    void append(int64_t frames)
    {
        const std::vector<float> silence(static_cast<size_t>(frames), 0.25f);
        writer.writeInterleaved(silence.data(), frames);
    }
    // The queue's thread, which makes a pass when the test asks.
    void startQueue()
    {
        queue.startThread();
        // Once the thread is held at the gate, a job posted later stays queued until runPass,
        // which makes the job counts in the tests exact.
        clock.awaitWaiting();
    }
    SmartPtr<SampleStream> openStream(MediaQueue& on)
    {
        SmartPtr<SampleStream> stream(new SampleStream(on, nullptr));
        stream->open(String(path), 0);
        return stream;
    }

    // path is initialised through dir, and queue through clock, so both pairs depend on this order
    // of declaration.
    testsupport::TempDir dir;
    std::string path = dir.file("take.wav");
    SeamWaveFile writer;
    SteppedClock clock;
    MediaQueue queue{clock};
};

TEST_F(Recording, AStreamKeepsItsFirstLengthUntilTheFormIsRiffThenGrows)
{
    append(1000);
    writer.flush();

    // The thread must run before the stream opens; without one, the polling job would run inside
    // open and not be queued.
    startQueue();
    SmartPtr<SampleStream> stream = openStream(queue);
    EXPECT_TRUE(stream->getFile()->isBeingRecorded());
    EXPECT_EQ(stream->getFrameCount(), 1000);
    EXPECT_EQ(queue.queuedJobCount(), 1); // the polling job

    // Flushing puts the new frames in the file, but while the recording is open each pass leaves
    // the length alone and queues one polling job again.
    for (int pass = 0; pass < 3; ++pass) {
        append(30000);
        writer.flush();
        clock.runPass();
        EXPECT_EQ(stream->getFrameCount(), 1000);
        EXPECT_EQ(stream->getBlockCount(), 1);
        EXPECT_EQ(queue.queuedJobCount(), 1);
    }
    writer.close();
    clock.runPass();
    // 1000 + 3 * 30000 = 91000 frames, which need a second block.
    EXPECT_EQ(stream->getFrameCount(), 91000);
    EXPECT_EQ(stream->getBlockCount(), 2);
    EXPECT_FALSE(stream->getFile()->isBeingRecorded());
    EXPECT_EQ(queue.queuedJobCount(), 0); // polling has ended
}

TEST_F(Recording, ARecordingThatEndsInTheSixtyFourBitFormIsReadFromItsDs64)
{
    append(10);
    writer.flush();
    startQueue();
    SmartPtr<SampleStream> stream = openStream(queue);

    // A hole past 4 GiB (reads as zeros), then one real frame.
    const int64_t frames = (int64_t{1} << 31) + 5;
    // 10 frames are written already and one follows, so frames - 11 are skipped. At 2 bytes a
    // frame the data comes to 4294967306 bytes, more than a 32-bit size field can hold.
    writer.skipFramesUnwritten(frames - 11);
    append(1);
    writer.close();
    clock.runPass();
    EXPECT_EQ(stream->getFrameCount(), frames);
    EXPECT_EQ(stream->getBlockCount(), static_cast<int32_t>((frames + BLOCK - 1) / BLOCK));
}

TEST_F(Recording, APollingJobThatAloneHoldsItsStreamStopsAndWithoutAThreadItPollsOnce)
{
    append(100);
    writer.flush();
    {
        // No thread: the poll runs inside open and is not posted again.
        ManualClock manual;
        MediaQueue synchronous(manual);
        SmartPtr<SampleStream> stream = openStream(synchronous);
        EXPECT_EQ(stream->getFrameCount(), 100);
        EXPECT_EQ(synchronous.queuedJobCount(), 0);
    }
    startQueue();
    SmartPtr<SampleStream> stream = openStream(queue);
    // The test still holds the stream during this pass, so the job queues itself again.
    clock.runPass();
    EXPECT_EQ(queue.queuedJobCount(), 1);
    // From here the polling job has the one remaining reference; the next pass sees that and ends
    // the polling, which lets the stream go.
    stream = nullptr;
    clock.runPass();
    EXPECT_EQ(queue.queuedJobCount(), 0);
}

} // namespace
