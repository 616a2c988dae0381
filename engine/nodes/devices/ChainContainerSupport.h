// What the multi-chain containers share on the audio thread: running a
// processable, reading ports, the audio-present test, merging the chains'
// note outputs.
#pragma once

#include "engine/nodes/devices/NestedDeviceChainNodes.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/Ports.h"
#include "engine/graph/Processable.h"

#include "base/core/system/Realtime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zrv::core::containers {

inline constexpr float kAudioThreshold = 1.0f / 8388608.0f; // 2^-23

inline bool invoke(const engine::Processable& p, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::invoke(p.processCallback(), time);
}

inline bool wantsCallback(const engine::Processable* p) noexcept VANTOR_NONBLOCKING
{
    return p != nullptr && !p->processCallback().isEmpty();
}

inline const engine::EventBuffer<engine::NoteEvent>* notesOf(const engine::Outport* port) noexcept VANTOR_NONBLOCKING
{
    return port != nullptr ? static_cast<const engine::EventBuffer<engine::NoteEvent>*>(port->resolveBuffer())
                           : nullptr;
}

inline engine::EventBuffer<engine::NoteEvent>* notesOf(engine::EventOutport* port) noexcept VANTOR_NONBLOCKING
{
    return port != nullptr ? static_cast<engine::EventBuffer<engine::NoteEvent>*>(port->buffer()) : nullptr;
}

inline bool holdsNotes(const engine::Outport* port) noexcept VANTOR_NONBLOCKING
{
    const auto* notes = notesOf(port);
    return notes != nullptr && notes->getCount() > 0;
}

// Some sample above 2^-23 in magnitude: one frame of a constant buffer,
// else every frame of every channel.
inline bool audioPresent(const engine::Outport* port, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const auto* buffer = port != nullptr ? static_cast<const engine::AudioBuffer*>(port->resolveBuffer()) : nullptr;
    if (buffer == nullptr)
        return false;
    const int32_t count =
        buffer->isConstant() ? static_cast<int32_t>(buffer->channels) : frames * static_cast<int32_t>(buffer->channels);
    const float* samples = buffer->samples();
    for (int32_t i = 0; i < count; ++i)
        if (std::fabs(samples[i]) > kAudioThreshold)
            return true;
    return false;
}

inline int32_t framesOf(const engine::BlockTimeInfo* time, uint32_t room) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = time != nullptr ? time->frames : 0;
    return std::clamp(frames, 0, static_cast<int32_t>(room));
}

// The container's output silenced for the block; null without a buffer.
inline engine::AudioBuffer* silenced(engine::AudioOutport& output, const engine::BlockTimeInfo* time,
                                     int32_t& frames) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer* out = output.buffer();
    if (out == nullptr) {
        frames = 0;
        return nullptr;
    }
    frames = framesOf(time, static_cast<uint32_t>(out->frameCapacity));
    engine::clearFloats(out->samples(), frames * static_cast<int32_t>(out->channels));
    out->mode = static_cast<int32_t>(out->channels);
    return out;
}

// Whether the event ends something a chain holds: a note-off (also a
// wrapped one, or a wrapped note-on of velocity 0), a choke, the release of
// the sustain or sostenuto pedal, all sound off or all notes off.
inline bool endsSomething(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    if (event.eventType == engine::NoteEvent::NOTE_OFF || event.eventType == engine::NoteEvent::CHOKE)
        return true;
    if (event.eventType != engine::NoteEvent::WRAPPED_MIDI_EVENT)
        return false;
    const uint64_t status = event.midiMessage & 0xF0;
    const uint64_t first = (event.midiMessage >> 8) & 0xFF;
    const uint64_t second = (event.midiMessage >> 16) & 0xFF;
    if (status == 0x80)
        return true;
    if (status == 0x90)
        return second == 0;
    if (status != 0xB0)
        return false;
    return ((first == 64 || first == 66) && second < 64) || first == 120 || first == 123;
}

// A chain's dedicated note input keeps the room it was made with: it never
// grows from the shared event reserve, so that a chain fed a dense stream
// (every chain of a container gets its own copy) cannot take the blocks
// every other event buffer of the graph grows from. When it is full, an
// event that ends something takes the place of the latest event that ends
// nothing (the events after it move up, in order), so that no note is left
// sounding; any other event, or one when the input holds only ending
// events, is dropped. Answers the events lost (0 or 1; 1 without a buffer);
// a loss from a full input is counted in EventBufferBase::droppedEventCount.
inline uint64_t pushDedicated(engine::EventOutport& dedicated,
                              const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    auto* notes = notesOf(&dedicated);
    if (notes == nullptr)
        return 1;
    const uint16_t count = notes->getCount();
    if (count < notes->getCapacity())
        return notes->push(event) ? 0 : 1;
    engine::EventBufferBase::countDropped(1);
    if (!endsSomething(event))
        return 1;
    uint16_t latest = count;
    while (latest > 0 && endsSomething(*notes->eventAt(static_cast<uint16_t>(latest - 1))))
        --latest;
    if (latest == 0)
        return 1;
    const auto displaced = static_cast<uint16_t>(latest - 1);
    const size_t after = size_t{static_cast<uint16_t>(count - latest)} * notes->getStride();
    std::memmove(notes->at(displaced), notes->at(latest), after);
    std::memcpy(notes->eventAt(static_cast<uint16_t>(count - 1)), &event, sizeof(event));
    return 1;
}

// Copies every event of from into the dedicated input to, within its room
// (pushDedicated); answers how many were lost.
inline uint64_t copyIntoDedicated(const engine::Outport* from, engine::EventOutport& to) noexcept VANTOR_NONBLOCKING
{
    uint64_t dropped = 0;
    const auto* in = notesOf(from);
    for (uint16_t i = 0; in != nullptr && i < in->getCount(); ++i)
        dropped += pushDedicated(to, *in->eventAt(i));
    return dropped;
}

// Copies every event of from into to; answers how many did not fit.
inline uint64_t copyNotes(const engine::Outport* from, engine::EventOutport& to) noexcept VANTOR_NONBLOCKING
{
    uint64_t dropped = 0;
    auto* out = notesOf(&to);
    const auto* in = notesOf(from);
    if (out == nullptr || in == nullptr)
        return 0;
    for (uint16_t i = 0; i < in->getCount(); ++i)
        if (!out->push(*in->eventAt(i)))
            ++dropped;
    return dropped;
}

// The note outputs of the chains marked running (those that ran this
// block), merged into out by sample frame:
// for each frame, each chain in order gives its events up to that frame;
// what lies past the block follows in chain order. Answers the events that
// did not fit.
inline uint64_t mergeChainNotes(const NodeChildContainerBase& chains, engine::EventBuffer<engine::NoteEvent>& out,
                                int32_t frames) noexcept VANTOR_NONBLOCKING
{
    uint64_t dropped = 0;
    for (engine::EngineNode* child : chains)
        static_cast<NestedDeviceChainNode*>(child)->mergeCursor = 0;
    const auto take = [&](NestedDeviceChainNode& chain, int32_t upTo) noexcept VANTOR_NONBLOCKING {
        const auto* notes = notesOf(chain.getOutport(1));
        if (notes == nullptr)
            return;
        while (chain.mergeCursor < notes->getCount() && (notes->eventAt(chain.mergeCursor)->time >> 8) <= upTo)
            if (!out.push(*notes->eventAt(chain.mergeCursor++)))
                ++dropped;
    };
    for (int32_t frame = 0; frame < frames; ++frame)
        for (engine::EngineNode* child : chains)
            if (auto* chain = static_cast<NestedDeviceChainNode*>(child); chain->running)
                take(*chain, frame);
    for (engine::EngineNode* child : chains)
        if (auto* chain = static_cast<NestedDeviceChainNode*>(child); chain->running)
            take(*chain, INT32_MAX);
    return dropped;
}

} // namespace zrv::core::containers
