// The engine class of allpass_filter_atom: its processor is
// AllpassFilterAtomProcessor, whose ring max_delay_time sizes when it is
// built (a change takes effect with the next processors). Model thread.
#pragma once

#include "zorva_common_atoms/AllpassFilterAtomBase.h"

namespace zrv::common_atoms {

class AllpassFilterAtom : public AllpassFilterAtomBase {
public:
    // ProcessorCreatorSingleton<AllpassFilterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
