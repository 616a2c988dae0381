#include "engine/model/common_atoms/PolyphonicVoiceAtom.h"

#include "engine/model/common_atoms/PolyphonicVoiceAtomNode.h"

namespace zrv::common_atoms {

bool PolyphonicVoiceAtom::isPolyphonic() const { return false; }

engine::EngineNode* PolyphonicVoiceAtom::createNode() { return new PolyphonicVoiceAtomNode(this, this); }

} // namespace zrv::common_atoms
