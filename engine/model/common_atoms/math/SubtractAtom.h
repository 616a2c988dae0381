// The engine class of subtract_atom: its processor is SubtractProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/SubtractAtomBase.h"

namespace zrv::common_atoms {

class SubtractAtom : public SubtractAtomBase {
public:
    // ProcessorCreatorSingleton<SubtractProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
