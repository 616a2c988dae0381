// What the audio thread and the MIDI callback thread call neither allocates,
// frees, locks nor blocks: ring reads, table and merge-bit lookups, putting a
// message into the output queue, parsing (a record passed on to the service
// comes from the small-object pool) and evaluating a mapping's expression.
//
// Under the RealtimeSanitizer the marked functions that these tests call are
// checked as they run: a planted violation shows that the check is on.
#include "MidiExpressionCodes.h"
#include "MidiTestSupport.h"

#include "engine/io/midi/MidiOutputQueue.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/io/midi/MidiServiceProtocol.h"

#include "testing/realtime/RealtimeKit.h"

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define MIDI_TEST_REALTIME_SANITIZER 1
#endif
#endif

namespace {

using namespace MidiSystem;
using base::core::SpinLockGuard;
using base::core::String;

class Realtime : public miditest::MidiTest {};

#ifdef MIDI_TEST_REALTIME_SANITIZER
void* volatile gPlanted = nullptr;

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wfunction-effects"
// Marked like the ring readers, but it allocates.
void allocateWhereMarked() noexcept VANTOR_NONBLOCKING { gPlanted = std::malloc(16); }
#pragma clang diagnostic pop

TEST_F(Realtime, TheSanitizerStopsAMarkedFunctionThatAllocates)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(allocateWhereMarked(), "RealtimeSanitizer");
}
#endif

TEST_F(Realtime, ReadingRingsTablesAndMergeBitsIsRealtimeSafe)
{
    DummyMidiInput input(String("In"), 0);
    MidiInput::handleRealtimeMessage(input.getParser(), 0xF8, 1);
    MidiClockRings& rings = input.getParser().getClockRings();
    realtime_kit::RealtimeScope scope("reading the rings, tables and merge bits");
    MidiClockEntry entry;
    EXPECT_TRUE(rings.clock.pop(entry));
    EXPECT_EQ(rings.transport.front(), nullptr);
    EXPECT_EQ(rings.lastTime.load(), 1u);
    NoteInputEntry note;
    EXPECT_FALSE(getNoteInputRing(3)->pop(note));
    EXPECT_FALSE(isNoteInputMerged(3));
    EXPECT_EQ(getMidiInputDevice(3), nullptr);
    EXPECT_EQ(getMidiOutputDevice(200), nullptr);
}

TEST_F(Realtime, PuttingMessagesIntoTheOutputQueueIsRealtimeSafe)
{
    MidiOutputQueue queue(std::make_unique<DummyMidiOutput>(String("Out")));
    const uint8_t bytes[] = {0xF0, 0x01, 0xF7};
    MidiBytes sysex = MidiBytes::copyOf(bytes, 3);
    realtime_kit::RealtimeScope scope("putting messages into the output queue");
    for (uint32_t i = 0; i < 100; ++i)
        queue.sendShortMessage(0x90 | i << 8, i % 2 ? 0 : 1234);
    queue.sendSysexMessage(std::move(sysex), 0);
}

TEST_F(Realtime, ParsingIsRealtimeSafe)
{
    DummyMidiInput input(String("In"), 2);
    {
        auto notes = std::make_unique<NoteInput>(4);
        notes->filters.push_back({0xF0, 0x90});
        SpinLockGuard lock(midiInputLock());
        input.getParser().addNoteInput(std::move(notes));
        input.getParser().setControllerForwarding(0, 1, true);
    }
    {
        realtime_kit::RealtimeScope scope("parsing");
        MidiInput::handleShortMessage(input.getParser(), 0x403C90, 1); // into the note input's ring
        MidiInput::handleShortMessage(input.getParser(), 0x4001B0, 2); // forwarded: a pooled record
        MidiInput::handleShortMessage(input.getParser(), 0x0040E0, 3); // raw: a pooled record
        MidiInput::handleShortMessage(input.getParser(), 0x0210F2, 4); // transport ring, then raw
        MidiInput::handleRealtimeMessage(input.getParser(), 0xFA, 5);
    }
    EXPECT_EQ(miditest::takeIncoming().size(), 3u);
}

TEST_F(Realtime, EvaluatingAMidiEventExpressionIsRealtimeSafe)
{
    const base::core::SmartPtr<MidiEventExpression> expression =
        miditest::read({0, 3, 9, 23, 21, 0xF0, 21, 0xB0, 15, 12, 24, 25, 21, 10});
    realtime_kit::RealtimeScope scope("evaluating a MIDI event expression");
    int32_t sum = 0;
    for (uint32_t d = 0; d < 128; ++d)
        sum += expression->evaluate(engine::MidiEvent{0, miditest::message(0xB2, 7, d)});
    EXPECT_EQ(sum, 125) << "(7 + d) / 10 is 0 for d below 3";
}

TEST_F(Realtime, ThePerBlockReleasesAndTheKeyboardRingReadsAreRealtimeSafe)
{
    base::core::SmartPtr<base::core::Socket> socket(new base::core::Socket());
    base::core::SmartPtr<MidiProvider> provider(new MidiProvider(socket.get())); // counted as running, not started
    createKeyboardNoteRings();
    engine::NoteEvent event;
    {
        realtime_kit::RealtimeScope scope("the per-block releases and the keyboard rings");
        for (int i = 0; i < 64; ++i)
            releaseServiceSemaphores();
        EXPECT_FALSE(computerKeyboardRing().pop(event));
        EXPECT_FALSE(onscreenKeyboardRing().pop(event));
    }
    provider = nullptr;
}

} // namespace
