// The engine class of interleave_atom: its processor is InterleaveProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/InterleaveAtomBase.h"

namespace zrv::common_atoms {

class InterleaveAtom : public InterleaveAtomBase {
public:
    // ProcessorCreatorSingleton<InterleaveProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
