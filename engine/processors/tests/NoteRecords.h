// Note events as the note tests compare them: the fields that matter, with
// equality and printing, and readers of what buffers and outports hold.
#pragma once

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace note_records {

using engine::NoteEvent;

// An aggregate that the helpers below fill by position, so reordering the fields would silently
// change what they build.
struct Note {
    // In 256ths of a frame: 25600 is frame 100.
    int32_t time;
    int32_t type;
    int32_t channel;
    int32_t key;
    float value;
    // For expressions this holds the ramp length in samples.
    int32_t noteId = 0;
    uint32_t midi = 0;

    // Compares all fields, the floats exactly. A NaN value is unequal even to itself, so such a
    // note cannot be expected in an output.
    friend bool operator==(const Note&, const Note&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Note& n)
    {
        out << "{t " << n.time << ", type " << n.type << ", ch " << n.channel << ", key " << n.key << ", value "
            << n.value << ", id " << n.noteId;
        // Switches back to decimal afterwards, since the stream keeps its number base.
        if (n.midi != 0)
            out << ", midi 0x" << std::hex << n.midi << std::dec;
        return out << "}";
    }
};

inline Note on(int32_t time, int32_t channel, int32_t key, float velocity)
{
    return {time, NoteEvent::NOTE_ON, channel, key, velocity};
}
inline Note off(int32_t time, int32_t channel, int32_t key, float velocity)
{
    return {time, NoteEvent::NOTE_OFF, channel, key, velocity};
}
inline Note expression(int32_t time, int32_t type, int32_t channel, int32_t key, float value, int32_t ramp = 0)
{
    return {time, type, channel, key, value, ramp};
}
// Key and value are 0 and take part in the comparison, so a processor must leave them at 0 to
// match.
inline Note wrapped(int32_t time, int32_t channel, uint32_t message)
{
    return {time, NoteEvent::WRAPPED_MIDI_EVENT, channel, 0, 0.0f, 0, message};
}

// The counterpart of read: a note that goes through both comes back equal, unless its value is
// NaN.
inline NoteEvent toEvent(const Note& n)
{
    NoteEvent event(n.time, n.channel, n.key, n.type, n.value, n.noteId);
    event.midiMessage = n.midi;
    return event;
}

// The buffer must hold NoteEvents, as the cast is not checked. Events are returned in their stored
// order, without sorting, so tests can compare the order.
inline std::vector<Note> read(const engine::EventBufferBase& buffer)
{
    std::vector<Note> notes;
    for (uint16_t i = 0; i < buffer.getCount(); ++i) {
        const auto* e = static_cast<const NoteEvent*>(buffer.at(i));
        notes.push_back(
            {e->time, e->eventType, e->channel, e->key, e->value, e->noteId, static_cast<uint32_t>(e->midiMessage)});
    }
    return notes;
}

// A port without a buffer reads as an empty list, so a test cannot tell it from a port whose
// buffer is empty.
inline std::vector<Note> read(const engine::Outport* port)
{
    const auto* buffer = static_cast<const engine::EventBufferBase*>(port->resolveBuffer());
    return buffer != nullptr ? read(*buffer) : std::vector<Note>{};
}

// Replaces what a note source shows with these events (a new block).
inline void feed(engine::EventOutport& port, const std::vector<Note>& notes)
{
    auto* buffer = static_cast<engine::EventBuffer<NoteEvent>*>(port.buffer());
    buffer->clear();
    for (const Note& n : notes)
        buffer->push(toEvent(n));
}

} // namespace note_records
