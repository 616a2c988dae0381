// The engine class of gate_gain_computer_atom: its processor is
// GateGainComputerAtomProcessor (its node the transfer function's). Model thread.
#pragma once

#include "zorva_common_atoms/GateGainComputerAtomBase.h"

namespace zrv::common_atoms {

class GateGainComputerAtom : public GateGainComputerAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
