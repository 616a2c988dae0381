// The engine class of divide_atom: its processor is DivideAtomProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/DivideAtomBase.h"

namespace zrv::common_atoms {

class DivideAtom : public DivideAtomBase {
public:
    // ProcessorCreatorSingleton<DivideAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
