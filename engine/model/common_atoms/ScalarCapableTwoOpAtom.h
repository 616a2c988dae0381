// The engine class of scalar_capable_two_op_atom, between the generated
// bases of the two-operand atoms whose second input may be a scalar and
// their abstract base. Model thread.
#pragma once

#include "zorva_common_atoms/ScalarCapableTwoOpAtomBase.h"

namespace zrv::common_atoms {

class ScalarCapableTwoOpAtom : public ScalarCapableTwoOpAtomBase {};

} // namespace zrv::common_atoms
