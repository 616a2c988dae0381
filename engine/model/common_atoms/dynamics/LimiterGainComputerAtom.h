// The engine class of limiter_gain_computer_atom: its processor is
// LimiterGainComputerAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/LimiterGainComputerAtomBase.h"

namespace zrv::common_atoms {

class LimiterGainComputerAtom : public LimiterGainComputerAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
