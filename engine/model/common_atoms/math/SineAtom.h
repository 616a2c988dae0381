// The engine class of sine_atom: its processor is SineProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/SineAtomBase.h"

namespace zrv::common_atoms {

class SineAtom : public SineAtomBase {
public:
    // ProcessorCreatorSingleton<SineProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
