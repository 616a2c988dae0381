// The engine class of select_atom: its processor is SelectAtomProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/SelectAtomBase.h"

namespace zrv::common_atoms {

class SelectAtom : public SelectAtomBase {
public:
    // ProcessorCreatorSingleton<SelectAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
