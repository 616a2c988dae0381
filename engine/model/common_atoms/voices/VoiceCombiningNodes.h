// The nodes of the audio voice sum and combiner atoms: one processor (a
// VoiceReducerProcessor of the module's V voices) takes a source per voice
// and gives one output, so the module connects per-voice sources and takes
// one outport.
//
// connectInport (index, source) connects inport kind index of every voice
// of the node's voice count to source; connectVoiceInport (index, voice,
// source) that voice's only. Both then store the node in the processor and
// make the node runnable while source is not null. A rebuilt processor has
// no node until the next connection.
//
// Made on the model thread; ports and processing on the audio thread.
#pragma once

#include "engine/graph/AtomNode.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::common_atoms {

class AudioVoiceCombinerAtom;
class AudioVoiceSumAtom;
class VoiceReducerProcessor;

class alignas(64) VoiceReducerAtomNode : public zrv::core::AtomNode {
public:
    using AtomNode::AtomNode;

    bool hasPolyphonicInput() const noexcept VANTOR_NONBLOCKING override { return true; }
    bool hasPolyphonicOutput() const noexcept VANTOR_NONBLOCKING override { return false; }

    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void connectVoiceInport(uint32_t index, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;

    // The installed processor, or null (a silent one that does not fit).
    VoiceReducerProcessor* reducer() const noexcept VANTOR_NONBLOCKING;

private:
    void connected(engine::Outport* source) noexcept VANTOR_NONBLOCKING;
};

class alignas(64) AudioVoiceSumAtomNode final : public VoiceReducerAtomNode {
public:
    explicit AudioVoiceSumAtomNode(AudioVoiceSumAtom& atom);
};

class alignas(64) AudioVoiceCombinerAtomNode final : public VoiceReducerAtomNode {
public:
    explicit AudioVoiceCombinerAtomNode(AudioVoiceCombinerAtom& atom);
};

} // namespace zrv::common_atoms
