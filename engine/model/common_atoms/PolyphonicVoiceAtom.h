// The engine class of polyphonic_voice_atom, below the polyphonic note voice
// atom: the voice allocator of a polyphonic module, which runs one
// processor for all voices. Model thread.
#pragma once

#include "zorva_common_atoms/PolyphonicVoiceAtomBase.h"

namespace zrv::common_atoms {

class PolyphonicVoiceAtom : public PolyphonicVoiceAtomBase {
public:
    // False: one processor serves every voice.
    bool isPolyphonic() const override;
    // A new PolyphonicVoiceAtomNode.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::common_atoms
