// The engine class of voice_atom, the base of the voice atoms. Model
// thread.
#pragma once

#include "zorva_common_atoms/VoiceAtomBase.h"

namespace zrv::common_atoms {

class VoiceAtom : public VoiceAtomBase {};

} // namespace zrv::common_atoms
