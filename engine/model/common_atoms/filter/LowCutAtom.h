// The engine class of low_cut_atom: its processor is LowCutAtomProcessor
// (pole_count posted by LowOrHighCutAtom). Model thread.
#pragma once

#include "zorva_common_atoms/LowCutAtomBase.h"

namespace zrv::common_atoms {

class LowCutAtom : public LowCutAtomBase {
public:
    // ProcessorCreatorSingleton<LowCutAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
