// The engine class of moving_average_filter_atom: its processor is
// MovingAverageFilterAtomProcessor, whose window length_in_samples_at_44khz
// sets when it is built (a change takes effect with the next processors).
// Model thread.
#pragma once

#include "zorva_common_atoms/MovingAverageFilterAtomBase.h"

namespace zrv::common_atoms {

class MovingAverageFilterAtom : public MovingAverageFilterAtomBase {
public:
    // ProcessorCreatorSingleton<MovingAverageFilterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
