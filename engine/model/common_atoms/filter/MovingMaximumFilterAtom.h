// The engine class of moving_maximum_filter_atom: its processor is
// MovingMaximumFilterAtomProcessor, whose window length_in_samples_at_44khz
// sets when it is built (a change takes effect with the next processors).
// Model thread.
#pragma once

#include "zorva_common_atoms/MovingMaximumFilterAtomBase.h"

namespace zrv::common_atoms {

class MovingMaximumFilterAtom : public MovingMaximumFilterAtomBase {
public:
    // ProcessorCreatorSingleton<MovingMaximumFilterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
