// MIDI words to note events, the expression repeats, and the held-key merge.
#include "engine/processors/NoteWriters.h"
#include "engine/processors/tests/NoteRecords.h"

#include "engine/graph/EventStorageReserve.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace engine;
using namespace note_records;

// Feeds raw MIDI words or single expressions to a writer and compares the note events it puts into
// an output buffer with hand-built lists. Immediate events appear in the buffer at once. The
// delayed repeat of an expression waits in a ring inside the writer until a later write, a block
// end or a flush brings it out. Held keys, channel values and pending repeats live on between
// calls, so the order of sends matters within a test and each test builds its own writer.
constexpr uint32_t midi(uint32_t status, uint32_t data1, uint32_t data2, uint32_t kind = 0)
{
    return status | data1 << 8 | data2 << 16 | kind << 24;
}

// A 14-bit value w in an extension-kind word.
constexpr uint32_t extension(uint32_t kind, uint32_t w, uint32_t status = 0xf0)
{
    // The low seven bits go into the first data byte and the rest into the second: 0x2000 becomes
    // 0 and 64, 16383 becomes 127 and 127.
    return midi(status, w & 127, w >> 7, kind);
}

// The writer's velocity of a data byte.
float vel(int32_t data2) { return std::clamp(static_cast<float>(data2 - 1) * 0.007936508f, 0.0f, 1.0f); }

// The writer is given the address of out, so a rig must stay where it was built. The 64 is a
// starting size and no limit: the full-ring test takes 512 events from one buffer.
struct WriterRig {
    EventBuffer<NoteEvent> out{64};
    NoteMidiWriter writer;

    WriterRig()
    {
        EventStorageReserve::shared().refill();
        writer.writer().setOutput(&out);
        writer.writer().setRepeatDelay(960); // 20 ms at 48 kHz
    }
    std::vector<Note> take()
    {
        // Reads before clearing, so each call returns just the events since the last one. Repeats
        // still pending in the writer are untouched.
        std::vector<Note> notes = read(out);
        out.clear();
        return notes;
    }
    // Times count 1/256 of a frame: 256 is frame 1, and 10 * 256 is frame 10.
    void send(int32_t time, uint32_t word) { writer.writeNoteEvents(MidiEvent{time, word}); }
};

TEST(NoteMidiWriter, DecodesNoteMessages)
{
    struct Row {
        const char* what;
        std::vector<MidiEvent> in;
        std::vector<Note> out;
    };
    // The channel is the low nibble of the status, so 0xb2 gives channel 2. When a held key sounds
    // again, its release comes first at the same time and carries the velocity of the new note,
    // here 64 and not 127.
    const Row rows[] = {
        {"velocity 127 is 1.0", {{0, midi(0x90, 60, 127)}}, {on(0, 0, 60, 1.0f)}},
        {"velocity 1 is 0.0", {{0, midi(0x93, 60, 1)}}, {on(0, 3, 60, 0.0f)}},
        {"0x90 with velocity 0 is a note-off",
         {{0, midi(0x90, 60, 64)}, {256, midi(0x90, 60, 0)}},
         {on(0, 0, 60, vel(64)), off(256, 0, 60, 0.0f)}},
        {"0x80 releases a held key only", {{0, midi(0x80, 60, 64)}}, {}},
        {"a held key is released before it sounds again",
         {{0, midi(0x9f, 10, 127)}, {9, midi(0x9f, 10, 64)}},
         {on(0, 15, 10, 1.0f), off(9, 15, 10, vel(64)), on(9, 15, 10, vel(64))}},
        {"controllers, programs, channel pressure and bends are wrapped",
         {{1, midi(0xb2, 7, 100)}, {2, midi(0xc2, 5, 0)}, {3, midi(0xd2, 9, 0)}, {4, midi(0xe2, 0, 64)}},
         {wrapped(1, 2, midi(0xb2, 7, 100)), wrapped(2, 2, midi(0xc2, 5, 0)), wrapped(3, 2, midi(0xd2, 9, 0)),
          wrapped(4, 2, midi(0xe2, 0, 64))}},
        {"system messages give nothing", {{0, midi(0xf8, 0, 0)}, {0, midi(0xf0, 1, 2)}}, {}},
        {"an unknown extension kind gives nothing",
         {{0, midi(0x90, 60, 100)}, {1, extension(2, 100)}},
         {on(0, 0, 60, vel(100))}},
        {"keys above 127 are dropped; wrapped MIDI passes as it is",
         {{0, midi(0x90, 200, 100)}, {1, midi(0x80, 200, 0)}, {2, midi(0xa0, 200, 10)}, {3, midi(0xb0, 200, 1)}},
         {wrapped(3, 0, midi(0xb0, 200, 1))}},
    };
    for (const Row& row : rows) {
        // A fresh rig for each row, since a key left held by one row would add a release to the
        // next.
        WriterRig rig;
        for (const MidiEvent& e : row.in)
            rig.writer.writeNoteEvents(e);
        EXPECT_EQ(rig.take(), row.out) << row.what;
        // None of these messages is an expression, so no repeat may be left waiting.
        EXPECT_EQ(rig.writer.writer().pendingCount(), 0) << row.what;
    }
}

// Masking 255 to seven bits would give 127, so the second send would retrigger the held key and
// the third would release it. Both must be dropped before the held set is touched.
TEST(NoteMidiWriter, AKeyAbove127LeavesTheHeldKeysUnchanged)
{
    WriterRig rig;
    rig.send(0, midi(0x9f, 127, 100));
    rig.send(1, midi(0x9f, 255, 100));
    rig.send(2, midi(0x8f, 255, 100));
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(rig.writer.held().words[i], 0u) << "word " << i;
    // Each channel takes two words of 64 keys: channel 15, key 127 is word 15 * 2 + 1 = 31, bit
    // 127 - 64 = 63.
    EXPECT_EQ(rig.writer.held().words[31], uint64_t{1} << 63);
}

TEST(NoteMidiWriter, ChannelPitchFollowsHeldKeysAndLaterNoteOns)
{
    WriterRig rig;
    rig.send(0, midi(0x91, 60, 127));
    rig.take();
    // The 14-bit pitch is signed and counts 1/128: 0x2000 is -8192, so -64.0, and 0x3fff is -1, so
    // -1/128.
    rig.send(256, extension(1, 0x2000, 0xf1));
    // An extension word of status 0xF0 .. 0xFF addresses channel 0: key 60
    // of channel 1 is not held there.
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.writer.channelPitch(0), -64.0f);
    // The stored pitch follows the note-on at the same time with ramp 0, so the note starts at its
    // pitch and does not glide there.
    rig.send(512, midi(0x90, 62, 127));
    EXPECT_EQ(rig.take(), (std::vector<Note>{on(512, 0, 62, 1.0f),
                                             expression(512, NoteEvent::TUNING_EXPRESSION, 0, 62, -64.0f, 0)}));
    // A change under a held note goes out at once with the repeat delay, 960 frames, as its ramp.
    rig.send(600, extension(1, 0x2000 + 0x1fff));
    EXPECT_EQ(rig.take(),
              (std::vector<Note>{expression(600, NoteEvent::TUNING_EXPRESSION, 0, 62, -1.0f / 128.0f, 960)}));
}

TEST(NoteMidiWriter, TimbreAndPressureExtensions)
{
    WriterRig rig;
    rig.send(0, midi(0x90, 40, 127));
    rig.send(0, midi(0x90, 41, 127));
    rig.take();
    // Timbre is centred on 8192, (w - 8192) / 8192, so 0 gives -1.0. Each held key of the channel
    // gets its own event, in ascending key order.
    rig.send(10, extension(4, 0));
    rig.send(20, extension(5, 16383));
    // 16383 * 16385 is 268435455, one short of 2^28, so the largest word comes to 1.0 within float
    // rounding.
    const float full = 16383.0f * 16385.0f / 268435456.0f;
    EXPECT_EQ(rig.take(), (std::vector<Note>{expression(10, NoteEvent::TIMBRE_EXPRESSION, 0, 40, -1.0f, 960),
                                             expression(10, NoteEvent::TIMBRE_EXPRESSION, 0, 41, -1.0f, 960),
                                             expression(20, NoteEvent::PRESSURE_EXPRESSION, 0, 40, full, 960),
                                             expression(20, NoteEvent::PRESSURE_EXPRESSION, 0, 41, full, 960)}));
    EXPECT_EQ(rig.writer.channelExpression(0), -1.0f);
    EXPECT_NEAR(rig.writer.channelPressure(0), 1.0f, 1e-6f);
    // A new note gets the channel's timbre at once, not its pressure.
    rig.send(30, midi(0x90, 42, 127));
    EXPECT_EQ(rig.take(),
              (std::vector<Note>{on(30, 0, 42, 1.0f), expression(30, NoteEvent::TIMBRE_EXPRESSION, 0, 42, -1.0f, 0)}));
}

TEST(NoteMidiWriter, KeyPressureReachesTheNoteOfItsChannel)
{
    WriterRig rig;
    rig.send(0, midi(0x93, 60, 127));
    rig.send(0, midi(0x95, 61, 127));
    rig.take();
    rig.send(100, midi(0xa3, 60, 127));
    rig.send(101, midi(0xa3, 61, 127)); // 61 is held on channel 5 only
    // The factor is 1/127 rounded slightly up, hence the cap at 1.
    const float pressure = std::min(127.0f * 0.007874016f, 1.0f);
    EXPECT_EQ(rig.take(), (std::vector<Note>{expression(100, NoteEvent::PRESSURE_EXPRESSION, 3, 60, pressure, 960)}));
    // The value is stored by key alone: the message on channel 3 sets it although key 61 sounds on
    // channel 5.
    EXPECT_FLOAT_EQ(rig.writer.keyPressure(61), 1.0f) << "stored even when nothing holds it there";
}

TEST(NoteEventWriter, ANewerExpressionCancelsTheOlderRepeat)
{
    // Two expressions of one type and key 5 ms apart at 48 kHz, blocks of
    // 256: the first repeat (due at frame 970) is cancelled, the second's
    // comes 20 ms after it (frame 1210: block 4, frame 186) with ramp 0.
    WriterRig rig;
    rig.send(0, midi(0x90, 60, 127));
    rig.take();
    std::vector<std::vector<Note>> blocks;
    for (int block = 0; block < 6; ++block) {
        if (block == 0) {
            // Both times are relative to block 0 and lie before its end is announced below.
            rig.send(10 * 256, extension(5, 8192));
            rig.send(250 * 256, extension(5, 16383));
        }
        // Ending a block sends the repeats that fall inside it and moves the time base on by 256
        // frames, so take must come after it to see them in their own block.
        rig.writer.writer().endBlock(256);
        blocks.push_back(rig.take());
    }
    const float half = 8192.0f * 16385.0f / 268435456.0f;
    const float full = 16383.0f * 16385.0f / 268435456.0f;
    EXPECT_EQ(blocks[0], (std::vector<Note>{expression(10 * 256, NoteEvent::PRESSURE_EXPRESSION, 0, 60, half, 960),
                                            expression(250 * 256, NoteEvent::PRESSURE_EXPRESSION, 0, 60, full, 960)}));
    // Block 3 is the telling one: the first repeat would have come there, at frame 970 - 768 =
    // 202.
    for (int block : {1, 2, 3, 5})
        EXPECT_TRUE(blocks[static_cast<size_t>(block)].empty()) << "block " << block;
    EXPECT_EQ(blocks[4], (std::vector<Note>{expression(186 * 256, NoteEvent::PRESSURE_EXPRESSION, 0, 60, full, 0)}));
}

TEST(NoteEventWriter, RepeatsDropTheirFractionAndOtherTypesStayPending)
{
    EventStorageReserve::shared().refill();
    EventBuffer<NoteEvent> out(64);
    NoteEventWriter writer;
    writer.setOutput(&out);
    writer.setRepeatDelay(100);
    // The 77/256 of a frame is lost in the repeat: frame 10 plus the delay of 100 is due at
    // exactly 110 * 256.
    writer.writeExpression(10 * 256 + 77, NoteEvent::PAN_EXPRESSION, 2, 5, 0.25f, false);
    writer.writeExpression(20 * 256, NoteEvent::TIMBRE_EXPRESSION, 2, 5, 3.0f, false);
    // With true as its last argument an expression queues no repeat, so three writes leave two
    // pending.
    writer.writeExpression(30 * 256, NoteEvent::PAN_EXPRESSION, 7, 6, -0.5f, true);
    EXPECT_EQ(writer.pendingCount(), 2);
    out.clear();
    // The bound is exclusive: 111 lets out the repeat due at frame 110 and keeps the timbre repeat
    // due at 120.
    writer.flushPendingBefore(111);
    EXPECT_EQ(read(out), (std::vector<Note>{expression(110 * 256, NoteEvent::PAN_EXPRESSION, 2, 5, 0.25f, 0)}));
    EXPECT_EQ(writer.pendingCount(), 1);
}

TEST(NoteEventWriter, CancellingIgnoresTheChannelAndNeverReachesAnotherRepeat)
{
    EventStorageReserve::shared().refill();
    EventBuffer<NoteEvent> out(64);
    NoteEventWriter writer;
    writer.setOutput(&out);
    writer.setRepeatDelay(1);
    // Key 5's repeat is sent and its ring slot reused 256 writes later by
    // key 99's; a new expression of key 5 then cancels nothing but its own.
    writer.writeExpression(0, NoteEvent::PAN_EXPRESSION, 2, 5, 0.5f, false);
    // With a delay of one frame, repeats leave as later writes come in, so these 255 writes do not
    // fill the ring. The last one, frame 255 with key 10 + 55 = 65, is due at 256 and is still
    // pending when the writes of frame 256 arrive.
    for (int32_t frame = 1; frame < 256; ++frame)
        writer.writeExpression(frame * 256, NoteEvent::TUNING_EXPRESSION, 0, 10 + frame % 100, 1.0f, false);
    writer.writeExpression(256 * 256, NoteEvent::VOLUME_EXPRESSION, 0, 99, 2.0f, false);
    writer.writeExpression(256 * 256, NoteEvent::PAN_EXPRESSION, 9, 5, -0.5f, false);
    writer.writeExpression(256 * 256 + 10, NoteEvent::PAN_EXPRESSION, 3, 5, 0.25f, false);
    out.clear();
    writer.flushPendingBefore(1000);
    EXPECT_EQ(read(out), (std::vector<Note>{expression(256 * 256, NoteEvent::TUNING_EXPRESSION, 0, 65, 1.0f, 0),
                                            expression(257 * 256, NoteEvent::VOLUME_EXPRESSION, 0, 99, 2.0f, 0),
                                            expression(257 * 256, NoteEvent::PAN_EXPRESSION, 3, 5, 0.25f, 0)}))
        << "key 5's repeat on channel 9 is cancelled by the one on channel 3";
}

TEST(NoteEventWriter, AFullRingDropsTheNewRepeatAndCountsIt)
{
    // 128 held keys, then pitch, timbre and pressure for all of them: 384
    // repeats for a ring of 255. The first 255 come back intact, in order.
    WriterRig rig;
    for (uint32_t key = 0; key < 128; ++key)
        rig.send(0, midi(0x90, key, 127));
    // Each word makes one immediate event and asks for one repeat per held key.
    rig.send(256, extension(1, 100));
    rig.send(256, extension(4, 200));
    rig.send(256, extension(5, 300));
    EXPECT_EQ(rig.take().size(), 128u + 384u) << "every immediate event is written";
    // The 255 places go to 128 pitch repeats and 127 timbre repeats. One timbre and 128 pressure
    // repeats find no room, which makes 129.
    EXPECT_EQ(rig.writer.writer().pendingCount(), 255);
    EXPECT_EQ(rig.writer.writer().droppedRepeats(), 129u);
    // All are due at frame 1 + 960 = 961, well before this bound.
    rig.writer.writer().flushPendingBefore(4096);
    const std::vector<Note> repeats = rig.take();
    ASSERT_EQ(repeats.size(), 255u);
    for (size_t i = 0; i < repeats.size(); ++i) {
        const int32_t type = i < 128 ? NoteEvent::TUNING_EXPRESSION : NoteEvent::TIMBRE_EXPRESSION;
        const float value = i < 128 ? 100.0f / 128.0f : (200.0f - 8192.0f) / 8192.0f;
        EXPECT_EQ(repeats[i], expression(961 * 256, type, 0, static_cast<int32_t>(i % 128), value, 0)) << i;
    }
}

// The pitch word sets a channel value and queues a repeat for the held key, so the reset has
// something of each kind to clear.
TEST(NoteMidiWriter, ResetForgetsHeldKeysValuesAndRepeats)
{
    WriterRig rig;
    rig.send(0, midi(0x90, 60, 127));
    rig.send(0, extension(1, 100));
    rig.writer.reset();
    EXPECT_FALSE(rig.writer.held().any());
    EXPECT_EQ(rig.writer.channelPitch(0), 0.0f);
    EXPECT_EQ(rig.writer.writer().pendingCount(), 0);
    EXPECT_EQ(rig.writer.writer().output(), &rig.out) << "the output stays";
}

TEST(MergeHeldNotes, IsTheUnionOverChannels)
{
    HeldNoteSet held;
    held.add(0, 1);
    held.add(15, 1);
    held.add(7, 64);
    held.add(3, 127);
    // Key 1, held on two channels, gives one bit. Keys from 64 go to the second word, counted from
    // zero: 64 is bit 0 and 127 is bit 63.
    const std::array<uint64_t, 2> keys = mergeHeldNotes(held);
    EXPECT_EQ(keys[0], uint64_t{1} << 1);
    EXPECT_EQ(keys[1], uint64_t{1} | uint64_t{1} << 63);
}

} // namespace
