// The engine class of high_cut_atom: its processor is HighCutAtomProcessor
// (pole_count posted by LowOrHighCutAtom). Model thread.
#pragma once

#include "zorva_common_atoms/HighCutAtomBase.h"

namespace zrv::common_atoms {

class HighCutAtom : public HighCutAtomBase {
public:
    // ProcessorCreatorSingleton<HighCutAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
