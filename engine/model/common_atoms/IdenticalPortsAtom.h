// The engine class of identical_ports_atom, between the generated bases of
// the one-input atoms and the selector and their abstract base. Model
// thread.
#pragma once

#include "zorva_common_atoms/IdenticalPortsAtomBase.h"

namespace zrv::common_atoms {

class IdenticalPortsAtom : public IdenticalPortsAtomBase {};

} // namespace zrv::common_atoms
