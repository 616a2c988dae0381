/*
 * Checks the recording writer from the producer's calls to the finished WAV file. The test thread
 * stages frames and posts opens, writes, markers and finishes into a ring; the writer thread runs
 * them in order and calls the virtual operations that RecordingWriter logs. Those logs are filled
 * on the writer thread, so a test reads them after a sync, a successful wait or a stop. Tests of a
 * full ring or an empty pool leave the thread unstarted while they post, which makes the counts
 * exact, and start it afterwards to see what reaches the file.
 */
#include "engine/media/tests/SampleWriterSupport.h"

#include "engine/media/SampleWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using base::core::String;
using samplewritertest::format16;
using samplewritertest::makeBuffer;
using samplewritertest::readFrames;
using samplewritertest::RecordingWriter;
using samplewritertest::TemporaryFolder;
using samplewritertest::WriterRig;
using zrv::core::makeRecordingFilePath;
using zrv::core::SampleBackgroundWriter;

// Values run from -500/1024 to 499/1024 and every channel but the first is negated, so swapped
// channels show. The period of 1000 does not divide 4096, so a stretch written twice or out of
// place shows too: frame 4096 gives (96 - 500) / 1024, about -0.395. Multiples of 1/1024 fall on
// whole 16-bit steps.
float ramp(int32_t f, int32_t c) { return static_cast<float>((f % 1000) - 500) / 1024.0f * (c == 0 ? 1.0f : -1.0f); }

// Slashes, backslashes and NULs in the name turn into underscores, and so does a dot at its very
// start; later dots stay. "../../etc/x" thus becomes "_._.._etc_x", a single file name that cannot
// climb out of the folder. A negative number keeps its sign after the dash, hence "--2".
TEST(RecordingFilePath, JoinsFolderNameAndNumberAndKeepsTheNameInsideRecordings)
{
    struct Case {
        const char* folder;
        std::u32string name;
        int32_t number;
        const char* path;
    };
    const Case cases[] = {
        {"C:/Songs/A", U"Audio 1", 3, "C:/Songs/A/recordings/Audio 1-3.wav"},
        {"", U"Audio 1", 3, "/recordings/Audio 1-3.wav"},
        {"/p", U"../../etc/x", 1, "/p/recordings/_._.._etc_x-1.wav"},
        {"/p", U"a\\b/c", -2, "/p/recordings/a_b_c--2.wav"},
        {"/p", U".hidden", 0, "/p/recordings/_hidden-0.wav"},
        {"/p", std::u32string(U"a\0b", 3), 7, "/p/recordings/a_b-7.wav"},
        {"/p", U"Bass.take", 12, "/p/recordings/Bass.take-12.wav"},
    };
    for (const Case& c : cases) {
        // The length is passed along because one name holds a NUL: "a\0b" has to arrive as three
        // characters, not one.
        const String name(c.name.data(), static_cast<int32_t>(c.name.size()));
        EXPECT_EQ(makeRecordingFilePath(String(c.folder), name, c.number).toStdString(), c.path) << c.path;
    }
}

TEST(SampleBackgroundWriter, MonoFramesGoOutInStretchesOf4096AndTheRestAtTheFinish)
{
    TemporaryFolder folder;
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    const std::string path = folder.file("mono.wav");
    ASSERT_TRUE(writer.postOpenPath(String(path), format16(1), 0));
    const auto buffer = makeBuffer(10000, 1, ramp);
    writer.appendFrames(*buffer, 0, 10000);
    // Two full stretches have left the staging area at once; 10000 - 8192 = 1808 frames wait for
    // more input or a flush.
    EXPECT_EQ(writer.getStagedCount(), 10000 - 2 * 4096);
    EXPECT_EQ(writer.getFramesOffered(), 10000);
    rig.thread->sync();
    EXPECT_EQ(writer.writes, (std::vector<int32_t>{4096, 4096}));
    writer.flushAndFinish();
    // The finish resets the producer's side right away, before the writer thread has run it, so
    // the id and the offered count are checked without a sync.
    EXPECT_EQ(writer.getAudioFileId(), -1);
    EXPECT_EQ(writer.getFramesOffered(), 0);
    rig.thread->sync();
    EXPECT_EQ(writer.writes, (std::vector<int32_t>{4096, 4096, 1808}));
    ASSERT_EQ(writer.finished.size(), 1u);
    EXPECT_EQ(writer.finished[0].audioFileId, 0);
    EXPECT_EQ(writer.finished[0].length, 10000);
    EXPECT_EQ(writer.finished[0].message, "");
    EXPECT_EQ(samplewritertest::soxFrames(path), 10000);
    EXPECT_TRUE(samplewritertest::sndfileAccepts(path));
    const auto frames = readFrames(path);
    ASSERT_EQ(frames.size(), 1u);
    // 4095 and 4096 lie on either side of the first stretch boundary, and 9999 is the last frame
    // of the remainder. The tolerance is one 16-bit step.
    for (int32_t f : {0, 4095, 4096, 9999})
        EXPECT_NEAR(frames[0][static_cast<size_t>(f)], ramp(f, 0), 1.0 / 32768) << f;
    // Every block is back in the pool once its write has run; a count above zero here would be a
    // leak.
    EXPECT_EQ(rig.thread->blocksInUse(), 0);
    EXPECT_EQ(rig.thread->blocksInUseSnapshot(), 0);
    EXPECT_EQ(rig.thread->capacityGauge(), 1024);
}

TEST(SampleBackgroundWriter, SkipsTheLatencyAtTheStartButCountsItAsOffered)
{
    TemporaryFolder folder;
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    const std::string path = folder.file("skip.wav");
    ASSERT_TRUE(writer.postOpenPath(String(path), format16(2), 256));
    const auto buffer = makeBuffer(300, 2, ramp);
    writer.appendFrames(*buffer, 0, 300);
    // 256 of the 300 frames are skipped, so 44 are staged, while the offered count covers all 300.
    EXPECT_EQ(writer.getStagedCount(), 44);
    EXPECT_EQ(writer.getFramesOffered(), 300);
    EXPECT_EQ(writer.getFramesToSkip(), 0);
    writer.flushAndFinish();
    rig.thread->sync();
    const auto frames = readFrames(path);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].size(), 44u);
    // Frame 0 of the file is frame 256 of the buffer, and frame 43 is frame 299, the last one.
    EXPECT_NEAR(frames[0][0], ramp(256, 0), 1.0 / 32768);
    EXPECT_NEAR(frames[1][43], ramp(299, 1), 1.0 / 32768);
}

TEST(SampleBackgroundWriter, ConstantBufferGivesItsFrameForEveryFrame)
{
    TemporaryFolder folder;
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    const std::string path = folder.file("constant.wav");
    ASSERT_TRUE(writer.postOpenPath(String(path), format16(2), 0));
    // Made by hand because makeBuffer sets the per-sample mode; here a single frame stands for all
    // 64, and the writer has to repeat it instead of reading 64 different ones.
    engine::AudioBufferPtr buffer = engine::AudioBuffer::create(64, 2);
    const float frame[2] = {0.25f, 0.25f};
    engine::AudioBuffer::setConstantFrame(*buffer, frame);
    writer.appendFrames(*buffer, 0, 64);
    writer.flushAndFinish();
    rig.thread->sync();
    const auto frames = readFrames(path);
    ASSERT_EQ(frames[0].size(), 64u);
    EXPECT_FLOAT_EQ(frames[0][63], 0.25f);
    EXPECT_FLOAT_EQ(frames[1][63], 0.25f);
}

TEST(SampleBackgroundWriter, OpenCreatesTheMissingFolders)
{
    TemporaryFolder folder;
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    const std::string path = folder.file("a/b/c/take.wav");
    ASSERT_TRUE(writer.postOpenPath(String(path), format16(1), 0));
    writer.flushAndFinish();
    rig.thread->sync();
    EXPECT_TRUE(writer.errors.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    // 0 means a readable file without frames; soxFrames gives -1 for one that sox cannot read.
    EXPECT_EQ(samplewritertest::soxFrames(path), 0);
}

TEST(SampleBackgroundWriter, FinishWithNothingStagedPostsOnlyTheFinish)
{
    TemporaryFolder folder;
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    ASSERT_TRUE(writer.postOpenPath(String(folder.file("empty.wav")), format16(2), 0));
    // A flush with nothing staged must not post an empty write, which would show up in writes as a
    // 0.
    writer.flush();
    writer.flushAndFinish();
    rig.thread->sync();
    EXPECT_TRUE(writer.writes.empty());
    ASSERT_EQ(writer.finished.size(), 1u);
    EXPECT_EQ(writer.finished[0].length, 0);
}

TEST(SampleBackgroundWriter, RefusesFormatsOfOtherThanOneOrTwoChannels)
{
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    for (uint32_t channels : {0u, 3u, 8u}) {
        // The refusal is the return value on the producer's side; no error or finish follows from
        // the writer thread, as the empty lists below show.
        EXPECT_FALSE(writer.postOpenPath(String("/nowhere.wav"), format16(channels), 0)) << channels;
        EXPECT_FALSE(writer.postOpenNumbered(4, String("x"), 1, format16(channels), 0)) << channels;
    }
    // Nothing to stage into: frames are ignored, no task goes out.
    const auto buffer = makeBuffer(8, 4, ramp);
    writer.appendFrames(*buffer, 0, 8);
    EXPECT_EQ(writer.getStagedCount(), 0);
    writer.flush();
    rig.thread->sync();
    EXPECT_TRUE(writer.writes.empty());
    EXPECT_TRUE(writer.finished.empty());
}

// The wait of a producer whose device does not run in real time: a thread
// that does not run keeps it only until the time-out; a running one ends it
// once what was queued before has been written.
TEST(SampleBackgroundWriter, WaitingForTheWriterEndsAtTheTimeOutOrOnceTheQueueAheadIsWritten)
{
    TemporaryFolder folder;
    WriterRig rig(zrv::core::WriterThread::RING_CAPACITY, false);
    RecordingWriter writer(*rig.thread);
    ASSERT_TRUE(writer.postOpenPath(String(folder.file("wait.wav")), format16(1), 0));
    const auto buffer = makeBuffer(100, 1, ramp);
    writer.appendFrames(*buffer, 0, 100);
    writer.flush();
    // The open and the write stay queued after the time-out and run once the thread starts.
    EXPECT_FALSE(writer.waitForWriter(20)) << "no thread runs the queue";
    rig.thread->start();
    EXPECT_TRUE(writer.waitForWriter(60000));
    // Read without a sync: a wait that returns true has already seen the earlier write run.
    EXPECT_EQ(writer.writes, (std::vector<int32_t>{100})) << "the write queued before the wait ran first";
    writer.flushAndFinish();
    rig.thread->sync();
    EXPECT_EQ(samplewritertest::soxFrames(folder.file("wait.wav")), 100);
}

TEST(SampleBackgroundWriter, NumberedRecordingGoesIntoRecordingsOfTheProjectFolder)
{
    TemporaryFolder folder;
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    // The project folder is set through a free function and not held by the writer, so it outlasts
    // this test unless it is cleared. It is cleared only after the sync, when the open has run.
    zrv::core::setRecordingProjectFolder(String(folder.path()));
    ASSERT_TRUE(writer.postOpenNumbered(17, String("../Vocals"), 8, format16(1), 0));
    EXPECT_EQ(writer.getAudioFileId(), 17);
    const auto buffer = makeBuffer(100, 1, ramp);
    writer.appendFrames(*buffer, 0, 100);
    writer.flushAndFinish();
    rig.thread->sync();
    zrv::core::setRecordingProjectFolder(String(""));
    ASSERT_EQ(writer.finished.size(), 1u);
    EXPECT_EQ(writer.finished[0].audioFileId, 17);
    EXPECT_EQ(writer.finished[0].length, 100);
    EXPECT_EQ(samplewritertest::soxFrames(folder.file("recordings/_._Vocals-8.wav")), 100);
}

TEST(SampleBackgroundWriter, NoProjectFolderFailsTheOpenThroughTheErrorPath)
{
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    zrv::core::setRecordingProjectFolder(String(""));
    // The post itself succeeds; the missing folder comes out as an error on the writer thread.
    ASSERT_TRUE(writer.postOpenNumbered(3, String("Audio 1"), 1, format16(1), 0));
    const auto buffer = makeBuffer(5000, 1, ramp);
    writer.appendFrames(*buffer, 0, 5000);
    writer.flushAndFinish();
    rig.thread->sync();
    EXPECT_EQ(writer.errors, (std::vector<std::string>{"No project folder for recording"}));
    // 5000 frames would make writes of 4096 and 904, but after the failed open neither reaches
    // writeSamples. The finish still arrives, with the id of the open.
    EXPECT_TRUE(writer.writes.empty());
    ASSERT_EQ(writer.finished.size(), 1u);
    EXPECT_EQ(writer.finished[0].audioFileId, 3);
    EXPECT_EQ(writer.finished[0].message,
              "Error writing data to file \"/recordings/Audio 1-1.wav\": No project folder for recording");
    EXPECT_FALSE(std::filesystem::exists("/recordings"));
}

TEST(SampleBackgroundWriter, AnErrorStopsTheFileAndTheFinishCarriesTheMessage)
{
    struct Case {
        int32_t mode;
        const char* error;
        size_t writes;
    };
    // 8192 frames make two writes. A refused open lets none through; a refused write is logged
    // before it throws, so it counts as 1 and the second is skipped; a refused close comes after
    // both.
    for (const Case c : {Case{1, "open refused", 0}, Case{2, "write refused", 1}, Case{3, "close refused", 2}}) {
        TemporaryFolder folder;
        WriterRig rig;
        RecordingWriter writer(*rig.thread);
        writer.failMode = c.mode;
        const std::string path = folder.file("failing.wav");
        ASSERT_TRUE(writer.postOpenPath(String(path), format16(1), 0));
        const auto buffer = makeBuffer(8192, 1, ramp);
        writer.appendFrames(*buffer, 0, 8192);
        writer.postWarpMarker(1.0, 0.5);
        writer.flushAndFinish();
        rig.thread->sync();
        // Exactly one error per file: the tasks queued behind the failure are passed over without
        // reporting again.
        EXPECT_EQ(writer.errors, (std::vector<std::string>{c.error})) << c.mode;
        EXPECT_EQ(writer.writes.size(), c.writes) << c.mode;
        ASSERT_EQ(writer.finished.size(), 1u);
        EXPECT_EQ(writer.finished[0].message, "Error writing data to file \"" + path + "\": " + c.error) << c.mode;
        EXPECT_TRUE(writer.isErrored());
        // Skipped writes have to give their blocks back as well, or each failed recording would
        // shrink the pool.
        EXPECT_EQ(rig.thread->blocksInUse(), 0) << c.mode;
    }
}

TEST(SampleBackgroundWriter, TheNextOpenClearsAnError)
{
    TemporaryFolder folder;
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    writer.failMode = 1;
    ASSERT_TRUE(writer.postOpenPath(String(folder.file("one.wav")), format16(1), 0));
    writer.flushAndFinish();
    rig.thread->sync();
    // The writer thread reads failMode without a lock, so it changes only after the sync, when no
    // task is left to run.
    writer.failMode = 0;
    ASSERT_TRUE(writer.postOpenPath(String(folder.file("two.wav")), format16(1), 0));
    const auto buffer = makeBuffer(10, 1, ramp);
    writer.appendFrames(*buffer, 0, 10);
    writer.flushAndFinish();
    rig.thread->sync();
    ASSERT_EQ(writer.finished.size(), 2u);
    EXPECT_EQ(writer.finished[1].message, "");
    EXPECT_EQ(writer.finished[1].length, 10);
    EXPECT_FALSE(writer.isErrored());
}

TEST(SampleBackgroundWriter, WarpMarkersReachTheFile)
{
    TemporaryFolder folder;
    WriterRig rig;
    RecordingWriter writer(*rig.thread);
    const std::string path = folder.file("markers.wav");
    ASSERT_TRUE(writer.postOpenPath(String(path), format16(1), 0));
    writer.postWarpMarker(0.0, 0.0);
    writer.postWarpMarker(1.0, 0.5);
    writer.postWarpMarker(2.0, 1.5);
    // The file is opened and the markers are added on the writer thread, so the sync comes before
    // getFile, and the finish only after it.
    rig.thread->sync();
    ASSERT_NE(writer.getFile(), nullptr);
    EXPECT_EQ(writer.getFile()->getWarpMarkers().size(), 3u);
    writer.flushAndFinish();
    rig.thread->sync();
    EXPECT_TRUE(samplewritertest::sndfileAccepts(path));
}

// A writer thread that does not run: the pool runs dry after 1024 blocks
// (512 stereo stretches); later stretches carry no blocks and become
// silence of their length, and the write-underrun countdown is set.
TEST(SampleBackgroundWriter, AStalledWriterThreadExhaustsThePoolAndTheFileKeepsItsTiming)
{
    TemporaryFolder folder;
    WriterRig rig(zrv::core::WriterThread::RING_CAPACITY, false);
    RecordingWriter writer(*rig.thread);
    const std::string path = folder.file("stalled.wav");
    ASSERT_TRUE(writer.postOpenPath(String(path), format16(2), 0));
    // 88 more than the 512 stereo stretches the pool can serve.
    constexpr int32_t kStretches = 600;
    const auto buffer = makeBuffer(4096, 2, [](int32_t, int32_t c) { return c == 0 ? 0.5f : -0.5f; });
    for (int32_t i = 0; i < kStretches; ++i)
        writer.appendFrames(*buffer, 0, 4096);
    EXPECT_EQ(rig.thread->blocksInUse(), 1024);
    EXPECT_EQ(rig.thread->blocksInUseSnapshot(), 1024);
    EXPECT_EQ(rig.statistics.writeUnderrunCountdown(), engine::MediaStatistics::UNDERRUN_COUNTDOWN);
    // Posted before the thread starts, so the blockless stretches are already queued when the
    // first write runs.
    writer.flushAndFinish();
    rig.thread->start();
    rig.thread->sync();
    EXPECT_EQ(rig.thread->peakBlocksInUse(), 1024);
    EXPECT_EQ(rig.thread->blocksInUse(), 0);
    ASSERT_EQ(writer.finished.size(), 1u);
    EXPECT_EQ(writer.finished[0].length, int64_t{kStretches} * 4096);
    const auto frames = readFrames(path);
    ASSERT_EQ(frames[0].size(), size_t{kStretches} * 4096);
    // The last frame of stretch 511, counted from 0, is the last with sound; the next frame, 512 *
    // 4096, opens the silence.
    EXPECT_FLOAT_EQ(frames[0][511 * 4096 + 4095], 0.5f);
    EXPECT_FLOAT_EQ(frames[1][511 * 4096 + 4095], -0.5f);
    EXPECT_FLOAT_EQ(frames[0][512 * 4096], 0.0f);
    EXPECT_FLOAT_EQ(frames[1][599 * 4096 + 4095], 0.0f);
}

// A full ring refuses write tasks beyond its reserve: their frames are
// carried and written as silence before the next write, so the file keeps
// its length; a warp marker that finds no room is dropped and counted; the
// finish still finds room.
TEST(SampleBackgroundWriter, AFullRingNeverOverwritesAndCarriesTheRefusedFramesAsSilence)
{
    TemporaryFolder folder;
    // The open takes one of the 48 places, which leaves 47 for writes.
    WriterRig rig(64, false); // room for 48 writes, 16 reserved
    RecordingWriter writer(*rig.thread);
    const std::string path = folder.file("full.wav");
    ASSERT_TRUE(writer.postOpenPath(String(path), format16(1), 0));
    const auto buffer = makeBuffer(100, 1, [](int32_t, int32_t) { return 0.5f; });
    for (int32_t i = 0; i < 60; ++i) {
        writer.appendFrames(*buffer, 0, 100);
        // 100 frames are far below a stretch, so without the flush no task would go out for them.
        writer.flush();
    }
    // 60 - 47 = 13 writes are refused, and 13 * 100 = 1300 frames are carried.
    EXPECT_EQ(rig.thread->carriedWriteTasks(), 13);
    EXPECT_EQ(writer.getCarriedFrames(), 1300);
    writer.postWarpMarker(1.0, 1.0);
    EXPECT_EQ(rig.thread->droppedWarpMarkers(), 1);
    EXPECT_EQ(rig.statistics.writeUnderrunCountdown(), engine::MediaStatistics::UNDERRUN_COUNTDOWN);
    rig.thread->start();
    rig.thread->sync();
    // The next write carries the silence ahead of its own frames.
    writer.appendFrames(*buffer, 0, 100);
    writer.flushAndFinish();
    rig.thread->sync();
    ASSERT_EQ(writer.finished.size(), 1u);
    EXPECT_EQ(writer.finished[0].length, 61 * 100);
    const auto frames = readFrames(path);
    ASSERT_EQ(frames[0].size(), 6100u);
    // The 47 accepted writes fill frames 0 to 4699, the carried silence 4700 to 5999, and the late
    // write 6000 to 6099.
    EXPECT_FLOAT_EQ(frames[0][4699], 0.5f);
    EXPECT_FLOAT_EQ(frames[0][4700], 0.0f);
    EXPECT_FLOAT_EQ(frames[0][5999], 0.0f);
    EXPECT_FLOAT_EQ(frames[0][6000], 0.5f);
    EXPECT_EQ(rig.thread->lostControlTasks(), 0);
}

TEST(SampleBackgroundWriter, CarriedFramesWithoutALaterWriteAreWrittenAtTheFinish)
{
    TemporaryFolder folder;
    WriterRig rig(64, false);
    RecordingWriter writer(*rig.thread);
    const std::string path = folder.file("carried.wav");
    ASSERT_TRUE(writer.postOpenPath(String(path), format16(1), 0));
    const auto buffer = makeBuffer(10, 1, [](int32_t, int32_t) { return 0.5f; });
    for (int32_t i = 0; i < 50; ++i) {
        writer.appendFrames(*buffer, 0, 10);
        writer.flush();
    }
    // 47 of the 50 flushes find room and write 470 frames. The other 30 are carried, and with no
    // later write to take them along, the finish has to add them to reach 500.
    writer.flushAndFinish();
    rig.thread->start();
    rig.thread->sync();
    ASSERT_EQ(writer.finished.size(), 1u);
    EXPECT_EQ(writer.finished[0].length, 500);
}

TEST(WriterThread, StopRunsEverythingQueuedFirst)
{
    TemporaryFolder folder;
    auto rig = std::make_unique<WriterRig>();
    RecordingWriter writer(*rig->thread);
    ASSERT_TRUE(writer.postOpenPath(String(folder.file("stop.wav")), format16(1), 0));
    const auto buffer = makeBuffer(9000, 1, ramp);
    writer.appendFrames(*buffer, 0, 9000);
    writer.flushAndFinish();
    // No sync comes first: the stop alone has to run the open, the writes of 4096, 4096 and 808
    // frames and the finish. The rig's destructor checks the thread's state before it would stop
    // it.
    rig->thread->stop();
    ASSERT_EQ(writer.finished.size(), 1u);
    EXPECT_EQ(writer.finished[0].length, 9000);
}

} // namespace
