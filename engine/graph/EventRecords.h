// Event records: everything that is not a sample stream travels through the
// graph as fixed-size records in event buffers (EventBuffer.h), one record
// type per buffer. Every record begins with its int32 time stamp in 24.8
// fixed point: the sample offset in the block in the upper 24 bits, an
// ordering value in the low 8. Time stamps compare as signed integers;
// kCarriedOver (INT32_MIN) marks an event kept from an earlier block and
// sorts before every other time.
//
// The records' sizes are pinned below; the type codes and strides are in
// the one table of EventTypes.h.
#pragma once

#include "engine/graph/TimeSignature.h"

#include "base/core/system/Realtime.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace engine {

struct EventTime {
    static constexpr int32_t kCarriedOver = INT32_MIN;

    static constexpr int32_t fromSampleOffset(int32_t offset) noexcept VANTOR_NONBLOCKING
    {
        return static_cast<int32_t>(static_cast<uint32_t>(offset) << 8);
    }
};

// Code 8: a trigger, time only.
struct Event {
    int32_t time;
};

// Code 9.
struct FloatEvent {
    int32_t time;
    float value;
};

// Code 13 and the integer parameter code 24.
struct IntEvent {
    int32_t time;
    int32_t value;
};

// Code 11: a MIDI message, status byte in bits 0-7, data bytes above.
struct MidiEvent {
    int32_t time;
    uint32_t message;
};

// What a clip playback command asks (ClipEvent::kind holds the number).
enum class ClipEventKind : int32_t {
    Start = 0,                 // play target from startPosition
    Stop = 1,                  // stop playing
    PassStart = 2,             // a new pass of a looping clip begins
    PassStop = 3,              // a pass of a looping clip ends
    LoopPassTimeSignature = 4, // a launcher clip wrapped; carries its content's time signature
    ArrangementStart = 5,      // play the arrangement from position
    ArrangementStop = 6,       // stop the arrangement
    ReturnedToArrangement = 7, // information: the track returned to the arrangement
    Locate = 8,                // the position moved while stopped: evaluate once
    RecordStart = 9,           // recording into the slot target begins
    RecordStop = 10,           // recording into a slot ends
    ContentChanged = 11,       // the playing clip's content was replaced
    LaunchPoint = 12,          // the quantised launch point of a started clip is reached
    StopPoint = 13,            // the quantised stop point of a stop with early margin is reached
};

// Code 21 and 22: a clip playback command of the clip and track sequencers.
// A command made here carries zeros, no target and the default extras
// (TimeSignatureEntry::empty(): no time signature); commands at one sample
// keep the order of the low 8 bits of their time.
struct ClipEvent {
    int32_t time = 0;
    int64_t position = 0;      // 32.32, the transport position of the command
    int64_t startPosition = 0; // 32.32, inside the played clip or timeline
    int64_t fadeLength = 0;    // 32.32, the crossfade of a loop pass (clip sequencer output)
    int64_t leadIn = 0;        // 32.32, to the quantised launch or stop point, less the early margin
    int64_t earlyMargin = 0;   // 32.32, 0 or 0.04 beat when the launch involves audio
    void* target = nullptr;    // the played node (an engine::EngineNode), or null
    TimeSignatureEntry timeSignature = TimeSignatureEntry::empty();
    int32_t kind = 0; // a ClipEventKind
    int32_t playerIndex = 0;
    uint8_t reserved = 0;
    uint8_t fromArrangement = 0; // 1: the arrangement side's command
    uint8_t passFlag = 0;        // 1: a crossfading pass start and the pass stop after it
};

static_assert(sizeof(ClipEvent) == 96 && offsetof(ClipEvent, position) == 8 &&
                  offsetof(ClipEvent, startPosition) == 16 && offsetof(ClipEvent, fadeLength) == 24 &&
                  offsetof(ClipEvent, leadIn) == 32 && offsetof(ClipEvent, earlyMargin) == 40 &&
                  offsetof(ClipEvent, target) == 48 && offsetof(ClipEvent, timeSignature) == 56 &&
                  offsetof(ClipEvent, kind) == 80 && offsetof(ClipEvent, playerIndex) == 84 &&
                  offsetof(ClipEvent, reserved) == 88 && offsetof(ClipEvent, fromArrangement) == 89 &&
                  offsetof(ClipEvent, passFlag) == 90,
              "the clip command record");

// Code 26: biquad coefficients, reached over rampLength samples (0: at once).
struct BiquadEvent {
    int32_t time;
    int32_t rampLength;
    double a1, a2, b0, b1, b2;
};

// Code 28.
struct TimeSignatureEvent {
    int32_t time;
    int32_t reserved;
    TimeSignatureEntry entry;
};

// Code 17: a linear ramp from the current value to target over rampLength
// samples (0: a jump, INT32_MIN: no value).
template <typename T>
struct InterpolatedAutomationEvent {
    int32_t time;
    T value;
    bool active;
    T target;
    int32_t rampLength;
};

// Codes 18 (int), 19 (bool) and 20 (TimeSignature, which carries a whole entry).
template <typename T>
struct AutomationEvent {
    int32_t time;
    T value;
    bool active;
};

template <>
struct AutomationEvent<TimeSignature> {
    int32_t time;
    TimeSignatureEntry value;
    bool active;
};

#pragma pack(push, 4)
// Code 10 (float, 2), 15 (double, 2), 16 (double, 5): the values follow the
// time without padding.
template <typename T, int N>
struct ArrayEvent {
    int32_t time;
    T values[N];
};

// Code 27.
template <typename T>
struct PointerEvent {
    int32_t time;
    T* pointer;
};
#pragma pack(pop)

#pragma pack(push, 1)
// Code 25 and boolean parameters.
struct BoolEvent {
    int32_t time;
    uint8_t value;
};

// Code 14: a gate change of a voice.
struct NoteTriggerEvent {
    int32_t time;
    uint8_t gate; // 1 on, 0 off
    uint8_t key;
    uint8_t velocity; // 1 to 127
    uint8_t stackIndex;
    uint8_t channel;
};

// Code 23: the sequencers' note record; its fields are theirs.
struct SequencerNoteEvent {
    int32_t time;
    uint8_t payload[73];
};

// Code 12: a note, a per-note expression or a wrapped MIDI message, 50 bytes.
struct NoteEvent {
    enum EventType : int32_t {
        NOTE_ON = 0,
        NOTE_OFF = 1,
        TUNING_EXPRESSION = 2,   // semitones, -128 to 128
        VOLUME_EXPRESSION = 3,   // 0 to 10
        PAN_EXPRESSION = 4,      // -1 to 1
        TIMBRE_EXPRESSION = 5,   // -10 to 10
        PRESSURE_EXPRESSION = 6, // 0 to 1
        WRAPPED_MIDI_EVENT = 7,
        // The pad playing key is choked: channel and time of the choking
        // note-on, value 0, note id 0, the rest as built.
        CHOKE = 8,
        EMPTY = 9, // a slot that holds no event
        // System-exclusive bytes: the int32 at kSysexLengthOffset is their
        // count (0 to kMaxSysexBytes), the bytes start at kSysexDataOffset
        // (over the high half of midiMessage, extra and marker).
        SYSTEM_EXCLUSIVE = 11,
    };
    static constexpr size_t kSysexLengthOffset = 28;
    static constexpr size_t kSysexDataOffset = 32;
    static constexpr int32_t kMaxSysexBytes = 18;

    int32_t time;
    int32_t eventType;
    int32_t channel; // 0 to 15
    int32_t key;     // 0 to 127; any value for a wrapped MIDI event
    float value;     // velocity for note on and off, else the expression value
    // The note id (0: none); for the expressions 2 to 6 the ramp length in
    // frames (0: at once).
    int32_t noteId;
    uint64_t midiMessage; // a wrapped message in bits 0-31 (status, data 1, data 2); else 0
    uint64_t extra[2];
    int16_t marker; // 1 in every event built here

    NoteEvent() noexcept VANTOR_NONBLOCKING = default;
    // Zero words and marker 1; the value is clamped to the range of the
    // expression types 2 to 6 (below the range or NaN: the lower bound),
    // other types keep it unchanged.
    NoteEvent(int32_t time, int32_t channel, int32_t key, int32_t eventType, float value,
              int32_t noteId) noexcept VANTOR_NONBLOCKING;

    // The key; a key outside 0 to 127 of an event that is not a wrapped MIDI
    // event is an assertion failure while engine assertions are enabled.
    int32_t getKey() const noexcept VANTOR_NONBLOCKING;

    // The empty event (type 9, marker 1, everything else 0).
    static NoteEvent makeEmpty() noexcept VANTOR_NONBLOCKING;
};
#pragma pack(pop)

static_assert(sizeof(NoteEvent) == 50, "the note event is packed");
static_assert(offsetof(NoteEvent, midiMessage) + 4 == NoteEvent::kSysexLengthOffset,
              "system exclusive: the length over the high half of the message word");
static_assert(offsetof(NoteEvent, extra) == NoteEvent::kSysexDataOffset, "system exclusive: the bytes from extra on");
static_assert(NoteEvent::kSysexDataOffset + NoteEvent::kMaxSysexBytes == sizeof(NoteEvent),
              "system exclusive: the bytes run to the end of the record");

// The keys held on each of 16 channels: key k of channel c is bit k mod 64 of
// word 2c + k / 64. Channel and key must be in range.
struct HeldNoteSet {
    uint64_t words[32] = {};

    bool any() const noexcept VANTOR_NONBLOCKING;
    bool contains(int32_t channel, int32_t key) const noexcept VANTOR_NONBLOCKING
    {
        return (words[wordOf(channel, key)] >> (key & 63)) & 1u;
    }
    void add(int32_t channel, int32_t key) noexcept VANTOR_NONBLOCKING
    {
        words[wordOf(channel, key)] |= uint64_t{1} << (key & 63);
    }
    void remove(int32_t channel, int32_t key) noexcept VANTOR_NONBLOCKING
    {
        words[wordOf(channel, key)] &= ~(uint64_t{1} << (key & 63));
    }
    void clear() noexcept VANTOR_NONBLOCKING { *this = HeldNoteSet{}; }
    // Calls f(key) for every key held on the channel, in ascending order. f
    // may change other channels' keys, not this one's.
    template <typename F>
    void forEachKey(int32_t channel, F&& f) const noexcept VANTOR_NONBLOCKING
    {
        for (int32_t half = 0; half < 2; ++half)
            for (uint64_t bits = words[wordOf(channel, half * 64)]; bits != 0; bits &= bits - 1)
                f(half * 64 + std::countr_zero(bits));
    }

private:
    static constexpr int32_t wordOf(int32_t channel, int32_t key) noexcept { return channel * 2 + (key >> 6); }
};

static_assert(sizeof(HeldNoteSet) == 256, "16 channels x 128 keys, one bit each");

} // namespace engine
