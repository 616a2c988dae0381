// The offline rendering sub-tasks (files and the streamed-data stream
// against the stand-in peer's sink) and the bounce's transport driver.
#include "engine/model/core/tests/BounceRig.h"

#include "engine/model/core/rendering/StreamedData.h"

#include "testing/peer/StreamedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using bouncetest::makeRenderingTask;
using bouncetest::numberArg;
using bouncetest::stringArg;
using bouncetest::subTask;
using samplewritertest::TemporaryFolder;
using standin::StreamedDataRecord;

// Id of a sub-task's error report; argument 0 is the message text.
constexpr int32_t kSubTaskError = 9700;
// Id of a warp marker being added: argument 0 is the beat counted from the start of the render,
// argument 1 the time in seconds.
constexpr int32_t kAddWarpMarker = 7493;

// Two channels at 48000 Hz for all the renders here, so that frame counts turn into times the same
// way; only the sample format varies.
engine::SampleFileFormat stereo(int32_t sampleFormat) { return {0, sampleFormat, 2, 48000}; }

// Interleaved stereo ramp that starts again after 2048 frames, the right channel being the left
// negated. With the default scale the peak is 2047 / 2048, so nothing clips, and in 16 bits each
// step is exactly 16.
std::vector<float> frames(int32_t count, float scale = 1.0f / 2048)
{
    std::vector<float> out(static_cast<size_t>(2 * count));
    for (int32_t j = 0; j < count; ++j) {
        out[static_cast<size_t>(2 * j)] = static_cast<float>(j % 2048) * scale;
        out[static_cast<size_t>(2 * j + 1)] = -static_cast<float>(j % 2048) * scale;
    }
    return out;
}

// Points the streaming sub-tasks at a peer in this process, whose sink keeps the received bytes
// and records for the tests to compare.
class Rendering : public bouncetest::SenderFixture {
protected:
    void SetUp() override
    {
        SenderFixture::SetUp();
        // A streaming sub-task connects when it is opened, so the port must be set before that.
        // The peer is a member and already has its port here.
        zrv::core::setStreamedDataEndpoint(String(""), peer.port());
    }
    void TearDown() override
    {
        // The connection is reached through static functions and shared by the sub-tasks, so one
        // left open would carry over into the next test.
        zrv::core::StreamedDataConnection::release();
        SenderFixture::TearDown();
    }
    // The records cross a socket and may arrive after finish() has returned, so tests wait here
    // before they look at the sink. False means that fewer than n came within the limit.
    bool waitForRecords(size_t n)
    {
        return peer.sink().waitFor([n](const std::vector<StreamedDataRecord>& r) { return r.size() >= n; }, 5000);
    }

    TemporaryFolder folder;
    standin::StreamedDataPeer peer;
};

TEST_F(Rendering, AStreamingSubTaskSendsRecordsUnderItsReceiverAndAnEndRecord)
{
    // 0 and 4 are the start and end beats, and 7 is the receiver id that heads the sub-task's
    // records.
    auto task = makeRenderingTask(0, 4, {{"", 7}});
    auto* sub = subTask(*task, 0);
    // The flag of open() marks the render's first sub-task and that of finish() its last. With a
    // single sub-task both are true.
    sub->open(stereo(engine::SAMPLE_FORMAT_INT16), true);
    const auto block = frames(1024);
    sub->write(block.data(), 1024);
    sub->finish(true);
    ASSERT_TRUE(waitForRecords(2));
    const std::vector<uint8_t> bytes = peer.sink().bytes();
    // An 8-byte header, 1024 frames of 2 channels at 2 bytes (4096), and the 8 bytes of the end
    // record.
    ASSERT_EQ(bytes.size(), 8u + 4096u + 8u);
    // The header is two big-endian 32-bit numbers, the receiver 7 and the payload length 0x1000 =
    // 4096, unlike the samples, which are little-endian.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x10, 0x00}));
    // The end record has the same receiver, the length -1 and no payload.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Frame 1: left 1/2048 = 16 as int16, right -16; little-endian.
    EXPECT_EQ(bytes[8 + 4], 0x10);
    EXPECT_EQ(bytes[8 + 5], 0x00);
    EXPECT_EQ(bytes[8 + 6], 0xF0);
    EXPECT_EQ(bytes[8 + 7], 0xFF);
    EXPECT_FALSE(zrv::core::StreamedDataConnection::isConnected()); // the last sub-task let it go
    EXPECT_TRUE(recorder.entries.empty());
    ASSERT_EQ(peer.server().requests().size(), 1u);
    EXPECT_EQ(peer.server().requests()[0].first, "streamed-data");
    EXPECT_EQ(peer.server().requests()[0].second, "streamed-data");
}

TEST_F(Rendering, SamplesAreEncodedAsTheBitDepthSays)
{
    struct Case {
        int32_t format;
        float left;
        float right;
        std::vector<uint8_t> bytes;
    };
    // At full scale the integer formats are not symmetric: 1.0 is held at the largest value,
    // 0x7FFF or 0x7FFFFF, while -1.0 reaches 0x8000 or 0x800000. Floats go out as their own bits,
    // 1.0 being 0x3F800000.
    const Case cases[] = {
        {engine::SAMPLE_FORMAT_INT24, 1.0f, -1.0f, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}},
        {engine::SAMPLE_FORMAT_INT16, 1.0f, -1.0f, {0xFF, 0x7F, 0x00, 0x80}},
        {engine::SAMPLE_FORMAT_FLOAT32, 1.0f, -0.5f, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF}},
    };
    int32_t receiver = 100;
    for (const Case& c : cases) {
        // A receiver of its own for each render, 100 to 102, ties the records below to their case.
        auto task = makeRenderingTask(0, 4, {{"", receiver}});
        auto* sub = subTask(*task, 0);
        sub->open(stereo(c.format), true);
        const float frame[2] = {c.left, c.right};
        sub->write(frame, 1);
        sub->finish(true);
        ++receiver;
    }
    // Three renders with one data record and one end record each.
    ASSERT_TRUE(waitForRecords(6));
    const auto records = peer.sink().records();
    ASSERT_EQ(records.size(), 6u);
    // Data records stand at the even places and end records at the odd ones, because a render is
    // finished before the next one opens.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[2 * i].receiverId, 100 + static_cast<int32_t>(i));
        EXPECT_EQ(records[2 * i].samples, cases[i].bytes) << i;
        EXPECT_EQ(records[2 * i + 1].length, -1);
    }
    // Each render's last sub-task closed the connection; the next reconnected.
    EXPECT_EQ(peer.sink().connections(), 3u);
}

// A file sibling that cannot open reports once and does nothing more; the
// streaming sibling gets every block, records of the two receivers
// alternating with the file's blocks left out.
TEST_F(Rendering, AFailingFileSiblingLeavesAStreamingOneIntact)
{
    // The third field is the simulated error mode, here 1, a failing open. The two streaming
    // sub-tasks have none.
    auto task = makeRenderingTask(0, 4, {{folder.file("bad.wav"), 0, 1}, {"", 9}, {"", 10}});
    for (uint64_t i = 0; i < 3; ++i)
        subTask(*task, i)->open(stereo(engine::SAMPLE_FORMAT_INT16), i == 0);
    // 256 stereo frames in 16 bits make the record length of 1024 checked below.
    const auto block = frames(256);
    for (int b = 0; b < 4; ++b)
        for (uint64_t i = 0; i < 3; ++i)
            subTask(*task, i)->write(block.data(), 256);
    for (uint64_t i = 0; i < 3; ++i)
        subTask(*task, i)->finish(i == 2);
    // Four blocks for each of two receivers, then two end records.
    ASSERT_TRUE(waitForRecords(10));
    const auto records = peer.sink().records();
    ASSERT_EQ(records.size(), 10u);
    for (size_t r = 0; r < 8; ++r) {
        // The sub-tasks are written in turn within each block, so even places belong to receiver 9
        // and odd ones to 10.
        EXPECT_EQ(records[r].receiverId, r % 2 == 0 ? 9 : 10);
        EXPECT_EQ(records[r].length, 1024);
    }
    // The end records come last because no sub-task is finished before all blocks are written.
    EXPECT_EQ(records[8].length, -1);
    EXPECT_EQ(records[9].length, -1);
    const auto errors = calls(kSubTaskError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(stringArg(errors[0][0]), "Simulated error when bouncing and openning file");
    // Failure is kept for each sub-task, not for the whole task.
    EXPECT_TRUE(subTask(*task, 0)->isFailed());
    EXPECT_FALSE(subTask(*task, 1)->isFailed());
}

TEST_F(Rendering, SimulatedWriteAndCloseErrorsAreReportedOnce)
{
    struct Case {
        int32_t mode;
        const char* text;
    };
    for (const Case c : {Case{2, "Simulated error when bouncing and writing data"},
                         Case{3, "Simulated error when bouncing and closing file"}}) {
        recorder.entries.clear();
        recorder.allArguments.clear();
        auto task = makeRenderingTask(0, 4, {{folder.file("f.wav"), 0, c.mode}});
        auto* sub = subTask(*task, 0);
        sub->open(stereo(engine::SAMPLE_FORMAT_INT16), true);
        const auto block = frames(64);
        // Three blocks, so in mode 2 a report for each failed write would give three errors.
        for (int b = 0; b < 3; ++b)
            sub->write(block.data(), 64);
        sub->finish(true);
        const auto errors = calls(kSubTaskError);
        ASSERT_EQ(errors.size(), 1u) << c.mode;
        EXPECT_EQ(stringArg(errors[0][0]), c.text);
        // The message stays readable on the sub-task after finish().
        EXPECT_EQ(sub->getErrorMessage().toStdString(), c.text);
    }
}

// Both file sub-tasks are written; the first to close adds the render's
// final marker (end - start beats at its length), which every sub-task's
// file receives; the second adds none.
TEST_F(Rendering, TwoFileSubTasksGiveOneFinalWarpMarker)
{
    // From beat 2 to beat 6, so the final marker must stand at beat 4, counted from the start of
    // the render, and not at 6.
    auto task = makeRenderingTask(2, 6, {{folder.file("a.wav")}, {folder.file("b.wav")}});
    for (uint64_t i = 0; i < 2; ++i)
        subTask(*task, i)->open(stereo(engine::SAMPLE_FORMAT_INT24), i == 0);
    const auto block = frames(4800);
    for (uint64_t i = 0; i < 2; ++i)
        subTask(*task, i)->write(block.data(), 4800);
    // Added while both files are still open. It is the first of the two markers counted below.
    task->addWarpMarker(0.0, 0.0);
    for (uint64_t i = 0; i < 2; ++i)
        subTask(*task, i)->finish(i == 1);
    const auto markers = calls(kAddWarpMarker);
    ASSERT_EQ(markers.size(), 2u); // the one placed in the render and the final one
    EXPECT_DOUBLE_EQ(numberArg(markers[1][0]), 4.0);
    // 4800 frames at 48000 Hz are 0.1 seconds.
    EXPECT_DOUBLE_EQ(numberArg(markers[1][1]), 0.1);
    EXPECT_TRUE(task->isFinalMarkerAdded());
    for (const char* name : {"a.wav", "b.wav"}) {
        EXPECT_EQ(samplewritertest::soxFrames(folder.file(name)), 4800) << name;
        EXPECT_TRUE(samplewritertest::sndfileAccepts(folder.file(name))) << name;
    }
}

// The peer breaks the connection in the middle of a render: the sub-task
// fails and reports once, the broken socket is discarded, and the next
// streaming render connects afresh and gets all of its records.
TEST_F(Rendering, ABrokenStreamIsDiscardedAndTheNextRenderReconnects)
{
    {
        // The inner block ends this task before the second render begins, so the new one can share
        // nothing with it but the connection's static state.
        auto task = makeRenderingTask(0, 4, {{"", 3}});
        auto* sub = subTask(*task, 0);
        sub->open(stereo(engine::SAMPLE_FORMAT_FLOAT32), true);
        // Breaking only makes sense once the peer has accepted; without the wait there might be no
        // connection for breakNewest() to act on.
        ASSERT_TRUE(peer.sink().waitFor([this](const auto&) { return peer.sink().connections() == 1; }, 5000));
        peer.sink().breakNewest();
        const auto block = frames(1024);
        // The first writes after the break can still succeed, as the system buffers what is sent,
        // so blocks are written until one fails. The bound of 2000 blocks, about 16 MB of floats,
        // keeps the loop finite.
        for (int b = 0; b < 2000 && !sub->isFailed(); ++b)
            sub->write(block.data(), 1024);
        EXPECT_TRUE(sub->isFailed());
        EXPECT_FALSE(zrv::core::StreamedDataConnection::isConnected());
        // Finishing a failed sub-task must add no second report.
        sub->finish(true);
        EXPECT_EQ(calls(kSubTaskError).size(), 1u);
    }
    auto task = makeRenderingTask(0, 4, {{"", 4}});
    auto* sub = subTask(*task, 0);
    sub->open(stereo(engine::SAMPLE_FORMAT_INT16), true);
    const auto block = frames(16);
    sub->write(block.data(), 16);
    sub->finish(true);
    EXPECT_FALSE(sub->isFailed());
    // Connection 1 is the second one, counted from 0. It carries a header, 16 frames of 4 bytes
    // and an end record, and nothing left over from the broken render.
    ASSERT_TRUE(peer.sink().waitFor([this](const auto&) { return peer.sink().bytes(1).size() == 8 + 64 + 8; }, 5000));
    EXPECT_EQ(peer.sink().connections(), 2u);
}

TEST_F(Rendering, AStreamWithNoPeerFailsTheOpenAndReports)
{
    zrv::core::setStreamedDataEndpoint(String(""), 1); // nothing listens there
    auto task = makeRenderingTask(0, 4, {{"", 5}});
    auto* sub = subTask(*task, 0);
    sub->open(stereo(engine::SAMPLE_FORMAT_INT16), true);
    const auto block = frames(16);
    // Writing and finishing after the failed open are allowed and do nothing; the count below
    // stays at one.
    sub->write(block.data(), 16);
    sub->finish(true);
    EXPECT_TRUE(sub->isFailed());
    EXPECT_EQ(calls(kSubTaskError).size(), 1u);
}

// --- the transport driver

class BounceCallback : public bouncetest::SenderFixture {
protected:
    // Declared before the transport, which keeps to this clock: members are built in the order of
    // their declaration.
    bouncetest::SongClock clock;
    bouncetest::FakeTransport transport{clock};
    zrv::core::BounceProgress progress;
};

// Offline, from beat 1 to beat 3 at 24000 frames a beat in blocks of 1000:
// a marker at every beat tick (beat 3's included, in the last block),
// progress every 32nd block, the end found inside its block (frame 48001
// is the first at beat 3), the node messages delivered after every block.
TEST_F(BounceCallback, AdvanceMarksBeatsReportsProgressAndFindsTheEnd)
{
    auto task = makeRenderingTask(1, 3, {{"", 1}});
    zrv::core::BounceProgressCallback callback(*task, clock.time(), transport, &progress);
    callback.preRollStarts();
    EXPECT_EQ(transport.moves, 1);
    // The pre-roll moves the position to the start beat, 1, but does not start the transport; that
    // happens in preRollDone().
    EXPECT_EQ(clock.position, engine::kOneBeat);
    callback.preRollDone();
    EXPECT_EQ(transport.starts, 1);
    int64_t taken = 0;
    int32_t blocks = 0;
    for (;;) {
        clock.next(1000);
        // The answer is how many frames of the block belong to the render. Fewer than the whole
        // block means that the end lies inside it.
        const int32_t frames = callback.advance(clock.time());
        ++blocks;
        taken += frames;
        if (frames < 1000)
            break;
        // Stops the test if the end is never found.
        ASSERT_LT(blocks, 100);
    }
    // Two beats are 48000 frames or 48 full blocks; block 49 gives just the one frame at beat 3.
    EXPECT_EQ(blocks, 49);
    EXPECT_EQ(taken, 48001);
    // The length leaves out that one frame at the end beat, which the sum of the answers includes.
    EXPECT_EQ(callback.getFramesRendered(), 48000);
    callback.renderingDone();
    EXPECT_EQ(transport.stops, 1);
    EXPECT_EQ(transport.deliveries, blocks);
    const auto markers = calls(kAddWarpMarker);
    ASSERT_EQ(markers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Beats count from the start of the render, so song beats 1, 2 and 3 become 0, 1 and 2,
        // each 24000 / 48000 = 0.5 seconds after the one before.
        EXPECT_DOUBLE_EQ(numberArg(markers[i][0]), static_cast<double>(i)) << i;
        EXPECT_DOUBLE_EQ(numberArg(markers[i][1]), 0.5 * static_cast<double>(i)) << i;
    }
    // The last progress report came in block 33, whose last frame is 32999, so the value stays
    // near 0.687 and does not reach 1. The tolerance is 48 frames, too small to let a neighbouring
    // block pass.
    EXPECT_NEAR(progress.progress.load(), 32999.0 / 48000.0, 1e-3);
}

TEST_F(BounceCallback, CancelAndAnEmptyTaskAnswerMinusOne)
{
    auto empty = makeRenderingTask(0, 4, {});
    zrv::core::BounceProgressCallback none(*empty, clock.time(), transport, &progress);
    clock.next(256);
    // Without sub-tasks the first call already answers -1, although a block of 256 frames was due.
    EXPECT_EQ(none.advance(clock.time()), -1);

    auto task = makeRenderingTask(0, 4, {{"", 1}});
    zrv::core::BounceProgressCallback callback(*task, clock.time(), transport, &progress);
    callback.preRollDone();
    clock.next(256);
    // A whole block first, so that the -1 below can come only from the cancel.
    EXPECT_EQ(callback.advance(clock.time()), 256);
    // The flag is atomic and is looked at in the next advance(); it takes nothing back from the
    // block already answered.
    progress.cancel.store(true);
    clock.next(256);
    EXPECT_EQ(callback.advance(clock.time()), -1);
}

} // namespace
