// The engine class of nested_allpass_filter_atom: its processor is
// NestedAllpassFilterAtomProcessor, whose rings max_delay_time sizes when it
// is built (a change takes effect with the next processors). Model thread.
#pragma once

#include "zorva_common_atoms/NestedAllpassFilterAtomBase.h"

namespace zrv::common_atoms {

class NestedAllpassFilterAtom : public NestedAllpassFilterAtomBase {
public:
    // ProcessorCreatorSingleton<NestedAllpassFilterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
