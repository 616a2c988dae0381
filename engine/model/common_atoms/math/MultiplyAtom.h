// The engine class of multiply_atom: its processor is MultiplyProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/MultiplyAtomBase.h"

namespace zrv::common_atoms {

class MultiplyAtom : public MultiplyAtomBase {
public:
    // ProcessorCreatorSingleton<MultiplyProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
