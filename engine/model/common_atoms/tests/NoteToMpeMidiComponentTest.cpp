// The note-to-MPE node through the node bench: the configuration messages,
// member-channel allocation, expressions as channel messages, the range
// and its bounds, wrapped MIDI, the pending ring, the pass-through and the
// port queries. The expected bytes are the MIDI 1.0 RPN and MPE encodings,
// written out byte by byte here.
#include "engine/model/common_atoms/notes/NoteToMpeMidiComponent.h"

#include "testing/atoms/NodeBench.h"

#include "engine/graph/EventBuffer.h"
#include "engine/processors/ProcessorReports.h"

#include "zorva_common_atoms/NoteToMpeMidiComponentClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// One message as written: its frame and three bytes.
struct Midi {
    // A plain frame index, not an encoded event time; MpeRig::midi converts it.
    int32_t frame;
    // The whole status byte; for channel messages the low four bits are the channel, 0 to 15.
    uint32_t status;
    uint32_t data1;
    uint32_t data2;
    bool operator==(const Midi&) const = default;
};

// Lets a failed comparison print its messages. The stream goes back to decimal after the status,
// since std::hex would otherwise stick and change how the data bytes are shown.
std::ostream& operator<<(std::ostream& os, const Midi& m)
{
    return os << "{" << m.frame << ", 0x" << std::hex << m.status << std::dec << ", " << m.data1 << ", " << m.data2
              << "}";
}

// A controller change.
Midi cc(uint32_t channel, uint32_t controller, uint32_t value, int32_t frame = 0)
{
    return {frame, 0xB0 | channel, controller, value};
}

// Registered parameter number `rpn` set to {msb, lsb} on a channel: the
// parameter's LSB (CC 100) and MSB (CC 101), then data entry MSB (CC 6) and
// LSB (CC 38).
std::vector<Midi> rpn(uint32_t channel, uint32_t rpnNumber, uint32_t msb, uint32_t lsb)
{
    // The parameter number is split into two 7-bit halves: number 6 gives CC 100 = 6 and CC 101 =
    // 0. The frame is left at its default, so the sequence is expected at frame 0.
    return {cc(channel, 100, rpnNumber & 0x7F), cc(channel, 101, rpnNumber >> 7), cc(channel, 6, msb),
            cc(channel, 38, lsb)};
}

// The MPE configuration message (RPN 6: a lower zone of 15 members on the
// manager channel 0), then pitch-bend sensitivity (RPN 0) on the manager
// and on the first member channel.
std::vector<Midi> configuration(uint32_t range)
{
    // Three sequences of four messages, twelve in all; the range test cuts its output at that
    // length.
    std::vector<Midi> all = rpn(0, 6, 15, 0);
    for (const Midi& m : rpn(0, 0, range, 0))
        all.push_back(m);
    for (const Midi& m : rpn(1, 0, range, 0))
        all.push_back(m);
    return all;
}

// A 14-bit pitch bend: LSB then MSB, centre 8192.
Midi bend(uint32_t channel, uint32_t value, int32_t frame = 0)
{
    // For example 8533 is 66 * 128 + 85, so the data bytes are 85 and 66. The value must stay
    // within 0 to 16383, or the second byte would exceed seven bits.
    return {frame, 0xE0 | channel, value & 0x7F, value >> 7};
}

struct MpeRig {
    // Declared first because the component, the node and the sources are all obtained from it.
    NodeBench bench;
    SmartPtr<ca::NoteToMpeMidiComponent> component =
        bench.object<ca::NoteToMpeMidiComponent>(commonAtoms()->getNoteToMpeMidiComponentClass());
    engine::EngineNode& node = bench.attach(*component);
    engine::EventOutport& notes = bench.events(12);
    engine::EventOutport& enable = bench.events(25);
    engine::EventOutport& range = bench.events(24);

    // With connectEnable false the enable source still gets its event, but the node's port 1 stays
    // unconnected. An unconnected range gives the default of 48 semitones.
    explicit MpeRig(bool enabled = true, bool connectRange = false, bool connectEnable = true)
    {
        EXPECT_FALSE(bench.run(node)) << "no callback without notes";
        bench.connect(node, 0, notes);
        if (connectEnable)
            bench.connect(node, 1, enable);
        if (connectRange)
            bench.connect(node, 2, range);
        // Pushed before the first call of block(), so the value already stands when that block
        // starts and counts for it.
        pushBool(enable, at(0), enabled);
    }
    // The cast is to a reference, so a node of another type throws instead of giving a null
    // pointer.
    ca::NoteToMpeMidiComponentNode& mpe() { return dynamic_cast<ca::NoteToMpeMidiComponentNode&>(node); }

    // One block; the note source starts it empty.
    std::vector<NoteEvent> block(const std::function<void()>& inputs = {})
    {
        // The order matters: the block begins, old notes are removed, the inputs are pushed, and
        // then the node runs. The enable and range sources are not cleared, so their last values
        // stay in force over later blocks.
        bench.beginBlock();
        notes.buffer()->clear();
        if (inputs)
            inputs();
        EXPECT_TRUE(bench.run(node));
        std::vector<NoteEvent> out;
        const auto* buffer = static_cast<const EventBufferBase*>(node.getOutport(0)->resolveBuffer());
        for (uint16_t i = 0; buffer != nullptr && i < buffer->getCount(); ++i) {
            NoteEvent e;
            // Copied by value, so the returned list does not depend on the node's buffer when the
            // next block is written.
            std::memcpy(&e, buffer->at(i), sizeof e);
            out.push_back(e);
        }
        return out;
    }
    // The same as MIDI messages; every event must be wrapped MIDI.
    std::vector<Midi> midi(const std::function<void()>& inputs = {})
    {
        std::vector<Midi> out;
        for (const NoteEvent& e : block(inputs)) {
            // Copies: the record is packed.
            const int32_t type = e.eventType;
            const int32_t channel = e.channel;
            const int16_t marker = e.marker;
            EXPECT_EQ(type, NoteEvent::WRAPPED_MIDI_EVENT);
            EXPECT_EQ(marker, 1);
            // The message is packed with the status in the lowest byte, then the two data bytes:
            // 0x4007B9 reads as 0xB9, 7, 64.
            const auto word = static_cast<uint32_t>(e.midiMessage);
            const uint32_t status = word & 0xFF;
            // The event's own channel field must agree with the status byte. Status bytes from
            // 0xF0 up are system messages without a channel, and their events carry 0.
            EXPECT_EQ(channel, status >= 0xF0 ? 0 : static_cast<int32_t>(status & 0x0F));
            // Encoded times keep the frame above the low eight bits, so the shift turns at(3) back
            // into 3.
            out.push_back({e.time >> 8, status, (word >> 8) & 0xFF, (word >> 16) & 0xFF});
        }
        return out;
    }
};

TEST(NoteToMpe, TheFirstEnabledBlockStartsWithTheConfiguration)
{
    MpeRig rig;
    EXPECT_EQ(rig.midi(), configuration(48));
    EXPECT_TRUE(rig.midi().empty()) << "once";

    // Disabled and enabled again: nothing new. The enable and the range
    // count as they stand at the block start.
    EXPECT_TRUE(rig.midi([&] { pushBool(rig.enable, at(0), false); }).empty());
    (void)rig.block([&] { pushBool(rig.enable, at(0), true); });
    // The block that pushed true still started disabled, so this is the first one enabled again.
    // The range is unchanged at 48, so the configuration is not repeated.
    EXPECT_TRUE(rig.midi().empty());
}

TEST(NoteToMpe, TheRangeIsHeldAndWrittenAgainWhenItChanges)
{
    // The range is held to 1 to 96. At range 1 the two-semitone bend exceeds the range and stops
    // at the top value, 8191 + 8192 = 16383. At 96 it is 16382 / 96 = 170 above the centre.
    struct Case {
        int32_t given;
        uint32_t used;
        uint32_t bendOfTwoSemitones; // 8192 + 16382 / range, toward zero
    };
    for (const Case c : {Case{48, 48, 8533}, Case{0, 1, 8191 + 8192}, Case{-5, 1, 8191 + 8192},
                         Case{300, 96, 8192 + 170}, Case{std::numeric_limits<int32_t>::min(), 1, 8191 + 8192}}) {
        MpeRig rig(true, true);
        pushInt(rig.range, at(0), c.given);
        const std::vector<Midi> first = rig.midi([&] {
            pushNote(rig.notes, noteOn(at(0), 60, 1.0f));
            pushNote(rig.notes, noteExpression(at(0), NoteEvent::TUNING_EXPRESSION, 60, 2.0f));
        });
        // Twelve configuration messages, the bend and at least one more. The ASSERT guards the
        // slice and the index that follow.
        ASSERT_GE(first.size(), 14u) << c.given;
        EXPECT_EQ(std::vector<Midi>(first.begin(), first.begin() + 12), configuration(c.used)) << c.given;
        EXPECT_EQ(first[12], bend(1, c.bendOfTwoSemitones)) << c.given;
        EXPECT_EQ(rig.mpe().pitchBendRange(), static_cast<int32_t>(c.used));
    }
    MpeRig rig(true, true);
    pushInt(rig.range, at(0), 24);
    EXPECT_EQ(rig.midi(), configuration(24));
    // A new range pushed at frame 0 is still too late for the block in progress. The next block
    // then writes the full configuration, not just the changed sensitivity.
    EXPECT_TRUE(rig.midi([&] { pushInt(rig.range, at(0), 12); }).empty()) << "from the next block";
    EXPECT_EQ(rig.midi(), configuration(12));
}

TEST(NoteToMpe, NotesTakeMemberChannels)
{
    MpeRig rig;
    (void)rig.midi();
    const std::vector<Midi> on = rig.midi([&] {
        pushNote(rig.notes, noteOn(at(0), 60, 1.0f, 0));
        pushNote(rig.notes, noteOn(at(0), 64, 0.5f, 0));
        pushNote(rig.notes, noteOn(at(2), 67, 0.0f, 5));
    });
    // Notes from source channel 0 take the lowest free member channels, 1 and 2. The note from
    // source channel 5 gets 5, although 3 is free. Velocity 0.0 becomes 1, because a MIDI note-on
    // with velocity 0 counts as a note-off.
    EXPECT_EQ(on, (std::vector<Midi>{{0, 0x91, 60, 127}, {0, 0x92, 64, 64}, {2, 0x95, 67, 1}}));
    EXPECT_EQ(rig.mpe().keyOnChannel(1), 60);
    EXPECT_EQ(rig.mpe().keyOnChannel(5), 67);

    // A repeated key keeps its channel: its note-off (velocity 0) first.
    EXPECT_EQ(rig.midi([&] { pushNote(rig.notes, noteOn(at(7), 64, 1.0f, 0)); }),
              (std::vector<Midi>{{7, 0x82, 64, 0}, {7, 0x92, 64, 127}}));

    // A note-off frees the channel; the next note takes the lowest free one
    // and is given every value of the channel again.
    EXPECT_EQ(rig.midi([&] {
        pushNote(rig.notes, noteOff(at(1), 60, 0.5f, 0));
        pushNote(rig.notes, noteOn(at(3), 72, 1.0f, 0));
    }),
              (std::vector<Midi>{{1, 0x81, 60, 64},
                                 bend(1, 8192, 3),
                                 cc(1, 10, 64, 3),
                                 cc(1, 74, 64, 3),
                                 {3, 0xD1, 0, 0},
                                 {3, 0x91, 72, 127}}));
    // Channels 2 and 5 are still held, so 1, freed two frames before, was the lowest free one.
    EXPECT_EQ(rig.mpe().keyOnChannel(1), 72);
}

TEST(NoteToMpe, ExpressionsBecomeChannelMessages)
{
    MpeRig rig;
    (void)rig.midi();
    (void)rig.midi([&] { pushNote(rig.notes, noteOn(at(0), 60, 1.0f)); });
    // Set at frame 0: written at the next block's start.
    EXPECT_TRUE(rig.midi([&] {
                       pushNote(rig.notes, noteExpression(at(0), NoteEvent::TUNING_EXPRESSION, 60, 2.0f));
                       pushNote(rig.notes, noteExpression(at(0), NoteEvent::PAN_EXPRESSION, 60, -1.0f));
                       pushNote(rig.notes, noteExpression(at(0), NoteEvent::TIMBRE_EXPRESSION, 60, 1.0f));
                       pushNote(rig.notes, noteExpression(at(0), NoteEvent::PRESSURE_EXPRESSION, 60, 1.0f));
                       // Volume has no channel message here: five expressions go in and four
                       // messages come out in the next block.
                       pushNote(rig.notes, noteExpression(at(0), NoteEvent::VOLUME_EXPRESSION, 60, 0.2f));
                   })
                    .empty());
    // +2 semitones over 48: 8192 + 16382 / 48 = 8533 (LSB 85, MSB 66).
    EXPECT_EQ(rig.midi(), (std::vector<Midi>{{0, 0xE1, 85, 66}, cc(1, 10, 0), cc(1, 74, 127), {0, 0xD1, 127, 0}}));
    EXPECT_TRUE(rig.midi().empty()) << "unchanged values are not written again";

    struct Pan {
        float value;
        uint32_t controller;
    };
    // Each value differs from the one before it, starting from the -1.0 set above, because an
    // unchanged value would not be written.
    for (const Pan p : {Pan{0.0f, 64}, Pan{1.0f, 127}, Pan{-1.0f, 0}, Pan{0.5f, 96}}) {
        (void)rig.midi([&] { pushNote(rig.notes, noteExpression(at(0), NoteEvent::PAN_EXPRESSION, 60, p.value)); });
        EXPECT_EQ(rig.midi(), (std::vector<Midi>{cc(1, 10, p.controller)})) << p.value;
    }

    // A ramp queued later in the block moves over the next one.
    (void)rig.midi([&] { pushNote(rig.notes, noteExpression(at(10), NoteEvent::TUNING_EXPRESSION, 60, -1.0f, 0)); });
    // One semitone down over a range of 48: 8192 / 48 is 170 toward zero, which gives 8022.
    // Downward bends scale by 8192 and upward ones by 8191, so both ends fit in 14 bits.
    EXPECT_EQ(rig.midi(), (std::vector<Midi>{bend(1, 8192 - 8192 / 48)}));

    // After the note-off, the channel's next note gets every value again.
    (void)rig.midi([&] { pushNote(rig.notes, noteOff(at(0), 60)); });
    EXPECT_EQ(
        rig.midi([&] { pushNote(rig.notes, noteOn(at(4), 61, 1.0f)); }),
        (std::vector<Midi>{bend(1, 8192, 4), cc(1, 10, 64, 4), cc(1, 74, 64, 4), {4, 0xD1, 0, 0}, {4, 0x91, 61, 127}}));
}

TEST(NoteToMpe, TheSixteenthNoteKeepsItsChannelUnconverted)
{
    MpeRig rig;
    (void)rig.midi();
    (void)rig.midi([&] {
        // Fifteen notes from one source channel fill the whole zone, since a source channel that
        // is already taken does not stop further notes.
        for (int key = 0; key < 15; ++key)
            pushNote(rig.notes, noteOn(at(0), 40 + key, 1.0f, 3));
    });
    for (int32_t c = 1; c <= 15; ++c)
        EXPECT_NE(rig.mpe().keyOnChannel(c), -1) << c;
    // With no member channel free the note goes out on its source channel, status 0x93, next to
    // the note already held there. Its tuning is dropped, because a bend on channel 3 would also
    // move that other note.
    EXPECT_EQ(rig.midi([&] {
        pushNote(rig.notes, noteOn(at(0), 90, 1.0f, 3));
        pushNote(rig.notes, noteExpression(at(0), NoteEvent::TUNING_EXPRESSION, 90, 5.0f));
    }),
              (std::vector<Midi>{{0, 0x93, 90, 127}}));
    EXPECT_TRUE(rig.midi().empty()) << "its expression goes nowhere";
}

TEST(NoteToMpe, WrappedMidiIsRechannelledSystemMessagesAreNot)
{
    MpeRig rig;
    (void)rig.midi();
    // The constructor takes no MIDI word, so the message is filled in afterwards.
    auto wrapped = [](int32_t time, int32_t channel, uint32_t word) {
        NoteEvent e(time, channel, 0, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
        e.midiMessage = word;
        return e;
    };
    EXPECT_EQ(rig.midi([&] {
        pushNote(rig.notes, wrapped(at(5), 3, 0x4007B9)); // CC 7 = 64 on channel 9, from source 3
        // A system message: the low four bits of 0xF8 are part of the message, and writing source
        // channel 3 into them would turn it into another one.
        pushNote(rig.notes, wrapped(at(6), 3, 0xF8));
        // The empty event produces no output, hence two messages from three events.
        pushNote(rig.notes, NoteEvent::makeEmpty());
    }),
              (std::vector<Midi>{{5, 0xB3, 7, 64}, {6, 0xF8, 0, 0}}));
}

TEST(NoteToMpe, OutputIsGroupedBySourceChannelInTimeOrder)
{
    MpeRig rig;
    (void)rig.midi();
    // Source 0 is handled first, so its notes take channels 1 and 2. Key 60 from source 4 then
    // gets channel 4, and key 62, finding 4 taken, gets the lowest free one, 3. Frames therefore
    // rise within a source but not over the whole list: 1, 3, 0, 9.
    EXPECT_EQ(rig.midi([&] {
        pushNote(rig.notes, noteOn(at(0), 60, 1.0f, 4));
        pushNote(rig.notes, noteOn(at(1), 61, 1.0f, 0));
        pushNote(rig.notes, noteOn(at(9), 62, 1.0f, 4));
        pushNote(rig.notes, noteOn(at(3), 63, 1.0f, 0));
    }),
              (std::vector<Midi>{{1, 0x91, 61, 127}, {3, 0x92, 63, 127}, {0, 0x94, 60, 127}, {9, 0x93, 62, 127}}));
}

TEST(NoteToMpe, AFramesWorthOfNotesLosesNoNoteOff)
{
    MpeRig rig;
    (void)rig.midi();
    const std::vector<Midi> out = rig.midi([&] {
        // 300 note events at a single frame. Keys wrap at 128, so keys 0 to 21 are played twice,
        // each time after their earlier note-off.
        for (int i = 0; i < 150; ++i) {
            pushNote(rig.notes, noteOn(at(0), i % 128, 1.0f, 2));
            pushNote(rig.notes, noteOff(at(0), i % 128, 0.0f, 2));
        }
    });
    int32_t ons = 0;
    int32_t offs = 0;
    for (const Midi& m : out) {
        // The channel bits are masked out, and other channel messages between the notes are not
        // counted.
        ons += (m.status & 0xF0) == 0x90;
        offs += (m.status & 0xF0) == 0x80;
    }
    EXPECT_EQ(ons, 150);
    EXPECT_EQ(offs, 150);
    EXPECT_EQ(out.back().status & 0xF0, 0x80u) << "the last note-off comes last";
    // -1 marks a free channel; a lost note-off would leave a key here.
    for (int32_t c = 1; c <= 15; ++c)
        EXPECT_EQ(rig.mpe().keyOnChannel(c), -1) << "nothing left held on " << c;
}

TEST(NoteToMpe, VelocitiesMapOntoOneToOneHundredTwentySeven)
{
    // One table serves note-on and note-off. Results stay within 1 to 127: -1.0 and a NaN end at
    // the bottom, 30.0 at the top.
    struct Case {
        float value;
        uint32_t velocity;
    };
    MpeRig rig;
    (void)rig.midi();
    int key = 0;
    for (const Case c : {Case{1.0f, 127}, Case{0.5f, 64}, Case{0.0f, 1}, Case{-1.0f, 1}, Case{30.0f, 127},
                         Case{std::numeric_limits<float>::quiet_NaN(), 1}}) {
        const std::vector<Midi> out = rig.midi([&] {
            pushNote(rig.notes, noteOn(at(0), key, c.value, 9));
            pushNote(rig.notes, noteOff(at(1), key, c.value, 9));
        });
        std::vector<uint32_t> velocities;
        // Looks at note-on and note-off on channel 9 alone. From the second note on, the reused
        // channel also gets its bend, controllers and pressure again, and those are skipped.
        for (const Midi& m : out)
            if (m.status == 0x99 || m.status == 0x89)
                velocities.push_back(m.data2);
        EXPECT_EQ(velocities, (std::vector<uint32_t>{c.velocity, c.velocity})) << c.value;
        ++key;
    }
}

TEST(NoteToMpe, DisabledOrUnconnectedEnablePassesTheInputThrough)
{
    // Enable is either unconnected or connected and false; both must behave alike.
    for (bool connectEnable : {false, true}) {
        MpeRig rig(false, false, connectEnable);
        const NoteEvent in[] = {noteOn(at(3), 60, 0.7f, 0),
                                noteExpression(at(4), NoteEvent::VOLUME_EXPRESSION, 60, 2.0f),
                                noteOff(at(9), 60, 0.1f, 0)};
        // Uses block() and not midi(), because the events come out as the notes they were and
        // midi() expects wrapped MIDI.
        const std::vector<NoteEvent> out = rig.block([&] {
            for (const NoteEvent& e : in)
                pushNote(rig.notes, e);
        });
        // Exactly three events also shows that no configuration was written.
        ASSERT_EQ(out.size(), 3u);
        // Whole records are compared, so times, channels and unscaled values such as the 2.0
        // volume must survive. The record is packed, so there are no padding bytes that could
        // differ.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(std::memcmp(&out[i], &in[i], sizeof(NoteEvent)), 0) << i;
    }
}

TEST(NoteToMpe, PortQueriesAnswerTheirTypesAndRefuseOtherIndexes)
{
    MpeRig rig;
    EXPECT_EQ(rig.node.getNodeInportCount(), 3u);
    EXPECT_EQ(rig.node.getNodeInportType(0), 12u);
    EXPECT_EQ(rig.node.getNodeInportType(1), 25u);
    EXPECT_EQ(rig.node.getNodeInportType(2), 24u);
    (void)engine::drainProcessorReports();
    std::vector<std::string> lines;
    // 29 is the answer for an index that does not exist, for inports and outports alike. The
    // inport query also leaves a report, which is why older reports are drained just before.
    EXPECT_EQ(rig.node.getNodeInportType(3), 29u);
    engine::processorReports().drain([&](const base::core::String& line) { lines.push_back(line.toStdString()); });
    // One bad query gives exactly one line, and the ASSERT keeps lines[0] within bounds.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Illegal state: Unknown port index 3");
    EXPECT_EQ(rig.node.getNodeOutportType(0), 12u);
    EXPECT_EQ(rig.node.getNodeOutportType(1), 29u);
    EXPECT_NE(rig.node.getOutport(0), nullptr);
    EXPECT_EQ(rig.node.getOutport(1), nullptr);
}

} // namespace
