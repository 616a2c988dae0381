// The note filter base (a transposing subclass shows the remembered keys)
// and the input-channel note mapping of a track's note input.
#include "engine/processors/ChannelNoteMapping.h"
#include "engine/processors/NoteFilterProcessor.h"
#include "engine/processors/tests/NoteRecords.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "engine/graph/EventStorageReserve.h"

#include "gtest/gtest.h"

#include <cmath>
#include <stdexcept>

namespace {

using namespace processor_harness;
using namespace note_records;

// Shifts note-ons by `shift` semitones.
class alignas(64) ShiftingFilter final : public NoteFilterProcessor {
public:
    using NoteFilterProcessor::NoteFilterProcessor;
    // Copies the whole event first so that time, channel and velocity survive, then moves the key:
    // with shift 2, key 60 leaves as 62. The shift is read at each call, so a change between
    // blocks counts from the next note-on.
    void transformNoteOn(NoteEvent& result, const NoteEvent& event) noexcept override
    {
        result = event;
        result.key = event.key + shift;
    }
    // Zero leaves the keys as they are; the window and capacity tests rely on this default.
    int32_t shift = 0;
};

// The harness must stay the first member: the filter and the port are initialised from it, and it
// is destroyed after the filter.
struct FilterRig {
    Harness h;
    std::unique_ptr<ShiftingFilter> filter = h.build<ShiftingFilter>({12}, {12});
    EventOutport& notes = h.events(12);

    FilterRig() { h.connect(*filter, 0, notes); }
    // Runs one block and returns what came out. The filter's remembered notes live on between
    // calls, so a test can press a key in one call and release it in the next.
    std::vector<Note> block(const std::vector<Note>& in)
    {
        feed(notes, in);
        h.run(*filter);
        return read(filter->getOutport(0));
    }
};

TEST(NoteFilter, NoteOffsAndExpressionsFollowTheTransformedNoteOn)
{
    FilterRig rig;
    rig.filter->shift = 2;
    // The expression is addressed to the source key 60 but has to leave at 62, the key that its
    // note-on was given.
    EXPECT_EQ(rig.block({on(0, 1, 60, 1.0f), expression(5, NoteEvent::TUNING_EXPRESSION, 1, 60, 0.5f)}),
              (std::vector<Note>{on(0, 1, 62, 1.0f), expression(5, NoteEvent::TUNING_EXPRESSION, 1, 62, 0.5f)}));
    // A new transform affects later note-ons only.
    rig.filter->shift = 7;
    // With shift now 7 a fresh transform would give 67, yet the note-off leaves at the remembered
    // 62. It also removes the record, so the second note-off finds no note and is dropped.
    EXPECT_EQ(rig.block({off(0, 1, 60, 0.0f), off(1, 1, 60, 0.0f)}), (std::vector<Note>{off(0, 1, 62, 0.0f)}));
    EXPECT_TRUE(rig.filter->activeNotes().empty());
}

TEST(NoteFilter, TheWindowFiltersNoteOnsAndTheirNoteOffs)
{
    struct Row {
        const char* what;
        int32_t keys[2];
        int32_t velocities[2];
        std::vector<Note> in;
        std::vector<Note> out;
    };
    // The velocity window is in steps of 0 to 127 and the event's value is cut down, not rounded:
    // 0.5 times 127 is 63.5 and counts as 63. Rows with a refused note-on expect its note-off to
    // vanish too.
    const Row rows[] = {
        {"a key above the window", {0, 59}, {0, 127}, {on(0, 0, 60, 1.0f), off(1, 0, 60, 0.0f)}, {}},
        {"velocity 0.5 is 63, inside", {0, 127}, {63, 63}, {on(0, 0, 60, 0.5f)}, {on(0, 0, 60, 0.5f)}},
        {"velocity 0.5 is 63, below 64", {0, 127}, {64, 127}, {on(0, 0, 60, 0.5f), off(1, 0, 60, 0.5f)}, {}},
        {"a NaN velocity counts as 0", {0, 127}, {1, 127}, {on(0, 0, 60, std::nanf(""))}, {}},
        {"wrapped MIDI always passes", {0, 0}, {0, 0}, {wrapped(3, 2, 0x1234b2)}, {wrapped(3, 2, 0x1234b2)}},
        {"a choke passes without a note",
         {0, 127},
         {0, 127},
         {{4, NoteEvent::CHOKE, 0, 9, 0.0f}},
         {{4, NoteEvent::CHOKE, 0, 9, 0.0f}}},
        {"a note-off on another channel is not the note's",
         {0, 127},
         {0, 127},
         {on(0, 0, 60, 1.0f), off(1, 1, 60, 0.0f)},
         {on(0, 0, 60, 1.0f)}},
    };
    for (const Row& row : rows) {
        // A fresh filter per row, so that a note left held by one row, as in the last one, cannot
        // change the next.
        FilterRig rig;
        rig.filter->setKeyRange(row.keys[0], row.keys[1]);
        rig.filter->setVelocityRange(row.velocities[0], row.velocities[1]);
        EXPECT_EQ(rig.block(row.in), row.out) << row.what;
    }
}

TEST(NoteFilter, RemembersAtMostItsCapacityAndNeverLeavesANoteHanging)
{
    FilterRig rig;
    std::vector<Note> ons;
    std::vector<Note> offs;
    // Spreads the notes over channels so that no channel and key pair repeats: note 127 is channel
    // 0 key 127, note 128 is channel 1 key 0, and note 299 is channel 2 key 43.
    for (int32_t i = 0; i < 300; ++i) {
        ons.push_back(on(i, i / 128, i % 128, 1.0f));
        offs.push_back(off(i, i / 128, i % 128, 0.0f));
    }
    // The slice needs a capacity of at most 300. The notes past it are refused at the note-on
    // instead of being passed without a record.
    const std::vector<Note> accepted(ons.begin(), ons.begin() + NoteFilterProcessor::kMaxActiveNotes);
    EXPECT_EQ(rig.block(ons), accepted);
    const std::vector<Note> released(offs.begin(), offs.begin() + NoteFilterProcessor::kMaxActiveNotes);
    // The note-offs of the refused notes stay away as well, so the output holds exactly one
    // note-off for each note-on it let through.
    EXPECT_EQ(rig.block(offs), released);
}

// The query takes a key without a channel. Key 60 is held twice here, as 61 on channel 3 and as 65
// on channel 4, and the earlier record answers.
TEST(NoteFilter, OutputKeyForIsTheFirstRecordOfTheSourceKey)
{
    FilterRig rig;
    rig.filter->shift = 1;
    rig.block({on(0, 3, 60, 1.0f)});
    rig.filter->shift = 5;
    rig.block({on(0, 4, 60, 1.0f)});
    EXPECT_EQ(rig.filter->outputKeyFor(60), 61);
    // A key that has no record is answered with itself, not with the shift applied: 10 stays 10,
    // not 15.
    EXPECT_EQ(rig.filter->outputKeyFor(10), 10);
}

TEST(NoteFilter, RefusesADescriptionWithoutNotePorts)
{
    Harness h;
    // Port type 12 carries the note events. The first description has another type as its input,
    // the second has no output at all.
    EXPECT_THROW(h.build<ShiftingFilter>({25}, {12}), std::invalid_argument);
    EXPECT_THROW(h.build<ShiftingFilter>({12}, {}), std::invalid_argument);
}

// Keeps the mapping state across calls of map, so held keys and the last bend carry over from one
// call to the next.
struct MappingRig {
    ChannelNoteMappingState state;
    ChannelNoteMappingSettings settings;
    EventBuffer<NoteEvent> out{64};

    // Runs after `out` has been constructed, since members are initialised before the
    // constructor's body.
    MappingRig() { EventStorageReserve::shared().refill(); }
    std::vector<Note> map(const std::vector<Note>& in)
    {
        // Empties just the output, so the result shows this call's events; the state is
        // deliberately left alone.
        out.clear();
        for (const Note& n : in)
            mapChannelMidiToNoteEvents(state, settings, out, toEvent(n));
        return read(out);
    }
};

// Packs a 14-bit bend as a MIDI message: status and channel in the low byte, then the low seven
// bits, then the high seven. The centre 8192 on channel 1 gives 0x4000e1. The channel must be 0 to
// 15 and w at most 16383, or bits spill into their neighbours.
constexpr uint32_t bend(int32_t channel, uint32_t w)
{
    return 0xe0u | static_cast<uint32_t>(channel) | (w & 127) << 8 | (w >> 7) << 16;
}

TEST(ChannelNoteMapping, FiltersAndRewritesChannels)
{
    struct Row {
        const char* what;
        int32_t input;
        int32_t output;
        std::vector<Note> in;
        std::vector<Note> out;
    };
    // In both channel settings -1 means no filtering or no rewriting. For wrapped MIDI the rewrite
    // has two places to reach, the event's channel and the low four bits of the status byte: b3
    // becomes b0. Output channel 17 AND 15 is 1.
    const Row rows[] = {
        {"input channel 3 drops channel 4", 3, -1, {on(0, 4, 60, 1.0f), on(1, 3, 61, 1.0f)}, {on(1, 3, 61, 1.0f)}},
        {"output channel 0 rewrites a wrapped control change's status",
         -1,
         0,
         {wrapped(2, 3, 0x0040b3)},
         {wrapped(2, 0, 0x0040b0)}},
        {"the output channel is taken AND 15", -1, 17, {on(0, 5, 60, 1.0f)}, {on(0, 1, 60, 1.0f)}},
        {"without conversion a bend is wrapped MIDI like any other",
         -1,
         -1,
         {wrapped(0, 2, bend(2, 0))},
         {wrapped(0, 2, bend(2, 0))}},
        {"a key outside 0 .. 127 is dropped", -1, -1, {on(0, 0, 128, 1.0f), off(1, 0, -3, 1.0f)}, {}},
    };
    for (const Row& row : rows) {
        MappingRig rig;
        rig.settings.inputChannel = row.input;
        rig.settings.outputChannel = row.output;
        EXPECT_EQ(rig.map(row.in), row.out) << row.what;
    }
}

// Two different scopes are checked here. A bend reaches at once just the keys held on its own
// channel, but the stored bend is shared: the one sent on channel 1 is also given to the later
// note-on on channel 2.
TEST(ChannelNoteMapping, BendsBecomePitchExpressionsOfTheHeldKeys)
{
    MappingRig rig;
    rig.settings.convertBends = true;
    // The two ranges differ in size, so using the wrong side for a bend would show in the values.
    rig.settings.bendRangeDown = -2;
    rig.settings.bendRangeUp = 12;
    rig.map({on(0, 1, 64, 1.0f), on(0, 1, 60, 1.0f), on(0, 2, 70, 1.0f)});
    // Bend 0 is (0 - 8192) / 8192 = -1 of the downward range, hence -2. The keys were pressed as
    // 64, 60 and come out in ascending order; key 70 on channel 2 gets nothing.
    EXPECT_EQ(rig.map({wrapped(5, 1, bend(1, 0))}),
              (std::vector<Note>{expression(5, NoteEvent::TUNING_EXPRESSION, 1, 60, -2.0f),
                                 expression(5, NoteEvent::TUNING_EXPRESSION, 1, 64, -2.0f)}));
    // The highest bend lies one step short of a full 8192 above the centre, so the top is 12 *
    // 8191 / 8192 and not 12. It is computed in float because the events are compared for exact
    // equality.
    const float top = 12.0f * (16383.0f - 8192.0f) / 8192.0f;
    EXPECT_NEAR(top, 11.9985f, 1e-4f);
    EXPECT_EQ(rig.map({wrapped(6, 1, bend(1, 16383))}),
              (std::vector<Note>{expression(6, NoteEvent::TUNING_EXPRESSION, 1, 60, top),
                                 expression(6, NoteEvent::TUNING_EXPRESSION, 1, 64, top)}));
    // A later note-on gets the stored bend at once; its note-off releases it.
    EXPECT_EQ(rig.map({on(7, 2, 72, 1.0f), off(8, 1, 60, 0.0f)}),
              (std::vector<Note>{on(7, 2, 72, 1.0f), expression(7, NoteEvent::TUNING_EXPRESSION, 2, 72, top),
                                 off(8, 1, 60, 0.0f)}));
    EXPECT_FALSE(rig.state.held.contains(1, 60));
    EXPECT_TRUE(rig.state.held.contains(2, 72));
    // The centre stores 0: later note-ons get no expression.
    rig.map({wrapped(9, 1, bend(1, 8192))});
    // The centre was sent on channel 1 and this note is on channel 3; the note-on comes out alone
    // because the shared stored bend is now 0.
    EXPECT_EQ(rig.map({on(10, 3, 50, 1.0f)}), (std::vector<Note>{on(10, 3, 50, 1.0f)}));
}

} // namespace
