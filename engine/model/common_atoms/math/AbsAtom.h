// The engine class of abs_atom: its processor is AbsProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/AbsAtomBase.h"

namespace zrv::common_atoms {

class AbsAtom : public AbsAtomBase {
public:
    // ProcessorCreatorSingleton<AbsProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
