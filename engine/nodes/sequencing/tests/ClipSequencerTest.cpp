// The clip sequencer and the track lane sequencer over clips built in code
// (ClipRig.h): the exact command tables of launches, quantised launch and
// stop points, loop passes, the alternation of the players, the audio flag,
// arrangement playback with its cuts and the resync of a moved clip, loops
// of no length, ranges of many clips, skipped clips and refused commands.
#include "engine/nodes/sequencing/ClipSequencer.h"
#include "engine/nodes/sequencing/TrackLaneSequencer.h"
#include "engine/nodes/sequencing/tests/ClipRig.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/ProcessorDescription.h"

#include "engine/processors/ProcessorReports.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace clip_rig;
using engine::ClipEventKind;
using K = engine::ClipEventKind;
using zrv::core::ClipSequencerProcessor;

// 0.04 has no exact binary value, so it goes through the integer beat units and back, as the
// sequencer's own margin does; comparing a row with the plain literal could fail in the last
// digits.
const double kMargin = toBeats(beats(0.04)); // the early margin of audio launches
// The terms are converted first and added as integers, the way positions are added in the
// commands. Adding the doubles first could round to a neighbouring unit and break the exact
// comparison of rows.
double sum(double a, double b) { return toBeats(beats(a) + beats(b)); }
double sum(double a, double b, double c) { return toBeats(beats(a) + beats(b) + beats(c)); }
// The division is by a power of two and therefore exact: sample 64 gives 0.25 beats, sample 100
// gives 0.390625.
double at(int32_t sample) { return sample / 256.0; }

// A clip sequencer fed by a command outport, on the lane's arrangement
// timeline; the clips and the timeline outlive it.
struct ClipSequencerTest : ::testing::Test {
    ClipSequencerTest()
    {
        base::core::initPoolAllocator();
        sequencer.connectInport(0, &input);
        sequencer.setArrangementTimeline(arrangement.node.get());
    }

    // The vector owns the clip and the caller gets a plain pointer. It stays valid when the vector
    // grows, since only the owning pointers move, not the nodes.
    zrv::core::NoteClipEventNode* launcher(const ClipShape& shape)
    {
        clips.emplace_back(makeClip(shape));
        return clips.back().get();
    }
    // Puts the clip on the timeline that arrangement playback walks through. Launched clips are
    // kept apart from it in their own vector, so a launch never finds its clip on the arrangement
    // by accident.
    zrv::core::NoteClipEventNode* onArrangement(const ClipShape& shape) { return &arrangement.add(makeClip(shape)); }

    // One block from start beats with the commands; the commands written.
    Table run(double start, const std::vector<engine::ClipEvent>& commands = {}, bool ticks = false)
    {
        auto& buffer = *static_cast<engine::EventBuffer<engine::ClipEvent>*>(input.buffer());
        // The test plays the part of the upstream processor, which has to empty its outport:
        // commands left here would be carried out again in the next block.
        buffer.clear();
        for (const engine::ClipEvent& c : commands)
            buffer.push(c);
        // With the default transport a block covers 512 / 256 = 2.0 beats, so consecutive calls
        // use starts of 0.0, 2.0 and 4.0 to stay contiguous.
        sequencer.process(&transport.block(start, ticks));
        buffer.clear();
        // The rows are copies, so a table kept by a test does not change when a later block
        // rewrites the sequencer's buffer.
        return tableOf(sequencer.commands());
    }
    // The audio flag's events of the last block: (sample, value), the
    // carried-over one as sample -1.
    std::vector<std::pair<int32_t, bool>> flags()
    {
        std::vector<std::pair<int32_t, bool>> out;
        auto& buffer = sequencer.audioPlaying();
        for (uint16_t i = 0; i < buffer.getCount(); ++i) {
            const int32_t t = buffer.eventAt(i)->time;
            // The carried-over marker is tested before the shift, because it is a special time
            // value and not a sample number. Other times drop their eight low bits: 64 << 8 reads
            // as 64.
            out.emplace_back(t == engine::EventTime::kCarriedOver ? -1 : t >> 8, buffer.eventAt(i)->value != 0);
        }
        return out;
    }

    Transport transport;
    engine::EventOutport input{22, 64};
    sequencer_rig::TimelineRig<zrv::core::ClipEventTimelineNode> arrangement;
    std::vector<std::unique_ptr<zrv::core::NoteClipEventNode>> clips;
    // Declared last and so destroyed first, while the outport it reads, the timeline it may listen
    // to and the clips it may be playing still exist.
    ClipSequencerProcessor sequencer;
};

using Flags = std::vector<std::pair<int32_t, bool>>;

TEST_F(ClipSequencerTest, PortsAndTheFirstAudioFlag)
{
    EXPECT_EQ(sequencer.getInportCount(), 1u);
    EXPECT_EQ(sequencer.getOutportCount(), 3u);
    EXPECT_NE(sequencer.getInport(0), nullptr);
    EXPECT_EQ(sequencer.getInport(1), nullptr);
    EXPECT_EQ(sequencer.getOutport(3), nullptr);
    EXPECT_EQ(sequencer.commands().getCapacity(), 32);
    EXPECT_EQ(sequencer.loopPassSignatures().getCapacity(), 32);
    EXPECT_EQ(sequencer.audioPlaying().getCapacity(), 32);
    // No block has run yet, so this event comes from construction: a reader connected downstream
    // finds a defined value even before the first process call.
    EXPECT_EQ(flags(), (Flags{{-1, false}})) << "false, carried over, from construction on";
    EXPECT_EQ(sequencer.getPendingStop(), ClipSequencerProcessor::kNone);
    EXPECT_EQ(sequencer.getPendingLaunchPoint(), ClipSequencerProcessor::kNone);

    engine::ProcessorDescription description;
    // The creator hands back the base type; the cast below proves that the registered creator
    // builds this very processor.
    std::unique_ptr<engine::Processor> made(
        engine::ProcessorCreatorSingleton<ClipSequencerProcessor>::instance().create(description, {}));
    EXPECT_NE(dynamic_cast<ClipSequencerProcessor*>(made.get()), nullptr);
    std::unique_ptr<engine::Processor> lane(
        engine::ProcessorCreatorSingleton<zrv::core::TrackLaneSequencerProcessor>::instance().create(description, {}));
    EXPECT_NE(dynamic_cast<zrv::core::TrackLaneSequencerProcessor*>(lane.get()), nullptr);
}

TEST_F(ClipSequencerTest, AnImmediateLaunchWritesStartAndLaunchPointAtOnce)
{
    // Without lead-in and margin the launch point falls on the start itself, so both records share
    // sample 64 and the same content position, start first.
    auto* a = launcher({.at = 0.0, .length = 8.0});
    EXPECT_EQ(
        run(0.0, {command(K::Start, 64, at(64), 1.0, a)}),
        (Table{{K::Start, 64, 0.25, 1.0, 0, 0, 0, 0, 0, 0, a}, {K::LaunchPoint, 64, 0.25, 1.0, 0, 0, 0, 0, 0, 0, a}}));
    EXPECT_EQ(flags(), (Flags{{-1, false}})) << "a note clip";
    EXPECT_TRUE(sequencer.isPlayerActive(0));
    EXPECT_EQ(sequencer.getPlayerStarts(0), 1);
    EXPECT_EQ(sequencer.getPlayerClipStarts(0), 1);
    // The block ends at 2.0 and the command came at 0.25, so the content has run 1.75 beats from
    // 1.0 and stands at 2.75.
    EXPECT_EQ(sequencer.getPlayerPosition(0), beats(1.0) + beats(2.0) - beats(0.25))
        << "the content position follows the range after the command";
}

// The launch point lies at lead-in plus margin after the start. In the first block that is sample
// 64 + 138.24 = 202.24, written at the next whole sample, 203, while its position keeps the exact
// beat. The content position moves by the same 0.54, from 1.0 to 1.54.
TEST_F(ClipSequencerTest, AQuantisedAudioLaunchMarksItsLaunchPointLater)
{
    auto* a = launcher({.length = 8.0, .audio = true});
    // lead-in 0.5 and margin 0.04: the launch point 0.54 beats (138.24
    // samples) after the command, at the exact beat position.
    EXPECT_EQ(run(0.0, {command(K::Start, 64, at(64), 1.0, a, 0.5, 0.04)}),
              (Table{{K::Start, 64, 0.25, 1.0, 0.5, kMargin, 0, 0, 0, 0, a},
                     {K::LaunchPoint, 203, sum(0.25, 0.5, 0.04), sum(1.0, 0.5, 0.04), 0, 0, 0, 0, 0, 0, a}}));
    EXPECT_EQ(flags(), (Flags{{-1, false}, {64, true}}));
    // The launch point fell inside the block and was written, so nothing is left waiting.
    EXPECT_EQ(sequencer.getPendingLaunchPoint(), ClipSequencerProcessor::kNone);

    // Across blocks: a launch point two beats and a bit away waits.
    auto* b = launcher({.length = 8.0, .audio = true});
    EXPECT_EQ(run(2.0, {command(K::Start, 0, 2.0, 0.0, b, 2.25, 0.04)}),
              (Table{{K::Start, 0, 2.0, 0.0, 2.25, kMargin, 1, 0, 0, 0, b}}))
        << "player 0 is in use: audio goes to player 1";
    // The flag was already true for the first clip, so the second audio start adds no event; only
    // the carried-over value is there.
    EXPECT_EQ(flags(), (Flags{{-1, true}}));
    // The launch point is at 2.0 + 2.29 = 4.29, past the end of the previous block. Here that is
    // 0.29 beats or 74.24 samples in, hence sample 75, and it still names player 1 and its clip.
    EXPECT_EQ(run(4.0), (Table{{K::LaunchPoint, 75, sum(4.0, 0.25, 0.04), sum(2.25, 0.04), 0, 0, 1, 0, 0, 0, b}}));
}

TEST_F(ClipSequencerTest, ADelayedStopWritesItsStopPointThenTheStop)
{
    // The stop command at sample 100 has a lead-in of 64 samples and a margin of 10.24. The stop
    // point therefore falls at 164 and the stop itself at 174.24, written at 175.
    auto* a = launcher({.length = 8.0, .audio = true});
    run(0.0, {command(K::Start, 0, 0.0, 0.0, a)});
    EXPECT_EQ(run(2.0, {command(K::Stop, 100, sum(2.0, at(100)), 0.0, nullptr, 0.25, 0.04)}),
              (Table{{K::StopPoint, 164, sum(2.0, at(100), 0.25), 0, 0, kMargin, 0, 0, 0, 0, nullptr},
                     {K::Stop, 175, sum(2.0, at(100), sum(0.25, 0.04)), 0, 0, 0, 0, 0, 0, 0, nullptr}}));
    // The flag follows the real stop at 175 and not the stop point at 164, because the player
    // still sounds through the margin.
    EXPECT_EQ(flags(), (Flags{{-1, true}, {175, false}}));
    EXPECT_FALSE(sequencer.isPlayerActive(0));
    EXPECT_EQ(sequencer.getPlayerStarts(0), 0);
    EXPECT_EQ(sequencer.getPendingStop(), ClipSequencerProcessor::kNone);
}

TEST_F(ClipSequencerTest, ASecondDelayedStopCarriesOutTheFirstAtOnce)
{
    // Only one delayed stop can be pending. Player 0's would come at sample 175, but the second
    // stop arrives at 120, so player 0 stops there and the pending place goes to player 1, with
    // its stop point at 120 + 64 = 184 and its stop at 194.24, written at 195.
    auto* a = launcher({.length = 8.0, .audio = true});
    auto* b = launcher({.length = 8.0, .audio = true});
    // A plays; B is launched over it (its stop scheduled, B started on the
    // other player); then B is stopped before A's stop came.
    const Table table =
        run(0.0, {command(K::Start, 0, 0.0, 0.0, a), command(K::Stop, 100, at(100), 0.0, nullptr, 0.25, 0.04),
                  command(K::Start, 100, at(100), 0.0, b, 0.25, 0.04),
                  command(K::Stop, 120, at(120), 0.0, nullptr, 0.25, 0.04)});
    EXPECT_EQ(table, (Table{{K::Start, 0, 0.0, 0.0, 0, 0, 0, 0, 0, 0, a},
                            {K::LaunchPoint, 0, 0.0, 0.0, 0, 0, 0, 0, 0, 0, a},
                            {K::Start, 100, at(100), 0.0, 0.25, kMargin, 1, 0, 0, 0, b},
                            {K::Stop, 120, at(120), 0, 0, 0, 0, 0, 0, 0, nullptr},
                            {K::StopPoint, 184, sum(at(120), 0.25), 0, 0, kMargin, 1, 0, 0, 0, nullptr},
                            {K::Stop, 195, sum(at(120), sum(0.25, 0.04)), 0, 0, 0, 1, 0, 0, 0, nullptr}}))
        << "A stops at the second stop's time; B's launch point is cleared by it";
    // There is no false at sample 120, since the other audio player is still active; the flag
    // falls only with the last one.
    EXPECT_EQ(flags(), (Flags{{-1, false}, {0, true}, {195, false}}));
}

TEST_F(ClipSequencerTest, AnImmediateStopDuringADelayedStopStopsBothPlayers)
{
    // Both audio players are active when the last stop comes at sample 120. Having no margin, it
    // cannot be queued behind the pending stop, so it closes both players on the spot, and neither
    // the stop point due at 164 nor the launch point due at 175 is written.
    auto* a = launcher({.length = 8.0, .audio = true});
    auto* b = launcher({.length = 8.0, .audio = true});
    // A plays; B is launched over it with A's stop pending; then a stop
    // without margin (a transport stop) comes before A's stop point.
    const Table table =
        run(0.0, {command(K::Start, 0, 0.0, 0.0, a), command(K::Stop, 100, at(100), 0.0, nullptr, 0.25, 0.04),
                  command(K::Start, 100, at(100), 0.0, b, 0.25, 0.04), command(K::Stop, 120, at(120))});
    EXPECT_EQ(table, (Table{{K::Start, 0, 0.0, 0.0, 0, 0, 0, 0, 0, 0, a},
                            {K::LaunchPoint, 0, 0.0, 0.0, 0, 0, 0, 0, 0, 0, a},
                            {K::Start, 100, at(100), 0.0, 0.25, kMargin, 1, 0, 0, 0, b},
                            {K::Stop, 120, at(120), 0, 0, 0, 0, 0, 0, 0, nullptr},
                            {K::Stop, 120, at(120), 0, 0, 0, 1, 0, 0, 0, nullptr}}))
        << "the pending stop's player, then the launched one";
    // One false at sample 120 although two stops are written there: the flag reports whether any
    // audio player is active, not each player.
    EXPECT_EQ(flags(), (Flags{{-1, false}, {0, true}, {120, false}}));
    // A stopped block: nothing runs out, nothing plays on.
    sequencer.process(&transport.clock.block(beats(2.0), false));
    EXPECT_EQ(tableOf(sequencer.commands()), Table{});
    EXPECT_FALSE(sequencer.isPlayerActive(0));
    EXPECT_FALSE(sequencer.isPlayerActive(1));
    // Were the pending stop kept, it would run out in a later block and could stop a clip launched
    // since then.
    EXPECT_EQ(sequencer.getPendingStop(), ClipSequencerProcessor::kNone);
}

TEST_F(ClipSequencerTest, AStopWithoutMarginStopsAtOnceAndAStopOfNothingWritesNothing)
{
    auto* a = launcher({.length = 8.0});
    run(0.0, {command(K::Start, 0, 0.0, 0.0, a)});
    // The margin decides: with margin 0 the stop is carried out at sample 30 despite its lead-in
    // of 0.5, and no stop point is written. The stop at sample 40 then finds no active player.
    EXPECT_EQ(run(2.0, {command(K::Stop, 30, sum(2.0, at(30)), 0.0, nullptr, 0.5, 0.0),
                        command(K::Stop, 40, sum(2.0, at(40)))}),
              (Table{{K::Stop, 30, sum(2.0, at(30)), 0, 0, 0, 0, 0, 0, 0, nullptr}}));
}

TEST_F(ClipSequencerTest, AudioLaunchesAlternateThePlayersAndNoteClipsUsePlayerZero)
{
    // The player numbers follow from what is free. The first two clips take 0 and 1; the stop at
    // 20 frees 0, which the third takes; the stop at 40 ends player 1, by then the older; the one
    // at 50 ends player 0. The note clips are each launched with both players free.
    auto* a = launcher({.length = 8.0, .audio = true});
    auto* b = launcher({.length = 8.0, .audio = true});
    auto* c = launcher({.length = 8.0, .audio = true});
    auto* n = launcher({.length = 8.0});
    auto* m = launcher({.length = 8.0});
    const Table table =
        run(0.0, {command(K::Start, 0, 0.0, 0.0, a), command(K::Start, 10, at(10), 0.0, b),
                  command(K::Stop, 20, at(20)), command(K::Start, 30, at(30), 0.0, c), command(K::Stop, 40, at(40)),
                  command(K::Stop, 50, at(50)), command(K::Start, 60, at(60), 0.0, n), command(K::Stop, 70, at(70)),
                  command(K::Start, 80, at(80), 0.0, m)});
    // Each launch also writes a launch point at its own sample. They are left out here so that the
    // table shows just the order of starts and stops.
    Table starts;
    for (const Row& row : table)
        if (row.kind != K::LaunchPoint)
            starts.push_back(row);
    EXPECT_EQ(starts, (Table{{K::Start, 0, 0.0, 0.0, 0, 0, 0, 0, 0, 0, a},
                             {K::Start, 10, at(10), 0.0, 0, 0, 1, 0, 0, 0, b},
                             {K::Stop, 20, at(20), 0, 0, 0, 0, 0, 0, 0, nullptr},
                             {K::Start, 30, at(30), 0.0, 0, 0, 0, 0, 0, 0, c},
                             {K::Stop, 40, at(40), 0, 0, 0, 1, 0, 0, 0, nullptr},
                             {K::Stop, 50, at(50), 0, 0, 0, 0, 0, 0, 0, nullptr},
                             {K::Start, 60, at(60), 0.0, 0, 0, 0, 0, 0, 0, n},
                             {K::Stop, 70, at(70), 0, 0, 0, 0, 0, 0, 0, nullptr},
                             {K::Start, 80, at(80), 0.0, 0, 0, 0, 0, 0, 0, m}}))
        << "the older of two players stops first";
    // At samples 20 and 40 one audio player stops while the other goes on, so the flag stays true;
    // the note clips started at 60 and 80 do not raise it.
    EXPECT_EQ(flags(), (Flags{{-1, false}, {0, true}, {50, false}}))
        << "true from the first audio start until the last audio player stops";
}

TEST_F(ClipSequencerTest, ALoopingAudioClipCrossfadesItsPasses)
{
    // With a loop of 1.0 and a fade of 0.25 the next pass starts at 0.75, a quarter beat before
    // the loop end. It begins at content -0.25, so that it reaches the loop start 0.0 just when
    // the old pass stops at 1.0.
    auto* a = launcher({.length = 8.0, .audio = true, .loop = true, .loopStart = 0.0, .loopLength = 1.0, .fade = 0.25});
    EXPECT_EQ(run(0.0, {command(K::Start, 0, 0.0, 0.0, a)}),
              (Table{{K::Start, 0, 0.0, 0.0, 0, 0, 0, 0, 0, 0, a},
                     {K::LaunchPoint, 0, 0.0, 0.0, 0, 0, 0, 0, 0, 0, a},
                     {K::PassStart, 192, 0.75, -0.25, 0, 0, 0, 0, 1, 0.25, a},
                     {K::PassStop, 256, 1.0, 0, 0, 0, 0, 0, 1, 0, a},
                     {K::PassStart, 448, 1.75, -0.25, 0, 0, 0, 0, 1, 0.25, a}}));
    // Passes are counted when they end: the one at 1.0 is done, while the crossfade that began at
    // 1.75 is still open at the block's end.
    EXPECT_EQ(sequencer.getPassCount(), 1);
    EXPECT_EQ(sequencer.getPlayerStarts(0), 2) << "the second pass has begun";
    // A block covers its start but not its end, so the pass stop at exactly 2.0 belongs to this
    // block, at sample 0, and is not written twice.
    EXPECT_EQ(run(2.0), (Table{{K::PassStop, 0, 2.0, 0, 0, 0, 0, 0, 1, 0, a},
                               {K::PassStart, 192, 2.75, -0.25, 0, 0, 0, 0, 1, 0.25, a},
                               {K::PassStop, 256, 3.0, 0, 0, 0, 0, 0, 1, 0, a},
                               {K::PassStart, 448, 3.75, -0.25, 0, 0, 0, 0, 1, 0.25, a}}));
    // A stop in the middle of a crossfade closes the pass first.
    EXPECT_EQ(run(4.0, {command(K::Stop, 0, 4.0)}),
              (Table{{K::PassStop, 0, 4.0, 0, 0, 0, 0, 0, 1, 0, a}, {K::Stop, 0, 4.0, 0, 0, 0, 0, 0, 0, 0, nullptr}}));
    // The stop clears both open starts of the player, the old pass and the new one, so a later
    // launch finds it free.
    EXPECT_EQ(sequencer.getPlayerStarts(0), 0);
    EXPECT_EQ(sequencer.loopPassSignatures().getCount(), 0) << "emptied at the block start";
}

TEST_F(ClipSequencerTest, ALoopingNoteClipWrapsAtOneSampleAndReportsItsTimeSignature)
{
    // Starting at content 0.75, the clip needs 0.75 beats to the loop end 1.5, which gives sample
    // 192, and then one full loop of 256 samples to 448. Notes have no crossfade: stop and start
    // share the sample, stop first, with pass flag and fade 0.
    auto* n = launcher({.length = 8.0, .loop = true, .loopStart = 0.5, .loopLength = 1.0});
    EXPECT_EQ(run(0.0, {command(K::Start, 0, 0.0, 0.75, n)}),
              (Table{{K::Start, 0, 0.0, 0.75, 0, 0, 0, 0, 0, 0, n},
                     {K::LaunchPoint, 0, 0.0, 0.75, 0, 0, 0, 0, 0, 0, n},
                     {K::PassStop, 192, 0.75, 0, 0, 0, 0, 0, 0, 0, n},
                     {K::PassStart, 192, 0.75, 0.5, 0, 0, 0, 0, 0, 0, n},
                     {K::PassStop, 448, 1.75, 0, 0, 0, 0, 0, 0, 0, n},
                     {K::PassStart, 448, 1.75, 0.5, 0, 0, 0, 0, 0, 0, n}}));
    auto& signatures = sequencer.loopPassSignatures();
    // One signature is written per wrap, at samples 192 and 448. The assertion also protects the
    // reads below from an empty buffer.
    ASSERT_EQ(signatures.getCount(), 2);
    EXPECT_EQ(signatures.eventAt(0)->kind, static_cast<int32_t>(K::LoopPassTimeSignature));
    // Event times keep the whole sample above eight low bits, hence the shift.
    EXPECT_EQ(signatures.eventAt(0)->time, 192 << 8);
    EXPECT_EQ(signatures.eventAt(0)->timeSignature.word, kSignatureWord);
    EXPECT_EQ(signatures.eventAt(0)->target, n);
    // The time signature is not part of a row, so the tables cannot show it and it is read from
    // the record itself.
    EXPECT_EQ(sequencer.commands().eventAt(0)->timeSignature.word, kSignatureWord)
        << "a launcher clip's start carries its content's time signature";
}

TEST_F(ClipSequencerTest, StartPositionsComeBackIntoTheLoop)
{
    // Loop [0.5, 1.5): start positions before the loop play as given, later
    // ones come back into it, and within an eighth of a beat of the end just
    // before the loop start.
    struct Case {
        // Two cases show the limit of an eighth: 1.4 is 0.1 beats from the end 1.5 and becomes
        // 0.4, just before the loop start, whereas 1.375 is exactly 0.125 away and stays. Position
        // 3.45 first comes back by two beats to 1.45 and then, being too near the end, by one more
        // to 0.45.
        double start;
        // Expected positions are in integer units with whole beats subtracted, so they are exact;
        // subtracting in doubles first could be one unit off.
        int64_t content;
    } cases[] = {
        {0.25, beats(0.25)},       {1.0, beats(1.0)},     {2.75, beats(2.75) - 2 * kBeat},
        {1.4, beats(1.4) - kBeat}, {1.375, beats(1.375)}, {3.45, beats(3.45) - 3 * kBeat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto* n = launcher({.length = 8.0, .loop = true, .loopStart = 0.5, .loopLength = 1.0});
        // The stop one sample later frees the player again, as all cases run on the same sequencer
        // from beat 0.
        const Table table = run(0.0, {command(K::Start, 0, 0.0, c.start, n), command(K::Stop, 1, at(1))});
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(sequencer.commands().eventAt(0)->startPosition, c.content);
    }
}

TEST_F(ClipSequencerTest, LoopsOfNoOrNegativeLengthDoNotWrap)
{
    // A loop of no length would wrap at the same position without end, so such a loop has to count
    // as none: the start position 6.0 is kept instead of being brought back.
    for (double length : {0.0, -4.0}) {
        SCOPED_TRACE(length);
        auto* n = launcher({.length = 8.0, .loop = true, .loopStart = 0.0, .loopLength = length});
        EXPECT_EQ(
            run(0.0, {command(K::Start, 0, 0.0, 6.0, n)}),
            (Table{{K::Start, 0, 0.0, 6.0, 0, 0, 0, 0, 0, 0, n}, {K::LaunchPoint, 0, 0.0, 6.0, 0, 0, 0, 0, 0, 0, n}}));
        // The content runs from 8.0 to 10.0 in this block, past the clip's length of 8.0, and
        // still nothing is written: a launched clip goes on until a stop command.
        EXPECT_EQ(run(2.0), Table{});
        EXPECT_EQ(run(4.0, {command(K::Stop, 0, 4.0)}), (Table{{K::Stop, 0, 4.0, 0, 0, 0, 0, 0, 0, 0, nullptr}}));
    }
}

TEST_F(ClipSequencerTest, TheArrangementPlaysItsClipsAndCutsOverlappingAudio)
{
    // The note clips cover 0.5 to 1.0 and 1.0 to 2.5, the second playing from content 0.25. The
    // long audio clip covers 2.75 to 4.75, and the short one, at 3.5, is heard from 3.25 and ends
    // at 3.75.
    auto* a = onArrangement({.at = 0.5, .length = 0.5});
    auto* b = onArrangement({.at = 1.0, .length = 1.5, .startMarker = 0.25});
    auto* c = onArrangement({.at = 2.75, .length = 2.0, .audio = true});
    auto* d = onArrangement({.at = 3.5, .length = 0.25, .audio = true, .shift = -0.25});
    // Starting inside a: it starts at once, where the position lies in it.
    EXPECT_EQ(run(0.0, {command(K::ArrangementStart, 160, at(160), at(160))}),
              (Table{{K::Start, 160, at(160), at(160) - 0.5, 0, 0, 0, 1, 0, 0, a},
                     {K::Stop, 256, 1.0, 0, 0, 0, 0, 1, 0, 0, nullptr},
                     {K::Start, 256, 1.0, 0.25, 0, 0, 0, 1, 0, 0, b}}))
        << "a ends where b begins: stop, then start, at one sample";
    // The stop that ends one clip does not end the mode: the sequencer keeps the timeline as its
    // source and reaches the later clips from it in the following blocks.
    EXPECT_TRUE(sequencer.isArrangementMode());
    EXPECT_EQ(sequencer.getSource(), arrangement.node.get());
    EXPECT_EQ(sequencer.commands().eventAt(0)->timeSignature.word, engine::TimeSignatureEntry::empty().word)
        << "no time signature on the arrangement";
    // d begins a quarter beat before its position, inside c: c is cut and
    // keeps sounding on player 0 until d's position; d ends, then nothing.
    EXPECT_EQ(run(2.0), (Table{{K::Stop, 128, 2.5, 0, 0, 0, 0, 1, 0, 0, nullptr},
                               {K::Start, 192, 2.75, 0.0, 0, 0, 0, 1, 0, 0, c},
                               {K::Start, 320, 3.25, 0.0, 0, 0, 1, 1, 0, 0, d},
                               {K::Stop, 384, 3.5, 0, 0, 0, 0, 1, 0, 0, nullptr},
                               {K::Stop, 448, 3.75, 0, 0, 0, 1, 1, 0, 0, nullptr}}))
        << "b ends; c starts on the free player 0; d, reached inside c, starts on player 1 and stops c at its "
           "position; d ends inside the range it began in";
    // The stop of player 0 at sample 384 does not lower the flag, as the short audio clip plays on
    // player 1 until 448.
    EXPECT_EQ(flags(), (Flags{{-1, false}, {192, true}, {448, false}}));
    // The long clip was cut at 3.5 and does not come back after the short one ends, although it
    // reaches to 4.75. Nothing plays here, so the arrangement stop writes no record.
    EXPECT_EQ(run(4.0, {command(K::ArrangementStop, 10, sum(4.0, at(10)))}), Table{});
    EXPECT_FALSE(sequencer.isArrangementMode());
    EXPECT_EQ(sequencer.getSource(), nullptr);
    // The sequencer also takes its listener off the timeline when the arrangement stops.
    EXPECT_EQ(arrangement.node->getListenerCount(), 0u);
}

TEST_F(ClipSequencerTest, AnArrangementStopEndsThePlayingClipAndAPendingStop)
{
    // The second clip lies at 1.0 but begins at 0.5 because of its shift. The first one's stop is
    // thus due at sample 256, and the arrangement stop at 200 comes before it.
    auto* c = onArrangement({.at = 0.0, .length = 4.0, .audio = true});
    auto* e = onArrangement({.at = 1.0, .length = 4.0, .audio = true, .shift = -0.5});
    // e cuts c at 0.5; c's stop waits for e's position when the
    // arrangement stops.
    EXPECT_EQ(run(0.0, {command(K::ArrangementStart, 0, 0.0, 0.0), command(K::ArrangementStop, 200, at(200))}),
              (Table{{K::Start, 0, 0.0, 0.0, 0, 0, 0, 1, 0, 0, c},
                     {K::Start, 128, 0.5, 0.0, 0, 0, 1, 1, 0, 0, e},
                     {K::Stop, 200, at(200), 0, 0, 0, 0, 1, 0, 0, nullptr},
                     {K::Stop, 200, at(200), 0, 0, 0, 1, 1, 0, 0, nullptr}}))
        << "the pending stop of the cut player, then the playing clip's";
    EXPECT_EQ(flags(), (Flags{{-1, false}, {0, true}, {200, false}}));
    EXPECT_EQ(sequencer.getPendingStop(), ClipSequencerProcessor::kNone);
    EXPECT_FALSE(sequencer.isPlayerActive(0));
    EXPECT_FALSE(sequencer.isPlayerActive(1));
    // The cut player's stop was due at beat 1.0; neither it nor the clips' ends at 4.0 and 5.0 are
    // kept for later blocks.
    EXPECT_EQ(run(2.0), Table{});
}

TEST_F(ClipSequencerTest, ACutWithoutEarlyAudioStopsTheOldPlayerAtOnce)
{
    // Notes begin at their position; a fade-in time of NaN counts as none.
    auto* n = onArrangement({.at = 0.0, .length = 4.0});
    // A clip that cuts another one starts on the other player, notes included, and its start is
    // written before the old player's stop at the same sample. With adjacent clips the order is
    // the reverse. The long note clip does not resume when this one ends at 0.75.
    auto* m = onArrangement({.at = 0.5, .length = 0.25});
    auto* c = onArrangement({.at = 1.0, .length = 4.0, .audio = true});
    // A NaN carried into the start time would make every comparison with it false; counted as no
    // shift, the clip begins exactly at 1.5, sample 384.
    auto* d = onArrangement({.at = 1.5, .length = 4.0, .audio = true, .shift = std::nan("")});
    EXPECT_EQ(run(0.0, {command(K::ArrangementStart, 0, 0.0, 0.0)}),
              (Table{{K::Start, 0, 0.0, 0.0, 0, 0, 0, 1, 0, 0, n},
                     {K::Start, 128, 0.5, 0.0, 0, 0, 1, 1, 0, 0, m},
                     {K::Stop, 128, 0.5, 0, 0, 0, 0, 1, 0, 0, nullptr},
                     {K::Stop, 192, 0.75, 0, 0, 0, 1, 1, 0, 0, nullptr},
                     {K::Start, 256, 1.0, 0.0, 0, 0, 0, 1, 0, 0, c},
                     {K::Start, 384, 1.5, 0.0, 0, 0, 1, 1, 0, 0, d},
                     {K::Stop, 384, 1.5, 0, 0, 0, 0, 1, 0, 0, nullptr}}));
    // The second audio clip takes over at sample 384 with its start written before the stop, so
    // the flag never drops in between.
    EXPECT_EQ(flags(), (Flags{{-1, false}, {256, true}}));
}

TEST_F(ClipSequencerTest, ARenderingChangeEndsThePlayingClip)
{
    auto* a = onArrangement({.at = 0.0, .length = 8.0});
    EXPECT_EQ(run(0.0, {command(K::ArrangementStart, 0, 0.0, 0.0)}),
              (Table{{K::Start, 0, 0.0, 0.0, 0, 0, 0, 1, 0, 0, a}}));
    // The field stays set in the shared info until it is put back, so it is set for just this one
    // block; otherwise each following block would count as a change too.
    transport.clock.info.renderingChanged = 1;
    EXPECT_EQ(run(2.0), (Table{{K::Stop, 0, 2.0, 0, 0, 0, 0, 1, 0, 0, nullptr}}));
    transport.clock.info.renderingChanged = 0;
    // The clip would last until 8.0, yet it is not picked up again in the middle.
    EXPECT_EQ(run(4.0), Table{});
    EXPECT_TRUE(sequencer.isPlaying()) << "the arrangement plays on; the next clip starts when reached";
}

TEST_F(ClipSequencerTest, FortyClipsInOneRangeAreAllWrittenInTimeOrder)
{
    // Adjacent clips 12 samples long: 80 records in one range, more than
    // the 16 gathered at a time.
    std::vector<zrv::core::NoteClipEventNode*> placed;
    // The 40 clips take 40 * 12 = 480 of the block's 512 samples, so the end of the last one still
    // falls inside the range.
    for (int i = 0; i < 40; ++i)
        placed.push_back(onArrangement({.at = at(12 * i), .length = at(12)}));
    engine::EventStorageReserve::shared().refill(); // what the engine does before audio runs
    // The counter is shared by all event buffers, so it is compared with its value before the run
    // and not with zero.
    const uint64_t dropped = engine::EventBufferBase::droppedEventCount();
    Table expected;
    for (int i = 0; i < 40; ++i) {
        expected.push_back({K::Start, 12 * i, at(12 * i), 0.0, 0, 0, 0, 1, 0, 0, placed[static_cast<size_t>(i)]});
        // Each stop shares its sample with the next clip's start and must come first. Because the
        // player is free again by then, every clip plays on player 0.
        expected.push_back({K::Stop, 12 * (i + 1), at(12 * (i + 1)), 0, 0, 0, 0, 1, 0, 0, nullptr});
    }
    EXPECT_EQ(run(0.0, {command(K::ArrangementStart, 0, 0.0, 0.0)}), expected);
    EXPECT_GT(sequencer.commands().getCapacity(), 32) << "grown from the reserve";
    EXPECT_EQ(engine::EventBufferBase::droppedEventCount(), dropped);
}

TEST_F(ClipSequencerTest, ManyLoopPassesAndALaterStopPointStayInTimeOrder)
{
    // B loops every 1/16 beat (16 samples): two records per wrap, more than
    // the 16 gathered at a time, written before A's pending stop points.
    auto* a = launcher({.length = 8.0, .audio = true});
    // The passes wrap at samples 16, 32 and so on up to 496, which gives 62 records in the block
    // besides the launch and the stop.
    auto* b = launcher({.length = 8.0, .audio = true, .loop = true, .loopStart = 0.0, .loopLength = 0.0625});
    run(0.0, {command(K::Start, 0, 0.0, 0.0, a)});
    // The output has to grow past its 32 records during the next block, and it takes the storage
    // from this reserve.
    engine::EventStorageReserve::shared().refill();
    const Table table =
        run(2.0, {command(K::Stop, 0, 2.0, 0.0, nullptr, 0.25, 0.04), command(K::Start, 0, 2.0, 0.0, b, 0.25, 0.04)});
    ASSERT_GT(table.size(), 40u);
    // The comparison is strict, so records at the same sample, such as the stop and start of one
    // wrap, count as sorted.
    EXPECT_TRUE(
        std::is_sorted(table.begin(), table.end(), [](const Row& x, const Row& y) { return x.sample < y.sample; }));
    const auto stopPoint =
        std::find_if(table.begin(), table.end(), [](const Row& r) { return r.kind == K::StopPoint; });
    ASSERT_NE(stopPoint, table.end());
    // The lead-in of 0.25 beats puts the stop point at sample 64, in the midst of the wraps at 48,
    // 64 and 80, so it has to be merged between them and not added at the end.
    EXPECT_EQ(stopPoint->sample, 64);
    // The only stop is that of the clip launched first; the looping one plays on past the block.
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const Row& r) { return r.kind == K::Stop; }), 1);
}

TEST_F(ClipSequencerTest, MovingAPlayingClipJumpsAtTheNextBeatTick)
{
    // With blocks of 2.0 beats each block would begin on a tick. At 1.5 beats the second block
    // runs from 1.5 to 3.0, and the tick of beat 2 lies inside it, 0.5 * 256 = 128 samples in.
    transport = Transport(384); // 1.5 beats a block: the tick of beat 2 at sample 128
    auto* a = onArrangement({.at = 0.0, .length = 8.0});
    EXPECT_EQ(run(0.0, {command(K::ArrangementStart, 0, 0.0, 0.0)}, true),
              (Table{{K::Start, 0, 0.0, 0.0, 0, 0, 0, 1, 0, 0, a}}));
    const engine::ArgumentsPtr later = engine::Arguments::makeDouble(0.5);
    // The clip is moved between two blocks while it plays, from 0.0 to 0.5. The sequencer does not
    // jump at the start of the next block but waits for the tick.
    a->handleMessage(zrv::core::EventNode::kTimeMessage, later.get());
    EXPECT_EQ(run(1.5, {}, true), (Table{{K::PassStop, 128, 2.0, 0, 0, 0, 0, 1, 0, 0, a},
                                         {K::PassStart, 128, 2.0, 1.5, 0, 0, 0, 1, 0, 0, a}}))
        << "at transport 2 the moved clip's content stands at 1.5";
    // This block has the ticks of beats 3 and 4, but the first jump has settled the move, so they
    // cause no other.
    EXPECT_EQ(run(3.0, {}, true), Table{}) << "one jump; the clip plays on";
    // At the block's end, 4.5, the moved clip has played for 4.0 beats.
    EXPECT_EQ(sequencer.getPlayerPosition(0), beats(4.5) - beats(0.5));
}

TEST_F(ClipSequencerTest, ALoopShortenedWhilePlayingResyncsAtTheNextBeatTick)
{
    // The second block runs from 1.875 to 3.75, so the tick of beat 2 comes 0.125 * 256 = 32
    // samples in, closer than the fade of 0.25.
    transport = Transport(480); // 1.875 beats a block: the tick of beat 2 at sample 32
    auto* c = onArrangement(
        {.at = 0.0, .length = 16.0, .audio = true, .loop = true, .loopStart = 0.0, .loopLength = 4.0, .fade = 0.25});
    // With the loop still 4.0 long the first crossfade would begin at 3.75, so the first block
    // shows the start alone.
    EXPECT_EQ(run(0.0, {command(K::ArrangementStart, 0, 0.0, 0.0)}, true),
              (Table{{K::Start, 0, 0.0, 0.0, 0, 0, 0, 1, 0, 0, c}}));
    const engine::ArgumentsPtr shorter = engine::Arguments::makeDouble(1.0);
    auto* content = static_cast<zrv::core::ClipContentTimelineNode*>(c->contentNode());
    // The message goes to the loop region deep inside the content, not to the clip, so the
    // sequencer has to learn of the change from there. The new pass starts at 2.0 with content 0.0
    // and so stands at 0.25 when the old one stops at 2.25. It reaches the new loop end 1.0 at
    // transport 3.0, hence the next crossfade at 2.75.
    content->getCueMarkerTimelineNode()->getLoopRegionNode()->handleMessage(zrv::core::EventNode::kDurationMessage,
                                                                            shorter.get());
    // The tick is an eighth of a beat away, too close for the crossfade:
    // the pass ends a quarter beat after it (2.25), and goes on where the
    // new loop puts 2.25 (at 0.25); then the new loop's passes follow.
    EXPECT_EQ(run(1.875, {}, true), (Table{{K::PassStart, 32, 2.0, 0.0, 0, 0, 0, 1, 1, 0.25, c},
                                           {K::PassStop, 96, 2.25, 0, 0, 0, 0, 1, 1, 0, c},
                                           {K::PassStart, 224, 2.75, -0.25, 0, 0, 0, 1, 1, 0.25, c},
                                           {K::PassStop, 288, 3.0, 0, 0, 0, 0, 1, 1, 0, c}}));
    // The two passes that ended, at 2.25 and at 3.0. The crossfade due at 3.75 falls on the
    // block's end and belongs to the next block.
    EXPECT_EQ(sequencer.getPassCount(), 2);
}

TEST_F(ClipSequencerTest, AClipWithoutContentIsSkippedAndReportedOnce)
{
    // Reports left by earlier tests are taken out first, so that the count at the end is this
    // test's own.
    engine::drainProcessorReports();
    auto* empty = new zrv::core::InstrumentNoteClipEventNode(nullptr, {0.0, 4.0}, {}, nullptr, nullptr, nullptr);
    arrangement.add(empty);
    clips.emplace_back(new zrv::core::InstrumentNoteClipEventNode(nullptr, {0.0, 4.0}, {}, nullptr, nullptr, nullptr));
    // Three ways to meet something unplayable: an arrangement clip without content, a launch of
    // such a clip, and a launch whose target is a timeline node and no clip at all. None writes a
    // record.
    EXPECT_EQ(run(0.0, {command(K::ArrangementStart, 0, 0.0, 0.0), command(K::ArrangementStop, 10, at(10)),
                        command(K::Start, 20, at(20), 0.0, clips.back().get()),
                        command(K::Start, 30, at(30), 0.0, arrangement.node.get())}),
              Table{});
    // One report for the whole block, not one per refused clip, so a bad clip cannot flood the
    // reports.
    EXPECT_EQ(engine::drainProcessorReports(), 1);
}

TEST_F(ClipSequencerTest, OtherCommandKindsEndTheProcess)
{
    // The statement runs in a child process, so this one survives. The command goes straight to
    // the clip sequencer; on a real lane the track lane sequencer drops it before it gets here.
    EXPECT_DEATH(run(0.0, {command(K::RecordStart, 0, 0.0)}),
                 "Illegal state: should only have arrangement playback modes here");
}

// ---- the track lane sequencer

TEST(TrackLaneSequencer, ForwardsThePlaybackCommandsByTheirFieldRules)
{
    sequencer_rig::TimelineRig<zrv::core::ClipEventTimelineNode> lane;
    auto clip = std::unique_ptr<zrv::core::NoteClipEventNode>(makeClip({}));
    engine::EventOutport in(22, 16);
    zrv::core::TrackLaneSequencerProcessor sequencer;
    sequencer.connectInport(0, &in);
    sequencer.setArrangementContent(lane.node.get());
    EXPECT_EQ(sequencer.getInportCount(), 1u);
    EXPECT_EQ(sequencer.getOutportCount(), 1u);
    EXPECT_EQ(sequencer.getOutport(1), nullptr);
    EXPECT_EQ(sequencer.output().getCapacity(), 32);

    auto& buffer = *static_cast<engine::EventBuffer<engine::ClipEvent>*>(in.buffer());
    // Every field is given a value other than its default, so a field that is cleared, kept or
    // replaced on the way shows in the output table.
    auto full = [&](K kind, int32_t sample, const void* target) {
        engine::ClipEvent c = command(kind, sample, 1.5, 2.5, target, 0.5, 0.04);
        c.fadeLength = beats(0.125);
        c.playerIndex = 1;
        c.passFlag = 1;
        c.fromArrangement = 1;
        c.timeSignature = engine::TimeSignatureEntry::defaultEntry();
        buffer.push(c);
    };
    // Launch and stop keep lead-in and margin and come out with the arrangement flag 0; the
    // arrangement kinds lose both and come out with 1. Only the launch keeps its target, and the
    // arrangement start gets the lane's timeline even though it was sent without one. Player, pass
    // flag and fade are cleared for all.
    full(K::Start, 1, clip.get());
    full(K::Stop, 2, clip.get());
    full(K::ArrangementStart, 3, nullptr);
    full(K::ArrangementStop, 4, clip.get());
    full(K::Locate, 5, clip.get());
    // These kinds have no row in the table below: they are dropped entirely and not forwarded with
    // cleared fields.
    for (K dropped : {K::ReturnedToArrangement, K::RecordStart, K::RecordStop, K::ContentChanged, K::PassStart})
        full(dropped, 6, clip.get());
    // Forwarding needs no block time, as each command brings its own sample and position, so a
    // null pointer is enough here.
    sequencer.process(nullptr);
    EXPECT_EQ(tableOf(sequencer.output()), (Table{{K::Start, 1, 1.5, 2.5, 0.5, kMargin, 0, 0, 0, 0, clip.get()},
                                                  {K::Stop, 2, 1.5, 2.5, 0.5, kMargin, 0, 0, 0, 0, nullptr},
                                                  {K::ArrangementStart, 3, 1.5, 2.5, 0, 0, 0, 1, 0, 0, lane.node.get()},
                                                  {K::ArrangementStop, 4, 1.5, 2.5, 0, 0, 0, 1, 0, 0, nullptr},
                                                  {K::Locate, 5, 1.5, 2.5, 0, 0, 0, 1, 0, 0, nullptr}}));
    // The commands came in with the default time signature. Rows do not hold that field, so its
    // clearing is checked apart from the table.
    for (uint16_t i = 0; i < sequencer.output().getCount(); ++i)
        EXPECT_EQ(sequencer.output().eventAt(i)->timeSignature.word, engine::TimeSignatureEntry::empty().word);

    buffer.clear();
    // Run with an empty input, to show that the five commands of the last block are not sent a
    // second time.
    sequencer.process(nullptr);
    EXPECT_EQ(sequencer.output().getCount(), 0) << "emptied every block";
}

TEST(TrackLaneSequencer, FeedsTheClipSequencerOnlyWhatItPlays)
{
    base::core::initPoolAllocator();
    sequencer_rig::TimelineRig<zrv::core::ClipEventTimelineNode> lane;
    auto* a = &lane.add(makeClip({.at = 0.0, .length = 8.0}));
    engine::EventOutport track(22, 16);
    zrv::core::TrackLaneSequencerProcessor laneSequencer;
    ClipSequencerProcessor clips;
    laneSequencer.connectInport(0, &track);
    laneSequencer.setArrangementContent(lane.node.get());
    clips.setArrangementTimeline(lane.node.get());
    // From here on the clip sequencer reads the lane sequencer's output, so it sees only what the
    // lane forwards.
    engine::connectPorts(laneSequencer, 0, clips, 0);
    Transport transport;

    auto& buffer = *static_cast<engine::EventBuffer<engine::ClipEvent>*>(track.buffer());
    // Neither of these two may get through: a record start reaching the clip sequencer would end
    // the process.
    buffer.push(command(K::RecordStart, 0, 0.0, 0.0, a));
    buffer.push(command(K::ContentChanged, 0, 0.0, 0.0, a));
    buffer.push(command(K::ArrangementStart, 8, at(8), at(8)));
    engine::BlockTimeInfo& time = transport.block(0.0);
    // The lane sequencer has to run first in the block, or the clip sequencer would find an empty
    // input and start nothing.
    laneSequencer.process(&time);
    // An assertion and not an expectation, because the next check reads the first record.
    ASSERT_EQ(laneSequencer.output().getCount(), 1);
    EXPECT_EQ(laneSequencer.output().eventAt(0)->target, lane.node.get())
        << "the lane's timeline though the track sequencer named none";
    clips.process(&time);
    // The arrangement starts at sample 8, inside a clip that lies at 0.0, so the clip starts at
    // once with its content at 8 / 256 = 0.03125 beats.
    EXPECT_EQ(tableOf(clips.commands()), (Table{{K::Start, 8, at(8), at(8), 0, 0, 0, 1, 0, 0, a}}));
}

} // namespace
