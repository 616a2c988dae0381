// The engine class of limit_range_atom: its processor is LimitRangeProcessor.
// Model thread.
#pragma once

#include "zorva_common_atoms/LimitRangeAtomBase.h"

namespace zrv::common_atoms {

class LimitRangeAtom : public LimitRangeAtomBase {
public:
    // ProcessorCreatorSingleton<LimitRangeProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
