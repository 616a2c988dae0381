// The engine class of boolean_value_atom, the base of the special boolean
// value atoms; its applies keep the data object's storing until the value
// atom nodes take them over. Model thread.
#pragma once

#include "zorva_core/BooleanValueAtomBase.h"

namespace zrv::core {

class BooleanValueAtom : public BooleanValueAtomBase {};

} // namespace zrv::core
