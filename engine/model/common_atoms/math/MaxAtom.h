// The engine class of max_atom: its processor is MaxProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/MaxAtomBase.h"

namespace zrv::common_atoms {

class MaxAtom : public MaxAtomBase {
public:
    // ProcessorCreatorSingleton<MaxProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
