/*
 * Connects sources to the single processor that takes in all voices, either one source to every
 * voice or one to a chosen voice. Both paths end in connected(), which hands the node to the
 * processor, updates readiness and tells the parent.
 */
#include "engine/model/common_atoms/voices/VoiceCombiningNodes.h"

#include "engine/model/common_atoms/voices/AudioVoiceCombinerAtom.h"
#include "engine/model/common_atoms/voices/AudioVoiceSumAtom.h"
#include "engine/model/common_atoms/voices/VoiceCombiningProcessors.h"

#include "engine/graph/Ports.h"

namespace zrv::common_atoms {

// The cast gives null when processor 0 is absent or of another type; callers then skip the ports
// but still go through connected().
VoiceReducerProcessor* VoiceReducerAtomNode::reducer() const noexcept VANTOR_NONBLOCKING
{
    return dynamic_cast<VoiceReducerProcessor*>(getProcessor(0));
}

void VoiceReducerAtomNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (VoiceReducerProcessor* processor = reducer()) {
        // A voice count of 0 or less is treated as one voice, so voice 0 still gets connected.
        const auto voices = static_cast<uint32_t>(getVoiceCount() > 1 ? getVoiceCount() : 1);
        for (uint32_t v = 0; v < voices; ++v)
            if (engine::Inport* port = processor->getVoiceInport(index, v))
                (void)port->connect(source);
    }
    connected(source);
}

void VoiceReducerAtomNode::connectVoiceInport(uint32_t index, uint32_t voice,
                                              engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (VoiceReducerProcessor* processor = reducer())
        if (engine::Inport* port = processor->getVoiceInport(index, voice))
            (void)port->connect(source);
    connected(source);
}

void VoiceReducerAtomNode::connected(engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    // The processor finds its module and voice table through this node; until it is set, its
    // blocks give silence.
    if (VoiceReducerProcessor* processor = reducer())
        processor->setNode(this);
    mReady = source != nullptr && !mProcessors.empty();
    if (!mProcessors.empty())
        mProcessors.front()->refreshProcessCallback();
    refreshAndNotifyParent();
}

AudioVoiceSumAtomNode::AudioVoiceSumAtomNode(AudioVoiceSumAtom& atom) : VoiceReducerAtomNode(&atom, &atom) {}

AudioVoiceCombinerAtomNode::AudioVoiceCombinerAtomNode(AudioVoiceCombinerAtom& atom)
    : VoiceReducerAtomNode(&atom, &atom)
{
}

} // namespace zrv::common_atoms
