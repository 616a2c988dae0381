// What the note latch's and the note-source arpeggiator's nodes share: a
// component node that sits in a note stream with one note inport (0) and
// one outport (0).
//
// The outport is a proxy: it forwards to the node's own note buffer while
// the stage works on the stream, and to the connected input while the stage
// is idle, so that an idle stage passes the notes on without copying them.
// Readers connect once; re-pointing the proxy needs no reconnection.
//
// Every note event a stage makes itself is built by NoteEvent's constructor:
// marker 1, zero in every unnamed field, value 0 for note-offs.
//
// Threads: constructors and destructors on the model thread; messages, port
// edits and processing on the audio thread.
#pragma once

#include "engine/graph/ComponentNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class NoteStageNode : public ComponentNode {
public:
    static constexpr uint32_t kOwnCapacity = 32;

    // The proxy points at the input (nothing connected yet).
    explicit NoteStageNode(engine::NodeOwner* component);

    // 0: the proxy; others null.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0: the note input; the proxy follows it while it points at the input.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    // Voice 0 as connectInport; others ignored (one voice).
    void connectVoiceInport(uint32_t inport, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    // 12 (notes) for port 0, else kNoPortType.
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

    // Whether the proxy shows the own buffer (else the input).
    bool showsOwnOutport() const noexcept VANTOR_NONBLOCKING { return mShowsOwn; }
    engine::Outport* input() const noexcept VANTOR_NONBLOCKING { return mInput; }
    const engine::EventBuffer<engine::NoteEvent>& ownNotes() const noexcept VANTOR_NONBLOCKING { return mOwnNotes; }

protected:
    // The proxy's source: the own outport or the input.
    void showOwnOutport(bool own) noexcept VANTOR_NONBLOCKING;
    // The events the input shows (null when none).
    const engine::EventBuffer<engine::NoteEvent>* inputNotes() const noexcept VANTOR_NONBLOCKING;
    engine::EventBuffer<engine::NoteEvent>& out() noexcept VANTOR_NONBLOCKING { return mOwnNotes; }
    // Appends an event of the stage's own at `time`.
    void emit(int32_t time, int32_t channel, int32_t key, int32_t type, float value) noexcept VANTOR_NONBLOCKING;
    void emitNoteOff(int32_t time, int32_t channel, int32_t key) noexcept VANTOR_NONBLOCKING
    {
        emit(time, channel, key, engine::NoteEvent::NOTE_OFF, 0.0f);
    }
    // Every input event onto the own buffer, in order.
    void copyInput() noexcept VANTOR_NONBLOCKING;

private:
    engine::EventOutport mOwnOutport;
    engine::EventBuffer<engine::NoteEvent>& mOwnNotes;
    engine::ProxyEventOutport mProxy;
    engine::Outport* mInput = nullptr;
    bool mShowsOwn = false;
};

} // namespace zrv::core
