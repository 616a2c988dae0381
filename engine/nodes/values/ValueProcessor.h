// The base of the per-voice processors of the value atom nodes.
//
// A value node runs one processor per voice of its module only while it
// has polyphonic modulation: the node's own step renders the value once,
// then each voice's processor adds the voice's share of the modulation.
// Outport 0 of a processor is a proxy: it forwards the node's value outport
// while the voice adds nothing (no polyphonic mapping, or silence) and the
// processor's own outport otherwise. The node answers that proxy as the
// voice's outport when it runs more than one voice, so readers connect once
// and never need rewiring.
//
// The node links its processors when it installs them (link: the node, and
// the proxy pointed at the node's outport). Processors have no inports and
// ignore messages. Built on the model thread; the rest on the audio thread.
#pragma once

#include "engine/graph/Processable.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class ValueAtomNode;

class alignas(64) ValueProcessor : public engine::Processor {
public:
    explicit ValueProcessor(const engine::VoiceInfo& voice) noexcept
        : mVoice(voice.voiceIndex > 0 ? static_cast<uint32_t>(voice.voiceIndex) : 0u)
    {
    }

    // The node whose value the voice modulates; its proxy forwards the
    // node's outport. A node of another kind leaves the processor unlinked
    // (it then outputs nothing).
    virtual void link(ValueAtomNode& node) noexcept VANTOR_NONBLOCKING = 0;
    // The proxy forwards the node's outport again.
    virtual void forwardNodeOutport() noexcept VANTOR_NONBLOCKING = 0;

    uint32_t getVoiceIndex() const noexcept VANTOR_NONBLOCKING { return mVoice; }

    engine::Inport* getInport(uint32_t) noexcept VANTOR_NONBLOCKING override { return nullptr; }
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return 0; }
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}

protected:
    uint32_t mVoice;
};

} // namespace zrv::core
