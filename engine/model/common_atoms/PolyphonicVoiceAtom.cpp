#include "engine/model/common_atoms/PolyphonicVoiceAtom.h"

namespace zrv::common_atoms {

bool PolyphonicVoiceAtom::isPolyphonic() const { return false; }

} // namespace zrv::common_atoms
