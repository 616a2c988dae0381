// The engine class of decimal_value_atom, the base of the settable and the
// special decimal value atoms; its applies keep the data object's storing
// until the value atom nodes take them over. Model thread.
#pragma once

#include "zorva_core/DecimalValueAtomBase.h"

namespace zrv::core {

class DecimalValueAtom : public DecimalValueAtomBase {};

} // namespace zrv::core
