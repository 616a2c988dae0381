// The engine class of multiphase_lfo_atom: its processor is
// MultiphaseLfoAtomProcessor, which writes every audio outport the atom
// has. num_phases is only stored. Model thread.
#pragma once

#include "zorva_common_atoms/MultiphaseLfoAtomBase.h"

namespace zrv::common_atoms {

class MultiphaseLfoAtom : public MultiphaseLfoAtomBase {
public:
    // ProcessorCreatorSingleton<MultiphaseLfoAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
