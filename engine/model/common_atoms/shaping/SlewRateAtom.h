// The engine class of slew_rate_atom: its processor is SlewRateProcessor.
// Model thread.
#pragma once

#include "zorva_common_atoms/SlewRateAtomBase.h"

namespace zrv::common_atoms {

class SlewRateAtom : public SlewRateAtomBase {
public:
    // ProcessorCreatorSingleton<SlewRateProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
