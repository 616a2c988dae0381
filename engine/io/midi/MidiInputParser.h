// Where each incoming MIDI message goes: the clock and transport rings of its
// input, the note inputs (per-script note streams with their rings), the
// input's listeners, the incoming queue towards the service, or nowhere.
// MidiInput::handleShortMessage and handleRealtimeMessage (MidiDevices.h)
// run the decision; this header holds the state they decide over.
//
// Locks: one process-wide input spin lock (midiInputLock) serialises every
// handler call of every input and every change to a parser's note inputs
// and forwarding bits. Each parser's listener spin lock guards its listener
// list; it is taken inside the input lock and never the other way round.
//
// Rings: each has one writer at a time (under the input lock) and one reader
// (the audio thread), which takes no lock. The writer stores the entry, then
// publishes the write index with a release store; the reader loads the write
// index with acquire, reads up to it and publishes its read index with a
// release store. A full ring keeps its entries and drops the new one,
// counting it: a reader never sees a torn entry and a note-off already in
// the ring is never overwritten. A ring of N slots holds N - 1 entries.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"
#include "base/core/system/Realtime.h"
#include "engine/graph/EventRecords.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace MidiSystem {

// One entry of an input's clock or transport ring.
struct MidiClockEntry {
    static constexpr int32_t CLOCK = 0;
    static constexpr int32_t START = 1;
    static constexpr int32_t CONTINUE = 2;
    static constexpr int32_t STOP = 3;
    static constexpr int32_t SONG_POSITION = 4;

    int32_t kind;
    uint16_t value; // the song position (0-16383); 0 for the other kinds
    uint64_t time;  // wall-clock nanoseconds (SysexMessage.h)
};
static_assert(offsetof(MidiClockEntry, kind) == 0 && offsetof(MidiClockEntry, value) == 4 &&
                  offsetof(MidiClockEntry, time) == 8 && sizeof(MidiClockEntry) == 16,
              "the clock follower reads the entries by this layout");

// One entry of a note-input ring: a packed message as the note input made it.
struct NoteInputEntry {
    uint64_t time;
    uint32_t message;
};
static_assert(sizeof(NoteInputEntry) == 16);

// A ring with one writer and one reader (see the file comment).
template <typename Entry, int32_t Slots>
class MidiRing {
    static_assert(Slots > 1);

public:
    static constexpr int32_t SLOTS = Slots;

    constexpr MidiRing() noexcept = default;
    MidiRing(const MidiRing&) = delete;
    MidiRing& operator=(const MidiRing&) = delete;

    // Writer. Answers false (and counts a drop) when the ring is full.
    bool push(const Entry& entry) noexcept VANTOR_NONBLOCKING
    {
        const int32_t write = mWriteIndex.load(std::memory_order_relaxed);
        const int32_t next = write + 1 == Slots ? 0 : write + 1;
        if (next == mReadIndex.load(std::memory_order_acquire)) {
            mDropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        mEntries[write] = entry;
        mWriteIndex.store(next, std::memory_order_release);
        return true;
    }

    // Reader: the oldest unread entry, or null when there is none.
    const Entry* front() const noexcept VANTOR_NONBLOCKING
    {
        const int32_t read = mReadIndex.load(std::memory_order_relaxed);
        return read == mWriteIndex.load(std::memory_order_acquire) ? nullptr : &mEntries[read];
    }
    // Reader: gives the entry front() answered back to the writer.
    void popFront() noexcept VANTOR_NONBLOCKING
    {
        const int32_t read = mReadIndex.load(std::memory_order_relaxed);
        mReadIndex.store(read + 1 == Slots ? 0 : read + 1, std::memory_order_release);
    }
    // Reader: front() and popFront() in one; false when empty.
    bool pop(Entry& out) noexcept VANTOR_NONBLOCKING
    {
        const Entry* entry = front();
        if (entry == nullptr)
            return false;
        out = *entry;
        popFront();
        return true;
    }

    // Sets every slot to the entry and both indexes to 0; only while no
    // writer or reader uses the ring.
    void fill(const Entry& entry) noexcept
    {
        for (Entry& slot : mEntries)
            slot = entry;
        mReadIndex.store(0, std::memory_order_relaxed);
        mWriteIndex.store(0, std::memory_order_release);
    }

    // Snapshots, any thread.
    int32_t getReadIndex() const noexcept VANTOR_NONBLOCKING { return mReadIndex.load(std::memory_order_acquire); }
    int32_t getWriteIndex() const noexcept VANTOR_NONBLOCKING { return mWriteIndex.load(std::memory_order_acquire); }
    uint64_t getDropped() const noexcept VANTOR_NONBLOCKING { return mDropped.load(std::memory_order_relaxed); }

private:
    Entry mEntries[Slots] = {};
    std::atomic<int32_t> mReadIndex{0};
    std::atomic<int32_t> mWriteIndex{0};
    std::atomic<uint64_t> mDropped{0};
};

using TransportRing = MidiRing<MidiClockEntry, 32>;
using ClockRing = MidiRing<MidiClockEntry, 256>;
using NoteInputRing = MidiRing<NoteInputEntry, 1024>;

// What the clock follower reads of an input, in this order.
struct MidiClockRings {
    std::atomic<uint64_t> lastTime{0}; // the time of the newest clock or transport entry
    TransportRing transport;
    ClockRing clock;
};

// A filter pair: matches a message m when ((m ^ value) & mask) == 0.
struct NoteInputFilter {
    uint32_t mask;
    uint32_t value;
};

// One per-script note stream of an input, made by the service. Changed only
// under the input spin lock.
struct NoteInput {
    static constexpr int32_t MPE_OFF = -1;

    explicit NoteInput(int32_t id_) noexcept : id(id_) {}

    // At least one pair matches (none: nothing matches).
    bool matches(uint32_t message) const noexcept;
    bool isKeyHeld(int32_t key) const noexcept { return (heldKeys[key >> 6] >> (key & 63)) & 1; }
    void setKeyHeld(int32_t key, bool held) noexcept;

    int32_t id;                              // 0-511 selects the ring; other ids feed no ring
    std::unique_ptr<int8_t[]> keyTable;      // 128 entries or none; negative drops the note
    std::unique_ptr<int8_t[]> velocityTable; // 128 entries or none; applies to note-ons
    std::vector<NoteInputFilter> filters;
    bool consumes = true;
    uint64_t heldKeys[2] = {}; // translated keys of note-ons sent and not yet released
    int32_t polyPressureCodes[16] = {};
    int32_t mpeMasterChannel = MPE_OFF; // else 0 (lower zone) or 15 (upper zone)
    int32_t pitchBendRange = 48;        // semitones
    int8_t polyPressureParameters[16] = {};
    uint8_t timbreLowBytes[16] = {}; // the last controller 106 value per channel
};

// A listener of an input: the engine's direct MIDI input mappings.
class MidiEventProcessor {
public:
    virtual ~MidiEventProcessor() = default;
    // The input's callback thread, under the input and listener spin locks:
    // it must not add or remove listeners, nor block. Answers true when the
    // listener took the event.
    virtual bool processMidiEvent(const engine::MidiEvent& event, uint64_t time) = 0;
};

// The parser record of one input.
class MidiInputParser : public base::core::NonCopyable, public base::core::NonMovable {
public:
    explicit MidiInputParser(int32_t deviceIndex) noexcept : mDeviceIndex(deviceIndex) {}
    ~MidiInputParser();

    int32_t getDeviceIndex() const noexcept { return mDeviceIndex; }

    // Configuration, by the service: hold midiInputLock().
    NoteInput& addNoteInput(std::unique_ptr<NoteInput> input);
    // The first note input with the id, or null.
    NoteInput* findNoteInput(int32_t id) noexcept;
    // Removes (and frees) the first note input with the id.
    bool removeNoteInput(int32_t id);
    const std::vector<std::unique_ptr<NoteInput>>& getNoteInputs() const noexcept { return mNoteInputs; }
    // Channels 0-15, keys and controllers 0-127; others are ignored.
    void setNoteForwarding(int32_t channel, int32_t key, bool forward) noexcept;
    void setControllerForwarding(int32_t channel, int32_t controller, bool forward) noexcept;
    bool isNoteForwarded(int32_t channel, int32_t key) const noexcept;
    bool isControllerForwarded(int32_t channel, int32_t controller) const noexcept;

    // Listeners: any thread (the model thread); take the listener lock.
    void addListener(MidiEventProcessor* listener);
    void removeListener(MidiEventProcessor* listener);

    // The rings, for the clock follower on the audio thread.
    MidiClockRings& getClockRings() noexcept VANTOR_NONBLOCKING { return mClock; }

private:
    friend class MidiInput; // the handlers

    static bool testBit(const uint64_t (&bits)[16][2], int32_t channel, int32_t number) noexcept;
    static void setBit(uint64_t (&bits)[16][2], int32_t channel, int32_t number, bool on) noexcept;
    // Under the input lock.
    void writeClockEntry(bool clock, int32_t kind, uint16_t value, uint64_t time) noexcept;
    bool writeRealtime(uint32_t status, uint64_t time) noexcept;

    std::vector<std::unique_ptr<NoteInput>> mNoteInputs;
    int32_t mDeviceIndex;
    uint64_t mNoteForwarding[16][2] = {};
    uint64_t mControllerForwarding[16][2] = {};
    MidiClockRings mClock;
    std::vector<MidiEventProcessor*> mListeners;
    base::core::SpinLock mListenerLock{16};
};

inline constexpr int32_t NOTE_INPUT_COUNT = 512;

// The process-wide input spin lock (back-off limit 16).
base::core::SpinLock& midiInputLock() noexcept;

// The forward-all flag: note messages and controller changes go to the
// service as they are. Set by the service; read under the input lock.
void setForwardAll(bool forward) noexcept;
bool isForwardAll() noexcept;

// The ring of a note-input id, shared by every note input with that id; the
// control-script note source reads it. Null outside 0-511.
NoteInputRing* getNoteInputRing(int32_t id) noexcept VANTOR_NONBLOCKING;

// The merge bits: whether the document's merged note output includes the
// notes of a note-input id. Set by the service, read by the audio thread;
// ids outside 0-511 are never merged.
void setNoteInputMerged(int32_t id, bool merged) noexcept;
bool isNoteInputMerged(int32_t id) noexcept VANTOR_NONBLOCKING;

// The message as the note input makes it, or nothing when it drops the
// message. Updates the input's timbre low bytes (controller 106 under MPE).
std::optional<uint32_t> transformNoteInputMessage(NoteInput& input, uint32_t message) noexcept;

} // namespace MidiSystem
