// The engine class of monophonic_voice_atom, below the monophonic note voice
// atom. Model thread.
#pragma once

#include "zorva_common_atoms/MonophonicVoiceAtomBase.h"

namespace zrv::common_atoms {

class MonophonicVoiceAtom : public MonophonicVoiceAtomBase {};

} // namespace zrv::common_atoms
