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

// A chain's dedicated note input keeps the room it was made with: it never
// grows from the shared event reserve, so that a chain fed a dense stream
// (every chain of a container gets its own copy) cannot take the blocks
// every other event buffer of the graph grows from. false (nothing
// written) when it is full.
inline bool pushDedicated(engine::EventOutport& dedicated, const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    auto* notes = notesOf(&dedicated);
    return notes != nullptr && notes->getCount() < notes->getCapacity() && notes->push(event);
}

// Copies every event of from into the dedicated input to, within its room;
// answers how many did not fit.
inline uint64_t copyIntoDedicated(const engine::Outport* from, engine::EventOutport& to) noexcept VANTOR_NONBLOCKING
{
    uint64_t dropped = 0;
    const auto* in = notesOf(from);
    for (uint16_t i = 0; in != nullptr && i < in->getCount(); ++i)
        if (!pushDedicated(to, *in->eventAt(i)))
            ++dropped;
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
