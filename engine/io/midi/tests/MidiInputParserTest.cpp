/*
 * Feeds packed messages straight into the handlers of MidiInput, without a system port, and checks
 * where the parser sends each one. Clock and transport messages go to the clock rings. Other
 * messages pass forwarding, the note inputs and the listeners, and what none of them takes ends in
 * the incoming queue. Note input rings are looked up by id outside the parser and keep their drop
 * counts between tests, so those counts are compared with a value read beforehand. Note inputs and
 * forwarding are changed under midiInputLock.
 */
#include "MidiTestSupport.h"

#include <atomic>
#include <thread>

namespace {

using namespace MidiSystem;
using base::core::SpinLockGuard;
using base::core::String;
using miditest::drain;
using miditest::Record;
using miditest::takeIncoming;

constexpr int32_t kDevice = 3;
// The first number masks the status and the second is what must remain: 0x9F & 0xE0 is 0x80 and
// matches, 0xA0 & 0xE0 is 0xA0 and does not.
constexpr NoteInputFilter kAllNotes{0xE0, 0x80}; // statuses 0x80-0x9F
// A mask of 0 leaves 0 of any status, so this filter matches every message offered to the note
// input.
constexpr NoteInputFilter kEverything{0, 0};

// Notes each event it is offered and gives the same answer each time: true takes the message,
// false lets it go on.
struct Listener final : MidiEventProcessor {
    explicit Listener(bool takes_) : takes(takes_) {}
    bool processMidiEvent(const engine::MidiEvent& event, uint64_t time) override
    {
        // The event has a time of its own beside the time argument; both are kept, since the tests
        // expect 0 in the first and the message's time in the second.
        seen.push_back({event.time, event.message, time});
        return takes;
    }
    struct Seen {
        int32_t sampleTime;
        uint32_t message;
        uint64_t time;
    };
    bool takes;
    std::vector<Seen> seen;
};

class Parser : public miditest::MidiTest {
protected:
    // Sets the note input up completely before it joins the parser. The parser then owns it, and
    // the returned reference is good until the note input is removed.
    NoteInput& addNoteInput(int32_t id, std::vector<NoteInputFilter> filters, bool consumes = true)
    {
        auto input = std::make_unique<NoteInput>(id);
        input->filters = std::move(filters);
        input->consumes = consumes;
        // Held for the adding alone and released on return, before the test sends a message.
        SpinLockGuard lock(midiInputLock());
        return parser().addNoteInput(std::move(input));
    }

    void handle(uint32_t message, uint64_t time = 1000) { MidiInput::handleShortMessage(parser(), message, time); }

    // Reading empties the ring, so a second call shows what came in between. The id must have a
    // ring, because the pointer is used unchecked.
    static std::vector<uint32_t> ring(int32_t id)
    {
        std::vector<uint32_t> messages;
        for (const NoteInputEntry& e : drain(*getNoteInputRing(id)))
            messages.push_back(e.message);
        return messages;
    }

    static Record record(int32_t kind, uint32_t message) { return {kind, kDevice, message, {}, 0}; }

    MidiInputParser& parser() { return mInput.getParser(); }
    MidiClockRings& rings() { return parser().getClockRings(); }

    // A dummy input, so no port is needed. It owns the parser under test and gives it the index
    // kDevice, which the expected records carry.
    DummyMidiInput mInput{String("Script"), kDevice};
};

TEST_F(Parser, ANoteOnWithVelocityZeroIsANoteOff)
{
    NoteInput& notes = addNoteInput(5, {kAllNotes});
    // Status 0x91 in the low byte, then key 0x3C, which is 60, then velocity 0x40.
    handle(0x403C91);
    EXPECT_TRUE(notes.isKeyHeld(60));
    handle(0x003C91);
    EXPECT_FALSE(notes.isKeyHeld(60));
    // The ring gets the message as it came: velocity 0 releases the key but is not rewritten into
    // a 0x81 message.
    EXPECT_EQ(ring(5), (std::vector<uint32_t>{0x403C91, 0x003C91}));
    EXPECT_TRUE(takeIncoming().empty()) << "consumed by the note input";

    // Forwarded as note events.
    {
        // The note input has to go first, or it would go on consuming the notes. Forwarding is
        // then set for channel 1 and key 60 alone.
        SpinLockGuard lock(midiInputLock());
        parser().removeNoteInput(5);
        parser().setNoteForwarding(1, 60, true);
    }
    handle(0x403C91);
    handle(0x003C91);
    handle(0x403C81);
    handle(0x403D91); // another key: not forwarded
    EXPECT_EQ(
        takeIncoming(),
        (std::vector<Record>{record(SysexMessage::NOTE_ON, 0x403C91), record(SysexMessage::NOTE_OFF, 0x003C91),
                             record(SysexMessage::NOTE_OFF, 0x403C81), record(SysexMessage::SHORT_MESSAGE, 0x403D91)}));
}

TEST_F(Parser, SongPositionIsWrittenAndStillOfferedOn)
{
    // Does not consume, so the message can travel past the note input to the listener and the
    // queue.
    NoteInput& all = addNoteInput(7, {kEverything}, false);
    Listener listener(false);
    parser().addListener(&listener);
    // The position comes low seven bits first: 0x10 and 0x02 give 2 * 128 + 16 = 272.
    handle(0x0210F2, 4242);

    const auto transport = drain(rings().transport);
    ASSERT_EQ(transport.size(), 1u);
    EXPECT_EQ(transport[0].kind, MidiClockEntry::SONG_POSITION);
    EXPECT_EQ(transport[0].value, 272);
    EXPECT_EQ(transport[0].time, 4242u);
    EXPECT_EQ(rings().lastTime.load(), 4242u);
    EXPECT_EQ(ring(7), std::vector<uint32_t>{0x0210F2}) << all.id;
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(listener.seen[0].message, 0x0210F2u);
    EXPECT_EQ(listener.seen[0].sampleTime, 0);
    EXPECT_EQ(listener.seen[0].time, 4242u);
    EXPECT_EQ(takeIncoming(), std::vector<Record>{record(SysexMessage::SHORT_MESSAGE, 0x0210F2)});
    // The parser holds a plain pointer to the listener on this stack, so it is taken out before
    // the test ends.
    parser().removeListener(&listener);
}

TEST_F(Parser, ClockAndTransportBytesLandInTheirRingsByEitherRoad)
{
    // One message and the handler it goes in by, with the entry kind expected in each ring and
    // whether it reaches the incoming queue.
    struct Row {
        uint32_t message;
        bool realtimeHandler;
        int32_t clockKind;     // -1: not in the clock ring
        int32_t transportKind; // -1: not in the transport ring
        bool passedOn;
    };
    const Row rows[] = {
        {0xF8, false, MidiClockEntry::CLOCK, -1, false},
        {0xFA, false, -1, MidiClockEntry::START, false},
        {0xFB, false, -1, MidiClockEntry::CONTINUE, false},
        {0xFC, false, -1, MidiClockEntry::STOP, false},
        {0x0001F8, false, -1, -1, true}, // data bytes: an ordinary message
        {0xF8, true, MidiClockEntry::CLOCK, -1, false},
        {0xFC, true, -1, MidiClockEntry::STOP, false},
        {0xFE, true, -1, -1, false}, // not a clock byte: nothing at all
    };
    // Each row gets a time of its own, so an entry left over from an earlier row would not match.
    uint64_t time = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        ++time;
        if (row.realtimeHandler)
            MidiInput::handleRealtimeMessage(parser(), row.message, time);
        else
            handle(row.message, time);
        // Draining both rings in each row makes the sizes below count this row's entries alone.
        const auto clock = drain(rings().clock);
        const auto transport = drain(rings().transport);
        ASSERT_EQ(clock.size(), row.clockKind < 0 ? 0u : 1u);
        ASSERT_EQ(transport.size(), row.transportKind < 0 ? 0u : 1u);
        if (row.clockKind >= 0) {
            EXPECT_EQ(clock[0].kind, row.clockKind);
        }
        if (row.transportKind >= 0) {
            EXPECT_EQ(transport[0].kind, row.transportKind);
        }
        for (const auto& e : clock)
            EXPECT_EQ(e.time, time);
        EXPECT_EQ(takeIncoming().size(), row.passedOn ? 1u : 0u);
    }
}

TEST_F(Parser, ForwardAllSendsNotesAndControllersAsTheyAreAndCallsNoListener)
{
    // It would take whatever it is offered, so a message found in the queue shows that it was not
    // asked.
    Listener listener(true);
    parser().addListener(&listener);
    addNoteInput(1, {{0xFF, 0x90}});        // note-ons on channel 0: consumes
    addNoteInput(2, {{0xFF, 0x91}}, false); // channel 1: does not consume
    {
        SpinLockGuard lock(midiInputLock());
        parser().setControllerForwarding(0, 7, true);
    }
    // From here the first matching note input decides: if it consumes, the note goes out as a note
    // event, otherwise as a raw message. Without forward-all, one matching note input that does
    // not consume is enough to let a message on.
    setForwardAll(true);
    handle(0x4007B0); // forwarded controller: raw all the same
    handle(0x403C90); // first matching note input consumes: a note event
    handle(0x403C91); // its first match does not consume: raw
    handle(0x403C92); // no match: raw
    handle(0x0040E0); // not a note or controller: note inputs, then raw
    EXPECT_EQ(takeIncoming(), (std::vector<Record>{record(SysexMessage::SHORT_MESSAGE, 0x4007B0),
                                                   record(SysexMessage::NOTE_ON, 0x403C90),
                                                   record(SysexMessage::SHORT_MESSAGE, 0x403C91),
                                                   record(SysexMessage::SHORT_MESSAGE, 0x403C92),
                                                   record(SysexMessage::SHORT_MESSAGE, 0x0040E0)}));
    EXPECT_TRUE(listener.seen.empty());
    EXPECT_TRUE(ring(1).empty()) << "forwarded notes reach no note input";

    // The same controller as before now leaves as a CONTROLLER record, because the forwarding set
    // for channel 0 and controller 7 counts again.
    setForwardAll(false);
    handle(0x4007B0);
    EXPECT_EQ(takeIncoming(), std::vector<Record>{record(SysexMessage::CONTROLLER, 0x4007B0)});
    handle(0x4008B0); // not forwarded: the listener takes it
    EXPECT_TRUE(takeIncoming().empty());
    EXPECT_EQ(listener.seen.size(), 1u);
    parser().removeListener(&listener);
}

// transformNoteInputMessage row by row: a note input set up by the row, a
// message in, the message out (nothing: dropped).
TEST_F(Parser, NoteInputsTranslateKeysVelocitiesPressureAndMpe)
{
    // Key 60 maps to -1, which drops the message; other keys go up by 12 and wrap at 128. Key 0x3D
    // is 61 and becomes 73, or 0x49, as the rows expect.
    const auto keyTable = [](NoteInput& n) {
        n.keyTable = std::make_unique<int8_t[]>(128);
        for (int k = 0; k < 128; ++k)
            n.keyTable[k] = static_cast<int8_t>(k == 60 ? -1 : (k + 12) & 0x7F);
    };
    // Halves the velocity, except that 127 gives -1, which is written as the byte 0xFF.
    const auto velocityTable = [](NoteInput& n) {
        n.velocityTable = std::make_unique<int8_t[]>(128);
        for (int v = 0; v < 128; ++v)
            n.velocityTable[v] = static_cast<int8_t>(v / 2);
        n.velocityTable[127] = -1; // all eight bits are used
    };
    const auto mpe = [](int32_t master) { return [master](NoteInput& n) { n.mpeMasterChannel = master; }; };
    // Set for channel 2. The code 0x1B counts as 0xB, so status 0xA2 becomes 0xAB, and the
    // parameter -3 lands in the top byte as 0xFD.
    const auto polyPressure = [](NoteInput& n) {
        n.polyPressureCodes[2] = 0x1B; // only the low four bits count
        n.polyPressureParameters[2] = -3;
    };
    struct Row {
        const char* what;
        std::function<void(NoteInput&)> setUp;
        uint32_t in;
        std::optional<uint32_t> out;
    };
    // MPE rows put a type in the top byte (1 bend, 5 pressure) and the channel in the low byte. A
    // bend travels as a signed 14-bit value in two groups of seven bits, here scaled to three
    // quarters: the top, 8191, becomes 6143, which is 0x2F and 0x7F; the bottom, -8192, becomes
    // -6144, which wraps to 10240 and splits into 0x50 and 0x00.
    const std::vector<Row> rows = {
        {"plain: all 32 bits kept", [](NoteInput&) {}, 0xAB403C90, 0xAB403C90},
        {"key table: a system message is kept", keyTable, 0xAB0210F2, 0xAB0210F2},
        {"key table moves the key, clears the top byte", keyTable, 0xAB403D95, 0x404995},
        {"key table -1 drops", keyTable, 0x403C90, std::nullopt},
        {"key table on poly pressure", keyTable, 0x203DA1, 0x2049A1},
        {"velocity table on a note-on", velocityTable, 0x7F3C90, 0xFF3C90},
        {"velocity table leaves a note-off", velocityTable, 0x7F3C80, 0x7F3C80},
        {"poly pressure code and parameter", polyPressure, 0x203CA2, 0xFD203CAB},
        {"poly pressure without a code", polyPressure, 0x203CA3, 0x203CA3},
        {"MPE lower zone: centre bend", mpe(0), 0x4000E2, 0x01000002},
        {"MPE lower zone: top bend", mpe(0), 0x7F7FE2, 0x012F7F02},
        {"MPE lower zone: bottom bend", mpe(0), 0x0000E2, 0x01500002},
        {"MPE master channel: bend unchanged", mpe(0), 0x7F7FE0, 0x7F7FE0},
        {"MPE upper zone: member channel 14", mpe(15), 0x4000EE, 0x0100000E},
        {"MPE upper zone: master channel 15", mpe(15), 0x7F7FEF, 0x7F7FEF},
        {"MPE channel pressure", mpe(0), 0x0045D3, 0x05450003},
        {"MPE other controller", mpe(0), 0x1001B3, 0x1001B3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new note input for each row, so that no table or setting carries over. It belongs to
        // no parser, so no lock is needed.
        NoteInput input(0);
        row.setUp(input);
        EXPECT_EQ(transformNoteInputMessage(input, row.in), row.out);
    }

    // Timbre: controller 106 keeps its low byte for controller 74.
    NoteInput input(0);
    input.mpeMasterChannel = 0;
    // Controller 0x6A is 106. It passes unchanged, but its value 0x33 is remembered and becomes
    // the low part when controller 0x4A, which is 74, arrives on the same channel: 0x55 and 0x33
    // give 0x04553303. Channel 4 has nothing remembered and gets 0.
    EXPECT_EQ(transformNoteInputMessage(input, 0x336AB3), 0x336AB3u);
    EXPECT_EQ(transformNoteInputMessage(input, 0x554AB3), 0x04553303u);
    EXPECT_EQ(transformNoteInputMessage(input, 0x554AB4), 0x04550004u) << "per channel";

    // A wide range wraps as int32 arithmetic would, without undefined behaviour.
    input.pitchBendRange = 1 << 20;
    // Scaling by 1 << 20 takes 8191 far past the range of int32. The test asks for a result and
    // leaves its value open.
    EXPECT_TRUE(transformNoteInputMessage(input, 0x7F7FE2).has_value());
}

TEST_F(Parser, AKeyTableDropsANoteInOneNoteInputOnlyAndTheDropStillConsumes)
{
    NoteInput& dropping = addNoteInput(1, {kAllNotes});
    dropping.keyTable = std::make_unique<int8_t[]>(128);
    for (int k = 0; k < 128; ++k)
        dropping.keyTable[k] = static_cast<int8_t>(k == 60 ? -1 : k);
    NoteInput& other = addNoteInput(2, {kAllNotes});
    Listener listener(false);
    parser().addListener(&listener);

    // Key 60 matches both note inputs. The first drops it, so its ring and its held keys stay
    // empty, while the second gets the note untouched.
    handle(0x403C90);
    EXPECT_TRUE(ring(1).empty());
    EXPECT_EQ(ring(2), std::vector<uint32_t>{0x403C90});
    EXPECT_FALSE(dropping.isKeyHeld(60));
    EXPECT_TRUE(other.isKeyHeld(60));
    handle(0x403D90);
    EXPECT_EQ(ring(1), std::vector<uint32_t>{0x403D90});
    EXPECT_TRUE(dropping.isKeyHeld(61));
    // Both notes stop here, the dropped one too: had the drop not counted as consuming, the
    // listener would have seen key 60.
    EXPECT_TRUE(listener.seen.empty());
    EXPECT_TRUE(takeIncoming().empty());

    // One matching note input that does not consume lets the message on.
    other.consumes = false;
    // A note-on for key 61 with velocity 0, so it also releases the key that the first note input
    // still holds.
    handle(0x003D90);
    EXPECT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(takeIncoming(), std::vector<Record>{record(SysexMessage::SHORT_MESSAGE, 0x003D90)});
    EXPECT_FALSE(dropping.isKeyHeld(61));
    parser().removeListener(&listener);
}

TEST_F(Parser, EveryListenerIsCalledAndAnyThatTakesStopsTheMessage)
{
    struct Row {
        bool first, second;
        bool passedOn;
    };
    // The first row shows that a listener which takes the message does not keep it from the next
    // one; the second shows that the last answer counts as much as the first.
    for (const Row& row : {Row{true, true, false}, Row{false, true, false}, Row{false, false, true}}) {
        Listener a(row.first), b(row.second);
        parser().addListener(&a);
        parser().addListener(&b);
        handle(0x4007B0, 77);
        EXPECT_EQ(a.seen.size(), 1u);
        EXPECT_EQ(b.seen.size(), 1u);
        EXPECT_EQ(b.seen[0].time, 77u);
        EXPECT_EQ(takeIncoming().size(), row.passedOn ? 1u : 0u);
        // Both listeners live in this pass of the loop, so the parser must let go of them before
        // it ends.
        parser().removeListener(&a);
        parser().removeListener(&b);
    }
    // No note inputs, no listeners: to the service.
    handle(0x4007B0);
    EXPECT_EQ(takeIncoming(), std::vector<Record>{record(SysexMessage::SHORT_MESSAGE, 0x4007B0)});
}

// A full ring keeps what it holds: the reader still finds every old entry,
// the new ones are counted.
TEST_F(Parser, AFullRingKeepsItsOldEntriesAndCountsTheDrops)
{
    addNoteInput(9, {kEverything});
    const uint64_t droppedBefore = getNoteInputRing(9)->getDropped(); // process-wide: earlier runs count too
    // Clock and transport get 300 entries each. Their rings hold 255 and 31, which leaves 45 and
    // 269 to be counted as dropped.
    for (uint64_t t = 1; t <= 300; ++t) {
        MidiInput::handleRealtimeMessage(parser(), 0xF8, t);
        MidiInput::handleRealtimeMessage(parser(), 0xFA, t);
    }
    // 1100 notes against a ring that holds 1023 make 77 drops.
    for (uint32_t i = 0; i < 1100; ++i)
        handle(0x90 | (i & 0x7F) << 8 | 0x40 << 16, i);

    EXPECT_EQ(rings().clock.getDropped(), 300u - 255u);
    EXPECT_EQ(rings().transport.getDropped(), 300u - 31u);
    EXPECT_EQ(getNoteInputRing(9)->getDropped() - droppedBefore, 1100u - 1023u);
    // A dropped entry does not move lastTime: the transport ring was full after 31 and the clock
    // ring after 255, so it stays at 255.
    EXPECT_EQ(rings().lastTime.load(), 255u) << "the newest entry kept";
    const auto clock = drain(rings().clock);
    ASSERT_EQ(clock.size(), 255u);
    for (size_t i = 0; i < clock.size(); ++i)
        ASSERT_EQ(clock[i].time, i + 1);
    EXPECT_EQ(drain(rings().transport).size(), 31u);
    const auto notes = drain(*getNoteInputRing(9));
    ASSERT_EQ(notes.size(), 1023u);
    // The note times start at 0, so the last of the 1023 notes kept is number 1022.
    EXPECT_EQ(notes.back().time, 1022u);

    // Read empty: there is room again.
    MidiInput::handleRealtimeMessage(parser(), 0xF8, 999);
    EXPECT_EQ(drain(rings().clock).size(), 1u);
}

TEST_F(Parser, NoteInputIdsOutsideTheRingsFeedNoRingAndMergeBitsStayInRange)
{
    // Ids 0 to 511 have rings, so 512 is the first without one. The note input still works: it
    // tracks its keys and consumes, and just the ring is missing.
    NoteInput& unringed = addNoteInput(512, {kAllNotes});
    handle(0x403C90);
    EXPECT_TRUE(unringed.isKeyHeld(60));
    EXPECT_TRUE(takeIncoming().empty());
    EXPECT_EQ(getNoteInputRing(512), nullptr);
    EXPECT_EQ(getNoteInputRing(-1), nullptr);

    // 63 and 64 lie on either side of a multiple of 64, and 511 is the last valid id; id 1 stays
    // unset to show that neighbours are left alone.
    for (int32_t id : {0, 63, 64, 511}) {
        setNoteInputMerged(id, true);
        EXPECT_TRUE(isNoteInputMerged(id));
    }
    EXPECT_FALSE(isNoteInputMerged(1));
    // Setting an id out of range is ignored, and asking for one answers false.
    setNoteInputMerged(512, true);
    EXPECT_FALSE(isNoteInputMerged(512));
    EXPECT_FALSE(isNoteInputMerged(-1));
    for (int32_t id : {0, 63, 64, 511}) {
        setNoteInputMerged(id, false);
        EXPECT_FALSE(isNoteInputMerged(id));
    }
}

// The callback thread writes while a thread standing for the audio thread
// reads, as the clock follower and the note source do: each entry arrives
// whole and in order, and what did not arrive was counted.
TEST_F(Parser, RingsReadOnAnotherThreadSeeWholeEntriesInOrder)
{
    addNoteInput(11, {kAllNotes});
    const uint64_t notesDroppedBefore = getNoteInputRing(11)->getDropped();
    // Far more messages than the rings hold, so their indices wrap many times and drops may happen
    // if the reader falls behind.
    constexpr uint64_t kMessages = 20000;
    std::atomic<bool> writing{true};
    // Plain integers are enough: the reader alone changes them, and this thread reads them after
    // the join.
    uint64_t clockSeen = 0, transportSeen = 0, notesSeen = 0;
    std::thread reader([&] {
        // The messages are timed from 1, so a start of 0 lets the first entry pass the strict
        // comparison. Gaps from drops are fine; a repeat or a step back is not.
        uint64_t lastClock = 0, lastTransport = 0, lastNote = 0;
        const auto check = [](uint64_t time, uint64_t& last) {
            EXPECT_GT(time, last);
            last = time;
        };
        for (bool more = true; more;) {
            // The flag is read before the rings are drained. When it turns false, one more full
            // pass follows, and the acquire makes the entries written before the release visible
            // to it.
            more = writing.load(std::memory_order_acquire);
            MidiClockEntry entry;
            while (rings().clock.pop(entry)) {
                EXPECT_EQ(entry.kind, MidiClockEntry::CLOCK);
                check(entry.time, lastClock);
                ++clockSeen;
            }
            while (rings().transport.pop(entry)) {
                // Value and time come from the same counter, so an entry put together from two
                // writes would not agree with itself. The note check below does the same.
                EXPECT_EQ(entry.value, static_cast<uint16_t>(entry.time & 0x3FFF));
                check(entry.time, lastTransport);
                ++transportSeen;
            }
            NoteInputEntry note;
            while (getNoteInputRing(11)->pop(note)) {
                EXPECT_EQ(note.message, static_cast<uint32_t>(0x90 | (note.time & 0x7F) << 8 | 0x40 << 16));
                check(note.time, lastNote);
                ++notesSeen;
            }
        }
    });
    for (uint64_t t = 1; t <= kMessages; ++t) {
        MidiInput::handleRealtimeMessage(parser(), 0xF8, t);
        // The 14-bit position is sent in two halves of seven bits. For t = 20000 it is 3616, sent
        // as 32 and 28, since 28 * 128 + 32 = 3616.
        const uint32_t position = static_cast<uint32_t>(t & 0x3FFF);
        handle(0xF2 | (position & 0x7F) << 8 | (position >> 7) << 16, t);
        handle(static_cast<uint32_t>(0x90 | (t & 0x7F) << 8 | 0x40 << 16), t);
    }
    writing.store(false, std::memory_order_release);
    reader.join();
    // What was read and what was dropped must add up to what was sent, so an entry lost without
    // being counted shows here.
    EXPECT_EQ(clockSeen + rings().clock.getDropped(), kMessages);
    EXPECT_EQ(transportSeen + rings().transport.getDropped(), kMessages);
    EXPECT_EQ(notesSeen + getNoteInputRing(11)->getDropped() - notesDroppedBefore, kMessages);
    // The note input takes notes alone, so the song positions also went on to the incoming queue;
    // this empties it.
    takeIncoming();
}

} // namespace
