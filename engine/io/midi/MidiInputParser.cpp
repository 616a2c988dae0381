// The two handlers of MidiInput and the note-input translation.
//
// Both handlers run under the input spin lock on the system's MIDI callback
// thread or the service reader: nothing here blocks beyond the two spin
// locks, and only a message passed on to the service allocates (its record,
// from the small-object pool).
#include "engine/io/midi/MidiInputParser.h"

#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/SysexMessage.h"

#include <algorithm>
#include <new>

namespace MidiSystem {

using base::core::SpinLock;
using base::core::SpinLockGuard;

namespace {

// Guards the parsers' note inputs and forwarding bits while a message is handled. Taken before a
// parser's listener lock where both are needed.
constinit SpinLock gInputLock{16};
constinit std::atomic<bool> gForwardAll{false};
// One ring per note input id, in static storage, so a pointer from getNoteInputRing stays valid
// after the NoteInput itself is removed.
constinit NoteInputRing gNoteInputRings[NOTE_INPUT_COUNT];
// One bit per id, 64 to a word. NOTE_INPUT_COUNT has to be a multiple of 64, or the last ids would
// have no word.
constinit std::atomic<uint64_t> gMergeBits[NOTE_INPUT_COUNT / 64] = {};

constexpr uint32_t statusOf(uint32_t message) { return message & 0xF0; }
constexpr uint32_t firstDataByte(uint32_t message) { return (message >> 8) & 0xFF; }
constexpr uint32_t secondDataByte(uint32_t message) { return (message >> 16) & 0xFF; }
// A note-on with velocity 0 counts as a note-off, as MIDI defines it; the two tests are exclusive,
// and both are false for other statuses.
constexpr bool isNoteOn(uint32_t message) { return statusOf(message) == 0x90 && secondDataByte(message) != 0; }
constexpr bool isNoteOff(uint32_t message)
{
    return statusOf(message) == 0x80 || (statusOf(message) == 0x90 && secondDataByte(message) == 0);
}

// Gate for the bit tables: 16 channels of 128 numbers, so whatever passes can index them.
bool validNumber(int32_t channel, int32_t number)
{
    return channel >= 0 && channel < 16 && number >= 0 && number < 128;
}

// Passes a message on to the service. Under the input lock.
void pushRecord(int32_t kind, int32_t device, uint32_t message, uint64_t time)
{
    try {
        getIncomingQueue().push(SysexMessagePtr(new SysexMessage(kind, device, message, MidiBytes(), time)));
    } catch (const std::bad_alloc&) {
        // No memory for the record: the message is lost.
    }
}

} // namespace

SpinLock& midiInputLock() noexcept { return gInputLock; }

// Relaxed order is enough because the flag announces no other data; a message already being
// handled finishes with the value it loaded.
void setForwardAll(bool forward) noexcept { gForwardAll.store(forward, std::memory_order_relaxed); }

bool isForwardAll() noexcept { return gForwardAll.load(std::memory_order_relaxed); }

NoteInputRing* getNoteInputRing(int32_t id) noexcept VANTOR_NONBLOCKING
{
    return id >= 0 && id < NOTE_INPUT_COUNT ? &gNoteInputRings[id] : nullptr;
}

void setNoteInputMerged(int32_t id, bool merged) noexcept
{
    if (id < 0 || id >= NOTE_INPUT_COUNT)
        return;
    // Id 70 lands in word 1, bit 6. The atomic or/and changes that bit alone, so concurrent
    // changes to other ids in the same word are not lost.
    const uint64_t bit = uint64_t{1} << (id & 63);
    if (merged)
        gMergeBits[id >> 6].fetch_or(bit, std::memory_order_release);
    else
        gMergeBits[id >> 6].fetch_and(~bit, std::memory_order_release);
}

bool isNoteInputMerged(int32_t id) noexcept VANTOR_NONBLOCKING
{
    if (id < 0 || id >= NOTE_INPUT_COUNT)
        return false;
    return (gMergeBits[id >> 6].load(std::memory_order_acquire) >> (id & 63)) & 1;
}

// ---------------------------------------------------------------- note inputs

bool NoteInput::matches(uint32_t message) const noexcept
{
    // A filter matches when the message equals its value in the bits its mask selects: with value
    // 0x90 and mask 0xF0, status 0x93 differs only in unselected bits and passes. One match is
    // enough; an input without filters matches nothing.
    return std::any_of(filters.begin(), filters.end(),
                       [message](const NoteInputFilter& f) { return ((message ^ f.value) & f.mask) == 0; });
}

void NoteInput::setKeyHeld(int32_t key, bool held) noexcept
{
    // Two words cover the 128 keys: key 100 is bit 36 of word 1.
    const uint64_t bit = uint64_t{1} << (key & 63);
    if (held)
        heldKeys[(key >> 6) & 1] |= bit;
    else
        heldKeys[(key >> 6) & 1] &= ~bit;
}

// Returns what one input should receive: the message unchanged, a translated message, a tagged
// record with a number in bits 24-31, or nothing when the key table drops the key. It may update
// the input's timbre bytes, so calls for one input must not overlap.
std::optional<uint32_t> transformNoteInputMessage(NoteInput& input, uint32_t message) noexcept
{
    const uint32_t status = statusOf(message);
    const uint32_t channel = status == 0xF0 ? 0 : message & 0x0F;
    uint32_t key = firstDataByte(message) & 0x7F;
    uint32_t velocity = secondDataByte(message) & 0x7F;
    const bool note = status == 0x80 || status == 0x90;
    const bool mpe = input.mpeMasterChannel != NoteInput::MPE_OFF;

    // Poly pressure goes on even without tables or MPE, because the per-channel pressure codes
    // below can still rewrite it.
    if (!input.keyTable && !input.velocityTable && !mpe && status != 0xA0)
        return message;
    // The tables concern only notes and poly pressure; other messages go further only for MPE.
    if (!note && status != 0xA0 && !mpe)
        return message;
    if (input.keyTable && (note || status == 0xA0)) {
        // A negative entry means the key is silent for this input. Note-offs use the same table as
        // note-ons, so a release finds the translated key its press was stored under.
        const int8_t translated = input.keyTable[key];
        if (translated < 0)
            return std::nullopt;
        key = static_cast<uint32_t>(translated);
    }
    // Releases keep their velocity. The cast to uint8_t stops a negative entry from spreading its
    // sign into the bits above the velocity.
    if (input.velocityTable && isNoteOn(message))
        velocity = static_cast<uint8_t>(input.velocityTable[velocity]);

    // The master is channel 0 or 15 and the other channels are members; messages on the master
    // channel skip the conversions below.
    const bool memberChannel =
        (input.mpeMasterChannel == 0 && channel != 0) || (input.mpeMasterChannel == 15 && channel < 15);
    if (memberChannel) {
        if (status == 0xE0) {
            // The bend in 1/128 semitone steps: int32 arithmetic as the
            // notes' consumer expects, wrapping (not undefined) on overflow.
            const int32_t bend = static_cast<int32_t>(velocity << 7 | key) - 8192;
            // With a range of 48, a full upward bend of 8191 scales to 786336, and >> 7 gives 6143
            // steps, just under 48 semitones. It is split into low 127 and high 47. The product is
            // formed in 64 bits, then cut to 32.
            const auto scaled = static_cast<int32_t>(int64_t{bend} * input.pitchBendRange * 2);
            const int32_t steps = scaled >> 7;
            const auto low = static_cast<uint32_t>(steps & 0x7F);
            const auto high = static_cast<uint32_t>((steps >> 7) & 0x7F);
            // The low byte holds only the channel, with no status bits, so the caller's note tests
            // are false for this record and the held keys stay untouched.
            return channel | low << 8 | high << 16 | 1u << 24;
        }
        if (status == 0xB0 && key == 0x6A) {
            // Stores the low part for the next controller 0x4A on this channel, so it must arrive
            // first. The message itself still goes on as an ordinary controller.
            input.timbreLowBytes[channel] = static_cast<uint8_t>(velocity);
        } else if (status == 0xB0 && key == 0x4A) {
            return channel | uint32_t{input.timbreLowBytes[channel]} << 8 | velocity << 16 | 4u << 24;
        } else if (status == 0xD0) {
            // Channel pressure carries its value in the first data byte; it moves to bits 16-23,
            // where the timbre record has its high part.
            return channel | key << 16 | 5u << 24;
        }
    }
    if (status == 0xA0 && input.polyPressureCodes[channel] != 0) {
        // The code takes the place of the channel in the low four bits and the parameter goes into
        // the top byte; key and pressure stay where they were.
        const auto code = static_cast<uint32_t>(input.polyPressureCodes[channel]) & 0x0F;
        const auto parameter = static_cast<uint8_t>(input.polyPressureParameters[channel]);
        return 0xA0 | code | key << 8 | velocity << 16 | uint32_t{parameter} << 24;
    }
    return status | channel | key << 8 | velocity << 16;
}

// ---------------------------------------------------------------- parser record

MidiInputParser::~MidiInputParser() = default;

// The list owns the input through a pointer, so the returned reference survives later additions
// and ends with removeNoteInput. The list methods take no lock themselves: a caller running beside
// the handlers must hold midiInputLock().
NoteInput& MidiInputParser::addNoteInput(std::unique_ptr<NoteInput> input)
{
    mNoteInputs.push_back(std::move(input));
    return *mNoteInputs.back();
}

NoteInput* MidiInputParser::findNoteInput(int32_t id) noexcept
{
    for (const auto& input : mNoteInputs)
        if (input->id == id)
            return input.get();
    return nullptr;
}

// Destroys the first input with this id, which ends pointers obtained from findNoteInput.
// Duplicate ids are not refused when adding, so a second one would remain.
bool MidiInputParser::removeNoteInput(int32_t id)
{
    const auto found = std::find_if(mNoteInputs.begin(), mNoteInputs.end(),
                                    [id](const std::unique_ptr<NoteInput>& input) { return input->id == id; });
    if (found == mNoteInputs.end())
        return false;
    mNoteInputs.erase(found);
    return true;
}

bool MidiInputParser::testBit(const uint64_t (&bits)[16][2], int32_t channel, int32_t number) noexcept
{
    // The range check comes first and guards the indexing; numbers out of range read as not set.
    // Controller 74 is bit 10 of word 1.
    return validNumber(channel, number) && ((bits[channel][number >> 6] >> (number & 63)) & 1);
}

void MidiInputParser::setBit(uint64_t (&bits)[16][2], int32_t channel, int32_t number, bool on) noexcept
{
    if (!validNumber(channel, number))
        return;
    const uint64_t bit = uint64_t{1} << (number & 63);
    if (on)
        bits[channel][number >> 6] |= bit;
    else
        bits[channel][number >> 6] &= ~bit;
}

void MidiInputParser::setNoteForwarding(int32_t channel, int32_t key, bool forward) noexcept
{
    setBit(mNoteForwarding, channel, key, forward);
}

void MidiInputParser::setControllerForwarding(int32_t channel, int32_t controller, bool forward) noexcept
{
    setBit(mControllerForwarding, channel, controller, forward);
}

bool MidiInputParser::isNoteForwarded(int32_t channel, int32_t key) const noexcept
{
    return testBit(mNoteForwarding, channel, key);
}

bool MidiInputParser::isControllerForwarded(int32_t channel, int32_t controller) const noexcept
{
    return testBit(mControllerForwarding, channel, controller);
}

// The pointer is not owned: a listener must be removed before it is destroyed. One added twice is
// called twice per event.
void MidiInputParser::addListener(MidiEventProcessor* listener)
{
    SpinLockGuard lock(mListenerLock);
    mListeners.push_back(listener);
}

// Removes each entry of this listener. The handler holds the same lock while it calls listeners,
// so no call is still running once this returns.
void MidiInputParser::removeListener(MidiEventProcessor* listener)
{
    SpinLockGuard lock(mListenerLock);
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

void MidiInputParser::writeClockEntry(bool clock, int32_t kind, uint16_t value, uint64_t time) noexcept
{
    const MidiClockEntry entry{kind, value, time};
    // lastTime moves only when the ring took the entry, and it is stored afterwards with release
    // order, so a reader that acquires the new time can also see the entry.
    if (clock ? mClock.clock.push(entry) : mClock.transport.push(entry))
        mClock.lastTime.store(time, std::memory_order_release);
}

// Clock and transport bytes; false for any other byte.
bool MidiInputParser::writeRealtime(uint32_t status, uint64_t time) noexcept
{
    // Compares the whole value, not just its low byte. Start, continue and stop share the
    // transport ring with song position, which keeps their order; clock ticks have a ring of their
    // own.
    switch (status) {
    case 0xF8: writeClockEntry(true, MidiClockEntry::CLOCK, 0, time); return true;
    case 0xFA: writeClockEntry(false, MidiClockEntry::START, 0, time); return true;
    case 0xFB: writeClockEntry(false, MidiClockEntry::CONTINUE, 0, time); return true;
    case 0xFC: writeClockEntry(false, MidiClockEntry::STOP, 0, time); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- handlers

void MidiInput::handleRealtimeMessage(MidiInputParser& parser, uint32_t status, uint64_t time)
{
    // The same lock as for short messages, so the two handlers do not write the clock rings at
    // once. A status that writeRealtime does not know is dropped here.
    SpinLockGuard lock(midiInputLock());
    parser.writeRealtime(status, time);
}

void MidiInput::handleShortMessage(MidiInputParser& parser, uint32_t message, uint64_t time)
{
    SpinLockGuard lock(midiInputLock());
    const uint32_t status = statusOf(message);
    const auto channel = static_cast<int32_t>(status == 0xF0 ? 0 : message & 0x0F);
    const auto number = static_cast<int32_t>(firstDataByte(message) & 0x7F);
    const int32_t device = parser.mDeviceIndex;
    // Loaded once, so the whole message is routed by a single value even if the flag changes
    // meanwhile.
    const bool forwardAll = gForwardAll.load(std::memory_order_relaxed);

    // 1. and 2.: what goes to the service or the rings at once.
    if (status == 0x80 || status == 0x90) {
        const int32_t noteKind = isNoteOn(message) ? SysexMessage::NOTE_ON : SysexMessage::NOTE_OFF;
        if (forwardAll) {
            // The first matching input alone decides the record's kind: a note kind if it
            // consumes, otherwise a raw short message. In this mode notes reach neither the rings
            // nor the held keys.
            const auto first = std::find_if(parser.mNoteInputs.begin(), parser.mNoteInputs.end(),
                                            [message](const auto& input) { return input->matches(message); });
            const bool consumed = first != parser.mNoteInputs.end() && (*first)->consumes;
            pushRecord(consumed ? noteKind : SysexMessage::SHORT_MESSAGE, device, message, time);
            return;
        }
        // A forwarded key goes only to the service, so no note input or listener gets it.
        if (parser.isNoteForwarded(channel, number)) {
            pushRecord(noteKind, device, message, time);
            return;
        }
    } else if (status == 0xB0) {
        if (forwardAll) {
            pushRecord(SysexMessage::SHORT_MESSAGE, device, message, time);
            return;
        }
        if (parser.isControllerForwarded(channel, number)) {
            pushRecord(SysexMessage::CONTROLLER, device, message, time);
            return;
        }
    } else if (parser.writeRealtime(message, time)) {
        return; // the whole message is a clock or transport byte
    } else if ((message & 0xFF) == 0xF2) {
        // The second data byte is the high part: bytes 0x10 and 0x02 give 2 * 128 + 16 = 272.
        // Unlike the clock bytes, the message then continues to the inputs and listeners.
        const auto position = static_cast<uint16_t>((secondDataByte(message) << 7 | firstDataByte(message)) & 0x3FFF);
        parser.writeClockEntry(false, MidiClockEntry::SONG_POSITION, position, time);
    }

    // 3. The note inputs.
    bool matched = false;
    // Starts true and falls with the first matching input that does not consume. It means nothing
    // without a match, which is why both flags are tested after the loop.
    bool allConsume = true;
    for (const auto& input : parser.mNoteInputs) {
        if (!input->matches(message))
            continue;
        matched = true;
        allConsume = allConsume && input->consumes;
        const std::optional<uint32_t> made = transformNoteInputMessage(*input, message);
        // The input has already counted as a match, so a key its table drops is still consumed by
        // a consuming input.
        if (!made)
            continue;
        // Works on the translated message: the held key is the one the input plays, and a velocity
        // table entry of 0 turns a press into a release.
        if (isNoteOn(*made))
            input->setKeyHeld(static_cast<int32_t>(firstDataByte(*made) & 0x7F), true);
        else if (isNoteOff(*made))
            input->setKeyHeld(static_cast<int32_t>(firstDataByte(*made) & 0x7F), false);
        if (NoteInputRing* ring = getNoteInputRing(input->id))
            ring->push({time, *made});
    }
    if (matched && allConsume)
        return;

    // 4. The listeners; each is called even after one took the event.
    if (!forwardAll) {
        const engine::MidiEvent event{0, message};
        bool taken = false;
        {
            SpinLockGuard listenerLock(parser.mListenerLock);
            // The call stands left of the || on purpose: with taken first, short-circuiting would
            // skip the remaining listeners. They get the original message, not an input's
            // translation, and run with both locks held, so they must return quickly.
            for (MidiEventProcessor* listener : parser.mListeners)
                taken = listener->processMidiEvent(event, time) || taken;
        }
        if (taken)
            return;
    }

    // 5. The service, raw.
    pushRecord(SysexMessage::SHORT_MESSAGE, device, message, time);
}

} // namespace MidiSystem
