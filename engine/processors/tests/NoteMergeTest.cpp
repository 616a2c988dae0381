// The note merge: the time order of several streams, the tie rules, and the
// note-off that a repeated key gets in front of its second note-on.
#include "engine/processors/NoteMergeProcessor.h"
#include "engine/processors/tests/NoteRecords.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "base/core/object/Assert.h"

#include "gtest/gtest.h"

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace processor_harness;
using namespace note_records;
using Merge = NoteMergeProcessor<NoteEvent>;

// The harness is declared first and so outlives the processor that is connected to its ports. The
// inputs are borrowed pointers to those ports, in inport order.
struct MergeRig {
    Harness h;
    std::unique_ptr<Merge> merge;
    std::vector<EventOutport*> inputs;

    explicit MergeRig(uint32_t count)
    {
        // The port list is filled by hand because the number of inputs is known only at run time.
        // It has to be complete before create, since the constructor checks the port types and
        // their number.
        ProcessorDescription description = describe<Merge>({}, {12});
        description.inportTypes = PortTypeList(count);
        for (uint32_t i = 0; i < count; ++i)
            description.inportTypes[i] = 12;
        // The creator returns a base pointer; the cast holds because the description was made for
        // Merge. The unique_ptr takes over the new processor.
        merge.reset(static_cast<Merge*>(description.creator->create(description, VoiceInfo{})));
        merge->setParent(nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            inputs.push_back(&h.events(12));
            h.connect(*merge, i, *inputs.back());
        }
    }
    // Inputs for which the caller gives no list are fed an empty one, which clears what they
    // showed in the block before. Otherwise the old events would be merged a second time.
    std::vector<Note> block(const std::vector<std::vector<Note>>& in)
    {
        h.beginBlock();
        for (size_t i = 0; i < inputs.size(); ++i)
            feed(*inputs[i], i < in.size() ? in[i] : std::vector<Note>{});
        h.run(*merge);
        return read(merge->getOutport(0));
    }
};

TEST(NoteMergeProcessor, MergesInTimeOrderWithItsTieRules)
{
    struct Row {
        const char* what;
        std::vector<std::vector<Note>> in;
        std::vector<Note> out;
    };
    // The number of lists in a row sets the number of connected inputs, and that changes the
    // result: two inputs, even with one empty, go through the held-key bookkeeping, while a single
    // input is copied. The inserted note-off takes the time and velocity of the second note-on,
    // such as 9 and 0.6.
    const Row rows[] = {
        {"no events anywhere: empty", {{}, {}}, {}},
        {"a repeated key of one of two connected inputs: on, off, on",
         {{}, {on(5, 0, 60, 0.5f), on(9, 0, 60, 0.6f)}},
         {on(5, 0, 60, 0.5f), off(9, 0, 60, 0.6f), on(9, 0, 60, 0.6f)}},
        {"one input is copied as it is, a repeated key included",
         {{on(5, 0, 60, 0.5f), on(9, 0, 60, 0.6f)}},
         {on(5, 0, 60, 0.5f), on(9, 0, 60, 0.6f)}},
        {"the smallest time first, across inputs",
         {{on(30, 0, 61, 1.0f), on(50, 0, 63, 1.0f)}, {on(10, 0, 60, 1.0f), on(40, 0, 62, 1.0f)}},
         {on(10, 0, 60, 1.0f), on(30, 0, 61, 1.0f), on(40, 0, 62, 1.0f), on(50, 0, 63, 1.0f)}},
        {"equal times: the lower input wins",
         {{on(10, 0, 60, 1.0f)}, {on(10, 0, 61, 1.0f)}, {on(10, 0, 62, 1.0f)}},
         {on(10, 0, 60, 1.0f), on(10, 0, 61, 1.0f), on(10, 0, 62, 1.0f)}},
        {"equal times: a note-off of a higher input goes before a note-on of a lower one",
         {{on(0, 0, 60, 1.0f), on(10, 0, 61, 1.0f)}, {off(10, 0, 60, 0.2f)}},
         {on(0, 0, 60, 1.0f), off(10, 0, 60, 0.2f), on(10, 0, 61, 1.0f)}},
        {"equal times: an expression of a higher input does not pass a note-on",
         {{on(10, 0, 61, 1.0f)}, {expression(10, NoteEvent::PAN_EXPRESSION, 0, 61, 0.5f)}},
         {on(10, 0, 61, 1.0f), expression(10, NoteEvent::PAN_EXPRESSION, 0, 61, 0.5f)}},
        {"one key from two inputs in one block: on, off, on",
         {{on(0, 0, 60, 0.4f)}, {on(0, 0, 60, 0.9f)}},
         {on(0, 0, 60, 0.4f), off(0, 0, 60, 0.9f), on(0, 0, 60, 0.9f)}},
        {"the key is per channel",
         {{on(0, 0, 60, 0.4f)}, {on(0, 1, 60, 0.9f)}},
         {on(0, 0, 60, 0.4f), on(0, 1, 60, 0.9f)}},
        {"wrapped MIDI passes in time order",
         {{wrapped(20, 0, 0x7F07B0)}, {on(10, 0, 60, 1.0f)}},
         {on(10, 0, 60, 1.0f), wrapped(20, 0, 0x7F07B0)}},
    };
    for (const Row& row : rows) {
        // A new merge per row, because held keys would otherwise carry over and add note-offs to
        // later rows.
        MergeRig rig(static_cast<uint32_t>(row.in.size()));
        EXPECT_EQ(rig.block(row.in), row.out) << row.what;
    }
}

TEST(NoteMergeProcessor, HeldKeysCarryOverBlocksAndANoteOffClearsThem)
{
    MergeRig rig(2);
    // Neither key is released here, so both 70 and 71 on channel 3 are still held when the next
    // block starts.
    EXPECT_EQ(rig.block({{on(0, 3, 70, 0.5f)}, {on(0, 3, 71, 0.5f)}}),
              (std::vector{on(0, 3, 70, 0.5f), on(0, 3, 71, 0.5f)}));
    EXPECT_TRUE(rig.merge->heldNotes().contains(3, 70));
    // Held from the last block: the new note-on is preceded by a note-off.
    EXPECT_EQ(rig.block({{}, {on(7, 3, 70, 0.8f)}}), (std::vector{off(7, 3, 70, 0.8f), on(7, 3, 70, 0.8f)}));
    // Merged: bookkeeping runs. Released, then pressed again: no extra note-off.
    EXPECT_EQ(rig.block({{off(1, 3, 70, 0.0f)}, {off(1, 3, 71, 0.0f)}}),
              (std::vector{off(1, 3, 70, 0.0f), off(1, 3, 71, 0.0f)}));
    // Key 70 was pressed twice but needs a single note-off: the set records whether a key is held,
    // not how often.
    EXPECT_FALSE(rig.merge->heldNotes().any());
    EXPECT_EQ(rig.block({{on(2, 3, 70, 0.3f)}, {on(4, 3, 71, 0.3f)}}),
              (std::vector{on(2, 3, 70, 0.3f), on(4, 3, 71, 0.3f)}));
}

TEST(NoteMergeProcessor, UnconnectedInportsCountAsEmpty)
{
    Harness h;
    std::unique_ptr<Merge> merge = h.build<Merge>({12, 12, 12}, {12});
    EventOutport& source = h.events(12);
    // Connects the middle port, so there is an unconnected inport on either side of the one that
    // delivers.
    h.connect(*merge, 1, source);
    EXPECT_TRUE(merge->isReady());
    h.beginBlock();
    feed(source, {on(3, 0, 60, 1.0f)});
    // An ASSERT, because the output says nothing about the merge if the processor did not run.
    ASSERT_TRUE(h.run(*merge));
    EXPECT_EQ(read(merge->getOutport(0)), std::vector{on(3, 0, 60, 1.0f)});
    // Disconnected again: nothing.
    h.connect(*merge, 1, nullptr);
    h.beginBlock();
    h.run(*merge);
    // The output must be emptied by a block without inputs, or the note at time 3 would be seen
    // again.
    EXPECT_EQ(read(merge->getOutport(0)), std::vector<Note>{});
}

TEST(NoteMergeProcessor, RefusesPortsThatAreNotNotes)
{
    Harness h;
    // The second input has another port type than 12; the next line has the right types but one
    // output too many.
    EXPECT_THROW((void)Merge(describe<Merge>({12, 1}, {12})), std::invalid_argument);
    EXPECT_THROW((void)Merge(describe<Merge>({12}, {12, 12})), std::invalid_argument);
    ProcessorDescription tooMany = describe<Merge>({}, {12});
    tooMany.inportTypes = PortTypeList(Merge::kMaxInputs + 1);
    // Runs up to and including kMaxInputs, which fills all kMaxInputs + 1 entries with the valid
    // type. The count is then the one reason left to refuse the description.
    for (uint32_t i = 0; i <= Merge::kMaxInputs; ++i)
        tooMany.inportTypes[i] = 12;
    // The cast to void is needed here: a plain Merge(tooMany) as a statement would declare a
    // variable named tooMany instead of constructing from the description.
    EXPECT_THROW((void)Merge(tooMany), std::invalid_argument);
}

TEST(NoteMergeProcessor, KeysAndChannelsOutOfRangeAreDroppedAndCounted)
{
    // Bad keys fail an assertion while assertions are on, as the death test below shows. They are
    // switched off here to reach the dropping and counting, and the old value is kept for the end.
    const bool was = base::core::assertionsEnabled.exchange(false);
    // One input takes the copying path and two take the merging path; both have to drop the same
    // events.
    for (uint32_t inputs : {1u, 2u}) {
        MergeRig rig(inputs);
        std::vector<std::vector<Note>> in(inputs);
        // Four events are out of range: keys 128, -1 and 200, and channel 16. Key 127 is the
        // highest valid one, and the wrapped message passes whatever its key.
        in[0] = {on(0, 0, 128, 1.0f),  on(1, 0, -1, 1.0f),
                 off(2, 16, 60, 1.0f), expression(3, NoteEvent::PAN_EXPRESSION, 0, 200, 0.0f),
                 wrapped(4, 0, 0x90),  on(5, 0, 127, 1.0f)};
        EXPECT_EQ(rig.block(in), (std::vector{wrapped(4, 0, 0x90), on(5, 0, 127, 1.0f)})) << inputs << " inputs";
        EXPECT_EQ(rig.merge->droppedEventCount(), 4u) << inputs << " inputs";
    }
    // The checks above are EXPECTs, which do not return from the test when they fail, so the old
    // setting is put back for the tests that follow.
    base::core::assertionsEnabled = was;
}

TEST(NoteMergeProcessorDeathTest, AKeyOutOfRangeFailsTheAssertionWhileAssertionsAreOn)
{
    // Set explicitly, so the test does not depend on what ran before it.
    base::core::assertionsEnabled = true;
    MergeRig rig(2);
    // The statement runs in a child process, so this process goes on. The pattern is a regular
    // expression, which is why the assertion's brackets and bars are escaped.
    EXPECT_DEATH((void)rig.block({{on(0, 0, 128, 1.0f)}, {}}),
                 "\\(key >= 0 && key < 128\\) \\|\\| _eventType == WRAPPED_MIDI_EVENT");
}

} // namespace
