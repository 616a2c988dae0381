// What the note and pitch atoms' tests read from note outports: the fields
// of each note event that these processors set, comparable as a whole.
#pragma once

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace pitch_note_tests {

struct NoteAt {
    int32_t sample;
    int32_t type;
    int32_t key;
    float value;
    int32_t channel = 0;
    bool operator==(const NoteAt&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const NoteAt& n)
{
    return out << "{sample " << n.sample << ", type " << n.type << ", key " << n.key << ", value " << n.value
               << ", channel " << n.channel << "}";
}

// The whole records an outport shows.
inline std::vector<engine::NoteEvent> noteRecords(const engine::Outport* port)
{
    std::vector<engine::NoteEvent> events;
    const auto* buffer = static_cast<const engine::EventBufferBase*>(port->resolveBuffer());
    for (uint16_t i = 0; buffer != nullptr && i < buffer->getCount(); ++i) {
        engine::NoteEvent e;
        std::memcpy(&e, buffer->at(i), sizeof e);
        events.push_back(e);
    }
    return events;
}

inline std::vector<NoteAt> notes(const engine::Outport* port)
{
    std::vector<NoteAt> out;
    for (const engine::NoteEvent& e : noteRecords(port))
        out.push_back({e.time >> 8, e.eventType, e.key, e.value, e.channel});
    return out;
}

} // namespace pitch_note_tests
