// The service messages read from a byte stream and carried out on this
// thread: what each one changes, what is read whole and ignored or
// refused, the stream staying in step, and the engine's messages as the
// stand-in service reads them.
#include "MidiExpressionCodes.h"
#include "MidiTestSupport.h"

#include "engine/io/midi/MidiProvider.h"
#include "engine/io/midi/MidiServiceProtocol.h"

#include "base/core/object/Exception.h"

#include "testing/peer/ControlSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace MidiSystem;
using base::core::String;
namespace surface = standin::surface;

// Puts messages end to end with no separator, as a stream carries them. The reader can find each
// boundary only by consuming exactly the bytes of the message before, so a trailing message that
// takes effect shows that those ahead of it were read to their last byte.
std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Reads and carries out every message of the bytes; answers the lines the
// reader would log (a framing fault last, as "framing: ...").
std::vector<std::string> run(const std::vector<uint8_t>& bytes)
{
    base::core::VectorInputStream in(bytes, &base::core::TextEncoding::utf8(), base::core::LITTLE_ENDIAN_MODE);
    ServiceMessageReader reader(in);
    std::vector<std::string> lines;
    // Checked between messages, so a clean end is one where the bytes run out exactly at a
    // boundary. Bytes that end inside a message make the reader throw instead.
    while (in.available() > 0) {
        try {
            // Reading and applying are separate steps: a message is applied only once read() has
            // returned it whole. A refused message comes back as a non-empty text and the loop
            // goes on, since the stream still stands at a boundary.
            const String problem = applyServiceMessage(reader.read());
            if (!problem.isEmpty())
                lines.push_back(problem.toStdString());
        } catch (const base::core::Exception& e) {
            lines.push_back("framing: " + e.getMessage().toStdString());
            // After a framing fault the start of the next message is unknown, so nothing more is
            // read. This is why there is at most one framing line and it comes last.
            break;
        }
    }
    return lines;
}

// Pops until the queue answers a null pointer, oldest first, and hands ownership of the records to
// the caller. The fixture calls it just to empty the queue.
std::vector<SysexMessagePtr> takeRequests()
{
    std::vector<SysexMessagePtr> requests;
    while (SysexMessagePtr r = getRequestQueue().pop())
        requests.push_back(std::move(r));
    return requests;
}

// Adds to MidiTest what its reset does not cover: the request queue and the two keyboard rings,
// which are process-wide and would otherwise carry entries from one test into the next. Input 3 is
// open in each test, while no other input or output is.
class ServiceProtocol : public miditest::MidiTest {
protected:
    void SetUp() override
    {
        // Must run first: it clears the device tables and dummy names, and would take away the
        // "Pads" device added below.
        MidiTest::SetUp();
        takeRequests();
        drainKeyboards();
        addDummyDevices({String("Pads")}, {});
        // Input 3 exists (a dummy: the messages here need no running device).
        ASSERT_NE(openMidiInputDevice(String("Pads"), 3), nullptr);
    }
    void TearDown() override
    {
        takeRequests();
        drainKeyboards();
        MidiTest::TearDown();
    }
    static void drainKeyboards()
    {
        miditest::drain(computerKeyboardRing());
        miditest::drain(onscreenKeyboardRing());
    }
    // Looks the device up again on each call and dereferences it unchecked. That relies on the
    // ASSERT in SetUp, since GoogleTest skips the test body after a fatal failure there.
    static MidiInputParser& parser() { return getMidiInputDevice(3)->getParser(); }
};

TEST_F(ServiceProtocol, EveryDefinedTypeHasALayoutAndNoOtherDoes)
{
    for (int32_t type = 0; type < 256; ++type) {
        // The gaps are 0, 1, 8, 20 and everything from 33 up. A new message type has to be added
        // here as well as to the layouts.
        const bool defined = (type >= 2 && type <= 7) || (type >= 9 && type <= 19) || (type >= 21 && type <= 32);
        EXPECT_EQ(serviceMessageLayout(type) != nullptr, defined) << type;
    }
}

TEST_F(ServiceProtocol, AKeyTableThatMovesAHeldKeyReleasesItInTheRing)
{
    // The note input must exist before its filters can be set. The 0/0 filter pair lets the
    // note-on below through, so that key 60 becomes held.
    ASSERT_TRUE(run(joined({surface::addNoteInput(3, 7, true), surface::setNoteInputFilters(3, 7, {{0, 0}})})).empty());
    EXPECT_TRUE(isNoteInputMerged(7));
    MidiInput::handleShortMessage(parser(), miditest::message(0x90, 60, 100), 5);
    // Discards the note-on itself, so that whatever is in the ring after the table change was
    // written by the change.
    miditest::drain(*getNoteInputRing(7));
    ASSERT_TRUE(parser().findNoteInput(7)->isKeyHeld(60));

    // An identity table, except that key 60 now gives 62. Only a key whose translation changes
    // should be released.
    std::vector<int8_t> table(128);
    for (int i = 0; i < 128; ++i)
        table[static_cast<size_t>(i)] = static_cast<int8_t>(i);
    table[60] = 62;
    ASSERT_TRUE(run(surface::setKeyTable(3, 7, table)).empty());
    const auto entries = miditest::drain(*getNoteInputRing(7));
    ASSERT_EQ(entries.size(), 1u);
    // 0x3C80: a note-off on channel 0 for key 60 with velocity 0. It carries the key as it sounded
    // under the old mapping; a release for 62 would leave the old note hanging.
    EXPECT_EQ(entries[0].message, 0x80u | 60u << 8);
    EXPECT_EQ(entries[0].time, 0u);
    EXPECT_FALSE(parser().findNoteInput(7)->isKeyHeld(60));
    // The new table translates from now on.
    MidiInput::handleShortMessage(parser(), miditest::message(0x90, 60, 100), 6);
    const auto translated = miditest::drain(*getNoteInputRing(7));
    ASSERT_EQ(translated.size(), 1u);
    // The same incoming key 60 now leaves as 62, with channel and velocity unchanged.
    EXPECT_EQ(translated[0].message, miditest::message(0x90, 62, 100));
}

TEST_F(ServiceProtocol, NoteInputSettingsLandOnTheirNoteInput)
{
    std::vector<int8_t> velocities(128, 127);
    // The add comes first because the other messages find their note input by ID. The low four
    // bits of the poly pressure status pick the channel entry: 0x12 sets index 2 and 0x03 sets
    // index 3.
    ASSERT_TRUE(run(joined({surface::addNoteInput(3, 9, false), surface::setVelocityTable(3, 9, velocities),
                            surface::setConsumes(3, 9, false), surface::setPolyPressure(3, 9, 0x12, 2, 77),
                            surface::setPolyPressure(3, 9, 0x03, 5, 77), surface::setMpe(3, 9, true, 15, 24),
                            surface::sendToNoteInput(3, 9, 0x91, 64, 1), surface::sendToNoteInput(3, 9, 0xF8, 0, 0)}))
                    .empty());
    // A plain pointer into the parser's note inputs, good only until the removal at the end of the
    // test, after which the lookup answers null.
    NoteInput* input = parser().findNoteInput(9);
    ASSERT_NE(input, nullptr);
    EXPECT_FALSE(isNoteInputMerged(9));
    ASSERT_TRUE(input->velocityTable);
    EXPECT_EQ(input->velocityTable[0], 127);
    EXPECT_FALSE(input->consumes);
    EXPECT_EQ(input->polyPressureCodes[2], 2);
    EXPECT_EQ(input->polyPressureParameters[2], 77);
    EXPECT_EQ(input->polyPressureCodes[3], 5);
    EXPECT_EQ(input->polyPressureParameters[3], 1) << "codes other than 1 and 2 take parameter 1";
    EXPECT_EQ(input->mpeMasterChannel, 15);
    EXPECT_EQ(input->pitchBendRange, 24);
    // Two messages were sent to the note input, 0x91 and 0xF8, and only the channel message
    // reaches its ring.
    const auto ring = miditest::drain(*getNoteInputRing(9));
    ASSERT_EQ(ring.size(), 1u) << "a system message is not written";
    EXPECT_EQ(ring[0].message, miditest::message(0x91, 64, 1));

    ASSERT_TRUE(run(joined({surface::setMpe(3, 9, false, 15, 24), surface::removeNoteInput(3, 9)})).empty());
    EXPECT_EQ(parser().findNoteInput(9), nullptr);
}

TEST_F(ServiceProtocol, AnUnknownNoteInputIdIsLoggedAndTheStreamStaysInStep)
{
    // Input 3 is open, so these messages get as far as the ID lookup and fail there. The filters
    // and tables carry payloads that must be consumed even though there is no note input to take
    // them.
    std::vector<int8_t> table(128, 0);
    const auto lines = run(
        joined({surface::setNoteInputFilters(3, 44, {{1, 2}}), surface::setKeyTable(3, 44, table),
                surface::setVelocityTable(3, 44, table), surface::setConsumes(3, 44, true),
                surface::setPolyPressure(3, 44, 0, 1, 1), surface::sendToNoteInput(3, 44, 0x90, 1, 1),
                surface::setMpe(3, 44, true, 0, 48), surface::removeNoteInput(3, 44), surface::setForwardAll(true)}));
    EXPECT_EQ(lines, std::vector<std::string>(7, "Note Input ID not found: 44"));
    EXPECT_TRUE(isForwardAll()) << "the message after them was read in step";
}

TEST_F(ServiceProtocol, MessagesForMissingInputsOrIdsAreReadWholeAndIgnored)
{
    // Devices 200 and 4 are not open, IDs 512 and -1 lie outside the table, channel 16 is one past
    // the last, and output 128 yields no request. Unlike an unknown ID on an open input, none of
    // these gives a line.
    const auto lines =
        run(joined({surface::setNoteInputFilters(200, 0, {{1, 2}, {3, 4}, {5, 6}}), surface::addNoteInput(4, 1, true),
                    surface::addNoteInput(3, 512, true), surface::addNoteInput(3, -1, true),
                    surface::injectMessage(4, 0x90, 1, 1), surface::setNoteForwarding(3, 1, 16, true),
                    surface::sendShortMessage(128, 0x90), surface::setForwardAll(true)}));
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    EXPECT_TRUE(parser().getNoteInputs().empty());
    EXPECT_TRUE(takeRequests().empty());
    EXPECT_TRUE(isForwardAll());
}

TEST_F(ServiceProtocol, KeysAndControllersAbove127AreRefused)
{
    // 128 is the first value refused and 127 with channel 15 the last accepted, so both sides of
    // the limit are covered. Refusals do not stop the stream: the last message still takes effect.
    const auto lines =
        run(joined({surface::setNoteForwarding(3, 128, 0, true), surface::setControllerForwarding(3, 200, 0, true),
                    surface::keyboardNote(22, 128, 1), surface::setNoteForwarding(3, 127, 15, true)}));
    EXPECT_EQ(lines, (std::vector<std::string>{"Key out of range: 128", "Controller out of range: 200",
                                               "Key out of range: 128"}));
    EXPECT_TRUE(parser().isNoteForwarded(15, 127));
}

TEST_F(ServiceProtocol, RequestsCarryTheirDeviceMessageAndBytes)
{
    // 8191 bytes, the most that is accepted; the 8192 zero bytes sent below are one too many. The
    // values count up and wrap at 256, so lost or shifted bytes would show in the comparison.
    std::vector<uint8_t> longest(ServiceMessage::MAXIMUM_LONG_MESSAGE);
    for (size_t i = 0; i < longest.size(); ++i)
        longest[i] = static_cast<uint8_t>(i);
    const auto lines = run(joined(
        {surface::sendShortMessage(5, 0x7F3C90), surface::sendLongMessage(5, longest), surface::sendLongMessage(6, {}),
         surface::sendLongMessage(7, std::vector<uint8_t>(8192)), surface::setForwardAll(true)}));
    EXPECT_EQ(lines, (std::vector<std::string>{"A long message of 8192 bytes exceeds 8191 and was dropped"}));
    EXPECT_TRUE(isForwardAll()) << "the dropped bytes were read";
    const auto requests = takeRequests();
    // The short message, the longest one and the empty one. The oversized message leaves no
    // request at all, not a shortened one.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]->kind, SysexMessage::SHORT_MESSAGE);
    EXPECT_EQ(requests[0]->device, 5);
    // The status is the lowest byte: 0x90, then 0x3C, then 0x7F.
    EXPECT_EQ(requests[0]->message, 0x7F3C90u);
    EXPECT_EQ(requests[1]->kind, SysexMessage::LONG_MESSAGE);
    ASSERT_EQ(requests[1]->bytes.size(), ServiceMessage::MAXIMUM_LONG_MESSAGE);
    EXPECT_TRUE(std::equal(longest.begin(), longest.end(), requests[1]->bytes.data()));
    // Reads one byte past the size: the storage holds a zero after the payload. The last payload
    // byte is 8190 mod 256 = 254, so this zero cannot be mistaken for payload.
    EXPECT_EQ(requests[1]->bytes.data()[longest.size()], 0);
    EXPECT_EQ(requests[2]->device, 6);
    EXPECT_TRUE(requests[2]->bytes.empty()) << "no bytes: a long message without bytes";
}

TEST_F(ServiceProtocol, KeyboardNotesAreWrittenWithTheirTypesAndClamps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Types 22 and 23 go to the computer keyboard's ring, 24 to 28 to the on-screen one. Each
    // expression type is sent values outside its range, and pressure also a NaN, which an ordinary
    // comparison would let slip through.
    ASSERT_TRUE(run(joined({surface::keyboardNote(22, 60, 0.5f), surface::keyboardNote(23, 60, 0.25f),
                            surface::keyboardNote(24, 61, 2.0f), surface::keyboardNote(25, 61, 0.0f),
                            surface::keyboardNote(26, 62, 200.0f), surface::keyboardNote(26, 62, -200.0f),
                            surface::keyboardNote(27, 63, 11.0f), surface::keyboardNote(28, 64, nan),
                            surface::keyboardNote(28, 64, 3.0f)}))
                    .empty());
    const auto computer = miditest::drain(computerKeyboardRing());
    ASSERT_EQ(computer.size(), 2u);
    // The unary plus makes a temporary value of each field, so the macro's reference binds to that
    // and not to the field itself.
    EXPECT_EQ(+computer[0].eventType, engine::NoteEvent::NOTE_ON);
    EXPECT_EQ(+computer[0].key, 60);
    EXPECT_EQ(+computer[0].value, 0.5f);
    EXPECT_EQ(+computer[1].eventType, engine::NoteEvent::NOTE_OFF);
    EXPECT_EQ(+computer[1].marker, 1);

    const auto screen = miditest::drain(onscreenKeyboardRing());
    ASSERT_EQ(screen.size(), 7u);
    EXPECT_EQ(+screen[0].value, 2.0f) << "note values are stored as sent";
    struct Expected {
        int32_t type;
        float value;
    };
    // Tuning is limited to -128 to 128, so 200 gives 128 and -200 gives -128. Timbre 11 becomes 10
    // and pressure 3 becomes 1, while a NaN pressure becomes 0.
    const Expected expected[] = {{engine::NoteEvent::TUNING_EXPRESSION, 128.0f},
                                 {engine::NoteEvent::TUNING_EXPRESSION, -128.0f},
                                 {engine::NoteEvent::TIMBRE_EXPRESSION, 10.0f},
                                 {engine::NoteEvent::PRESSURE_EXPRESSION, 0.0f},
                                 {engine::NoteEvent::PRESSURE_EXPRESSION, 1.0f}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        // Offset by 2 to skip the note-on and note-off that precede the expressions in this ring.
        EXPECT_EQ(+screen[i + 2].eventType, expected[i].type) << i;
        EXPECT_EQ(+screen[i + 2].value, expected[i].value) << i;
        EXPECT_EQ(+screen[i + 2].time, 0);
        EXPECT_EQ(+screen[i + 2].noteId, 0);
    }
}

TEST_F(ServiceProtocol, AFullKeyboardRingDropsTheNewestNotes)
{
    std::vector<uint8_t> many;
    for (int i = 0; i < 1100; ++i) {
        // The value numbers the notes, so the survivors can be told apart, and the modulo keeps
        // each key within 0 to 127, where it is not refused.
        const auto note = surface::keyboardNote(22, i % 128, static_cast<float>(i));
        many.insert(many.end(), note.begin(), note.end());
    }
    // Draining a ring does not reset this count, so only the difference belongs to this test.
    const uint64_t droppedBefore = computerKeyboardRing().getDropped();
    ASSERT_TRUE(run(many).empty());
    // The ring holds 1023 entries, so 77 of the 1100 notes are dropped. That is not a protocol
    // error: the run above gives no lines.
    EXPECT_EQ(computerKeyboardRing().getDropped() - droppedBefore, 1100u - 1023u);
    const auto kept = miditest::drain(computerKeyboardRing());
    ASSERT_EQ(kept.size(), 1023u);
    EXPECT_EQ(+kept.back().value, 1022.0f) << "the oldest are kept, never overwritten";
}

TEST_F(ServiceProtocol, DummyDevicesAreAddedAndRemovedAndFlagTheHardware)
{
    // The fixture has already added a device, so the flag is cleared to make sure that what is
    // seen next comes from this message.
    clearConnectedHardwareChanged();
    ASSERT_TRUE(run(surface::addDummyDevices({"A", "Bé"}, {"C"})).empty());
    EXPECT_TRUE(isConnectedHardwareChanged());
    std::vector<String> inputs;
    std::vector<String> outputs;
    EXPECT_TRUE(takeDummyDeviceChanges(inputs, outputs));
    // "Pads" from the fixture, then "A" and "Bé" in the order they were added. The accented name
    // also checks that names survive decoding as UTF-8.
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[2].toStdString(), "Bé");
    clearConnectedHardwareChanged();
    ASSERT_TRUE(run(surface::removeDummyDevices({"A"}, {"C"})).empty());
    EXPECT_TRUE(isConnectedHardwareChanged());
    EXPECT_TRUE(takeDummyDeviceChanges(inputs, outputs));
    // The lists are replaced, not appended to: the same vector held three names and now holds two,
    // "Pads" and "Bé".
    EXPECT_EQ(inputs.size(), 2u);
    EXPECT_TRUE(outputs.empty());
}

TEST_F(ServiceProtocol, FramingFaultsStopTheReader)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* line;
    };
    // The first case reads a valid message of type 5 before the fault, so the line names 5; with
    // no message before it, the line says -1. Each size case lies just outside its limit, on the
    // negative side or one above the maximum.
    const Case cases[] = {
        {joined({surface::closeOutput(9), surface::undefinedType(8)}),
         "framing: Unknown message type 8 last message type: 5"},
        {surface::undefinedType(0), "framing: Unknown message type 0 last message type: -1"},
        {surface::undefinedType(20), "framing: Unknown message type 20 last message type: -1"},
        {surface::undefinedType(33), "framing: Unknown message type 33 last message type: -1"},
        {surface::badBool(2), "framing: Unexpected value for bool: 2"},
        {surface::negativeFilterCount(3, 0), "framing: A count of -1 filter pairs is outside 0-4096"},
        {surface::setNoteInputFilters(3, 0, std::vector<std::pair<uint32_t, uint32_t>>(4097)),
         "framing: A count of 4097 filter pairs is outside 0-4096"},
        {surface::negativeLongMessageLength(0), "framing: Negative long message length -1"},
        {surface::tooManyNames(1025), "framing: A count of 1025 names is outside 0-1024"},
        {surface::overlongName(0, 4097), "framing: A String of 4097 units exceeds 4096"},
    };
    for (const Case& c : cases) {
        const auto lines = run(c.bytes);
        // Stops the test before back() is called on an empty vector, which would be undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
    }
    // The largest accepted: 4096 pairs and 1024 names of 4096 units.
    EXPECT_TRUE(run(joined({surface::addNoteInput(3, 0, false),
                            surface::setNoteInputFilters(3, 0, std::vector<std::pair<uint32_t, uint32_t>>(4096))}))
                    .empty());
    // Both name limits at once, 1024 × 4096 = 4,194,304 units in one message, so there is no
    // smaller limit on the total. Each 'x' is one byte and one unit.
    EXPECT_TRUE(run(surface::addDummyDevices(std::vector<std::string>(1024, std::string(4096, 'x')), {})).empty());
}

TEST_F(ServiceProtocol, EveryTruncationOfAMessageEndsTheStreamWithoutEffect)
{
    const std::vector<std::vector<uint8_t>> messages = {surface::openInput(3, "Pads"),
                                                        surface::sendLongMessage(5, {1, 2, 3}),
                                                        surface::setNoteInputFilters(3, 0, {{1, 2}}),
                                                        surface::addDummyDevices({"Zed"}, {"Zed"}),
                                                        surface::evaluateExpression(0x90, 1, 2, {3, 23, 21, 0x90}),
                                                        surface::keyboardNote(26, 1, 1)};
    // The cut starts at 1 because an empty stream is a clean end and gives no line; it stops one
    // byte short of the whole message. Between them the messages cover names, raw bytes, pairs and
    // expression codes.
    for (const auto& message : messages)
        for (size_t cut = 1; cut < message.size(); ++cut) {
            const std::vector<uint8_t> part(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(cut));
            const auto lines = run(part);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "framing: End of stream");
        }
    // Long messages were cut inside their payload too, yet no partial request was queued: a
    // message that read() cannot finish is not applied.
    EXPECT_TRUE(takeRequests().empty());
    EXPECT_TRUE(miditest::takeIncoming().empty());
}

// Needs no fixture: records are built by hand, written to a stream in memory and parsed back,
// without touching devices, queues or rings.
TEST(ServiceRecords, TheEngineMessagesReadBackAsTheServiceReadsThem)
{
    base::core::VectorOutputStream out(0, base::core::LITTLE_ENDIAN_MODE);
    const auto record = [](int32_t kind, int32_t device, uint32_t message, MidiBytes bytes = {}) {
        return SysexMessage(kind, device, message, std::move(bytes), 0);
    };
    const uint8_t sysex[] = {0xF0, 1, 2, 0xF7};
    EXPECT_TRUE(writeServiceRecord(out, record(SysexMessage::SHORT_MESSAGE, 4, 0x00403C92)));
    EXPECT_TRUE(writeServiceRecord(out, record(SysexMessage::LONG_MESSAGE, 4, 0, MidiBytes::copyOf(sysex, 4))));
    EXPECT_TRUE(writeServiceRecord(out, record(SysexMessage::NOTE_ON, 4, 0x00FFBC93)));
    EXPECT_TRUE(writeServiceRecord(out, record(SysexMessage::NOTE_OFF, 4, 0x00003C83)));
    EXPECT_TRUE(writeServiceRecord(out, record(SysexMessage::CONTROLLER, 4, 0x007F01F0)));
    EXPECT_TRUE(writeServiceRecord(out, record(SysexMessage::MATCHER_RESULT, 0, 0xFFFFFFFF)));
    // A record kind that has no message for the service: the answer is false and nothing is
    // written, as the count of seven below confirms.
    EXPECT_FALSE(writeServiceRecord(out, record(SysexMessage::OPEN_INPUT, 4, 0)));
    writeDeviceList(out, {String("Ä"), String("B")}, {});

    surface::EngineMessageReader reader;
    const std::vector<uint8_t>& bytes = out.bytes();
    std::vector<surface::EngineMessage> read;
    for (size_t i = 0; i < bytes.size(); ++i) // one byte at a time: the service reads in any pieces
        for (auto& m : reader.feed(&bytes[i], 1))
            read.push_back(std::move(m));
    // Checked first, since what was parsed means little once the reader has lost its place.
    ASSERT_FALSE(reader.broken());
    // Six records and the device list.
    ASSERT_EQ(read.size(), 7u);
    EXPECT_EQ(read[0].values, (std::vector<int32_t>{4, 1, 0x00403C92}));
    EXPECT_EQ(read[1].bytes, (std::vector<uint8_t>{0xF0, 1, 2, 0xF7}));
    // From 0x00FFBC93: status 0x93 gives channel 3, 0xBC & 0x7F = 0x3C is the key and 0xFF & 0x7F
    // = 0x7F the velocity. Stray high bits do not reach the service.
    EXPECT_EQ(read[2].values, (std::vector<int32_t>{4, 3, 0x3C, 0x7F})) << "7-bit key and velocity";
    // The note-off carries the device, channel and key but no velocity.
    EXPECT_EQ(read[3].values, (std::vector<int32_t>{4, 3, 0x3C}));
    EXPECT_EQ(read[4].values, (std::vector<int32_t>{4, 0, 1, 0x7F})) << "channel 0 for a system status";
    // The result is 32 bits wide and reads back signed, so 0xFFFFFFFF becomes -1.
    EXPECT_EQ(read[5].values, (std::vector<int32_t>{-1}));
    EXPECT_EQ(read[6].inputs, (std::vector<std::string>{"Ä", "B"}));
    EXPECT_TRUE(read[6].outputs.empty());
}

} // namespace
