// What the note stage tests share: a note input the test fills per block,
// the stage's output read back through its proxy, and note events by hand.
#pragma once

#include "engine/nodes/notes/NoteStageNode.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <cstdint>
#include <vector>

namespace note_stage_test {

using engine::NoteEvent;

inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// An input event as a peer writes it: marker 0, so that the stage's own
// events (marker 1) tell apart from passed ones.
inline NoteEvent inputEvent(int32_t time, int32_t type, int32_t key, float value = 1.0f, int32_t channel = 0)
{
    NoteEvent e(time, channel, key, type, value, 0);
    e.marker = 0;
    return e;
}
inline NoteEvent on(int32_t frame, int32_t key, float velocity = 1.0f, int32_t channel = 0)
{
    return inputEvent(frame << 8, NoteEvent::NOTE_ON, key, velocity, channel);
}
inline NoteEvent off(int32_t frame, int32_t key, int32_t channel = 0)
{
    return inputEvent(frame << 8, NoteEvent::NOTE_OFF, key, 0.0f, channel);
}

inline engine::EventBuffer<NoteEvent>& notesOf(engine::EventOutport& port)
{
    return *static_cast<engine::EventBuffer<NoteEvent>*>(port.buffer());
}

// What the stage's outport shows this block.
inline std::vector<NoteEvent> shown(engine::EngineNode& node)
{
    std::vector<NoteEvent> out;
    const void* buffer = node.getOutport(0)->resolveBuffer();
    if (buffer == nullptr)
        return out;
    const auto& notes =
        *static_cast<const engine::EventBuffer<NoteEvent>*>(static_cast<const engine::EventBufferBase*>(buffer));
    for (uint16_t i = 0; i < notes.getCount(); ++i)
        out.push_back(*notes.eventAt(i));
    return out;
}

// The events of one type, as {time, key} pairs.
struct Note {
    int32_t time;
    int32_t key;
    bool operator==(const Note&) const = default;
};
inline std::vector<Note> ofType(const std::vector<NoteEvent>& events, int32_t type)
{
    std::vector<Note> out;
    for (const NoteEvent& e : events)
        if (e.eventType == type)
            out.push_back({e.time, e.key});
    return out;
}

inline std::ostream& operator<<(std::ostream& os, const Note& n)
{
    return os << "{" << (n.time >> 8) << ":" << (n.time & 255) << ", key " << n.key << "}";
}

// A stage's input on the bench: `feed` replaces the block's events.
class NoteInput {
public:
    explicit NoteInput(atom_bench::NodeBench& bench) : mPort(bench.events(12)) {}
    engine::EventOutport& port() { return mPort; }
    void feed(std::initializer_list<NoteEvent> events)
    {
        auto& notes = notesOf(mPort);
        notes.clear();
        for (const NoteEvent& e : events)
            notes.push(e);
    }

private:
    engine::EventOutport& mPort;
};

} // namespace note_stage_test
