// The engine class of or_atom: its processor is OrAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/OrAtomBase.h"

namespace zrv::common_atoms {

class OrAtom : public OrAtomBase {
public:
    // ProcessorCreatorSingleton<OrAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
