// The note switch and the note mute: what their held-note filter lets
// through, and the note-offs they send when the stream is cut.
#include "engine/processors/NoteSwitchProcessors.h"
#include "engine/processors/tests/NoteRecords.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "engine/graph/Arguments.h"

#include "gtest/gtest.h"

#include <stdexcept>

namespace {

using namespace processor_harness;
using namespace note_records;

// Holds a switch with inputs A and B and a selector, all connected. A selector value of 0 follows
// A, and 1 follows B.
struct SwitchRig {
    Harness h;
    std::unique_ptr<NoteSwitchProcessor> sw = h.build<NoteSwitchProcessor>({12, 12, 25}, {12});
    EventOutport& a = h.events(12);
    EventOutport& b = h.events(12);
    EventOutport& selector = h.events(25);

    SwitchRig()
    {
        h.connect(*sw, 0, a);
        h.connect(*sw, 1, b);
        h.connect(*sw, 2, selector);
        block({}, {}); // the connections' flush, with nothing held
    }
    // One block: A and B show these events; the selector carries its last
    // value over unless `select` pushes a new one.
    std::vector<Note> block(const std::vector<Note>& inA, const std::vector<Note>& inB, int select = -1)
    {
        h.beginBlock();
        feed(a, inA);
        feed(b, inB);
        // With the default of -1 nothing is pushed. This differs from pushing the same value
        // again, which counts as a new event and cuts.
        if (select >= 0)
            pushBool(selector, 0, select != 0);
        h.run(*sw);
        return read(sw->getOutport(0));
    }
};

// The control port exists but is not connected by the constructor. A test must connect it to
// inport 1 before the `value` argument of block has any effect.
struct MuteRig {
    Harness h;
    std::unique_ptr<NoteMuteProcessor> mute = h.build<NoteMuteProcessor>({12, 25}, {12});
    EventOutport& notes = h.events(12);
    EventOutport& control = h.events(25);

    MuteRig() { h.connect(*mute, 0, notes); }
    std::vector<Note> block(const std::vector<Note>& in, int value = -1)
    {
        h.beginBlock();
        feed(notes, in);
        if (value >= 0)
            pushBool(control, 0, value != 0);
        h.run(*mute);
        return read(mute->getOutport(0));
    }
};

// The held-note filter is tested through a mute whose control is unconnected. Such a mute lets
// everything pass, so what is missing or added in the output is the filter's doing.
TEST(HeldNoteFilter, PassesWhatIsHeldAndPairsEveryNoteOn)
{
    struct Row {
        const char* what;
        std::vector<Note> in;
        std::vector<Note> out;
    };
    // The added note-off copies the second note-on's time and velocity: 20 and 0.7 in the first
    // row, not the 0.5 of the note it ends.
    const Row rows[] = {
        {"a note-on for a held key gives a note-off first, at the same time",
         {on(10, 0, 60, 0.5f), on(20, 0, 60, 0.7f)},
         {on(10, 0, 60, 0.5f), off(20, 0, 60, 0.7f), on(20, 0, 60, 0.7f)}},
        {"a note-off for a key never passed is dropped", {off(10, 0, 60, 0.5f)}, {}},
        {"an expression for a key never passed is dropped",
         {expression(10, NoteEvent::TUNING_EXPRESSION, 0, 61, 2.0f)},
         {}},
        {"an expression for a held key passes; the key is per channel",
         {on(0, 2, 61, 1.0f), expression(10, NoteEvent::TUNING_EXPRESSION, 2, 61, 2.0f),
          expression(11, NoteEvent::TUNING_EXPRESSION, 3, 61, 2.0f)},
         {on(0, 2, 61, 1.0f), expression(10, NoteEvent::TUNING_EXPRESSION, 2, 61, 2.0f)}},
        {"wrapped MIDI always passes", {wrapped(5, 4, 0x0740b4)}, {wrapped(5, 4, 0x0740b4)}},
        {"a note-off releases the key: the second is dropped",
         {on(0, 0, 60, 1.0f), off(1, 0, 60, 0.0f), off(2, 0, 60, 0.0f)},
         {on(0, 0, 60, 1.0f), off(1, 0, 60, 0.0f)}},
        {"a key outside 0 .. 127 is dropped", {on(0, 0, 200, 1.0f), off(1, 0, 200, 1.0f)}, {}},
    };
    for (const Row& row : rows) {
        MuteRig rig;
        EXPECT_EQ(rig.block(row.in), row.out) << row.what;
    }
}

TEST(HeldNoteFilter, AKeyOutsideTheRangeLeavesEveryHeldSetUnchanged)
{
    MuteRig rig;
    // The highest channel and key: this note occupies the last place of the set, next to where an
    // unchecked index would run out of it.
    rig.block({on(0, 15, 127, 1.0f)});
    // Must be a copy; a reference would compare the set with itself.
    const HeldNoteSet before = rig.mute->heldNotes();
    // Counted as channel * 128 + key, channel 15 with key 128 would be place 2048, one past the
    // last, and channel 0 with key -1 would lie before the first.
    EXPECT_TRUE(rig.block({on(0, 15, 200, 1.0f), on(0, 15, 128, 1.0f), on(0, 0, -1, 1.0f)}).empty());
    // Sixteen channels of 128 keys over 32 words make 64 keys a word, or two words a channel.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(rig.mute->heldNotes().words[i], before.words[i]) << "word " << i;
}

TEST(NoteSwitch, SwitchingCutsWhatTheLeftInputHeld)
{
    SwitchRig rig;
    // The selector value 0 picks A. B's note at time 5 is neither passed nor held, so it gets no
    // note-off later.
    EXPECT_EQ(rig.block({on(10, 0, 60, 0.8f), on(12, 0, 64, 0.8f)}, {on(5, 0, 70, 0.8f)}, 0),
              (std::vector<Note>{on(10, 0, 60, 0.8f), on(12, 0, 64, 0.8f)}));
    // The cut comes at time 0 with velocity 1, ahead of B's first note. A's own note-off at time 3
    // is not passed, because A is no longer the followed input.
    EXPECT_EQ(rig.block({off(3, 0, 60, 0.0f)}, {on(40, 1, 72, 0.5f)}, 1),
              (std::vector<Note>{off(0, 0, 60, 1.0f), off(0, 0, 64, 1.0f), on(40, 1, 72, 0.5f)}));
    // A's late note-off is not forwarded: the note was already cut.
    EXPECT_TRUE(rig.block({off(3, 0, 64, 0.0f)}, {}).empty());
}

TEST(NoteSwitch, WithoutSelectorEventsFollowsB)
{
    SwitchRig rig;
    EXPECT_EQ(rig.block({on(0, 0, 60, 1.0f)}, {on(1, 0, 61, 1.0f)}), (std::vector<Note>{on(1, 0, 61, 1.0f)}));
}

TEST(NoteSwitch, AnyNewSelectorEventCutsEvenARepeatedValue)
{
    SwitchRig rig;
    // B is followed even without a selector event, so this value changes nothing about the choice;
    // it just gives the next block a value to carry over.
    rig.block({}, {on(0, 3, 50, 1.0f)}, 1);
    EXPECT_EQ(rig.block({}, {}), (std::vector<Note>{})) << "the carried-over value does not cut";
    EXPECT_EQ(rig.block({}, {}, 1), (std::vector<Note>{off(0, 3, 50, 1.0f)}));
}

TEST(NoteSwitch, ANewConnectionOfAnInputCuts)
{
    SwitchRig rig;
    rig.block({}, {on(0, 0, 60, 1.0f)});
    EventOutport& other = rig.h.events(12);
    // Input B gets another source. The note that its former source started could no longer receive
    // its note-off, so the switch has to send one.
    rig.h.connect(*rig.sw, 1, other);
    EXPECT_EQ(rig.block({}, {}), (std::vector<Note>{off(0, 0, 60, 1.0f)}));
}

TEST(NoteSwitch, CutsChannelByChannelInAscendingKeyOrder)
{
    SwitchRig rig;
    // Pressed out of order on purpose. Keys 63 and 64 lie on either side of a word boundary in the
    // held set, so the order must also hold across words.
    rig.block({}, {on(0, 9, 127, 1.0f), on(0, 9, 3, 1.0f), on(0, 1, 64, 1.0f), on(0, 1, 63, 1.0f)});
    EXPECT_EQ(rig.block({}, {}, 0),
              (std::vector<Note>{off(0, 1, 63, 1.0f), off(0, 1, 64, 1.0f), off(0, 9, 3, 1.0f), off(0, 9, 127, 1.0f)}));
    EXPECT_FALSE(rig.sw->heldNotes().any());
}

TEST(NoteSwitch, RefusesADescriptionOfOtherPorts)
{
    Harness h;
    // In turn: the selector is missing, the selector has type 24 instead of 25, and the output is
    // not a note port.
    EXPECT_THROW(h.build<NoteSwitchProcessor>({12, 12}, {12}), std::invalid_argument);
    EXPECT_THROW(h.build<NoteSwitchProcessor>({12, 12, 24}, {12}), std::invalid_argument);
    EXPECT_THROW(h.build<NoteSwitchProcessor>({12, 12, 25}, {25}), std::invalid_argument);
}

TEST(NoteMute, AnUnconnectedControlPasses)
{
    MuteRig rig;
    EXPECT_EQ(rig.block({on(0, 0, 60, 1.0f)}), (std::vector<Note>{on(0, 0, 60, 1.0f)}));
}

TEST(NoteMute, InvertedItBlocksAndCutsOnce)
{
    MuteRig rig;
    rig.block({on(0, 0, 60, 1.0f), on(0, 2, 61, 1.0f)});
    const ArgumentsPtr invert = Arguments::makeBool(true);
    // The control is unconnected, which normally means pass; inverted, the same state means
    // blocked.
    rig.mute->handleMessage(NoteMuteProcessor::kInvertMessage, invert.get());
    // Both held notes are ended at time 0 and the new note-on is swallowed. The next block expects
    // nothing more, not even for key 60's real note-off, as the cut already released it.
    EXPECT_EQ(rig.block({on(5, 0, 62, 1.0f)}), (std::vector<Note>{off(0, 0, 60, 1.0f), off(0, 2, 61, 1.0f)}));
    EXPECT_TRUE(rig.block({on(5, 0, 62, 1.0f), off(6, 0, 60, 0.0f)}).empty());
}

TEST(NoteMute, TheControlsLastEventDecides)
{
    MuteRig rig;
    // Connected before the first block, while no note is held, so the connection has nothing to
    // cut.
    rig.h.connect(*rig.mute, 1, rig.control);
    EXPECT_EQ(rig.block({on(0, 0, 60, 1.0f)}, 1), (std::vector<Note>{on(0, 0, 60, 1.0f)}));
    // The false value ends key 60 at time 0 and holds back the note-on of the same block.
    EXPECT_EQ(rig.block({on(1, 0, 61, 1.0f)}, 0), (std::vector<Note>{off(0, 0, 60, 1.0f)}));
    EXPECT_TRUE(rig.block({on(2, 0, 62, 1.0f)}).empty()) << "the carried-over false still blocks";
    // Opening again passes new notes; the note that was cut earlier is not started anew.
    EXPECT_EQ(rig.block({on(3, 0, 63, 1.0f)}, 1), (std::vector<Note>{on(3, 0, 63, 1.0f)}));
}

} // namespace
