// The note-source arpeggiator's node made from its model object on the node
// bench: the step index and pattern index against tables written out by
// hand, and played sequences on a free-running or playing transport of one
// beat per 256 samples (a step of rate 0.25 is 64 frames).
#include "engine/nodes/notes/NoteSourceArpeggiatorComponentNode.h"

#include "engine/model/core/midi/NoteSourceArpeggiatorComponent.h"

#include "engine/nodes/notes/tests/NoteStageTestSupport.h"

#include "engine/graph/FixedPoint.h"

#include "zorva_core/NoteSourceArpeggiatorMode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace note_stage_test;
using atom_bench::NodeBench;
using zrv::core::NoteSourceArpeggiatorComponent;
using Arp = zrv::core::NoteSourceArpeggiatorComponentNode;
using Mode = zrv::core::NoteSourceArpeggiatorMode;

// Beat distance of one frame in fixed point. A block of 256 frames therefore spans one beat, or
// four steps at rate 0.25.
constexpr int64_t kBeatsPerSample = engine::kOneBeat / 256;

// ---- the step index and the pattern index

struct PatternCase {
    // One row of the table: the mode, the number L of notes to choose from, the steps before the
    // pattern repeats, and the note index at each step.
    int32_t mode;
    int32_t length;
    int32_t period;
    std::vector<int32_t> k; // k(s) for s = 0 .. period - 1 (k(0) for period 0)
};

// The rows fix small details that differ between like-named modes. ConvergeUp, for one, takes s at
// even steps and L - 1 - s at odd ones: with L = 6, step 1 gives 4, step 2 gives 2 and step 3
// gives 2 again.
TEST(NoteSourceArpeggiatorPattern, PeriodsAndPatternIndexesOfEveryMode)
{
    // clang-format off
    const std::vector<PatternCase> cases = {
        {Arp::kUp, 1, 1, {0}}, {Arp::kUp, 2, 2, {0, 1}}, {Arp::kUp, 3, 3, {0, 1, 2}},
        {Arp::kUp, 6, 6, {0, 1, 2, 3, 4, 5}},
        {Arp::kFlow, 6, 6, {0, 1, 2, 3, 4, 5}},
        {Arp::kDown, 1, 1, {0}}, {Arp::kDown, 3, 3, {2, 1, 0}}, {Arp::kDown, 6, 6, {5, 4, 3, 2, 1, 0}},
        {Arp::kUpDown, 1, 0, {0}}, {Arp::kUpDown, 2, 2, {0, 1}}, {Arp::kUpDown, 3, 4, {0, 1, 2, 1}},
        {Arp::kUpDown, 6, 10, {0, 1, 2, 3, 4, 5, 4, 3, 2, 1}},
        {Arp::kDownUp, 1, 0, {0}}, {Arp::kDownUp, 3, 4, {2, 1, 0, 1}},
        {Arp::kDownUp, 6, 10, {5, 4, 3, 2, 1, 0, 1, 2, 3, 4}},
        {Arp::kUpThenDown, 1, 2, {0, 0}}, {Arp::kUpThenDown, 2, 4, {0, 1, 1, 0}},
        {Arp::kUpThenDown, 6, 12, {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0}},
        {Arp::kDownThenUp, 2, 4, {1, 0, 0, 1}},
        {Arp::kDownThenUp, 6, 12, {5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5}},
        {Arp::kConvergeUp, 3, 3, {0, 1, 2}}, {Arp::kConvergeUp, 6, 6, {0, 4, 2, 2, 4, 0}},
        {Arp::kConvergeDown, 3, 3, {2, 1, 0}}, {Arp::kConvergeDown, 6, 6, {5, 1, 3, 3, 1, 5}},
        {Arp::kDivergeUp, 1, 1, {0}}, {Arp::kDivergeUp, 2, 2, {0, 1}}, {Arp::kDivergeUp, 3, 3, {1, 2, 0}},
        {Arp::kDivergeUp, 6, 6, {2, 3, 1, 4, 0, 5}},
        {Arp::kDivergeDown, 2, 2, {1, 0}}, {Arp::kDivergeDown, 3, 3, {1, 0, 2}},
        {Arp::kDivergeDown, 6, 6, {3, 2, 4, 1, 5, 0}},
        {Arp::kThumbUp, 1, 1, {0}}, {Arp::kThumbUp, 2, 2, {0, 1}}, {Arp::kThumbUp, 3, 4, {0, 1, 0, 2}},
        {Arp::kThumbUp, 6, 10, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5}},
        {Arp::kThumbDown, 3, 4, {2, 1, 2, 0}}, {Arp::kThumbDown, 6, 10, {5, 4, 5, 3, 5, 2, 5, 1, 5, 0}},
        {Arp::kPinkyUp, 2, 2, {0, 1}}, {Arp::kPinkyUp, 3, 4, {0, 2, 1, 2}},
        {Arp::kPinkyUp, 6, 10, {0, 5, 1, 5, 2, 5, 3, 5, 4, 5}},
        {Arp::kPinkyDown, 3, 4, {2, 0, 1, 0}}, {Arp::kPinkyDown, 6, 10, {5, 0, 4, 0, 3, 0, 2, 0, 1, 0}},
        {Arp::kAll, 6, 0, {}}, {Arp::kRandom, 6, 0, {}},
    };
    // clang-format on
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", L " << c.length);
        // UpDown plays each end once per round, so six notes take 2 * 6 - 2 = 10 steps; UpThenDown
        // plays the ends twice and takes 12. For one note UpDown's period is 0, and index 0 must
        // still come out.
        EXPECT_EQ(Arp::periodOf(c.mode, c.length), c.period);
        // The rows for All and Random have no indexes, so only their period is checked here.
        for (size_t s = 0; s < c.k.size(); ++s)
            EXPECT_EQ(Arp::patternIndexOf(c.mode, static_cast<int32_t>(s), c.length), c.k[s]) << "s " << s;
    }
    // An empty or negative note count must give period 0 and index -1 in every mode, so a caller
    // has to test for both before it divides or looks up a note.
    for (int32_t mode = 0; mode < Arp::kModeCount; ++mode) {
        EXPECT_EQ(Arp::periodOf(mode, 0), 0);
        EXPECT_EQ(Arp::periodOf(mode, -3), 0);
        EXPECT_EQ(Arp::patternIndexOf(mode, 0, 0), -1) << "no notes for L <= 0";
    }
    // A number that is no mode behaves like an empty list.
    EXPECT_EQ(Arp::periodOf(40, 6), 0);
    EXPECT_EQ(Arp::patternIndexOf(40, 0, 6), -1);
    // A random index cannot be compared with a table, so 200 draws are checked for range only.
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t k = Arp::patternIndexOf(Arp::kRandom, 0, 6);
        EXPECT_TRUE(k >= 0 && k < 6) << k;
    }
}

TEST(NoteSourceArpeggiatorPattern, KeysAbove127FoldIntoTheTopOctave)
{
    // Folding starts above 127 and takes off whole octaves until the key fits, so results lie in
    // 116 to 127 and the pitch class is kept. 128 becomes 116, while 140 needs two octaves: 140 -
    // 24 = 116.
    EXPECT_EQ(Arp::foldKey(127), 127);
    EXPECT_EQ(Arp::foldKey(128), 116);
    EXPECT_EQ(Arp::foldKey(132), 120);
    EXPECT_EQ(Arp::foldKey(130), 118);
    EXPECT_EQ(Arp::foldKey(139), 127);
    EXPECT_EQ(Arp::foldKey(140), 116);
}

// ---- the node

// An arpeggiator (rate 0.25, gate 0.5, no shuffle) in `mode` with `octaves`.
struct Arpeggiator {
    // The settings go onto the model before attach() makes the node. The mode is the exception in
    // timing: the node takes it up only when its first block runs.
    Arpeggiator(NodeBench& bench_, Mode* mode, int32_t octaves)
        : bench(bench_),
          input(bench_),
          model(bench_.object<NoteSourceArpeggiatorComponent>(core()->getNoteSourceArpeggiatorComponentClass()))
    {
        model->applyEnabled(true);
        model->applyShuffle(false);
        model->applyRate(0.25);
        // The gate is a share of the step: half of 64 frames, so a note sounds for 32 frames.
        model->applyGateLength(0.5);
        model->applyOctaves(octaves);
        model->applyMode(mode);
        node = dynamic_cast<Arp*>(&bench.attach(*model));
        if (node != nullptr)
            bench.connect(*node, 0, input.port());
        bench.time().beats(0, kBeatsPerSample).perSampleBeats(true);
    }
    // One block of 256 frames with these events, the transport stopped or
    // playing from `position`; what the output shows.
    std::vector<NoteEvent> block(std::initializer_list<NoteEvent> events, bool playing = false, int64_t position = 0)
    {
        // Stopped blocks all report position 0, yet the steps run on from block to block, because
        // a stopped transport leaves the arpeggiator on its own free-running clock.
        input.feed(events);
        bench.time().playing(playing).beats(position, kBeatsPerSample);
        EXPECT_TRUE(bench.run(*node));
        return shown(*node);
    }
    // The keys of the note-ons over `blocks` blocks starting with `first`.
    std::vector<int32_t> played(std::initializer_list<NoteEvent> first, int32_t blocks)
    {
        std::vector<int32_t> keys;
        // Only the first block gets the events. The later ones are empty, and the keys stay held
        // because nothing releases them. Keys are gathered in the order of the note-ons.
        for (int32_t i = 0; i < blocks; ++i)
            for (const Note& n : ofType(i == 0 ? block(first) : block({}), NoteEvent::NOTE_ON))
                keys.push_back(n.key);
        return keys;
    }

    NodeBench& bench;
    NoteInput input;
    base::core::SmartPtr<NoteSourceArpeggiatorComponent> model;
    Arp* node = nullptr;
};

// Two held keys and one extra octave make the list 60, 64, 72, 76. The index moves on before a
// step plays, so the first note is entry 1, key 64, and 60 is heard only after the wrap.
TEST(NoteSourceArpeggiator, UpWithOneOctaveAdvancesBeforeEachStep)
{
    NodeBench bench;
    Arpeggiator arp(bench, Mode::up(), 1);
    ASSERT_NE(arp.node, nullptr);
    // C4 and E4 from an empty list at frame 0: steps at frames 64, 128, ...
    const auto first = arp.block({on(0, 60), on(0, 64)});
    // Three notes, not four: the first step is due 64 frames after the press, and the fourth falls
    // on frame 256, which is frame 0 of the next block.
    EXPECT_EQ(ofType(first, NoteEvent::NOTE_ON), (std::vector<Note>{{64 << 8, 64}, {128 << 8, 72}, {192 << 8, 76}}));
    EXPECT_EQ(ofType(first, NoteEvent::NOTE_OFF), (std::vector<Note>{{96 << 8, 64}, {160 << 8, 72}, {224 << 8, 76}}))
        << "each gate ends half a step later";
    const std::vector<int32_t> next = arp.played({}, 1);
    EXPECT_EQ(next, (std::vector<int32_t>{60, 64, 72, 76}));
    // The presses at frame 0 are not passed on. What comes out is built by the arpeggiator, so
    // each event has marker 1 and empty id, message and extra fields.
    for (const NoteEvent& e : first) {
        EXPECT_EQ(int16_t{e.marker}, 1);
        EXPECT_EQ(int32_t{e.noteId}, 0);
        EXPECT_EQ(uint64_t{e.midiMessage}, 0u);
        EXPECT_EQ(e.extra[0] | e.extra[1], 0u);
        if (e.eventType == NoteEvent::NOTE_OFF)
            EXPECT_EQ(float{e.value}, 0.0f);
        else
            EXPECT_EQ(float{e.value}, 1.0f);
    }
}

// One note without extra octaves gives UpDown a period of 0. The step index must then stay at 0
// while the note repeats: three times in the first block and four in the second.
TEST(NoteSourceArpeggiator, UpDownWithOneNoteRepeatsIt)
{
    NodeBench bench;
    Arpeggiator arp(bench, Mode::up_down(), 0);
    EXPECT_EQ(arp.played({on(0, 62)}, 2), (std::vector<int32_t>{62, 62, 62, 62, 62, 62, 62}));
    EXPECT_EQ(arp.node->stepIndex(), 0);
}

TEST(NoteSourceArpeggiator, AShiftedKeyAbove127PlaysInTheTopOctave)
{
    NodeBench bench;
    Arpeggiator arp(bench, Mode::up(), 1);
    // The list is 118 and 130, and the first step plays its second entry, so keys[0] is the
    // shifted key after folding.
    const auto keys = arp.played({on(0, 118)}, 1);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0], 118) << "118 + 12 = 130 folds to 118";
}

TEST(NoteSourceArpeggiator, FlowKeepsThePressOrderAndUpSorts)
{
    NodeBench bench;
    Arpeggiator flow(bench, Mode::flow(), 0);
    // The fourth argument is the channel. The press order is 67, 60 on channel 1, 60 on channel 0;
    // starting at entry 1 this plays 60, 60 and then wraps to 67.
    EXPECT_EQ(flow.played({on(0, 67), on(0, 60, 1.0f, 1), on(0, 60)}, 1), (std::vector<int32_t>{60, 60, 67}));
    EXPECT_EQ(flow.node->heldKey(0), 67);

    // A mode change applies at the next block and sorts.
    flow.model->applyMode(Mode::up());
    // The new mode is only noted until a block runs, so the held list keeps its press order up to
    // then. The next block sorts it, and 67 moves from entry 0 to entry 2.
    EXPECT_EQ(flow.node->mode(), Arp::kFlow);
    flow.block({});
    EXPECT_EQ(flow.node->mode(), Arp::kUp);
    EXPECT_EQ(flow.node->heldKey(0), 60);
    EXPECT_EQ(flow.node->heldKey(2), 67);
}

TEST(NoteSourceArpeggiator, UpPlaysByAscendingKeyAndChannel)
{
    NodeBench bench;
    Arpeggiator up(bench, Mode::up(), 0);
    // Sorted by key and then by channel, the list is 60, 60, 67. Starting at entry 1 it plays 60,
    // 67 and then 60 again.
    EXPECT_EQ(up.played({on(0, 67), on(0, 60, 1.0f, 1), on(0, 60)}, 1), (std::vector<int32_t>{60, 67, 60}));
    EXPECT_EQ((std::vector<int32_t>{up.node->heldKey(0), up.node->heldKey(1), up.node->heldKey(2)}),
              (std::vector<int32_t>{60, 60, 67}));
}

TEST(NoteSourceArpeggiator, ShuffleMovesTheStepsByTheGroove)
{
    // Groove rate 1, amount 1: a shift of (1 - cos(2 pi x)) / 16 beat at
    // position x, so the step due at frame 64 (0.25 beat) falls at the
    // first frame j with j + 16 (1 - cos(2 pi j / 256)) >= 64: frame 53.
    for (const bool shuffle : {false, true}) {
        NodeBench bench;
        Arpeggiator arp(bench, Mode::up(), 0);
        arp.model->applyShuffle(shuffle);
        // The groove is set in both runs, so the run without shuffle also shows that the groove
        // alone moves nothing.
        bench.time().groove(1.0, 1.0);
        const auto notes = ofType(arp.block({on(0, 60)}), NoteEvent::NOTE_ON);
        ASSERT_FALSE(notes.empty());
        // At frame 52 the shifted position is 52 + 11.4 = 63.4, still short of 64; at frame 53 it
        // is 53 + 11.7 = 64.7, so the step falls there.
        EXPECT_EQ(notes[0].time >> 8, shuffle ? 53 : 64) << "shuffle " << shuffle;
    }
}

TEST(NoteSourceArpeggiator, ReleasingASoundingNoteStopsItAtOnce)
{
    NodeBench bench;
    Arpeggiator arp(bench, Mode::up(), 0);
    arp.block({on(0, 60)});
    // The note sounds from frames 0 and 64 of the next block, each for 32
    // frames; released at frame 70.
    const auto out = arp.block({inputEvent((70 << 8) | 3, NoteEvent::NOTE_OFF, 60, 0.0f)});
    // The first note ends by its gate at frame 32. The second would sound until frame 96 but is
    // cut at the release, whose order byte 3 is kept in the time.
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_OFF), (std::vector<Note>{{32 << 8, 60}, {(70 << 8) | 3, 60}}));
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_ON), (std::vector<Note>{{0, 60}, {64 << 8, 60}}));
    EXPECT_EQ(arp.node->heldCount(), 0);
    // Key 61 was never held, so its note-off is forwarded as it came, with the input's marker 0
    // and not the 1 of the stage's own events.
    const auto passed = arp.block({off(5, 61)});
    EXPECT_EQ(ofType(passed, NoteEvent::NOTE_OFF), (std::vector<Note>{{5 << 8, 61}})) << "other note-offs pass";
    EXPECT_EQ(int16_t{passed[0].marker}, 0);
}

TEST(NoteSourceArpeggiator, EventsWithOrderBytesAreHandledAtTheirFrame)
{
    NodeBench bench;
    Arpeggiator arp(bench, Mode::up(), 0);
    // Times 1281 and 1282 both belong to frame 5. Comparing the whole time with the frame's start,
    // 1280, would miss them; all three presses must end up held.
    arp.block({inputEvent((5 << 8) | 1, NoteEvent::NOTE_ON, 60), inputEvent((5 << 8) | 2, NoteEvent::NOTE_ON, 64),
               on(9, 67)});
    EXPECT_EQ(arp.node->heldCount(), 3);
}

TEST(NoteSourceArpeggiator, NegativeOctavesAndAnUnknownModePlayNothingAndRunOn)
{
    NodeBench bench;
    // With -1 octaves there are no entries to play, so steps pass without a note and the index
    // stays at 0. The keys remain held, which is why the later block can play without new presses.
    Arpeggiator arp(bench, Mode::up(), -1);
    EXPECT_TRUE(arp.played({on(0, 60), on(0, 64)}, 3).empty());
    EXPECT_EQ(arp.node->stepIndex(), 0);

    arp.model->applyOctaves(0);
    // Mode 40 does not exist. The message is ignored and Up, taken over at the first block, goes
    // on playing.
    arp.node->handleMessage(NoteSourceArpeggiatorComponent::kModeMessage, engine::Arguments::makeInt(40).get());
    const auto keys = arp.played({}, 1);
    EXPECT_EQ(arp.node->mode(), Arp::kUp) << "the previous mode stays";
    EXPECT_FALSE(keys.empty());
}

TEST(NoteSourceArpeggiator, ARateNotAboveZeroMakesNoSteps)
{
    // NaN fails every comparison, and 1e300 is above zero but still has to end in a step length of
    // 0. The NaN gate length must do no harm either. The press is held all the same.
    for (const double rate : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        NodeBench bench;
        Arpeggiator arp(bench, Mode::up(), 0);
        arp.model->applyRate(rate);
        arp.model->applyGateLength(std::numeric_limits<double>::quiet_NaN());
        EXPECT_TRUE(arp.played({on(0, 60)}, 2).empty()) << "rate " << rate;
        EXPECT_EQ(arp.node->stepLength(), 0);
        EXPECT_EQ(arp.node->heldCount(), 1);
    }
}

TEST(NoteSourceArpeggiator, PressureSetsTheVelocityAndFollowsTheSoundingKey)
{
    NodeBench bench;
    Arpeggiator arp(bench, Mode::up(), 1);
    // The list is 60 and 72, and steps alternate between them starting with 72. The fifth step, at
    // frame 64 of the second block, is therefore 72 again.
    arp.block({on(0, 60, 0.5f)});
    // From frame 64 the note plays an octave up (72) until frame 96.
    NoteEvent pressure = inputEvent(80 << 8, NoteEvent::PRESSURE_EXPRESSION, 60, 0.25f);
    NoteEvent polyPressure = inputEvent(90 << 8, NoteEvent::WRAPPED_MIDI_EVENT, 0, 0.0f);
    // Polyphonic key pressure packed as a MIDI message: status 0xA0, key 60 in the second byte,
    // pressure 127 in the third.
    polyPressure.midiMessage = 0xA0u | (60u << 8) | (127u << 16);
    const auto out = arp.block({pressure, polyPressure});
    const auto passed = ofType(out, NoteEvent::PRESSURE_EXPRESSION);
    ASSERT_EQ(passed.size(), 1u);
    // Both pressure events name the held key 60 but fall inside the gate from frame 64 to 96, so
    // they are sent on for the key that sounds. In the wrapped event the key byte of the message
    // is rewritten.
    EXPECT_EQ(passed[0].key, 72);
    bool sawWrapped = false;
    for (const NoteEvent& e : out)
        if (e.eventType == NoteEvent::WRAPPED_MIDI_EVENT) {
            sawWrapped = true;
            EXPECT_EQ((e.midiMessage >> 8) & 0xff, 72u);
        }
    EXPECT_TRUE(sawWrapped);
    // The later event wins: 0.25 is replaced by 127 / 127 = 1.0.
    EXPECT_FLOAT_EQ(arp.node->heldVelocity(0), 1.0f);

    // With the option off, the 0.25 that follows leaves the stored velocity at 1.0.
    arp.model->applyUsePressureToVelocity(false);
    arp.block({inputEvent(10 << 8, NoteEvent::PRESSURE_EXPRESSION, 60, 0.25f)});
    EXPECT_FLOAT_EQ(arp.node->heldVelocity(0), 1.0f);
}

TEST(NoteSourceArpeggiator, ThePlayingGridAlignsToTheTransportAndItsStartAndStopReset)
{
    NodeBench bench;
    Arpeggiator arp(bench, Mode::up(), 0);
    // Runs once stopped, so that the next block counts as a transport start. The reset at that
    // start must come before the press at frame 0, or the key would be lost.
    arp.block({}); // stopped: free-running
    // Playing from beat 10.1: the next step boundary is 10.25, 0.15 beat
    // (38.4 frames) later: frame 39.
    const int64_t start = engine::kOneBeat * 10 + engine::kOneBeat / 10;
    // While playing, steps lie on multiples of the rate counted from beat 0. A free-running grid
    // would have put this first step at frame 64.
    auto out = arp.block({on(0, 60)}, true, start);
    ASSERT_FALSE(ofType(out, NoteEvent::NOTE_ON).empty());
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_ON)[0].time, 39 << 8);
    out = arp.block({}, false);
    EXPECT_EQ(arp.node->heldCount(), 0) << "the stop lets go";
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_ON).size(), 0u);
}

TEST(NoteSourceArpeggiator, DisablingReleasesAndThenPassesTheInputThroughTheProxy)
{
    NodeBench bench;
    Arpeggiator arp(bench, Mode::up(), 0);
    arp.block({on(0, 60)});
    arp.model->applyEnabled(false);
    // Disabling only marks the release as pending; the held key is let go when the next block
    // runs.
    EXPECT_TRUE(arp.node->isReleasePending());
    // The press of 64 is forwarded at its own time and is not added to the held list. One more
    // block later the proxy points at the input, and the buffer addresses match.
    auto out = arp.block({on(3, 64)});
    EXPECT_EQ(ofType(out, NoteEvent::NOTE_ON), (std::vector<Note>{{3 << 8, 64}})) << "the input copied";
    EXPECT_EQ(arp.node->heldCount(), 0);
    arp.block({on(4, 64)});
    EXPECT_FALSE(arp.node->showsOwnOutport());
    EXPECT_EQ(arp.node->getOutport(0)->resolveBuffer(), arp.input.port().ownBuffer());
}

TEST(NoteSourceArpeggiator, AModeSetBeforeTheNodeAppliesAtTheFirstBlock)
{
    NodeBench bench;
    Arpeggiator arp(bench, Mode::down(), 0);
    // Before any block has run the node still reports Flow, although the model was set to Down.
    EXPECT_EQ(arp.node->mode(), Arp::kFlow);
    // Down reads the sorted list 60, 64, 67 as entries 2, 1, 0. The index advances first, so play
    // starts with entry 1, key 64, then 60, and wraps to 67.
    EXPECT_EQ(arp.played({on(0, 60), on(0, 64), on(0, 67)}, 1), (std::vector<int32_t>{64, 60, 67}));
    EXPECT_EQ(arp.node->mode(), Arp::kDown);
}

} // namespace
