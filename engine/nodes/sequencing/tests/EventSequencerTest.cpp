// The clip command record and the event sequencers (bool, enum and time
// signature members) over timelines built in code: ranges, starts, stops,
// loops, re-evaluation after edits, listener slots and refused commands.
#include "engine/nodes/sequencing/EventSequencer.h"
#include "engine/nodes/sequencing/tests/SequencerRig.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"

#include "engine/processors/ProcessorReports.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace sequencer_rig;
using engine::ClipEventKind;
using zrv::core::EnumAutomationEventSequencerProcessor;

// The (time, value, active) triples of an enum sequencer's block.
using Emitted = std::vector<std::tuple<int32_t, int32_t, bool>>;

// Runs event sequencers block by block over timelines built in code and compares what each block
// emits. A test queues commands, processes one block, then reads the output buffer back as triples
// before the next block replaces it. Times inside a block hold the sample above the low eight
// bits, so 254 << 8 is sample 254, while positions count clock steps. Many tests keep the
// transport still, so that whatever is emitted comes from a command or an edit and not from the
// playhead moving. Sustained events and the event cursor are tested apart, at the end.
Emitted emitted(EnumAutomationEventSequencerProcessor& sequencer)
{
    Emitted out;
    auto& buffer = sequencer.output();
    for (uint16_t i = 0; i < buffer.getCount(); ++i) {
        const auto* e = buffer.eventAt(i);
        out.emplace_back(e->time, e->value, e->active);
    }
    return out;
}

// An enum sequencer on a timeline of integer events, fed by commands.
struct EnumSequencer : ::testing::Test {
    // Connected once for the fixture's life: a test only queues commands, and the sequencer finds
    // them at its next block.
    EnumSequencer() { commands.connect(sequencer); }

    // Runs a block starting at `start` and clears the commands.
    Emitted run(int64_t start, bool playing = true)
    {
        sequencer.process(&clock.block(start, playing));
        // A command left in the list would be taken again by the next block, and a start would
        // then restart the sequencer each time.
        commands.clear();
        return emitted(sequencer);
    }
    int64_t sample(int32_t k) const { return k * clock.step; }
    // Gives the beat that falls exactly on sample k, so an event at sampleBeats(254) is emitted at
    // 254 << 8 when playback runs from beat 0 at the block's start.
    double sampleBeats(int32_t k) const { return static_cast<double>(sample(k)) / static_cast<double>(kBeat); }

    BlockClock clock;
    // Declared before the sequencer and so destroyed after it: a sequencer still listening at the
    // end of a test can leave a timeline that is alive.
    TimelineRig<zrv::core::EnumAutomationEventTimelineNode> timeline;
    Commands commands;
    EnumAutomationEventSequencerProcessor sequencer;
};

TEST(ClipEventRecord, ACommandCarriesTheDefaultExtras)
{
    const engine::ClipEvent command;
    EXPECT_EQ(command.timeSignature.word, engine::TimeSignature::kNone);
    EXPECT_EQ(command.timeSignature.position, 0);
    EXPECT_EQ(command.timeSignature.measure, 0);
    EXPECT_EQ(command.timeSignature.ticks, 0);
    EXPECT_FALSE(command.timeSignature.fromLauncherClip);
    EXPECT_EQ(command.kind, static_cast<int32_t>(ClipEventKind::Start));
    EXPECT_EQ(command.target, nullptr);
    // An OR is zero only when each of its operands is, so one check covers the five fields.
    EXPECT_EQ(command.position | command.startPosition | command.fadeLength | command.leadIn | command.earlyMargin, 0);
    EXPECT_EQ(command.playerIndex + command.reserved + command.fromArrangement + command.passFlag, 0);
    // The record stores its kind as a plain integer, so the enumerators' numbers are part of the
    // format, and this pins one of them.
    EXPECT_EQ(static_cast<int32_t>(ClipEventKind::StopPoint), 13);
}

TEST(ClipEventRecord, CommandsAtOneSampleKeepTheOrderOfTheirLowBits)
{
    engine::EventBuffer<engine::ClipEvent> buffer(8);
    // Three of the times share sample 1 and differ only in the low eight bits; 0x200 is sample 2.
    // They are pushed out of order to give the sort something to do.
    for (int32_t time : {0x105, 0x101, 0x200, 0x103}) {
        engine::ClipEvent command;
        command.time = time;
        command.kind = time & 0xff;
        buffer.push(command);
    }
    buffer.sortByTime();
    std::vector<int32_t> order;
    for (uint16_t i = 0; i < buffer.getCount(); ++i)
        order.push_back(buffer.eventAt(i)->time);
    EXPECT_EQ(order, (std::vector<int32_t>{0x101, 0x103, 0x105, 0x200}));
}

TEST_F(EnumSequencer, ABlockWithoutCommandsIsOneRangeAndTheLastSampleWaits)
{
    timeline.integer(0.0, 1);
    timeline.integer(sampleBeats(254), 2);
    // A block here has 256 samples, so 255 is the last one. The range stops short of it, and this
    // event is held back although the position moves on to sample 256.
    timeline.integer(sampleBeats(255), 3);
    commands.start(timeline.node.get(), 0.0);
    EXPECT_EQ(run(0), (Emitted{{0, 1, true}, {254 << 8, 2, true}}))
        << "the start value, then the event before the range's last sample";
    EXPECT_EQ(sequencer.getPosition(), sample(256));
    EXPECT_EQ(run(sample(256)), (Emitted{{0, 3, true}})) << "an event on the last sample opens the next range";
}

TEST_F(EnumSequencer, ACommandAtTimeZeroComesBeforeAnySequencing)
{
    timeline.integer(0.0, 1);
    timeline.integer(sampleBeats(10), 2);
    commands.start(timeline.node.get(), 0.0);
    run(0);
    // Restarted at 0 on the same timeline: the start value first, at 0.
    commands.start(timeline.node.get(), 0.0);
    // The transport is now at sample 256, but the command takes the sequencer back to beat 0, so
    // the event at sample 10 comes again ten samples into this block.
    EXPECT_EQ(run(sample(256)), (Emitted{{0, 1, true}, {10 << 8, 2, true}}));
}

TEST_F(EnumSequencer, WhatAStartEmits)
{
    struct Case {
        const char* what;
        double start; // beats
        Emitted expected;
    };
    // Events at 1, 2 and 3 beats; the transport stands still.
    const Case cases[] = {
        {"before the first event: the first value", 0.5, {{0, 10, true}}},
        {"exactly on an event: that event once", 2.0, {{0, 20, true}}},
        {"between two events: the earlier value", 2.5, {{0, 20, true}}},
        {"after the last event: the last value", 7.0, {{0, 30, true}}},
    };
    timeline.integer(1.0, 10);
    timeline.integer(2.0, 20);
    timeline.integer(3.0, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Start 0.5 has no event at or before it and falls back to the first value, 10. Start 2.5
        // looks back to the event at 2.0 and gives 20.
        commands.start(timeline.node.get(), c.start);
        EXPECT_EQ(run(0, false), c.expected);
        EXPECT_EQ(run(0, false), Emitted{}) << "the range after the start emits nothing again";
        // Returns the sequencer to idle before the next case. What the stop itself emits is of no
        // interest here and is dropped.
        commands.stop();
        run(0, false);
    }
}

TEST_F(EnumSequencer, AStartOnAnEmptyTimelineEmitsNothing)
{
    commands.start(timeline.node.get(), 1.0);
    EXPECT_EQ(run(0), Emitted{});
    // Having nothing to emit does not refuse the start: the sequencer stays attached to the empty
    // timeline.
    EXPECT_TRUE(sequencer.isPlaying());
}

TEST_F(EnumSequencer, StartingOnAnEventIsNotRepeatedByTheRangeThatFollows)
{
    timeline.integer(0.0, 1);
    timeline.integer(sampleBeats(100), 2);
    timeline.integer(sampleBeats(400), 3); // not the last event: a start on the last one emits it twice
    // The start takes effect at sample 50, leaving 206 samples of the block. Playback thus runs
    // from sample 100 of the timeline to 306 and does not reach the event at 400.
    commands.start(timeline.node.get(), sampleBeats(100), 50 << 8);
    EXPECT_EQ(run(0), (Emitted{{50 << 8, 2, true}}));
}

TEST_F(EnumSequencer, WhatAStopEmits)
{
    struct Case {
        const char* what;
        double at;
        Emitted expected;
    };
    const Case cases[] = {
        {"after the last event: the last value, inactive", 5.0, {{3 << 8, 30, false}}},
        {"between two events: the earlier value, active", 1.5, {{3 << 8, 10, true}}},
        {"exactly on an event: nothing", 2.0, {}},
    };
    timeline.integer(1.0, 10);
    timeline.integer(2.0, 20);
    timeline.integer(3.0, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commands.start(timeline.node.get(), c.at);
        // With the transport still, the playhead stays where the start put it, so c.at is also the
        // place where the stop is evaluated.
        run(0, false);
        // The command's own position plays no part.
        commands.stop(3 << 8, 100.0);
        EXPECT_EQ(run(0, false), c.expected);
        EXPECT_FALSE(sequencer.isPlaying());
        EXPECT_EQ(sequencer.getSource(), nullptr);
        // Stopping gives the listener slot back. A timeline takes only four listeners, so a slot
        // kept by an idle sequencer would shut out another one.
        EXPECT_EQ(timeline.node->getListenerCount(), 0u);
    }
}

TEST_F(EnumSequencer, CommandsAtOneSamplePlayInTheirOrder)
{
    timeline.integer(1.0, 10);
    // 0x500 and 0x501 are both sample 5, and the low bits put the start first. Taken the other way
    // round, the stop would find nothing playing and the start would leave the sequencer running.
    commands.start(timeline.node.get(), 2.0, 0x500);
    commands.stop(0x501);
    run(0, false);
    EXPECT_FALSE(sequencer.isPlaying()) << "the stop came second";
}

// Adds a clip whose events loop from beat 4 to beat 8. The row is passed to the clip as a bare
// pointer and is not deleted here, while the cue markers stay owned by the fixture.
struct LoopedEnumSequencer : EnumSequencer {
    LoopedEnumSequencer()
    {
        auto* row = new zrv::core::EnumAutomationEventTimelineNode(nullptr, nullptr, nullptr);
        row->initialize();
        zrv::core::ClipAutomationTimelineNode::Links links;
        links.events = row;
        links.clipCueMarkers = markers.get();
        clip = std::make_unique<zrv::core::ClipAutomationTimelineNode>(nullptr, links);
        clip->initialize();
        events = row;
    }
    void add(double at, int32_t value)
    {
        // The index is the row's size, so the event goes to the end; events have to be added in
        // time order.
        events->addChild(0, new zrv::core::IntegerValueEventNode(nullptr, {at, 0.0}, value), events->getRowSize(0));
    }

    // Initialised before the constructor's body runs, which takes its pointer for the links. It
    // also comes before the clip, so it is destroyed after it.
    std::unique_ptr<zrv::core::CueMarkerTimelineNode> markers = loopSource(4.0, 4.0);
    std::unique_ptr<zrv::core::ClipAutomationTimelineNode> clip;
    zrv::core::EventTimelineNode* events = nullptr;
};

TEST_F(LoopedEnumSequencer, AStartBeyondTheLoopEndComesBackInsideIt)
{
    add(1.0, 10);
    // Whole loop lengths of 4 are taken off while the start is beyond the end: 13 becomes 9, then
    // 5. 12 becomes 8 and stays there, because the end itself is not beyond the loop.
    const std::pair<double, double> cases[] = {{13.0, 5.0}, {12.0, 8.0}, {8.0, 8.0}, {6.0, 6.0}};
    for (auto [start, expected] : cases) {
        SCOPED_TRACE(start);
        commands.start(clip.get(), start);
        run(0, false);
        EXPECT_TRUE(sequencer.isClipMode());
        // In clip mode the source is the clip's row of events, not the clip node that the command
        // named.
        EXPECT_EQ(sequencer.getSource(), events);
        EXPECT_EQ(sequencer.getPosition(), beats(expected));
    }
}

TEST_F(EnumSequencer, ALoopOfNoLengthIsNoLoop)
{
    auto markers = loopSource(4.0, 0.0);
    auto* events = new zrv::core::EnumAutomationEventTimelineNode(nullptr, nullptr, nullptr);
    events->initialize();
    zrv::core::ClipAutomationTimelineNode::Links links;
    links.events = events;
    links.clipCueMarkers = markers.get();
    zrv::core::ClipAutomationTimelineNode clip(nullptr, links);
    commands.start(&clip, 13.0);
    run(0);
    EXPECT_FALSE(sequencer.isLoopEnabled());
    EXPECT_EQ(sequencer.getPosition(), beats(13.0) + 256 * clock.step) << "no wrap, not even in the range";
    // The clip and markers are locals and go before the fixture's sequencer does, so it must let
    // go of them here. A queued stop does nothing until a block is run.
    commands.stop();
    run(0);
}

TEST_F(EnumSequencer, ARangeAcrossTheLoopEndWrapsOnce)
{
    BlockClock small(128);
    // With 256 samples, a start at sample 60 would reach 316 and cross the 100-sample loop's end
    // three times. With 128 it reaches 188 and wraps once.
    clock = small;
    auto markers = std::make_unique<zrv::core::CueMarkerTimelineNode>(
        nullptr, nullptr, nullptr, true, new zrv::core::LoopRegionEventNode(nullptr, {0.0, sampleBeats(100)}));
    markers->initialize();
    auto* events = new zrv::core::EnumAutomationEventTimelineNode(nullptr, nullptr, nullptr);
    events->initialize();
    for (auto [k, v] : {std::pair{0, 1}, {40, 2}, {90, 3}})
        events->addChild(0, new zrv::core::IntegerValueEventNode(nullptr, {sampleBeats(k), 0.0}, v),
                         events->getRowSize(0));
    zrv::core::ClipAutomationTimelineNode::Links links;
    links.events = events;
    links.clipCueMarkers = markers.get();
    zrv::core::ClipAutomationTimelineNode clip(nullptr, links);
    commands.start(&clip, sampleBeats(60));
    // From sample 60, the event at 90 is 30 samples away and the loop's end 40. After the wrap,
    // the event at 40 falls at 40 + 40 = 80, and the block ends at 128 - 40 = 88 in the loop.
    EXPECT_EQ(run(0), (Emitted{{0, 2, true}, {30 << 8, 3, true}, {40 << 8, 1, true}, {80 << 8, 2, true}}))
        << "the events up to the wrap, the loop start's value at the wrap, the events after it";
    EXPECT_EQ(sequencer.getPosition(), sample(88));
    commands.stop();
    run(0);
}

TEST_F(EnumSequencer, EditsWhilePlayingReEmitThePlayheadValueAtTheNextBlock)
{
    timeline.integer(1.0, 10);
    auto& second = timeline.integer(2.0, 20);
    timeline.integer(3.0, 30);
    commands.start(timeline.node.get(), 2.5);
    run(0, false);
    // A block without an edit is silent, so each value below is the answer to the edit just before
    // it.
    EXPECT_EQ(run(0, false), Emitted{});

    // A changed value: the event node tells the timeline's listeners.
    const engine::ArgumentsPtr value = engine::Arguments::makeInt(25);
    second.handleMessage(zrv::core::IntegerValueEventNode::kValueMessage, value.get());
    EXPECT_EQ(run(0, false), (Emitted{{0, 25, true}}));

    // An added event before the playhead, in its place in the row.
    auto* added = new zrv::core::IntegerValueEventNode(nullptr, {2.25, 0.0}, 22);
    // Index 2 puts the event at 2.25 between those at 2.0 and 3.0. It is now the nearest one
    // before the playhead at 2.5.
    timeline.node->addChild(0, added, 2);
    EXPECT_EQ(run(0, false), (Emitted{{0, 22, true}}));
    // Removed again: the changed value is back.
    std::unique_ptr<zrv::core::EventNode> gone = timeline.remove(*added);
    EXPECT_EQ(run(0, false), (Emitted{{0, 25, true}}));
    // Moved past the playhead: the value before it.
    const engine::ArgumentsPtr later = engine::Arguments::makeDouble(2.75);
    second.handleMessage(zrv::core::EventNode::kTimeMessage, later.get());
    EXPECT_EQ(run(0, false), (Emitted{{0, 10, true}}));
}

TEST_F(EnumSequencer, AnArrangementStartIsRefused)
{
    timeline.integer(1.0, 10);
    commands.send(ClipEventKind::ArrangementStart, 0, 0.0, 0.0, timeline.node.get());
    // The statement runs in a child process, so the abort and any change to the sequencer stay
    // there, and the test itself carries on.
    EXPECT_DEATH(run(0), "Illegal state: should only have clip playback modes here");
}

TEST_F(EnumSequencer, ALocateEvaluatesOnceAndStops)
{
    timeline.integer(1.0, 10);
    timeline.integer(2.0, 20);
    commands.send(ClipEventKind::Locate, 7 << 8, 1.5, 0.0, timeline.node.get());
    // Evaluated like a start between two events: at 1.5 the earlier value, 10, is given at the
    // command's own time. No listener slot stays taken afterwards.
    EXPECT_EQ(run(0, false), (Emitted{{7 << 8, 10, true}}));
    EXPECT_FALSE(sequencer.isPlaying());
    EXPECT_EQ(sequencer.getSource(), nullptr);
    EXPECT_EQ(timeline.node->getListenerCount(), 0u);

    TimelineRig<zrv::core::EnumAutomationEventTimelineNode> empty;
    commands.send(ClipEventKind::Locate, 0, 1.5, 0.0, empty.node.get());
    EXPECT_EQ(run(0, false), Emitted{}) << "a timeline without events is ignored";
}

TEST_F(EnumSequencer, AFifthSequencerOnOneTimelineIsRefusedAndPlaysNothing)
{
    timeline.integer(1.0, 10);
    std::vector<std::unique_ptr<EnumAutomationEventSequencerProcessor>> others;
    for (int i = 0; i < 4; ++i) {
        others.push_back(std::make_unique<EnumAutomationEventSequencerProcessor>());
        commands.connect(*others.back());
    }
    commands.start(timeline.node.get(), 2.0);
    // The four go first and fill the listener slots. The commands are not cleared in between, so
    // the fifth reads the same start in run() below.
    for (auto& other : others)
        other->process(&clock.block(0, false));
    EXPECT_EQ(timeline.node->getListenerCount(), 4u);
    // Empties the reports gathered so far, so the next count holds only what the fifth sequencer
    // adds.
    engine::drainProcessorReports();
    EXPECT_EQ(run(0, false), Emitted{}) << "the fifth";
    EXPECT_EQ(sequencer.getSource(), nullptr);
    EXPECT_EQ(engine::drainProcessorReports(), 1) << "the refusal is reported";
    commands.start(timeline.node.get(), 2.0);
    run(0, false);
    EXPECT_EQ(engine::drainProcessorReports(), 0) << "once";
    for (auto& other : others) {
        // The four have not processed another block since their start, so their buffers still hold
        // its result.
        EXPECT_EQ(emitted(*other), (Emitted{{0, 10, true}}));
        EXPECT_EQ(other->getSource(), timeline.node.get());
    }

    // The disposal reaches the four; each leaves the timeline at its next block.
    timeline.node->onDispose();
    for (auto& other : others) {
        // run() has cleared the commands, so no start can attach them again, and what is seen here
        // comes from the disposal alone.
        other->process(&clock.block(0, false));
        EXPECT_FALSE(other->isPlaying());
        EXPECT_EQ(other->getSource(), nullptr);
    }
}

TEST_F(EnumSequencer, ADestroyedSequencerLeavesItsTimeline)
{
    timeline.integer(1.0, 10);
    auto other = std::make_unique<EnumAutomationEventSequencerProcessor>();
    commands.connect(*other);
    commands.start(timeline.node.get(), 2.0);
    other->process(&clock.block(0, false));
    EXPECT_EQ(timeline.node->getListenerCount(), 1u);
    // Destroyed while playing, without a stop: the timeline outlives it and would otherwise keep a
    // pointer to a dead listener.
    other.reset();
    EXPECT_EQ(timeline.node->getListenerCount(), 0u);
}

TEST(AutomationSequencers, TheBoolAndTimeSignatureMembersEmitTheirNodesValues)
{
    BlockClock clock;
    Commands commands;

    TimelineRig<zrv::core::BoolAutomationEventTimelineNode> switches;
    switches.boolean(1.0, true);
    switches.boolean(2.0, false);
    zrv::core::BoolAutomationEventSequencerProcessor onOff;
    commands.connect(onOff);
    commands.start(switches.node.get(), 2.5);
    onOff.process(&clock.block(0, false));
    ASSERT_EQ(onOff.output().getCount(), 1);
    EXPECT_FALSE(onOff.output().eventAt(0)->value);
    // Started after the last event, the value is still active; the enum tests show that only a
    // stop there makes it inactive.
    EXPECT_TRUE(onOff.output().eventAt(0)->active);
    // The next sequencer reads the same command list and would otherwise find the start for the
    // switches in it.
    commands.clear();

    TimelineRig<zrv::core::TimeSignatureTimelineNode> signatures;
    signatures.signature(4.0, 0x10000034, 2);
    zrv::core::TimeSignatureAutomationEventSequencerProcessor meter;
    commands.connect(meter);
    // Beat 0 is before the only signature, so its value is used early. The entry keeps the node's
    // own position, beat 4, not the playhead's.
    commands.start(signatures.node.get(), 0.0);
    meter.process(&clock.block(0, false));
    ASSERT_EQ(meter.output().getCount(), 1);
    const engine::TimeSignatureEntry& entry = meter.output().eventAt(0)->value;
    EXPECT_EQ(entry.position, beats(4.0));
    EXPECT_EQ(entry.word, 0x10000034u);
    EXPECT_EQ(entry.measure, 2);
    EXPECT_FALSE(entry.fromLauncherClip);
    EXPECT_EQ(meter.getInportCount(), 1u);
    EXPECT_EQ(meter.getOutportCount(), 1u);
    EXPECT_EQ(meter.getInport(1), nullptr);
    EXPECT_EQ(meter.getOutport(1), nullptr);
    EXPECT_EQ(meter.output().getCapacity(), 32);
}

// A sequencer of sustained events, as the clip sequencer will be: every
// event it starts on or crosses becomes a playing event (within the four
// reserved); what the template asks of it is logged in room of its own
// (its hooks run as real-time code).
class SustainedSequencer final
    : public zrv::core::BeatTimeEventSequencerProcessor<SustainedSequencer, engine::ClipEvent, engine::ClipEvent,
                                                        zrv::core::PlayingEvent, 4> {
public:
    engine::Inport* getInport(uint32_t index) noexcept override { return index == 0 ? &mInport : nullptr; }
    engine::Outport* getOutport(uint32_t) noexcept override { return nullptr; }
    uint32_t getInportCount() const noexcept override { return 1; }
    uint32_t getOutportCount() const noexcept override { return 0; }
    void handleMessage(int32_t, engine::Arguments*) noexcept override {}

    engine::EventInport& commandInport() noexcept { return mInport; }
    void clearOutput() noexcept {}
    void emitValue(int32_t, zrv::core::EventNode& event) noexcept
    {
        // The end is fixed when the event starts. The list has room reserved for four, so pushing
        // does not allocate as long as no more than four play at once.
        playingEvents().push_back({mNextId, &event, false, event.start() + event.duration(), false});
        record('s', mNextId++);
        // The earliest end is cached, so it is worked out again after each change to the list here
        // and in the two ending hooks.
        recomputeEarliestEnd();
    }
    void emitPlayheadValue(int32_t, bool) noexcept {}
    void emitStopValue(int32_t) noexcept {}
    void endPlayingEvents(int32_t, int64_t, int64_t) noexcept
    {
        record('a', 0);
        playingEvents().clear();
        recomputeEarliestEnd();
    }
    void endPlayingEvents(int32_t, int64_t, const int32_t* ids, uint32_t count) noexcept
    {
        for (uint32_t i = 0; i < count; ++i) {
            record('e', ids[i]);
            // Found by id and not by index, since each removal shifts the entries behind it. Ids
            // count upwards and are not reused.
            std::erase_if(playingEvents(), [&](const zrv::core::PlayingEvent& e) { return e.id == ids[i]; });
        }
        recomputeEarliestEnd();
    }
    void restartPlayingEvent(zrv::core::PlayingEvent& event) noexcept
    {
        record('r', event.id);
        // The request is served, so it is withdrawn. The end is left as it was, and the cached
        // earliest end needs no update.
        event.restart = false;
    }

    // What was logged since the last call, spelled out.
    std::vector<std::string> takeLog()
    {
        std::vector<std::string> text;
        for (size_t i = 0; i < mCount; ++i) {
            const auto [what, id] = mLog[i];
            text.push_back(what == 'a' ? std::string("end all")
                                       : (what == 's'   ? "start "
                                          : what == 'e' ? "end "
                                                        : "restart ") +
                                             std::to_string(id));
        }
        mCount = 0;
        return text;
    }

private:
    void record(char what, int32_t id) noexcept
    {
        // Once 16 entries are held, further ones are dropped, because growing would allocate
        // inside a hook. takeLog() makes the room free again.
        if (mCount < mLog.size())
            mLog[mCount++] = {what, id};
    }

    std::array<std::pair<char, int32_t>, 16> mLog{};
    size_t mCount = 0;
    engine::EventInport mInport;
    int32_t mNextId = 0;
};

TEST(SustainedEvents, EditsEndAndRestartThemAndStopsEndThemAll)
{
    BlockClock clock;
    Commands commands;
    TimelineRig<zrv::core::ClipEventTimelineNode> clips;
    auto& a = clips.add(new zrv::core::DecimalValueEventNode(nullptr, {1.0, 2.0}, 0.1, 0.0));
    auto& b = clips.add(new zrv::core::DecimalValueEventNode(nullptr, {4.0, 1.0}, 0.2, 0.0));
    SustainedSequencer sequencer;
    commands.connect(sequencer);
    auto block = [&](bool renderingChanged = false) {
        // Written on each call, so the flag set for one block falls back to 0 in the next.
        clock.info.renderingChanged = renderingChanged ? 1 : 0;
        sequencer.process(&clock.block(0, false));
        commands.clear();
        return sequencer.takeLog();
    };
    using Log = std::vector<std::string>;

    commands.start(clips.node.get(), 2.0);
    EXPECT_EQ(block(), Log{"start 0"}) << "a start inside an event plays it";
    EXPECT_EQ(sequencer.getEarliestEndIndex(), 0);
    EXPECT_EQ(sequencer.getEarliestEnd(), beats(3.0));

    const engine::ArgumentsPtr value = engine::Arguments::makeDouble(0.3);
    a.handleMessage(zrv::core::DecimalValueEventNode::kValueMessage, value.get());
    EXPECT_EQ(block(), Log{"restart 0"});
    const engine::ArgumentsPtr shorter = engine::Arguments::makeDouble(0.5);
    // The event now lasts from 1.0 to 1.5, while the position stands at 2.0, so it has to end and
    // not restart.
    a.handleMessage(zrv::core::EventNode::kDurationMessage, shorter.get());
    EXPECT_EQ(block(), Log{"end 0"}) << "it now ends before the position";
    // With nothing playing there is no index, and the earliest end lies beyond each position a
    // range could reach.
    EXPECT_EQ(sequencer.getEarliestEndIndex(), -1);
    EXPECT_EQ(sequencer.getEarliestEnd(), INT64_MAX);

    commands.start(clips.node.get(), 4.5);
    EXPECT_EQ(block(), Log{"start 1"});
    EXPECT_EQ(block(true), Log{"end all"}) << "the rendering state changed";

    // The events ended in the block before, so this start has none to end and logs only itself,
    // under a new id.
    commands.start(clips.node.get(), 4.5);
    EXPECT_EQ(block(), Log{"start 2"});
    std::unique_ptr<zrv::core::EventNode> gone = clips.remove(b);
    EXPECT_EQ(block(), Log{"end 2"}) << "removed";

    // 1.25 is chosen because the first event was shortened to end at 1.5; the earlier start at 2.0
    // would now miss it.
    commands.start(clips.node.get(), 1.25);
    EXPECT_EQ(block(), Log{"start 3"});
    commands.stop();
    EXPECT_EQ(block(), Log{"end all"});
}

TEST(EventCursor, TheSearchFindsWhatTheWalkFinds)
{
    TimelineRig<zrv::core::FloatAutomationEventTimelineNode> timeline;
    for (double at : {1.0, 2.0, 2.0, 2.0, 3.5, 7.0})
        timeline.decimal(at, 0.0);
    zrv::core::EventCursor walked;
    zrv::core::EventCursor searched;
    walked.reset(timeline.node.get(), 0);
    searched.reset(timeline.node.get(), 0);
    // The cursors are not reset between positions, so each search sets out from the last result:
    // forward up to 100, then all the way back for -5.
    for (double p : {0.0, 0.999, 1.0, 1.5, 2.0, 2.1, 3.5, 6.99, 7.0, 100.0, -5.0}) {
        SCOPED_TRACE(p);
        walked.seekByWalking(beats(p));
        searched.seek(beats(p));
        EXPECT_EQ(searched.index(), walked.index());
    }
    searched.seek(beats(2.0));
    // The three events at 2.0 have the indices 1 to 3. Taking the last lets a value at that beat
    // come from the final event placed there.
    EXPECT_EQ(searched.index(), 3) << "ties: the last of equal positions";

    zrv::core::EventCursor none;
    none.seek(beats(1.0));
    EXPECT_EQ(none.index(), -1);
    EXPECT_FALSE(none.hasNext());
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(none.isAtOrPastLast()) << "only -1 on an empty row";
    // A cursor never reset stands at -1 and counts as past the last event. Resetting it to no
    // timeline turns that answer to false.
    none.reset(nullptr, 0);
    EXPECT_FALSE(none.isAtOrPastLast());
}

} // namespace
