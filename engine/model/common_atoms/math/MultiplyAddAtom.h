// The engine class of multiply_add_atom: its processor is
// MultiplyAddProcessor. The number of pairs follows from the processor's
// inport count; multiplier_pairs is only stored. Model thread.
#pragma once

#include "zorva_common_atoms/MultiplyAddAtomBase.h"

namespace zrv::common_atoms {

class MultiplyAddAtom : public MultiplyAddAtomBase {
public:
    // ProcessorCreatorSingleton<MultiplyAddProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
