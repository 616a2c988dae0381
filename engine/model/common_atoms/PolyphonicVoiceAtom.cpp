/*
 * Gives the atom a node with an output per voice.
 */
#include "engine/model/common_atoms/PolyphonicVoiceAtom.h"

#include "engine/model/common_atoms/PolyphonicVoiceAtomNode.h"

namespace zrv::common_atoms {

bool PolyphonicVoiceAtom::isPolyphonic() const { return false; }

engine::EngineNodePtr PolyphonicVoiceAtom::createNode()
{
    // The atom is both the node's owner and its processor factory.
    return std::make_unique<PolyphonicVoiceAtomNode>(this, this);
}

} // namespace zrv::common_atoms
