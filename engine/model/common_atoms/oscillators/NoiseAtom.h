// The engine class of noise_atom: its processor is NoiseProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/NoiseAtomBase.h"

namespace zrv::common_atoms {

class NoiseAtom : public NoiseAtomBase {
public:
    // ProcessorCreatorSingleton<NoiseProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
