// The engine class of exponential_atom: its processor is ExponentialProcessor.
// Model thread.
#pragma once

#include "zorva_common_atoms/ExponentialAtomBase.h"

namespace zrv::common_atoms {

class ExponentialAtom : public ExponentialAtomBase {
public:
    // ProcessorCreatorSingleton<ExponentialProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
