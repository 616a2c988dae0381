// The engine class of dynamics_gain_computer_atom: its processor is
// DynamicsGainComputerAtomProcessor (its node the transfer function's). Model thread.
#pragma once

#include "zorva_common_atoms/DynamicsGainComputerAtomBase.h"

namespace zrv::common_atoms {

class DynamicsGainComputerAtom : public DynamicsGainComputerAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
