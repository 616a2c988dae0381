// The bases of the routing nodes: IO buses (sources and destinations) and
// their selectors, and the two source families.
//
// A source does not pull from upstream: whoever produces its signal (a
// routing component, the monitoring router, the track node) points the
// source's output at a port of its own, and readers ask the source for its
// current buffer. So a source's output pointer is set by the producer (the
// model thread before the source joins the graph, or the audio thread between
// blocks) and read by the audio thread during blocks.
//
// Threads: constructors and initialize on the model thread; everything
// marked VANTOR_NONBLOCKING on the audio thread.
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class AudioBusType;

class IoBusNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
};

class IoBusSelectorNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
};

class SourceIoBusNode : public IoBusNode {
public:
    using IoBusNode::IoBusNode;

    // Whether the source brings signal from outside the document (hardware,
    // keyboards, scripts, MIDI inputs); false by default.
    virtual bool isExternalInput(const engine::BlockTimeInfo* time) const noexcept VANTOR_NONBLOCKING;
};

// The note buffer an outport resolves to along its forwarding chain (null for
// none): what every reader of a note source's port reads.
inline const engine::EventBuffer<engine::NoteEvent>*
noteBufferOf(const engine::Outport* port) noexcept VANTOR_NONBLOCKING
{
    const void* buffer = port != nullptr ? port->resolveBuffer() : nullptr;
    return static_cast<const engine::EventBuffer<engine::NoteEvent>*>(
        static_cast<const engine::EventBufferBase*>(buffer));
}

// A note-off (time 0, value 0.5) for every held key into out, channels 0-15
// and keys ascending, and the set cleared; whether anything was written.
bool releaseHeldNotes(engine::HeldNoteSet& held,
                      engine::EventBuffer<engine::NoteEvent>& out) noexcept VANTOR_NONBLOCKING;
// Appends in's events to out; the held set follows the note-ons and
// note-offs that went in (keys outside 0-127 left out).
void appendFollowingHeldNotes(engine::HeldNoteSet& held, engine::EventBuffer<engine::NoteEvent>& out,
                              const engine::EventBuffer<engine::NoteEvent>& in) noexcept VANTOR_NONBLOCKING;

// The channels of an audio bus type: mono 1, stereo 2, anything else
// (unsupported, none) 0.
int32_t audioBusChannelCount(const AudioBusType* type) noexcept;
// The type's value id, -1 (unsupported) for none.
int32_t audioBusTypeId(const AudioBusType* type) noexcept;

class AudioSourceNode : public SourceIoBusNode {
public:
    AudioSourceNode(engine::NodeOwner* model, int32_t channelCount) noexcept;

    int32_t getChannelCount() const noexcept VANTOR_NONBLOCKING { return mChannelCount; }

    // The producer's port (null: none). Set by the producer.
    void setOutput(engine::Outport* output) noexcept VANTOR_NONBLOCKING { mOutput = output; }

    // Output 0 is the output pointer.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

    // The current buffer: by default that of the output pointer along its
    // forwarding chain, null without one.
    virtual const engine::AudioBuffer* getAudioBuffer() const noexcept VANTOR_NONBLOCKING;
    virtual engine::Outport* getAudioOutport() const noexcept VANTOR_NONBLOCKING { return mOutput; }
    // The delay (frames) a recorder of this source compensates, given the
    // recorder's own x and y; 0 by default.
    virtual int32_t getRecordingCompensationDelay(int32_t x, int32_t y) const noexcept VANTOR_NONBLOCKING;

protected:
    engine::Outport* mOutput = nullptr;

private:
    int32_t mChannelCount;
};

class NoteSourceNode : public SourceIoBusNode {
public:
    using SourceIoBusNode::SourceIoBusNode;

    // The producer's note port (null: none).
    void setOutput(engine::Outport* output) noexcept VANTOR_NONBLOCKING { mOutput = output; }

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

    // The note events of the block: the output pointer's buffer along its
    // forwarding chain, null without one.
    const engine::EventBuffer<engine::NoteEvent>* getNoteBuffer() const noexcept VANTOR_NONBLOCKING;
    // 0 by default.
    virtual int32_t getRecordingCompensationDelay(int32_t x) const noexcept VANTOR_NONBLOCKING;

protected:
    engine::Outport* mOutput = nullptr;
};

} // namespace zrv::core
