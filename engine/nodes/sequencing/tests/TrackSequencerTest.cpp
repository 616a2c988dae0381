// The track sequencer over clips and a launcher column built in code, with a
// fake track node recording its reports: launches on the grid and their
// early margin, the loop-start reference, the continue modes, follow
// actions and their targets, transport stops, starts and jumps, recording
// edges, a removed clip, a loop change, launches from a beat time, the
// post-recording action and the launcher values.
#include "engine/nodes/sequencing/TrackSequencer.h"

#include "engine/nodes/sequencing/MusicalTime.h"
#include "engine/nodes/sequencing/tests/TrackRig.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using namespace clip_rig;
using track_rig::FakeTrack;
using track_rig::Launch;
using track_rig::Message;
using track_rig::Transport;
using K = engine::ClipEventKind;
using State = zrv::core::TrackSequencerState;
using Seq = zrv::core::TrackSequencerProcessor;
using engine::Arguments;

// Drives a track sequencer through hand-built two-beat blocks and compares the commands of each
// checked block with rows of expected starts, stops and other events. A test queues a request or
// applies graph settings, processes blocks in timeline order and then reads the output table, the
// state getters and what the fake track collected. A beat is 256 samples, so a block from 3.0 has
// beat 4.0 at sample 256, and its end already belongs to the next block. The constant is the
// margin of an early audio launch in beats, just under 0.04, written as whole ticks over the 2^32
// ticks of a beat.
constexpr double kMargin = 171798691.0 / 4294967296.0;

class TrackSequencerTest : public ::testing::Test {
protected:
    TrackSequencerTest()
    {
        // Done in the fixture's constructor, so the pool is ready before a test body builds its
        // first clip or message, and the host is attached before the first block is processed.
        base::core::initPoolAllocator();
        sequencer.setHost(&track);
    }
    ~TrackSequencerTest() override
    {
        // The default quantization and the post-recording action are set through calls that take
        // no sequencer, so they outlive the one under test. Putting them back here, also after a
        // failed assertion, keeps a test that changes them from altering the tests that run after
        // it.
        zrv::core::setDefaultLaunchQuantization(zrv::core::kLaunchQuantizationBar);
        Seq::setPostRecordingAction(0, 0.0);
    }

    // The fixture owns the clip until the test ends and the caller gets a plain pointer. That
    // pointer survives later calls: when the vector grows it moves the unique_ptrs, not the nodes
    // they point to.
    zrv::core::NoteClipEventNode* clip(const ClipShape& shape, const Launch& launch = {})
    {
        clips.emplace_back(track_rig::makeLaunchClip(shape, launch));
        return clips.back().get();
    }
    // A block from start (beats); its commands.
    Table run(double start, const track_rig::BlockFlags& flags = {})
    {
        // The output is turned into a table right after the block, so each call returns the
        // commands of that one block. Requests queued before the call are applied in it at the
        // earliest.
        sequencer.process(&transport.block(start, flags));
        return tableOf(sequencer.output());
    }
    // Blocks from `from` while the commands are empty, up to `to`; the first
    // block's commands that are not, with its start.
    Table runUntilCommands(double from, double to, double& at)
    {
        for (at = from; at < to; at += 2.0) {
            Table t = run(at);
            if (!t.empty())
                return t;
        }
        return {};
    }

    // The order of these members matters, since they are destroyed in reverse: the sequencer goes
    // before the track it has as host, and both go before the clips whose plain pointers they were
    // given.
    std::vector<std::unique_ptr<zrv::core::NoteClipEventNode>> clips;
    FakeTrack track;
    Seq sequencer;
    Transport transport;
};

// Position is the beat on the timeline where the command takes effect, while from is the beat
// inside the clip where playback begins. Lead-in and margin stay zero unless the launch comes
// early, as it does for audio on a grid.
Row start(int32_t sample, double position, double from, const void* clip, double leadIn = 0.0, double margin = 0.0)
{
    return {.kind = K::Start,
            .sample = sample,
            .position = position,
            .start = from,
            .leadIn = leadIn,
            .margin = margin,
            .target = clip};
}
// Takes no position inside the clip: a stop leaves the row's start at its default, so a stop
// command carrying a start position would fail the comparison.
Row stop(int32_t sample, double position, const void* clip, double leadIn = 0.0, double margin = 0.0)
{
    return {
        .kind = K::Stop, .sample = sample, .position = position, .leadIn = leadIn, .margin = margin, .target = clip};
}
// The arrangement plays at the timeline's own position, so a start row carries the same beat as
// position and as start. A stop row expects a start of zero, and neither has a target.
Row arrangement(K kind, int32_t sample, double position)
{
    return {.kind = kind,
            .sample = sample,
            .position = position,
            .start = kind == K::ArrangementStart ? position : 0.0,
            .arrangement = 1};
}

// A sequencer without a request must stay silent while the transport runs. It has a single output
// and no input, and asking for an output past the last one gives null rather than an invalid
// access.
TEST_F(TrackSequencerTest, PortsAndTheFirstState)
{
    EXPECT_EQ(sequencer.getState(), State::Stopped);
    EXPECT_EQ(sequencer.getOutportCount(), 1u);
    EXPECT_EQ(sequencer.getInportCount(), 0u);
    EXPECT_NE(sequencer.getOutport(0), nullptr);
    EXPECT_EQ(sequencer.getOutport(1), nullptr);
    EXPECT_TRUE(run(0.0).empty());
}

TEST_F(TrackSequencerTest, LaunchesLandOnTheGridWithTheEarlyMarginForAudio)
{
    struct Case {
        const char* what;
        bool audio;
        int32_t quantization;
        double from; // the block in which the request is applied
        // The target is left null here because the clip is only made inside the loop, which then
        // fills it into the first row.
        Table expected;
        // Start of the last block to run, the one whose commands are compared. The blocks before
        // it must be empty, so a launch that comes too early fails as well.
        double at;
    };
    // Blocks of two beats from 1.0: the bar line at 4.0 is sample 256 of the
    // block from 3.0, its sixteenth before sample 192.
    const std::vector<Case> cases = {
        {"instrument on bar", false, zrv::core::kLaunchQuantizationBar, 1.0, {start(256, 4.0, 0.0, nullptr)}, 3.0},
        {"audio on bar, one unit early",
         true,
         zrv::core::kLaunchQuantizationBar,
         1.0,
         {start(192, 3.75, -0.25, nullptr, 0.25 - kMargin, kMargin)},
         3.0},
        {"off: sample 0 of the block",
         false,
         zrv::core::kLaunchQuantizationOff,
         1.5,
         {start(0, 1.5, 0.0, nullptr)},
         1.5},
        {"quarter", false, zrv::core::kLaunchQuantizationQuarter, 1.5, {start(128, 2.0, 0.0, nullptr)}, 1.5},
        {"two bars from bar 1", false, zrv::core::kLaunchQuantizationBars2, 4.5, {start(384, 8.0, 0.0, nullptr)}, 6.5},
    };
    // Each case gets its own sequencer and host, so no playing clip adds a stop row and the
    // message list holds this launch alone. In the audio case the lead-in and the margin together
    // make up the sixteenth: about 0.21 + 0.04 = 0.25 beats, which is also how far before the
    // start marker playback begins.
    for (const Case& k : cases) {
        Seq s;
        FakeTrack host;
        s.setHost(&host);
        auto* c = clip({.length = 4.0, .audio = k.audio}, {.quantization = k.quantization});
        s.queueLaunchClip(c);
        Table got;
        for (double at = k.from; at <= k.at; at += 2.0) {
            s.process(&transport.block(at));
            got = tableOf(s.output());
            if (at < k.at) {
                EXPECT_TRUE(got.empty()) << k.what << " at " << at;
            }
        }
        Table expected = k.expected;
        expected[0].target = c;
        EXPECT_EQ(got, expected) << k.what;
        EXPECT_EQ(s.getState(), State::Clip) << k.what;
        EXPECT_FALSE(s.hasPendingAction()) << k.what;
        EXPECT_EQ(s.getActiveClipStarts(), 1) << k.what;
        // 22 with none, then 25: the action was executed.
        const std::vector<Message> messages = host.takeMessages();
        ASSERT_GE(messages.size(), 2u) << k.what;
        EXPECT_EQ(messages.front(), (Message{22, Arguments::OBJECT, nullptr, false})) << k.what;
        EXPECT_EQ(messages.back().id, 25) << k.what;
        // Report 4 stands for one clip launch; recording into a slot gives 5 instead. Exactly one
        // is expected, however many blocks the request waited.
        EXPECT_EQ(host.takeReports(), std::vector<int32_t>{4}) << k.what;
    }
}

TEST_F(TrackSequencerTest, AStopWhileAudioPlaysAndAudioAfterAudioTakeTheMargin)
{
    auto* a = clip({.length = 16.0, .audio = true}, {.quantization = zrv::core::kLaunchQuantizationOff});
    auto* b = clip({.length = 16.0, .audio = true, .startMarker = 1.0});
    auto* n = clip({.length = 16.0});
    sequencer.queueLaunchClip(a);
    // With quantization off there is no grid line to come ahead of, so even an audio clip starts
    // at sample 0 without lead-in or margin.
    EXPECT_EQ(run(0.0), (Table{start(0, 0.0, 0.0, a)}));
    // Audio to audio: one unit early, from the start marker less one unit.
    sequencer.queueLaunchClip(b);
    EXPECT_EQ(run(2.0),
              (Table{stop(448, 3.75, a, 0.25 - kMargin, kMargin), start(448, 3.75, 0.75, b, 0.25 - kMargin, kMargin)}));
    // Audio to an instrument clip: no margin, on the line.
    sequencer.queueLaunchClip(n);
    EXPECT_EQ(run(4.0), (Table{stop(0, 4.0, b), start(0, 4.0, 0.0, n)}));
    // The stop of audio: early; queued as none, it waits for the default
    // quantization (bar).
    auto* c = clip({.length = 16.0, .audio = true}, {.quantization = zrv::core::kLaunchQuantizationOff});
    sequencer.queueLaunchClip(c);
    EXPECT_EQ(run(6.0), (Table{stop(0, 6.0, n), start(0, 6.0, 0.0, c)}));
    // A null clip is a request to stop, and it goes through the same queue as a launch. The block
    // from 8.5 ends at 10.5, before the early point 11.75 of the bar line at 12.0; in the next
    // block that point is 1.25 beats in, sample 320.
    sequencer.queueLaunchClip(nullptr);
    EXPECT_TRUE(run(8.5).empty());
    EXPECT_EQ(run(10.5), (Table{stop(320, 11.75, c, 0.25 - kMargin, kMargin)}));
    EXPECT_EQ(sequencer.getState(), State::Stopped);
    EXPECT_EQ(sequencer.getActiveClipStarts(), 0);
}

TEST_F(TrackSequencerTest, AnUnusableSignatureWordLooksAheadOnTheDefaultGrid)
{
    // A half-note grid word (no whole grid unit per beat) counts as 4/4: the
    // audio launch still comes one sixteenth early, its look-ahead of length.
    engine::TimeSignatureEntry half;
    half.word = 0x10000021;
    // Guards the premise: if this word ever counted as usable, the test would pass without
    // exercising the fallback.
    ASSERT_FALSE(engine::TimeSignature{half.word}.isUsable());
    // One entry for each of the block's 512 samples. The block only points at this data, so the
    // table has to live until the last process call.
    const std::vector<engine::TimeSignatureEntry> table(512, half);
    auto* a = clip({.length = 4.0, .audio = true});
    sequencer.queueLaunchClip(a);
    for (double at : {1.0, 3.0}) {
        // The time information is changed in place, after the transport has filled it and before
        // the sequencer reads it. This is done for both blocks, since the first one already
        // searches for the grid. The expected row equals the plain audio launch on a bar in 4/4.
        engine::BlockTimeInfo& time = transport.block(at);
        time.timeSignatures = table.data();
        sequencer.process(&time);
    }
    EXPECT_EQ(tableOf(sequencer.output()), (Table{start(192, 3.75, -0.25, a, 0.25 - kMargin, kMargin)}));
}

TEST_F(TrackSequencerTest, ADocumentDefaultOfZeroReadsAsBar)
{
    // The clip defers to the document's default, which is set before the launch is queued. Zero
    // must not act as no quantization: that would start the clip at once in the block from 1.0,
    // which has to stay empty.
    zrv::core::setDefaultLaunchQuantization(0);
    auto* c = clip({.length = 4.0}, {.quantization = zrv::core::kLaunchQuantizationDefault});
    sequencer.queueLaunchClip(c);
    EXPECT_TRUE(run(1.0).empty());
    EXPECT_EQ(run(3.0), (Table{start(256, 4.0, 0.0, c)}));
}

TEST_F(TrackSequencerTest, TheLoopStartAsQuantizationReference)
{
    // Loop start 1 beat into the clip: a tick one beat before a bar line
    // lines the loop start up with it (played from the start marker); on
    // the bar line itself the clip plays from its loop start.
    auto* c = clip({.length = 8.0, .loop = true, .loopStart = 1.0, .loopLength = 2.0}, {.loopReference = true});
    sequencer.queueLaunchClip(c);
    EXPECT_TRUE(run(1.0).empty());
    EXPECT_EQ(run(3.0), (Table{start(0, 3.0, 0.0, c)}));
    // A second sequencer is needed because the first already plays the clip. Its block begins at
    // 3.25, past the tick at 3.0, so the next usable tick is the bar line itself: 0.75 beats in,
    // sample 192, playing from the loop start at 1.0.
    Seq late;
    FakeTrack host;
    late.setHost(&host);
    late.queueLaunchClip(c);
    late.process(&transport.block(3.25));
    EXPECT_EQ(tableOf(late.output()), (Table{start(192, 4.0, 1.0, c)}));
}

TEST_F(TrackSequencerTest, ContinueWithQuantizationKeepsTheLoopPhase)
{
    auto* a =
        clip({.length = 16.0, .loop = true, .loopLength = 4.0}, {.quantization = zrv::core::kLaunchQuantizationOff});
    auto* b = clip({.length = 16.0, .loop = true, .loopLength = 4.0},
                   {.quantization = zrv::core::kLaunchQuantizationQuarter, .mode = Seq::kContinueWithQuantization});
    auto* c = clip({.length = 16.0, .loop = true, .loopLength = 4.0},
                   {.quantization = zrv::core::kLaunchQuantizationQuarter});
    // The phase comes from the distance to the launch position: launched at 4.0 and replaced at
    // 9.0, the clip is 5 beats in, and 5 modulo the loop of 4 gives 1. The quarter line at 9.0 is
    // half a beat into the block from 8.5, hence sample 128.
    sequencer.queueLaunchClip(a);
    EXPECT_EQ(run(4.0), (Table{start(0, 4.0, 0.0, a)}));
    // At 9.0 a stands 5 beats in: 1 beat into its loop, where b starts.
    EXPECT_TRUE(run(6.0).empty());
    sequencer.queueLaunchClip(b);
    EXPECT_EQ(run(8.5), (Table{stop(128, 9.0, a), start(128, 9.0, 1.0, b)}));
    // A clip without a continue mode starts from its start marker.
    sequencer.queueLaunchClip(c);
    EXPECT_EQ(run(10.5), (Table{stop(128, 11.0, b), start(128, 11.0, 0.0, c)}));
}

TEST_F(TrackSequencerTest, AContinueModeIntoAClipWithoutLoopLengthDoesNotWrap)
{
    // A loop of no length is no loop: the phase offset is taken unwrapped
    // (no division by a zero length).
    auto* a =
        clip({.length = 16.0, .loop = true, .loopLength = 4.0}, {.quantization = zrv::core::kLaunchQuantizationOff});
    // The loop is switched on but has no length, the one combination in which wrapping the phase
    // by this clip's loop would divide by zero.
    auto* b = clip({.length = 16.0, .loop = true, .loopLength = 0.0},
                   {.quantization = zrv::core::kLaunchQuantizationQuarter, .mode = Seq::kContinueImmediately});
    sequencer.queueLaunchClip(a);
    // The two values of 8.5 expected below are unrelated. One is the timeline position, the other
    // is 4.5 beats since the launch plus the first clip's loop of 4.0. They agree only because
    // that clip is launched at 4.0 and its loop is also 4.0 long, so changing either number
    // separates them.
    run(4.0);
    EXPECT_TRUE(run(6.0).empty());
    sequencer.queueLaunchClip(b);
    // continue_immediately: at the block start, 4.5 beats past the launch,
    // plus the playing clip's loop length of the phase reference.
    EXPECT_EQ(run(8.5), (Table{stop(0, 8.5, a), start(0, 8.5, 8.5, b)}));
}

TEST_F(TrackSequencerTest, AFollowActionDelayOfZeroWaitsForTheStopMarkerWithoutLoop)
{
    auto* c = clip({.length = 4.0}, {.quantization = zrv::core::kLaunchQuantizationOff, .followAction = 0});
    sequencer.queueLaunchClip(c);
    EXPECT_EQ(run(4.0), (Table{start(0, 4.0, 0.0, c)}));
    EXPECT_TRUE(sequencer.getFollowAction().active);
    EXPECT_EQ(sequencer.getFollowAction().remaining, 2 * kBeat) << "four beats, two of them gone";
    // 22 none (the launch), 22 none (the target), 23 (a stop follows), 25.
    EXPECT_EQ(track.takeMessages(), (std::vector<Message>{{22, Arguments::OBJECT, nullptr, false},
                                                          {22, Arguments::OBJECT, nullptr, false},
                                                          {23, Arguments::BOOL, nullptr, true},
                                                          {25, 0, nullptr, false}}));
    EXPECT_EQ(track.feedback.launchState, 1);
    EXPECT_TRUE(track.feedback.followActionPending);
    EXPECT_EQ(track.feedback.followActionSpan, 2 * kBeat);
    // The stop marker is reached at 8.0, exactly where this block ends. A block does not include
    // its end, so the stop falls on sample 0 of the next one.
    EXPECT_TRUE(run(6.0).empty());
    EXPECT_EQ(run(8.0), (Table{stop(0, 8.0, c)}));
    EXPECT_EQ(sequencer.getState(), State::Stopped);
    // Once the clip has stopped, the launcher values must be back at their defaults; a leftover
    // pending follow action or span would still be shown.
    EXPECT_EQ(track.feedback, zrv::core::TrackLauncherFeedback{});

    // With a loop and delay 0: none.
    auto* looped = clip({.length = 4.0, .loop = true}, {.quantization = zrv::core::kLaunchQuantizationOff});
    sequencer.queueLaunchClip(looped);
    run(10.0);
    EXPECT_FALSE(sequencer.getFollowAction().active);
    // A delay counts from the launch, the lead-in included: 1.5 beats.
    auto* delayed = clip({.length = 4.0},
                         {.quantization = zrv::core::kLaunchQuantizationOff, .followAction = 0, .followDelay = 1.5});
    // The clip starts and ends within one block: 1.5 beats after 12.0 is 13.5, sample 384. The
    // rows also fix the order, with the old clip's stop before the new start and the follow
    // action's stop last.
    sequencer.queueLaunchClip(delayed);
    EXPECT_EQ(run(12.0), (Table{stop(0, 12.0, looped), start(0, 12.0, 0.0, delayed), stop(384, 13.5, delayed)}));
}

TEST_F(TrackSequencerTest, FollowActionTargetsOverAColumnWithGaps)
{
    // Slots [c0, c1, -, c3, c4, -, c6]; each clip launched with the rule.
    struct Case {
        const char* rule;
        int32_t action;
        int current;
        int target; // -1: none
    };
    const std::vector<Case> cases = {
        {"play_next on the last slot", 3, 6, -1},
        {"play_next before an empty slot", 3, 1, -1},
        {"play_next", 3, 3, 4},
        {"play_previous", 4, 4, 3},
        {"play_previous after an empty slot", 4, 3, -1},
        {"play_first", 5, 4, 0},
        {"play_last", 6, 0, 6},
        {"round_robin wraps", 9, 6, 0},
        {"round_robin skips the gap", 9, 1, 3},
        {"play_first_in_block", 10, 4, 3},
        {"play_last_in_block", 11, 3, 4},
        {"play_last_in_block of the last slot", 11, 6, 6},
        {"round_robin_in_block falls back to the block start", 14, 4, 3},
        {"play_first_in_previous_block", 15, 4, 0},
        {"play_first_in_next_block", 17, 1, 3},
        {"play_first_in_next_block at the end", 17, 6, -1},
        {"play_other_in_block alone", 13, 6, -1},
        {"stop", 0, 0, -1},
        {"return_to_arrangement", 1, 0, -1},
        {"an unknown value", 99, 0, -1},
    };
    // Indexes 2 and 5 stay null and are the gaps, which divide the column into the blocks {c0,
    // c1}, {c3, c4} and {c6} used by the rules that work on blocks.
    std::vector<zrv::core::NoteClipEventNode*> slotClips(7, nullptr);
    for (int i : {0, 1, 3, 4, 6})
        slotClips[static_cast<size_t>(i)] = clip({.length = 4.0}, {.quantization = zrv::core::kLaunchQuantizationOff});
    slot_rig::Column column({slotClips.begin(), slotClips.end()});
    track.navigator.setSlots(&column.slots());
    double at = 0.0;
    for (const Case& k : cases) {
        auto* c = slotClips[static_cast<size_t>(k.current)];
        // Rule and delay are set before the launch, because the launch is what works out the
        // target. A delay of 4 beats outlasts the two-beat block, so the action is still pending
        // when it is checked, and the launch of the next case replaces it before it can fire.
        c->handleMessage(zrv::core::ClipEventNode::kFollowActionMessage, Arguments::makeInt(k.action).get());
        c->handleMessage(zrv::core::ClipEventNode::kFollowActionDelayMessage, Arguments::makeDouble(4.0).get());
        sequencer.queueLaunchClip(c);
        run(at);
        at += 2.0;
        const auto* expected = k.target < 0 ? nullptr : slotClips[static_cast<size_t>(k.target)];
        EXPECT_EQ(sequencer.getFollowAction().target, expected) << k.rule;
        // An action counts as active even when its target is null: stopping, returning to the
        // arrangement and a rule that finds no clip all remain pending with no clip to launch.
        EXPECT_EQ(sequencer.getFollowAction().active, true) << k.rule;
    }
    // play_other with a single occupied slot: none.
    slot_rig::Column single({slotClips[0]});
    track.navigator.setSlots(&single.slots());
    slotClips[0]->handleMessage(zrv::core::ClipEventNode::kFollowActionMessage, Arguments::makeInt(8).get());
    sequencer.queueLaunchClip(slotClips[0]);
    run(at);
    EXPECT_EQ(sequencer.getFollowAction().target, nullptr);
    // The track belongs to the fixture and outlives the local columns, so its navigator must let
    // go of their slots before the test returns.
    track.navigator.setSlots(nullptr);
}

TEST_F(TrackSequencerTest, RandomFollowActionsDrawFromTheirCandidatesAtTheirOdds)
{
    // Slots [c0, c1, -, c3, c4, -, c6], c3 launched 10,000 times: play_other
    // gives each other clip a quarter; play_random_in_other_block picks
    // block 0 or block 2 evenly, then a clip of it.
    std::vector<zrv::core::NoteClipEventNode*> slotClips(7, nullptr);
    for (int i : {0, 1, 3, 4, 6})
        slotClips[static_cast<size_t>(i)] = clip({.length = 4.0}, {.quantization = zrv::core::kLaunchQuantizationOff});
    slot_rig::Column column({slotClips.begin(), slotClips.end()});
    track.navigator.setSlots(&column.slots());
    // Twenty thousand launches would otherwise pile up messages that nothing here reads.
    track.keepMessages = false;
    auto* c3 = slotClips[3];
    // A delay of 100 beats keeps the action from firing inside the block, so each launch leaves
    // exactly one drawn target to count.
    c3->handleMessage(zrv::core::ClipEventNode::kFollowActionDelayMessage, Arguments::makeDouble(100.0).get());
    struct Case {
        int32_t rule;
        std::vector<std::pair<int, double>> odds;
    };
    // In the second case a block is chosen first, with odds of one half. Block 0 shares its half
    // between two clips, giving a quarter each, while c6 is alone in block 2 and keeps the whole
    // half.
    const std::vector<Case> cases = {
        {8, {{0, 0.25}, {1, 0.25}, {4, 0.25}, {6, 0.25}}},
        {20, {{0, 0.25}, {1, 0.25}, {6, 0.5}}},
    };
    // The 0.999 quantiles of chi-squared for 2 and 3 degrees of freedom.
    const double limit[] = {0.0, 0.0, 13.82, 16.27};
    constexpr int kDraws = 10000;
    for (const Case& k : cases) {
        c3->handleMessage(zrv::core::ClipEventNode::kFollowActionMessage, Arguments::makeInt(k.rule).get());
        // The fixed seed makes the draws repeatable, so the test cannot fail now and then by
        // chance, and both rules start from the same random sequence.
        track.navigator.randomEngine().seed(77);
        std::map<const void*, int> counts;
        for (int i = 0; i < kDraws; ++i) {
            sequencer.queueLaunchClip(c3);
            run(0.0);
            // Counts are kept by target pointer, null included. A draw that yields no clip or a
            // wrong one therefore gets its own entry, is missing from the sum over the candidates
            // and makes that sum fall short of the number of draws.
            ++counts[sequencer.getFollowAction().target];
        }
        double chi = 0.0;
        int seen = 0;
        for (const auto& [index, p] : k.odds) {
            const double expected = p * kDraws;
            const int n = counts[slotClips[static_cast<size_t>(index)]];
            seen += n;
            // Each candidate adds its squared deviation over its expected count: 2550 draws where
            // 2500 are expected add 50 * 50 / 2500 = 1. The degrees of freedom are one fewer than
            // the candidates, which is why the limit is looked up by size less one.
            chi += (n - expected) * (n - expected) / expected;
        }
        EXPECT_EQ(seen, kDraws) << "rule " << k.rule << ": a target that is no candidate";
        EXPECT_LT(chi, limit[k.odds.size() - 1]) << "rule " << k.rule;
    }
    track.navigator.setSlots(nullptr);
}

TEST_F(TrackSequencerTest, AFiredFollowActionLaunchesItsTargetAndKeepsAQueuedLaunch)
{
    auto* a = clip({.length = 8.0},
                   {.quantization = zrv::core::kLaunchQuantizationOff, .followAction = 3, .followDelay = 3.0});
    auto* b = clip({.length = 8.0}, {.quantization = zrv::core::kLaunchQuantizationOff});
    // The eight-bar grid keeps this launch waiting well past the blocks run here, so the follow
    // action fires while a request is still in the queue. The clip is also not in the column and
    // cannot be the follow action's target.
    auto* queued = clip({.length = 8.0}, {.quantization = zrv::core::kLaunchQuantizationBars8});
    slot_rig::Column column({a, b});
    track.navigator.setSlots(&column.slots());
    sequencer.queueLaunchClip(a);
    EXPECT_EQ(run(4.0), (Table{start(0, 4.0, 0.0, a)}));
    EXPECT_EQ(sequencer.getFollowAction().target, b);
    sequencer.queueLaunchClip(queued);
    // Drops the messages of the first launch, so the later comparison sees only what the firing
    // block sends. The reports are not drained here, which is why two of them, one for each
    // launch, are expected at the end.
    track.takeMessages();
    // Three beats after the launch: sample 256 of the next block.
    EXPECT_EQ(run(6.0), (Table{stop(256, 7.0, a), start(256, 7.0, 0.0, b)}));
    EXPECT_TRUE(sequencer.hasPendingAction()) << "the queued launch stays";
    EXPECT_EQ(sequencer.getCurrentClip(), b);
    EXPECT_EQ(sequencer.getPreviousClip(), a);
    // 22 none (the launch), then b's own follow action (stop at its end).
    EXPECT_EQ(track.takeMessages(), (std::vector<Message>{{22, Arguments::OBJECT, nullptr, false},
                                                          {22, Arguments::OBJECT, nullptr, false},
                                                          {23, Arguments::BOOL, nullptr, true}}));
    EXPECT_EQ(track.takeReports(), (std::vector<int32_t>{4, 4}));
    track.navigator.setSlots(nullptr);
}

TEST_F(TrackSequencerTest, TransportStopsAndStartsAndAnArrangementJump)
{
    auto* c = clip({.length = 16.0}, {.quantization = zrv::core::kLaunchQuantizationOff});
    sequencer.queueLaunchClip(c);
    EXPECT_EQ(run(2.0), (Table{start(0, 2.0, 0.0, c)}));
    // The stopped flag marks the one block in which the transport halts and gives the stop
    // command. The following block is merely not playing and must not repeat it.
    EXPECT_EQ(run(4.0, {.playing = false, .stopped = true}), (Table{stop(0, 4.0, c)}));
    EXPECT_TRUE(run(4.0, {.playing = false}).empty());
    // Relaunched where the transport now stands, the launch position kept.
    EXPECT_EQ(run(6.0, {.started = true}), (Table{start(0, 6.0, 4.0, c)}));

    Seq arr;
    FakeTrack host;
    arr.setHost(&host);
    // The state is set directly, without a queued request, and the first playing block then has to
    // produce the start by itself.
    arr.applyGraphSettings({.state = State::Arrangement});
    arr.process(&transport.block(0.0));
    EXPECT_EQ(tableOf(arr.output()), (Table{arrangement(K::ArrangementStart, 0, 0.0)}));
    // The jump comes 100 samples into the block: 2.0 + 100 / 256 = 2.390625. The stop carries the
    // position that is left and the start the one that is reached, both at the same sample.
    arr.process(&transport.block(2.0, {.jumpOffset = 100, .jumpFrom = 2.390625, .jumpTo = 0.0}));
    EXPECT_EQ(tableOf(arr.output()),
              (Table{arrangement(K::ArrangementStop, 100, 2.390625), arrangement(K::ArrangementStart, 100, 0.0)}));
    arr.process(&transport.block(1.0, {.playing = false, .stopped = true}));
    EXPECT_EQ(tableOf(arr.output()), (Table{arrangement(K::ArrangementStop, 0, 1.0)}));
    // While the transport stands still nothing is playing that could be stopped, so a jump gives a
    // single locate instead of a stop and a start.
    arr.process(&transport.block(3.0, {.playing = false, .jumpOffset = 0, .jumpFrom = 1.0, .jumpTo = 3.0}));
    EXPECT_EQ(tableOf(arr.output()),
              (Table{{.kind = K::Locate, .sample = 0, .position = 3.0, .start = 3.0, .arrangement = 1}}));
    arr.process(&transport.block(3.0, {.started = true}));
    EXPECT_EQ(tableOf(arr.output()), (Table{arrangement(K::ArrangementStart, 0, 3.0)}));
    EXPECT_EQ(host.feedback, zrv::core::TrackLauncherFeedback{});
}

TEST_F(TrackSequencerTest, RecordingOnAnArmedTrackPausesTheArrangement)
{
    sequencer.applyGraphSettings({.state = State::Arrangement, .armed = true});
    EXPECT_EQ(run(0.0), (Table{arrangement(K::ArrangementStart, 0, 0.0)}));
    // Recording begins at sample 64, a quarter beat into the block, so the arrangement stops at
    // 2.25 and not at the block's start. In the same way it returns at sample 128 of the block
    // from 6.0, which is 6.5.
    EXPECT_EQ(run(2.0, {.recording = true, .recordStart = 64}), (Table{arrangement(K::ArrangementStop, 64, 2.25)}));
    EXPECT_TRUE(run(4.0, {.recording = true}).empty());
    EXPECT_EQ(run(6.0, {.recordStop = 128}), (Table{arrangement(K::ArrangementStart, 128, 6.5)}));
    // Kept while recording, or not armed: the arrangement plays on.
    Seq kept;
    FakeTrack host;
    kept.setHost(&host);
    // Armed as before, so the keep flag is the only setting that differs, and it alone must
    // suppress the stop.
    kept.applyGraphSettings({.state = State::Arrangement, .keepArrangementWhileRecording = true, .armed = true});
    kept.process(&transport.block(0.0));
    kept.process(&transport.block(2.0, {.recording = true, .recordStart = 64}));
    EXPECT_TRUE(tableOf(kept.output()).empty());
    EXPECT_TRUE(kept.isOutputActive());
}

TEST_F(TrackSequencerTest, RemovingThePlayingClipStopsAtTheNextBlockWithOneReport)
{
    auto* c = clip({.length = 8.0},
                   {.quantization = zrv::core::kLaunchQuantizationOff, .followAction = 0, .followDelay = 3.0});
    sequencer.queueLaunchClip(c);
    run(0.0);
    track.takeMessages();
    // The removal takes effect in two steps. The message and the cancelled follow action come at
    // once, outside a block; the stop command waits for the next block and has a null target, so
    // it never refers to the removed clip. Without the cancellation the action would fire at 3.0,
    // inside the block from 2.0.
    sequencer.clipRemoved(c);
    EXPECT_EQ(track.takeMessages(), (std::vector<Message>{{22, Arguments::OBJECT, nullptr, false}}));
    EXPECT_FALSE(sequencer.getFollowAction().active);
    EXPECT_EQ(run(2.0), (Table{stop(0, 2.0, nullptr)}));
    EXPECT_EQ(sequencer.getState(), State::Stopped);
    EXPECT_EQ(sequencer.getCurrentClip(), nullptr);
    EXPECT_TRUE(run(4.0).empty());
    EXPECT_TRUE(track.takeMessages().empty());

    // A queued launch of a removed clip goes with it; so does the clip
    // current when another launch was queued.
    auto* d = clip({.length = 8.0});
    sequencer.queueLaunchClip(d);
    sequencer.clipRemoved(d);
    EXPECT_FALSE(sequencer.hasPendingAction());
    // The launch from a beat time is a second way to queue a clip, and it must forget a removed
    // clip just as the plain launch does.
    sequencer.queueLaunchClipFromBeatTime(d, 1.0, true);
    sequencer.clipRemoved(d);
    EXPECT_FALSE(sequencer.hasPendingAction());
}

TEST_F(TrackSequencerTest, ALoopChangeRelaunchesThePlayingClipInPlace)
{
    auto* c =
        clip({.length = 8.0, .loop = true, .loopLength = 4.0}, {.quantization = zrv::core::kLaunchQuantizationOff});
    sequencer.queueLaunchClip(c);
    run(0.0);
    auto* content = dynamic_cast<zrv::core::ClipContentTimelineNode*>(c->contentNode());
    auto* region = dynamic_cast<zrv::core::EventNode*>(content->getCueMarkerTimelineNode()->getLoopRegionNode());
    // Shortens the loop from 4 to 2 beats while the clip plays, by sending the message to the loop
    // region's own node. The sequencer is not told directly and has to notice the change itself.
    region->handleMessage(zrv::core::EventNode::kDurationMessage, Arguments::makeDouble(2.0).get());
    // At the next whole beat (2.0): stop and start at the clip position.
    EXPECT_EQ(run(2.0), (Table{stop(0, 2.0, c), start(0, 2.0, 2.0, c)}));
    // The relaunch is not a new launch: the launch position stays at 0, and the start at 2.0 is
    // the time elapsed since then, not wrapped to 0.0 by the new two-beat loop.
    EXPECT_EQ(sequencer.getLaunchPosition(), 0);
    EXPECT_TRUE(run(4.0).empty());
}

TEST_F(TrackSequencerTest, NewContentIsReportedOnTheNextBeat)
{
    auto* c = clip({.length = 8.0, .loop = true}, {.quantization = zrv::core::kLaunchQuantizationOff});
    sequencer.queueLaunchClip(c);
    run(0.0);
    // A null event list is enough here, since the message itself counts as new content. The clip
    // goes on playing without a stop or a start, and the empty block afterwards shows that the
    // change is reported once.
    zrv::core::PlaybackEventsArguments events(nullptr);
    c->contentNode()->handleMessage(zrv::core::NoteClipContentTimelineNode::kPlaybackEventsMessage, &events);
    EXPECT_EQ(run(2.0), (Table{{.kind = K::ContentChanged, .sample = 0, .position = 2.0, .target = c}}));
    EXPECT_TRUE(run(4.0).empty());
}

TEST_F(TrackSequencerTest, ARebuiltGraphResyncsTheClipAndClipsHandOnTheirTimeSignature)
{
    auto* c = clip({.length = 8.0}, {.quantization = zrv::core::kLaunchQuantizationQuarter});
    // No launch position comes with these settings, so the clip is placed as if it had been
    // launched at beat 0: in the block from 4.0 it starts 4.0 beats in. It does so at the block's
    // start and sends nothing in the block after.
    sequencer.applyGraphSettings({.state = State::Clip, .currentClip = c});
    EXPECT_EQ(run(4.0), (Table{start(0, 4.0, 4.0, c)}));
    EXPECT_TRUE(run(6.0).empty());

    // Switched on before the second launch, so the track records a signature change. It has to
    // carry the tick of the start, 9.0, and not that of the block, 8.5.
    track.clipSignatures = true;
    auto* d = clip({.length = 8.0}, {.quantization = zrv::core::kLaunchQuantizationQuarter});
    sequencer.queueLaunchClip(d);
    EXPECT_EQ(run(8.5), (Table{stop(128, 9.0, c), start(128, 9.0, 0.0, d)}));
    EXPECT_EQ(track.lastSignatureTick, 9 * kBeat);
    EXPECT_EQ(track.lastSignatureWord, kSignatureWord);
}

TEST_F(TrackSequencerTest, ALaunchFromABeatTime)
{
    auto* c = clip({.length = 8.0}, {.quantization = zrv::core::kLaunchQuantizationBar});
    // Unquantized: at the first tick, from the beat time.
    sequencer.queueLaunchClipFromBeatTime(c, 1.5, false);
    EXPECT_EQ(run(0.5), (Table{start(0, 0.5, 1.5, c)}));
    // The launch position is the timeline beat of the start, 0.5, and is not moved back by the 1.5
    // beats that the clip skips.
    EXPECT_EQ(sequencer.getLaunchPosition(), kBeat / 2);
    // Quantized: where the beat time lines up with the grid, a beat after
    // a bar line.
    Seq q;
    FakeTrack host;
    q.setHost(&host);
    q.queueLaunchClipFromBeatTime(c, 1.0, true);
    q.process(&transport.block(0.5));
    EXPECT_EQ(tableOf(q.output()), (Table{start(128, 1.0, 1.0, c)}));
    // Out of range beat times saturate rather than wrap.
    q.queueLaunchClipFromBeatTime(c, 1e300, false);
    q.process(&transport.block(2.5));
    ASSERT_GE(q.output().getCount(), 2u);
    EXPECT_EQ(q.output().eventAt(1)->startPosition, INT64_MAX);
}

TEST_F(TrackSequencerTest, RecordingIntoASlotAndThePostRecordingAction)
{
    auto* recorded = clip({.length = 4.0});
    slot_rig::Column column({nullptr, nullptr});
    track.navigator.setSlots(&column.slots());
    Seq::setPostRecordingAction(1, 4.0); // play the recorded clip after four beats
    sequencer.queueRecordIntoSlot(column.slot(0));
    EXPECT_TRUE(run(1.0).empty());
    EXPECT_EQ(run(3.0), (Table{{.kind = K::RecordStart, .sample = 256, .position = 4.0, .target = column.slot(0)}}));
    EXPECT_EQ(sequencer.getState(), State::Recording);
    EXPECT_EQ(track.takeReports(), std::vector<int32_t>{5});
    EXPECT_EQ(track.feedback.launchState, 2);
    EXPECT_EQ(track.feedback.launchPosition, 4 * kBeat);
    // The slot receives its clip while the recording runs. This has to happen before 8.0, four
    // beats after the start at 4.0, when the post-recording action launches whatever the slot then
    // holds.
    column.set(0, recorded);
    run(5.0);
    EXPECT_EQ(run(7.0),
              (Table{{.kind = K::RecordStop, .sample = 256, .position = 8.0}, start(256, 8.0, 0.0, recorded)}));
    EXPECT_EQ(sequencer.getState(), State::Clip);
    EXPECT_EQ(sequencer.getRecordingSlot(), nullptr);
    track.navigator.setSlots(nullptr);
}

TEST_F(TrackSequencerTest, ARemovedSlotIsForgotten)
{
    slot_rig::Column column({nullptr, nullptr, nullptr});
    track.navigator.setSlots(&column.slots());
    struct Case {
        const char* what;
        int32_t action; // the post-recording action
    };
    for (const Case& k : {Case{"play recorded", 1}, Case{"record next", 2}}) {
        Seq s;
        s.setHost(&track);
        Seq::setPostRecordingAction(k.action, 4.0);
        s.queueRecordIntoSlot(column.slot(0));
        s.process(&transport.block(1.0));
        s.process(&transport.block(3.0));
        ASSERT_EQ(tableOf(s.output()),
                  (Table{{.kind = K::RecordStart, .sample = 256, .position = 4.0, .target = column.slot(0)}}))
            << k.what;
        ASSERT_TRUE(s.getFollowAction().active) << k.what;
        // A queued record into another slot that goes too.
        s.queueRecordIntoSlot(column.slot(1));
        // Removing the slot that is only queued must drop that request and nothing else: the
        // recording in progress keeps its slot.
        s.slotRemoved(column.slot(1));
        EXPECT_FALSE(s.hasPendingAction()) << k.what;
        EXPECT_EQ(s.getRecordingSlot(), column.slot(0)) << k.what;

        // Slot and follow action are forgotten at once, while the stop command comes at the start
        // of the next block. It carries no target, so it does not refer to the removed slot.
        s.slotRemoved(column.slot(0));
        EXPECT_EQ(s.getRecordingSlot(), nullptr) << k.what;
        EXPECT_FALSE(s.getFollowAction().active) << k.what;
        s.process(&transport.block(5.0));
        EXPECT_EQ(tableOf(s.output()), (Table{{.kind = K::RecordStop, .sample = 0, .position = 5.0}})) << k.what;
        EXPECT_EQ(s.getState(), State::Stopped) << k.what;
        // These blocks run from 7.0 to 13.0 and so cover 8.0, where the post-recording action
        // would have been due. Silence here shows that it was really cancelled and neither plays
        // nor records into a forgotten slot.
        for (double at = 7.0; at < 13.0; at += 2.0) {
            s.process(&transport.block(at));
            EXPECT_TRUE(tableOf(s.output()).empty()) << k.what << " at " << at;
        }
        track.takeReports();
    }

    // A slot that is neither recorded into nor queued changes nothing.
    Seq s;
    s.setHost(&track);
    Seq::setPostRecordingAction(0, 0.0);
    s.queueRecordIntoSlot(column.slot(2));
    s.slotRemoved(column.slot(1));
    // Nothing is being recorded, so the recording slot is itself null. A null argument must not be
    // taken for a match with it and clear the queued request.
    s.slotRemoved(nullptr);
    EXPECT_TRUE(s.hasPendingAction());
    track.navigator.setSlots(nullptr);
}

} // namespace
