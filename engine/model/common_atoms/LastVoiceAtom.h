// The engine class of last_voice_atom, the component below the last-voice
// kinds (audio and integer events). Model thread.
#pragma once

#include "zorva_common_atoms/LastVoiceAtomBase.h"

namespace zrv::common_atoms {

class LastVoiceAtom : public LastVoiceAtomBase {};

} // namespace zrv::common_atoms
