// The engine class of exponential_decay_atom: its processor is
// ExponentialDecayAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/ExponentialDecayAtomBase.h"

namespace zrv::common_atoms {

class ExponentialDecayAtom : public ExponentialDecayAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
