// The node of the polyphonic voice atoms (the voice allocators): one
// processor spreads the module's single note input over per-voice outputs,
// so the module connects one source and takes each voice's outports
// through getVoiceOutport.
//
// Made and initialised on the model thread; ports and processing on the
// audio thread.
#pragma once

#include "engine/graph/AtomNode.h"

#include "base/core/system/Realtime.h"

namespace zrv::common_atoms {

class alignas(64) PolyphonicVoiceAtomNode : public zrv::core::AtomNode {
public:
    PolyphonicVoiceAtomNode(engine::NodeOwner* component, engine::AtomProcessorFactory* atom) noexcept
        : AtomNode(component, atom)
    {
    }

    // One input for every voice, an output per voice.
    bool hasPolyphonicInput() const noexcept VANTOR_NONBLOCKING override { return false; }
    bool hasPolyphonicOutput() const noexcept VANTOR_NONBLOCKING override { return true; }
};

} // namespace zrv::common_atoms
