// The node of a preview note player: each message of the model class
// (PreviewNotePlayer::Message) appends one note event at time 0 to the
// node's one note outport, which the owner merges into its note path.
//
// The events of the messages applied at the start of block N are seen in
// block N only. The first message after a block empties the outport and
// wakes the node; the block's process step marks the events as seen (stale);
// the next block's step empties the outport and disables the node, which
// then has no process callback until the next message. The owner runs the
// process step before its merge reads the outport.
//
//     state     stale  disabled  outport
//     fresh     yes    no        empty        first step: emptied, disabled
//     idle      yes    yes       empty        a message: holding
//     holding   no     no        this block's the step: expiring
//     expiring  yes    no        the same     a message: holding; the step: idle
//
// Events (every unnamed field 0, marker 1): note-on and note-off keep the
// velocity; the expressions are held to their ranges (below or NaN: the
// lower bound); the wrapped MIDI message masks status, data 1 and data 2 to
// 8 bits each, its channel the status's low nibble (0 for system messages).
// Channel and key of the note messages are copied as they come (the model
// class checks them). The outport grows from the event-buffer reserve; an
// event that finds no room is dropped and counted there.
//
// Model thread: construction and destruction. Audio thread: the rest.
#pragma once

#include "engine/graph/ComponentNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class PreviewNotePlayerNode final : public ComponentNode {
public:
    static constexpr uint32_t kCapacity = 64;

    // Fresh: stale, the outport empty.
    explicit PreviewNotePlayerNode(engine::NodeOwner* component);
    ~PreviewNotePlayerNode() override;

    // The note outport for every index.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // No inports: ignored.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 0; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

    // Messages 0 to 7 append their event; kVoiceCountMessage sets the voice
    // count; others do nothing. Every message first wakes a stale node.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Always process (the disabled flag takes the node out while idle).
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    const engine::EventBuffer<engine::NoteEvent>& notes() const noexcept VANTOR_NONBLOCKING { return mNotes; }
    bool isStale() const noexcept VANTOR_NONBLOCKING { return mStale; }

private:
    void append(int32_t type, int32_t channel, int32_t key, float value) noexcept VANTOR_NONBLOCKING;

    bool mStale = true;
    engine::EventOutport mOutport;
    engine::EventBuffer<engine::NoteEvent>& mNotes;
};

} // namespace zrv::core
