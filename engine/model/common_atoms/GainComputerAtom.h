// The engine class of gain_computer_atom, between the generated bases of the
// dynamics and gate gain computers and the transfer function (whose node
// and processor it keeps). Model thread.
#pragma once

#include "zorva_common_atoms/GainComputerAtomBase.h"

namespace zrv::common_atoms {

class GainComputerAtom : public GainComputerAtomBase {};

} // namespace zrv::common_atoms
