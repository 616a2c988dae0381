// The engine class of velocity_amp_multiplier_atom: its processor is VelocityAmpMultiplierAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/VelocityAmpMultiplierAtomBase.h"

namespace zrv::common_atoms {

class VelocityAmpMultiplierAtom : public VelocityAmpMultiplierAtomBase {
public:
    // ProcessorCreatorSingleton<VelocityAmpMultiplierAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
