// The engine class of fixed_delay_atom: its processor is
// FixedDelayAtomProcessor, which takes length_in_samples_at_44khz when it is
// built. Model thread.
#pragma once

#include "zorva_common_atoms/FixedDelayAtomBase.h"

namespace zrv::common_atoms {

class FixedDelayAtom : public FixedDelayAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
