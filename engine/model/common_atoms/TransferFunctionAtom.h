// The engine class of transfer_function_atom, below the gain computers.
// Model thread.
#pragma once

#include "zorva_common_atoms/TransferFunctionAtomBase.h"

namespace zrv::common_atoms {

class TransferFunctionAtom : public TransferFunctionAtomBase {};

} // namespace zrv::common_atoms
