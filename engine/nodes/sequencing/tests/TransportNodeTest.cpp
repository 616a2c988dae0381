// The transport node over the rig's doubles: the exact advance, the
// messages, recording with and without pre-roll, loop wraps, punch and
// stop-after, queued jumps, the flag history's starts and stops, beat
// ticks, time signatures and tempi from outside, the synchronisation
// sources, the groove, the crossfade and the published position.

#include "engine/nodes/sequencing/MusicalTime.h"
#include "engine/nodes/sequencing/tests/TransportRig.h"

#include "base/core/ipc/SharedMemory.h"
#include "base/core/text/String.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace transport_rig;
using engine::Arguments;
using engine::BlockTimeInfo;
using engine::TimeSignatureEntry;
using zrv::core::kNoBeatTime;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Positions are 64-bit fixed point with 32 fraction bits, so one quarter note is 4294967296 units.
// A double holds such a value exactly up to 2^53 units, which is 2097152 quarter notes.
double beats(int64_t fixed) { return static_cast<double>(fixed) / static_cast<double>(kBeat); }

// The first block after construction runs at the fixed tempo; it is spent
// stopped, then the transport plays.
void startPlaying(TransportRig& rig, int32_t frames = 64)
{
    // The order matters: the block runs before the play message, so the block at the fixed tempo
    // passes with the transport stopped and adds nothing to the position. The block after this
    // helper is the first that plays, and it starts at the playback start.
    rig.block(frames);
    rig.message(TransportNode::kPlayOrStop, true);
}

// A value of -1 is the wildcard and matches a report of this kind whatever it carries, so this
// helper cannot look for a report whose own value is -1.
bool hasReport(const std::vector<ReportOwner::Report>& reports, int32_t kind, int64_t value = -1)
{
    for (const ReportOwner::Report& r : reports)
        if (r.kind == kind && (value == -1 || r.value == value))
            return true;
    return false;
}

engine::ArgumentsPtr queued(double position, bool quantized)
{
    // The position goes in first and the flag second. A pack with the position alone is ignored by
    // the node, which MessagesWithoutTheirArgumentsChangeNothing relies on.
    engine::ArgumentsPtr pack = Arguments::makeDouble(position);
    pack->addBool(quantized);
    return pack;
}

// ---- the advance

TEST(TransportNode, OneMinuteAtOneHundredTwentyIsExactlyOneHundredTwentyBeats)
{
    struct Case {
        double rate;
        int32_t frames;
    };
    // A minute at 48 kHz is 2880000 samples, which neither 1024 nor 37 divides, so these rows also
    // cover a minute that is not a whole number of blocks. The other rows divide evenly.
    const Case cases[] = {{48000.0, 1024}, {48000.0, 37},  {44100.0, 100},
                          {44100.0, 1000}, {96000.0, 100}, {96000.0, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.frames);
        RigOptions options;
        options.sampleRate = c.rate;
        TransportRig rig(options);
        startPlaying(rig);
        rig.run(static_cast<int64_t>(60.0 * c.rate), c.frames);
        // Exact equality is the point. At 48 kHz a step is 4294967296 / 24000 = 178956.97 units,
        // so rounding each one down would lose 2795520 units in the minute and rounding each one
        // up would gain 84480. The node has to carry the fraction from sample to sample and across
        // block borders.
        EXPECT_EQ(rig.document().position, 120 * kBeat);
        EXPECT_EQ(rig.document().secondaryPosition, 120 * kBeat) << "the monotonic count moved as far";
        const double exact = 120.0 * 4294967296.0 / (60.0 * c.rate);
        const int64_t step = rig.document().steps[0];
        // Since the fraction is carried, a single step may be either neighbour of the exact value,
        // 178956 or 178957 at 48 kHz. Which one falls on sample 0 depends on the remainder at that
        // point.
        EXPECT_TRUE(step == static_cast<int64_t>(std::floor(exact)) || step == static_cast<int64_t>(std::ceil(exact)));
    }
}

// The tempo node already delivers 120 here, but the very first block ignores it and runs at 110.
// Tests that count exact positions therefore spend that block stopped, as startPlaying does.
TEST(TransportNode, TheFirstBlockRunsAtTheFixedTempo)
{
    TransportRig rig;
    EXPECT_EQ(rig.block(64).tempo[0], 110.0);
    EXPECT_EQ(rig.block(64).tempo[0], 120.0) << "the tempo node's value from the second block on";

    RigOptions quiet;
    TransportRig preview(quiet);
    // Quiet has to be set before the first block, because that is the block where it makes a
    // difference: a quiet node takes the tempo node's value at once.
    preview.node().setQuiet(true);
    EXPECT_EQ(preview.block(64).tempo[0], 120.0);
}

// Tempi are held to 1 to 999. Infinities end at the nearer limit like other values out of range,
// while NaN has no nearer limit and falls back to the last usable tempo.
TEST(TransportNode, TempiOutsideTheRangeAreHeldAndNaNKeepsThePrevious)
{
    struct Case {
        double in;
        double expected;
    };
    const Case cases[] = {{0.0, 1.0},      {-5.0, 1.0},   {-kInf, 1.0}, {kInf, 999.0},
                          {2000.0, 999.0}, {kNaN, 120.0}, {60.5, 60.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        TransportRig rig;
        startPlaying(rig);
        // This block at 120 gives the node a previous tempo, which is what the NaN row expects to
        // get back.
        rig.block(256);
        rig.tempo.setConstant(static_cast<float>(c.in));
        const BlockTimeInfo& time = rig.block(256);
        EXPECT_EQ(time.tempo[0], c.expected);
        // The last sample is checked as well as the first, since a constant input has to fill the
        // whole block.
        EXPECT_EQ(time.tempo[255], c.expected);
        // Even at the lowest tempo the transport must keep moving forward, and a finite
        // secondsPerBeat shows that no zero or NaN reached the division.
        EXPECT_GT(time.steps[0], 0);
        EXPECT_TRUE(std::isfinite(time.secondsPerBeat));
    }
    // One value per sample is followed sample by sample.
    TransportRig rig;
    startPlaying(rig);
    std::vector<float> ramp(256);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 100.0f + static_cast<float>(i);
    rig.tempo.setPerSample(ramp);
    const BlockTimeInfo& time = rig.block(256);
    EXPECT_EQ(time.tempo[0], 100.0);
    EXPECT_EQ(time.tempo[200], 300.0);
    EXPECT_LT(time.steps[0], time.steps[200]);
}

// ---- messages

TEST(TransportNode, PlaybackStartWhileStoppedJumpsAtSampleZero)
{
    TransportRig rig;
    rig.block(256);
    rig.message(TransportNode::kPlaybackStartPosition, Arguments::makeInt64(5 * kBeat));
    const BlockTimeInfo& time = rig.block(256);
    EXPECT_TRUE(time.jumped);
    EXPECT_EQ(time.jumpOffset, 0);
    EXPECT_EQ(time.positions[0], 5 * kBeat);
    // The transport is stopped, so the new position is held through to the last sample and does
    // not advance after the jump.
    EXPECT_EQ(time.positions[255], 5 * kBeat);
    EXPECT_EQ(time.position, 5 * kBeat);
    EXPECT_EQ(time.playbackStartPosition, 5 * kBeat);
    EXPECT_FALSE(rig.block(256).jumped) << "once";
}

// While playing, the start position is only stored for the next start; the running position must
// carry on without a break.
TEST(TransportNode, PlaybackStartWhilePlayingMovesOnlyTheStart)
{
    TransportRig rig;
    startPlaying(rig);
    rig.block(256);
    // Between blocks getPosition() is the position the next block begins with, so it can be
    // compared with positions[0] below.
    const int64_t before = rig.node().getPosition();
    rig.message(TransportNode::kPlaybackStartPosition, Arguments::makeInt64(9 * kBeat));
    const BlockTimeInfo& time = rig.block(256);
    EXPECT_FALSE(time.jumped);
    EXPECT_EQ(time.positions[0], before);
    EXPECT_EQ(rig.node().getPlaybackStartPosition(), 9 * kBeat);
    EXPECT_EQ(rig.block(256).playbackStartPosition, 9 * kBeat);
}

TEST(TransportNode, PlayAndStopReportUnlessQuiet)
{
    TransportRig rig;
    startPlaying(rig);
    const BlockTimeInfo& started = rig.block(128);
    EXPECT_TRUE(started.started);
    EXPECT_TRUE(started.playing);
    EXPECT_TRUE(hasReport(rig.reports(), TransportNode::kReportStarted));
    rig.message(TransportNode::kPlayOrStop, false);
    const BlockTimeInfo& stopped = rig.block(128);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.playing);
    EXPECT_TRUE(hasReport(rig.reports(), TransportNode::kReportStopped));

    // The same start and stop on a quiet node must leave the report list empty, not merely without
    // these two kinds.
    TransportRig preview;
    preview.node().setQuiet(true);
    startPlaying(preview);
    preview.block(128);
    preview.message(TransportNode::kPlayOrStop, false);
    preview.block(128);
    EXPECT_TRUE(preview.reports().empty());
}

// Both messages act when they are handled: isPlaying() changes without a block in between. With a
// device that follows a host the start could not be taken for granted like this.
TEST(TransportNode, ReadyToStartWithoutADeviceThatFollowsAHostPlaysAtOnce)
{
    TransportRig rig;
    rig.block(64);
    rig.message(TransportNode::kReadyToStart);
    EXPECT_TRUE(rig.node().isPlaying());
    rig.message(TransportNode::kRequestStop);
    EXPECT_FALSE(rig.node().isPlaying());
}

// Each id is sent with a null pack, so a handler that needs arguments must test the pack before it
// reads from it. The getters below then show the values of an untouched transport.
TEST(TransportNode, MessagesWithoutTheirArgumentsChangeNothing)
{
    TransportRig rig;
    rig.block(64);
    const int ids[] = {0, 1, 2, 3, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 5, 6, 7, 10, 11, 23, 27, 99};
    for (int id : ids)
        rig.message(id, nullptr);
    rig.message(TransportNode::kQueuedPosition, Arguments::makeDouble(4.0)); // the flag missing
    EXPECT_FALSE(rig.node().isPlaying());
    EXPECT_EQ(rig.node().getQueuedPosition(), kNoBeatTime);
    EXPECT_EQ(rig.node().getPosition(), 0);
    EXPECT_EQ(rig.node().getStopAfter(), kNoBeatTime) << "the model's -1.0";
}

// A fixed-point position reaches about 2147483648 quarter notes either way, and converting a
// larger double directly would be undefined in C++. The conversion therefore clamps to the ends of
// int64_t and turns NaN into kNoBeatTime. In range the result is exact: 2.25 gives two quarter
// notes and a quarter of one.
TEST(TransportNode, BeatsFromThePeerGoThroughTheSaturatingConversion)
{
    TransportRig rig;
    rig.message(TransportNode::kStopAfter, Arguments::makeDouble(kNaN));
    EXPECT_EQ(rig.node().getStopAfter(), kNoBeatTime);
    rig.message(TransportNode::kStopAfter, Arguments::makeDouble(1e30));
    EXPECT_EQ(rig.node().getStopAfter(), INT64_MAX);
    rig.message(TransportNode::kQueuedPosition, queued(kNaN, true));
    EXPECT_EQ(rig.node().getQueuedPosition(), kNoBeatTime);
    rig.message(TransportNode::kQueuedPosition, queued(-1e30, true));
    EXPECT_EQ(rig.node().getQueuedPosition(), INT64_MIN);
    rig.message(TransportNode::kQueuedPosition, queued(2.25, false));
    EXPECT_EQ(rig.node().getQueuedPosition(), 2 * kBeat + kBeat / 4);
}

// ---- recording and pre-roll

TEST(TransportNode, RecordWhileStoppedWithoutPreRollStartsAtSampleZero)
{
    TransportRig rig;
    rig.block(64);
    // While stopped, record only arms the node. isRecording() stays false until play starts, and
    // then recording begins with the first playing sample.
    rig.message(TransportNode::kRecord, true);
    EXPECT_FALSE(rig.node().isRecording());
    rig.message(TransportNode::kPlayOrStop, true);
    const BlockTimeInfo& time = rig.block(256);
    EXPECT_TRUE(time.recording);
    EXPECT_EQ(time.recordStartOffset, 0);
    EXPECT_FALSE(time.inPreRoll);
    // An offset belongs to the one block in which the event happens; -1 means there was none in
    // this block, although recording continues.
    EXPECT_EQ(rig.block(256).recordStartOffset, -1);
}

TEST(TransportNode, PreRollCountsInAndRecordingStartsAtThePlaybackStart)
{
    struct Case {
        const char* what;
        uint32_t word;
        int32_t bars;
        double countIn; // quarter notes
    };
    const Case cases[] = {{"2 bars of 4/4", kFourFour, 2, 8.0}, {"2 bars of 7/8", kSevenEight, 2, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransportRig rig;
        // The signature must be in place before play, since the length of the count-in is worked
        // out from it when the transport starts.
        rig.timeSignature.current = TimeSignatureEntry{0, c.word, 0, 0, false};
        rig.block(64);
        rig.message(TransportNode::kPreRollBars, Arguments::makeInt(c.bars));
        rig.message(TransportNode::kPlaybackStartPosition, Arguments::makeInt64(8 * kBeat));
        rig.message(TransportNode::kRecord, true);
        rig.message(TransportNode::kPlayOrStop, true);
        const BlockTimeInfo& first = rig.block(1024);
        // The count-in is placed before the playback start, not after it. In the 4/4 row, 2 bars
        // are 8 quarter notes, so a start at 8 begins to play at position 0.
        EXPECT_EQ(first.positions[0], 8 * kBeat - static_cast<int64_t>(c.countIn * 4294967296.0));
        EXPECT_TRUE(first.inPreRoll);
        EXPECT_FALSE(first.recording);
        EXPECT_FALSE(first.writingArrangerAutomation);
        // Keeps the last position of the block just run. If recording starts at sample 0 of a
        // later block, the sample before it lies in the previous block and can only be checked
        // through this copy.
        int64_t previous = first.positions[1023];
        int32_t offset = -1;
        // The 8 quarter notes of the 4/4 row last 192000 samples, or 187.5 blocks of 1024, so the
        // limit of 400 only ends the loop when recording fails to start.
        for (int blocks = 0; blocks < 400 && offset < 0; ++blocks) {
            const BlockTimeInfo& time = rig.block(1024);
            offset = time.recordStartOffset;
            if (offset < 0) {
                previous = time.positions[1023];
                continue;
            }
            // The recording offset must be the first sample at or past the playback start: this
            // sample has reached it and the one before has not.
            EXPECT_GE(time.positions[offset], 8 * kBeat);
            EXPECT_LT(offset > 0 ? time.positions[offset - 1] : previous, 8 * kBeat);
            EXPECT_TRUE(time.recording);
            EXPECT_FALSE(time.inPreRoll);
            EXPECT_EQ(time.preRollEndOffset, offset);
        }
        ASSERT_GE(offset, 0);
        EXPECT_TRUE(hasReport(rig.reports(), TransportNode::kReportRecord, 1));
        // Unlike recordStartOffset, the end of the pre-roll stays known in the following block and
        // is counted from that block's start. An end at sample 512 reads as -512 one block of 1024
        // later.
        EXPECT_EQ(rig.block(1024).preRollEndOffset, offset - 1024) << "relative to the block";
    }
}

// A pre-roll also runs when record is not armed. Pressing record during it cuts it short, so
// recording starts at the current position and does not wait for the playback start.
TEST(TransportNode, RecordWhilePlayingEndsThePreRollAndSwitchesAtSampleZero)
{
    TransportRig rig;
    rig.block(64);
    rig.message(TransportNode::kPreRollBars, Arguments::makeInt(1));
    rig.message(TransportNode::kPlayOrStop, true);
    EXPECT_TRUE(rig.block(256).inPreRoll);
    rig.message(TransportNode::kRecord, true);
    const BlockTimeInfo& on = rig.block(256);
    EXPECT_FALSE(on.inPreRoll);
    EXPECT_TRUE(on.recording);
    EXPECT_EQ(on.recordStartOffset, 0);
    rig.message(TransportNode::kRecord, false);
    EXPECT_EQ(rig.block(256).recordStopOffset, 0);
}

// ---- loop, punch and stop-after

// Samples whose position lies below the previous one.
std::vector<int32_t> wrapsIn(const BlockTimeInfo& time)
{
    std::vector<int32_t> wraps;
    // Starting at 1 keeps the look at the previous sample inside the array. A drop between the
    // last sample of one block and sample 0 of the next is therefore not counted here.
    for (int32_t i = 1; i < time.frames; ++i)
        if (time.positions[i] < time.positions[i - 1])
            wraps.push_back(i);
    return wraps;
}

TEST(TransportNode, AtMostOneLoopWrapPerBlock)
{
    TransportRig rig;
    rig.node().setLoopRegion(&rig.loop);
    rig.loop.start = kBeat;
    rig.loop.length = kBeat / 100; // 240 samples at 120 and 48 kHz
    rig.block(64);
    // From half a beat it takes 12240 samples to reach the loop end, so the first wrap falls near
    // sample 976 of the twelfth playing block. That is too late for the checks below. The next
    // block wraps near sample 192 and is the one examined.
    rig.message(TransportNode::kPlaybackStartPosition, Arguments::makeInt64(kBeat / 2));
    rig.message(TransportNode::kPlayOrStop, true);
    // A block whose wrap leaves more than a loop's length of samples: its
    // position crosses the end again and stays past it.
    for (int blocks = 0; blocks < 100; ++blocks) {
        const BlockTimeInfo& time = rig.block(1024);
        const std::vector<int32_t> wraps = wrapsIn(time);
        ASSERT_LE(wraps.size(), 1u);
        // Only a wrap that leaves at least 300 samples is of use. That is more than the 240 of the
        // loop, so the position is sure to pass the end a second time within the same block.
        if (!time.looped || time.jumpOffset > 1024 - 300)
            continue;
        ASSERT_EQ(wraps.size(), 1u);
        EXPECT_EQ(time.jumpOffset, wraps[0]);
        EXPECT_EQ(time.jumpFrom, kBeat + kBeat / 100);
        EXPECT_EQ(time.jumpTo, kBeat);
        // A block can note only one jump, in jumpOffset, jumpFrom and jumpTo. A second wrap would
        // have no place there, so the position runs on past the end until a later block.
        EXPECT_GT(time.positions[1023], kBeat + kBeat / 100) << "past the end again, not wrapped twice";
        EXPECT_TRUE(time.loopOn);
        return;
    }
    ADD_FAILURE() << "no wrap";
}

TEST(TransportNode, NoWrapInTheStartBlockNorDuringAPendingPreRoll)
{
    {
        TransportRig rig;
        rig.node().setLoopRegion(&rig.loop);
        rig.loop.start = kBeat;
        rig.loop.length = kBeat / 100;
        rig.block(64);
        // Play starts 120 samples before the loop and reaches its end about 360 samples in, well
        // inside the block of 1024. Only the rule for the start block keeps it from wrapping.
        rig.message(TransportNode::kPlaybackStartPosition, Arguments::makeInt64(kBeat - kBeat / 200));
        rig.message(TransportNode::kPlayOrStop, true);
        const BlockTimeInfo& time = rig.block(1024);
        EXPECT_TRUE(time.started);
        EXPECT_FALSE(time.looped);
        EXPECT_TRUE(wrapsIn(time).empty());
        EXPECT_GT(time.positions[1023], kBeat + kBeat / 100);
    }
    {
        TransportRig rig;
        rig.node().setLoopRegion(&rig.loop);
        // One bar of 4/4 before a start at 0.5 begins at -3.5. The loop lies 0.05 beats, or 1200
        // samples, after that and ends at about sample 1440, so the second block crosses it whole.
        // Positions below 0 are normal in a pre-roll.
        rig.loop.start = -3 * kBeat - kBeat / 2 + kBeat / 20; // crossed in the second block
        rig.loop.length = kBeat / 100;
        rig.block(64);
        rig.message(TransportNode::kPreRollBars, Arguments::makeInt(1));
        rig.message(TransportNode::kPlaybackStartPosition, Arguments::makeInt64(kBeat / 2));
        rig.message(TransportNode::kPlayOrStop, true);
        // Four blocks are 4096 samples of a pre-roll that lasts 96000, so the transport is still
        // counting in when the last one is checked.
        for (int blocks = 0; blocks < 4; ++blocks) {
            const BlockTimeInfo& time = rig.block(1024);
            EXPECT_TRUE(time.inPreRoll);
            EXPECT_FALSE(time.looped);
            EXPECT_TRUE(wrapsIn(time).empty());
        }
    }
}

// The loop region also gives punch its borders, so a length of zero or less has to switch off
// both. The start lies 240 samples in, where the first playing block would react to a usable
// region.
TEST(TransportNode, ALoopOfNoLengthIsNoLoop)
{
    for (int64_t length : {int64_t{0}, -kBeat}) {
        SCOPED_TRACE(length);
        TransportRig rig;
        rig.node().setLoopRegion(&rig.loop);
        rig.loop.start = kBeat / 100;
        rig.loop.length = length;
        rig.node().handleMessage(TransportNode::kPunchIn, Arguments::makeBool(true).get());
        startPlaying(rig);
        for (int blocks = 0; blocks < 4; ++blocks) {
            const BlockTimeInfo& time = rig.block(1024);
            EXPECT_FALSE(time.looped);
            EXPECT_FALSE(time.loopOn);
            EXPECT_FALSE(time.recording) << "no punch region either";
            EXPECT_TRUE(wrapsIn(time).empty());
        }
    }
}

TEST(TransportNode, PunchInAndOutAtTheLoopBorders)
{
    TransportRig rig;
    rig.node().setLoopRegion(&rig.loop);
    // Punch takes its borders from the region even with the loop switched off. With the loop on,
    // the position would wrap at the same border where recording ends.
    rig.loop.on = false;
    // The borders lie 2400 and 4800 samples after the start. Recording should begin in the third
    // playing block and end in the fifth, well within the limit of 20.
    rig.loop.start = kBeat / 10;
    rig.loop.length = kBeat / 10;
    rig.message(TransportNode::kPunchIn, true);
    rig.message(TransportNode::kPunchOut, true);
    startPlaying(rig);
    int32_t in = -1;
    int32_t out = -1;
    for (int blocks = 0; blocks < 20 && out < 0; ++blocks) {
        const BlockTimeInfo& time = rig.block(1024);
        if (time.recordStartOffset >= 0) {
            in = time.recordStartOffset;
            EXPECT_GE(time.positions[in], kBeat / 10);
            // Sample 0 has no predecessor in this block, so the test for it comes first and keeps
            // the index from becoming -1.
            EXPECT_TRUE(in == 0 || time.positions[in - 1] < kBeat / 10);
        }
        if (time.recordStopOffset >= 0) {
            out = time.recordStopOffset;
            // Integer division makes start plus length 858993458 units and kBeat / 5 one more. The
            // difference is far smaller than a step of about 178957 units.
            EXPECT_GE(time.positions[out], kBeat / 5);
            EXPECT_TRUE(out == 0 || time.positions[out - 1] < kBeat / 5);
            EXPECT_FALSE(time.recording);
        }
    }
    EXPECT_GE(in, 0);
    EXPECT_GE(out, 0);
    const std::vector<ReportOwner::Report> reports = rig.reports();
    EXPECT_TRUE(hasReport(reports, TransportNode::kReportRecord, 1));
    EXPECT_TRUE(hasReport(reports, TransportNode::kReportRecord, 0));
}

TEST(TransportNode, StopAfterEndsRecordingThenStopsInTheNextBlock)
{
    TransportRig rig;
    rig.node().setLoopRegion(&rig.loop); // no length: no loop, no punch
    rig.block(64);
    // A quarter of a beat is 6000 samples, so recording ends in the sixth block of 1024. The
    // transport plays that block to its end and stops at sample 0 of the next.
    rig.message(TransportNode::kStopAfter, Arguments::makeDouble(0.25));
    rig.message(TransportNode::kRecord, true);
    rig.message(TransportNode::kPlayOrStop, true);
    bool ended = false;
    for (int blocks = 0; blocks < 20 && !ended; ++blocks) {
        const BlockTimeInfo& time = rig.block(1024);
        if (time.recordStopOffset < 0)
            continue;
        ended = true;
        EXPECT_FALSE(time.stopped) << "recording ends at the sample, the stop comes after";
        const BlockTimeInfo& next = rig.block(1024);
        EXPECT_TRUE(next.stopped);
        EXPECT_FALSE(next.playing);
        EXPECT_EQ(next.findFirstStop(0), 0);
    }
    EXPECT_TRUE(ended);
    const std::vector<ReportOwner::Report> reports = rig.reports();
    EXPECT_TRUE(hasReport(reports, TransportNode::kReportRecord, 0));
    EXPECT_TRUE(hasReport(reports, TransportNode::kReportStopped));
}

// ---- queued jumps

TEST(TransportNode, AQuantizedQueuedJumpLandsAWholeNumberOfBarsAway)
{
    TransportRig rig;
    startPlaying(rig);
    // Bars of 4/4 start every 4 quarter notes and 16 is one of those borders, so the jump waits
    // for the next bar line, at 4. This keeps the place within the bar. It takes 96000 samples, or
    // 93.75 blocks, which the limit of 200 covers.
    rig.message(TransportNode::kQueuedPosition, queued(16.0, true));
    for (int blocks = 0; blocks < 200; ++blocks) {
        const BlockTimeInfo& time = rig.block(1024);
        if (!time.jumped)
            continue;
        const int32_t i = time.jumpOffset;
        EXPECT_EQ(time.positions[i], 16 * kBeat);
        EXPECT_EQ(time.jumpTo, 16 * kBeat);
        // 3 bars before the queued position are crossed at this sample.
        EXPECT_LT(time.jumpFrom, 4 * kBeat);
        // jumpFrom is the last position before the bar line. One more step would have reached or
        // passed 4, so the jump replaces exactly the sample that crosses it.
        EXPECT_GE(time.jumpFrom + time.steps[i], 4 * kBeat);
        // The queued position is used up by the jump; if it stayed, the transport would jump again
        // at a later bar line.
        EXPECT_EQ(rig.node().getQueuedPosition(), kNoBeatTime);
        EXPECT_TRUE(hasReport(rig.reports(), TransportNode::kReportJumpedToQueued));
        return;
    }
    ADD_FAILURE() << "no jump";
}

TEST(TransportNode, AnUnquantizedQueuedJumpHappensAtSampleZeroOfTheNextBlock)
{
    TransportRig rig;
    startPlaying(rig);
    rig.block(256);
    rig.message(TransportNode::kQueuedPosition, queued(3.0, false));
    const BlockTimeInfo& time = rig.block(256);
    EXPECT_TRUE(time.jumped);
    EXPECT_EQ(time.jumpOffset, 0);
    EXPECT_EQ(time.positions[0], 3 * kBeat);

    rig.message(TransportNode::kQueuedPosition, queued(-2.0, false));
    EXPECT_FALSE(rig.block(256).jumped) << "a position before 0 is never jumped to";
}

TEST(TransportNode, RenderingTakesNoQueuedJumpAndNoLoop)
{
    TransportRig rig;
    rig.node().setLoopRegion(&rig.loop);
    // The loop lies between 240 and 480 samples, so the first rendered block runs right across it
    // and would wrap in normal playback.
    rig.loop.start = kBeat / 100;
    rig.loop.length = kBeat / 100;
    rig.block(64);
    rig.node().beginRendering(0);
    // Outside rendering, an unquantized position such as this one is taken at sample 0 of the next
    // block.
    rig.message(TransportNode::kQueuedPosition, queued(3.0, false));
    const BlockTimeInfo& first = rig.block(1024);
    EXPECT_TRUE(first.renderingChanged);
    EXPECT_FALSE(first.looped);
    for (int blocks = 0; blocks < 4; ++blocks) {
        const BlockTimeInfo& time = rig.block(1024);
        EXPECT_FALSE(time.jumped);
        EXPECT_FALSE(time.renderingChanged);
    }
    EXPECT_TRUE(hasReport(rig.reports(), TransportNode::kReportSongPosition, 0));
    rig.node().endRendering(2 * kBeat);
    const BlockTimeInfo& ended = rig.block(256);
    EXPECT_FALSE(ended.renderingChanged) << "hidden in the block that stops";
    EXPECT_TRUE(ended.stopped);
    // Ending the render puts the transport at the given position in the same block that stops it.
    // The stop shows in the document but is not sent as a report.
    EXPECT_EQ(ended.position, 2 * kBeat);
    EXPECT_FALSE(hasReport(rig.reports(), TransportNode::kReportStopped));
}

// ---- the flag history

TEST(TransportNode, FindFirstStopAndStartThroughTheFlagHistory)
{
    TransportRig rig;
    // The same block size is used throughout, so the delays below can be counted in blocks of 256.
    startPlaying(rig, 256);
    const BlockTimeInfo& start = rig.block(256);
    EXPECT_EQ(start.findFirstStart(0), 0);
    EXPECT_EQ(start.findFirstStop(0), -1);
    EXPECT_EQ(rig.block(256).findFirstStart(0), -1);
    rig.block(256);
    rig.message(TransportNode::kPlayOrStop, false);
    const int32_t delay0[] = {0, -1, -1};
    // The stop lies at sample 0 of the first block. A reader 300 samples behind meets it 300
    // samples later, which is sample 300 - 256 = 44 of the second block. With a delay of 512 it is
    // sample 0 of the third.
    const int32_t delay300[] = {-1, 44, -1};
    const int32_t delay512[] = {-1, -1, 0};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const BlockTimeInfo& time = rig.block(256);
        EXPECT_EQ(time.findFirstStop(0), delay0[k]);
        EXPECT_EQ(time.findFirstStop(300), delay300[k]);
        EXPECT_EQ(time.findFirstStop(512), delay512[k]);
        EXPECT_EQ(time.findFirstStop(-10), delay0[k]) << "a negative delay counts as 0";
        EXPECT_EQ(*time.flagHistory.lookBack(256, 255, 0) & engine::kTransportPlayingFlag, 0);
    }
    // Look-backs beyond the history stay inside it.
    const BlockTimeInfo& time = rig.block(256);
    // A delay is cut to the capacity less one block, so that even the oldest sample of the block
    // looked at is still held.
    EXPECT_EQ(time.findFirstStop(INT32_MAX), time.findFirstStop(rig.node().getHistoryCapacity() - 256));
    EXPECT_EQ(time.flagHistory.size, 96000);
}

TEST(TransportNode, HistoriesHoldEverySample)
{
    TransportRig rig;
    startPlaying(rig);
    rig.block(100);
    const BlockTimeInfo& time = rig.block(100);
    for (int32_t s = 0; s < 100; s += 33) {
        EXPECT_EQ(*time.positionHistory.lookBack(100, s, 0), time.positions[s]);
        EXPECT_EQ(*time.stepHistory.lookBack(100, s, 0), time.steps[s]);
        EXPECT_EQ(*time.beatCountHistory.lookBack(100, s, 0), time.secondaryPositions[s]);
        EXPECT_EQ(*time.tempoHistory.lookBack(100, s, 0), time.tempo[s]);
        // Equality with the bare flag also shows that no other bit is set during plain playback.
        EXPECT_EQ(*time.flagHistory.lookBack(100, s, 0), engine::kTransportPlayingFlag);
    }
    EXPECT_EQ(*time.positionHistory.lookBack(100, 0, 100), rig.node().getPlaybackStartPosition())
        << "the previous block, its first sample";

    // Blocks of 37 straddle the end of the ring.
    bool straddled = false;
    // These are 2597 blocks, or 96089 samples, more than the 96000 the ring holds, so writing must
    // pass its end at least once.
    for (int blocks = 0; blocks < 96000 / 37 + 3; ++blocks) {
        const BlockTimeInfo& later = rig.block(37);
        // A block of 37 that ends exactly at index 36 began at index 0. A smaller newest index
        // means that its first samples lie at the end of the ring and the rest at the front.
        straddled = straddled || later.positionHistory.newest < 36;
        for (int32_t s = 0; s < 37; ++s) {
            ASSERT_EQ(*later.positionHistory.lookBack(37, s, 0), later.positions[s]);
            ASSERT_EQ(*later.tempoHistory.lookBack(37, s, 0), later.tempo[s]);
        }
    }
    EXPECT_TRUE(straddled);
}

// ---- beat ticks and time signatures

TEST(TransportNode, BeatTicksOfOneBar)
{
    struct Case {
        const char* what;
        uint32_t word;
        int32_t ticks;      // per bar
        double quarters;    // per bar
        int32_t perQuarter; // grid units
    };
    const Case cases[] = {
        {"4/4", kFourFour, 16, 4.0, 4}, {"6/8 dotted", kSixEightDotted, 9, 3.0, 3}, {"7/8", kSevenEight, 14, 3.5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RigOptions options;
        options.tempo = 600.0; // 4800 samples per quarter note
        TransportRig rig(options);
        rig.timeSignature.current = TimeSignatureEntry{0, c.word, 0, 0, false};
        startPlaying(rig);
        std::vector<engine::BeatTick> ticks;
        int64_t blockStart = 0;
        const auto barEnd = static_cast<int64_t>(c.quarters * 4294967296.0);
        // The extra 1024 samples let a tick close to the bar line still arrive; ticks that already
        // belong to the next bar are dropped below.
        while (blockStart < static_cast<int64_t>(c.quarters * 4800.0) + 1024) {
            const BlockTimeInfo& time = rig.block(1000);
            for (int32_t t = 0; t < time.tickCount; ++t) {
                engine::BeatTick tick = time.beatTicks[t];
                if (tick.position >= barEnd)
                    continue;
                // sampleTime is fixed point with 32 fraction bits and counts from the start of its
                // block. Adding the shifted block start makes it count from the start of play.
                tick.sampleTime += blockStart << 32;
                ticks.push_back(tick);
            }
            blockStart += 1000;
        }
        ASSERT_EQ(static_cast<int32_t>(ticks.size()), c.ticks);
        for (int32_t j = 0; j < c.ticks; ++j) {
            SCOPED_TRACE(j);
            const engine::BeatTick& tick = ticks[static_cast<size_t>(j)];
            // Multiplying before dividing keeps the thirds of the dotted signature from adding up
            // their rounding errors.
            EXPECT_EQ(tick.position, int64_t{j} * kBeat / c.perQuarter);
            // The tick's place in time follows from its position alone: tick 1 of 4/4 lies at 0.25
            // beats, which is sample 1200.
            const double expected = beats(tick.position) * 4800.0;
            EXPECT_NEAR(static_cast<double>(tick.sampleTime) / 4294967296.0, expected, 1e-3);
        }
        if (c.word == kFourFour)
            for (int32_t j = 0; j < c.ticks; ++j) {
                const engine::BeatTick& tick = ticks[static_cast<size_t>(j)];
                EXPECT_EQ(tick.bar, 0);
                EXPECT_EQ(tick.beat, j / 4);
                // Bar, beat and subBeat all count from 0. Tick 7 is beat 1, subBeat 3.
                EXPECT_EQ(tick.subBeat, j % 4);
            }
    }
}

TEST(TransportNode, TimeSignatureEventsAndUnusableWords)
{
    TransportRig rig;
    rig.timeSignature.current = TimeSignatureEntry{0, kFourFour, 0, 0, false};
    rig.timeSignature.addEvent(100, TimeSignatureEntry{kBeat, kSevenEight, 1, 0, false});
    rig.timeSignature.addEvent(200, TimeSignatureEntry{2 * kBeat, kSixEightDotted, 2, 0, false});
    // Not const, because the same document is handed to readTimeSignatureEvents below and filled
    // again without running a block.
    BlockTimeInfo& time = rig.block(256);
    EXPECT_EQ(time.timeSignatures[0].word, kSevenEight) << "from the first event's entry on";
    EXPECT_EQ(time.timeSignatures[199].word, kSevenEight);
    EXPECT_EQ(time.timeSignatures[200].word, kSixEightDotted);
    EXPECT_EQ(time.timeSignatures[200].measure, 2);

    rig.timeSignature.clearEvents();
    rig.timeSignature.addEvent(10, TimeSignatureEntry{kBeat, signatureWord(3, 4, 3, false), 4, 0, false});
    // Neither the event nor the current entry is usable now, so the fallback cannot borrow from
    // one of them. It must be 4/4 at position 0 before, at and after the event.
    rig.timeSignature.current = TimeSignatureEntry{kBeat, engine::TimeSignature::kNone, 1, 0, false};
    rig.node().readTimeSignatureEvents(time);
    for (int32_t i : {0, 10, 255}) {
        EXPECT_EQ(time.timeSignatures[i].word, kFourFour) << i;
        EXPECT_EQ(time.timeSignatures[i].position, 0) << i;
    }
    // The stopped transport takes the node's entry, made usable.
    rig.timeSignature.clearEvents();
    rig.message(TransportNode::kPlaybackStartPosition, Arguments::makeInt64(kBeat));
    EXPECT_EQ(rig.block(64).timeSignatures[0].word, kFourFour);
}

TEST(TransportNode, TheQueuedJumpAndTheTicksSurviveAWordWithoutUnitsPerBeat)
{
    TransportRig rig;
    // The word is in place before the first playing block, with a quantized jump pending, so both
    // the search for a bar line and the tick grid have to work from the 4/4 put in its stead.
    rig.timeSignature.current = TimeSignatureEntry{0, signatureWord(3, 4, 3, false), 0, 0, false}; // 3/16 on 8
    startPlaying(rig);
    rig.message(TransportNode::kQueuedPosition, queued(1.0, true));
    const BlockTimeInfo& time = rig.block(1024);
    EXPECT_EQ(time.timeSignatures[0].word, kFourFour);
    EXPECT_GT(time.tickCount, 0);
}

// ---- synchronisation sources

TEST(TransportNode, ASyncSourceWithoutItsNodeFollowsTheHostClock)
{
    for (int32_t message : {TransportNode::kSyncToMidiClock, TransportNode::kSyncToLink}) {
        SCOPED_TRACE(message);
        TransportRig rig;
        rig.message(message);
        startPlaying(rig);
        // A second rig without a sync source runs the same blocks as a reference, so the two
        // positions can be compared exactly.
        TransportRig host;
        startPlaying(host);
        rig.run(24000, 1000);
        host.run(24000, 1000);
        EXPECT_TRUE(rig.node().isPlaying());
        EXPECT_EQ(rig.node().getPosition(), host.node().getPosition());
    }
}

TEST(TransportNode, MidiClockSlaveDrivesTempoPlayAndSongPosition)
{
    RigOptions options;
    options.withSlave = true;
    TransportRig rig(options);
    rig.message(TransportNode::kSyncToMidiClock);
    // Takes the first block out of the way, so that the 125 read later can only be the slave's
    // tempo.
    rig.block(64);
    rig.slave.songPositionReceived = true;
    // The slave gives its song position in quarter notes. While stopped it becomes the playback
    // start, and the start further down begins there.
    rig.slave.songPosition = 4.0;
    rig.block(64);
    EXPECT_EQ(rig.node().getPlaybackStartPosition(), 4 * kBeat);
    EXPECT_TRUE(hasReport(rig.reports(), TransportNode::kReportSongPosition, 4 * kBeat));
    rig.slave.playState = 2;
    const BlockTimeInfo& playing = rig.block(256);
    EXPECT_TRUE(playing.started);
    EXPECT_EQ(playing.positions[0], 4 * kBeat);
    EXPECT_EQ(playing.tempo[0], 125.0);
    rig.slave.playState = 0;
    EXPECT_TRUE(rig.block(256).stopped);
    // With the slave disabled, its play state of 2, which started the transport above, must have
    // no effect.
    rig.slave.enabled = false;
    rig.slave.playState = 2;
    EXPECT_EQ(rig.block(256).tempo[0], 120.0) << "a disabled slave leaves the host's tempo";
    EXPECT_FALSE(rig.node().isPlaying());
}

TEST(TransportNode, LinkStartsWhenTheSessionPlaysAndPositionsFollowIt)
{
    RigOptions options;
    options.withLink = true;
    TransportRig rig(options);
    rig.message(TransportNode::kSyncToLink);
    rig.block(64);
    rig.link.sync(0, kBeat / 24000);
    rig.message(TransportNode::kPlayOrStop, true);
    // Under Link the play message is only a request: the node notes a pending start, passes it on
    // to the session and stays stopped until the session itself plays.
    EXPECT_FALSE(rig.node().isPlaying());
    EXPECT_EQ(rig.node().getStartState(), 1);
    EXPECT_EQ(rig.link.playState, zrv::core::TransportLinkSession::kStartRequested);
    rig.block(256);
    EXPECT_FALSE(rig.node().isPlaying()) << "waiting for the session";
    rig.link.playState = zrv::core::TransportLinkSession::kPlaying;
    // A step of a thousandth of a beat per sample is 2880 beats per minute at 48 kHz, far from the
    // 120 of the tempo node. The checks below can thus tell that the steps come from the session
    // while the tempo field does not.
    rig.link.sync(3 * kBeat, kBeat / 1000);
    const BlockTimeInfo& time = rig.block(256);
    EXPECT_TRUE(time.started);
    EXPECT_EQ(time.steps[0], kBeat / 1000);
    EXPECT_EQ(time.positions[1] - time.positions[0], kBeat / 1000);
    EXPECT_EQ(time.tempo[0], 120.0);
    EXPECT_GT(rig.link.syncs, 0);
    rig.message(TransportNode::kRequestStop);
    EXPECT_FALSE(rig.node().isPlaying());
    EXPECT_EQ(rig.link.playState, zrv::core::TransportLinkSession::kIdle);
}

// ---- groove, crossfade, published position

TEST(TransportNode, GrooveFieldsAndAccent)
{
    RigOptions options;
    options.withGroove = true;
    // At 600 beats per minute a beat is 4800 samples, so sample 480 lies a tenth of a beat in.
    options.tempo = 600.0;
    TransportRig rig(options);
    rig.groove.values = {true, 1, 0.5f, 1, 0.5f, 0.0f};
    startPlaying(rig);
    const BlockTimeInfo& time = rig.block(1000);
    EXPECT_EQ(time.shuffleRate, 2.0);
    EXPECT_EQ(time.shuffleAmount, 0.5);
    EXPECT_NEAR(time.accent[0], 0.5, 1e-6) << "on the beat";
    // The accent follows a cosine with one period per beat, scaled by its amount: at 0.1 beats it
    // is 0.5 x cos(0.2 pi), about 0.405.
    EXPECT_NEAR(time.accent[480], 0.5 * std::cos(beats(time.positions[480]) * 2.0 * 3.14159265358979), 1e-5);
    EXPECT_GT(rig.groove.runs, 0);
    rig.groove.values.enabled = false;
    const BlockTimeInfo& off = rig.block(1000);
    EXPECT_EQ(off.shuffleRate, 0.0);
    EXPECT_EQ(off.shuffleAmount, 0.0);
    // A disabled groove must write zeros over the accent, or the curve of the block before could
    // remain in the buffer.
    EXPECT_EQ(off.accent[500], 0.0f);
}

TEST(TransportNode, ACrossfadeConstantIsSpreadOverTheBlock)
{
    RigOptions options;
    options.withCrossfade = true;
    TransportRig rig(options);
    rig.crossfade.setConstant(0.25f);
    const BlockTimeInfo& time = rig.block(300);
    ASSERT_NE(time.crossfader, nullptr);
    EXPECT_EQ(time.crossfader[0], 0.25f);
    EXPECT_EQ(time.crossfader[299], 0.25f);
    EXPECT_EQ(rig.crossfade.runs, 1) << "run at the end of the block";
    // Only the last sample differs from the rest, so a node that spread the first value over the
    // block, as it does for a constant, would be caught.
    std::vector<float> ramp(300, -1.0f);
    ramp[299] = 1.0f;
    rig.crossfade.setPerSample(ramp);
    EXPECT_EQ(rig.block(300).crossfader[299], 1.0f);
    rig.crossfade.absent = true;
    // A null pointer tells readers that there is no crossfade; they must test it before reading
    // samples.
    EXPECT_EQ(rig.block(300).crossfader, nullptr);
}

TEST(TransportNode, PublishesPositionAndBarPhaseThroughASecondMapping)
{
    // The process id keeps test runs at the same time from sharing one mapping. The 16 bytes hold
    // two doubles, the position in quarter notes and the phase within the bar.
    const base::core::String name(std::string("vantor-transport-test-") + std::to_string(getpid()));
    const auto writer = base::core::SharedMemory::create(name, 16);
    const auto reader = base::core::SharedMemory::open(name, 16);
    ASSERT_TRUE(writer && reader);
    // Volatile, because the values change through the other mapping and the compiler must read
    // them from memory for each check.
    const auto* seen = static_cast<const volatile double*>(reader->getView());
    // Declared after both mappings and so destroyed before them; the rig never holds the record
    // pointer longer than the memory behind it exists.
    TransportRig rig;
    rig.record.record = static_cast<double*>(writer->getView());
    rig.block(64);
    rig.message(TransportNode::kPlaybackStartPosition, Arguments::makeInt64(3 * kBeat));
    rig.block(64);
    EXPECT_EQ(seen[0], 3.0);
    // Three quarter notes into a bar of four is a phase of 0.75.
    EXPECT_EQ(seen[1], 0.75);

    // Playing, the first value is the position heard latency samples ago.
    rig.message(TransportNode::kPlayOrStop, true);
    rig.latency = 100;
    const BlockTimeInfo& time = rig.block(256);
    // The last sample of the block is the reference, so a latency of 100 gives the position of
    // sample 155.
    EXPECT_EQ(seen[0], beats(time.positions[255 - 100]));
    // A latency far beyond the history must not lead the look-back out of it; only a finite result
    // is asked for.
    rig.latency = INT32_MAX;
    rig.block(256);
    EXPECT_TRUE(std::isfinite(seen[0]));
    rig.record.record = nullptr;
    rig.block(256); // nothing published
}

TEST(TransportNode, SecondsFollowPlayLoopAndJump)
{
    TransportRig rig;
    startPlaying(rig);
    rig.block(480);
    // 480 samples at 48 kHz are a hundredth of a second.
    EXPECT_DOUBLE_EQ(rig.node().getSeconds(), 0.01);
    rig.message(TransportNode::kQueuedPosition, queued(2.0, false));
    rig.block(480);
    // A jump sets the seconds from the new position. The landing sample is 2 beats, or 1 second,
    // and the 479 samples after it bring the count to about 1.00998.
    EXPECT_NEAR(rig.node().getSeconds(), beats(rig.document().positions[479]) * 60.0 / 120.0, 1e-12);
}

} // namespace
